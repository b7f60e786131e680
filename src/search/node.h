#pragma once
// What both searches do at every node besides searching: draws by
// repetition, the clock and node limits, table stores, the root's moves.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "board/board.h"
#include "board/clock.h"
#include "search/limits.h"
#include "search/ordering.h"
#include "search/tbroot.h"
#include "search/tt.h"
#include "tablebase/tbprobe.h"

// Something besides king and pawns, so a pass is not a zugzwang trap.
inline bool hasPieces(const board& b, int side) {
  return (b.pieceBB[side] & ~(b.pieceBB[WHITE_PAWN + side] | b.pieceBB[WHITE_KING + side])) != 0;
}

// The same position with the same side to move, four or more plies back and
// after the last irreversible move, in the search or in the game before it.
inline bool isRepetition(const board& b) {
  if (b.halfMoves < 4 || b.keyCount > KEY_HISTORY_SIZE) return false;
  const int lowest = std::max(b.keyCount - b.halfMoves - 1, 0);
  for (int i = b.keyCount - 5; i >= lowest; i -= 2)
    if (b.keyHistory[i] == b.hashKey) return true;
  return false;
}

inline void storeNode(const board& b, u8 ply, chessMove move, int score, int depth, u8 bound) {
  hashTable.store(b.hashKey, move, scoreToTable(score, ply), depth, bound);
}

inline bool timeIsUp(const searchControl& ctl) {
  if (ctl.unbounded()) return false;
  return nowMs() - ctl.startMs.load(std::memory_order_relaxed) >= ctl.hardTime.load(std::memory_order_relaxed);
}

// The cap is reached while pondering or analysing: the search waits here
// until "ponderhit" (then it stops at once, with what the cap allowed) or "stop".
inline void holdAtCap(const searchControl& ctl) {
  while (ctl.unbounded() && !ctl.stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// "go nodes": the nodes of all threads, polled like the clock and likewise
// not while pondering or in infinite analysis. Near the limit the next poll
// comes after half this thread's share of what is left, scaled by its ratio
// so far of polled nodes to all nodes (quiescence nodes do not count down to
// the poll), and never after more nodes than it has searched, so that ratio
// is known: the total passes the limit by little even when the ratio drifts.
inline bool nodeLimitReached(const searchControl& ctl, board& b) {
  // The strength cap waits for a first finished iteration (a move must come
  // from a search), polled at every node meanwhile so that it is not passed
  // by much.
  const bool capWaits = b.rootScore == NO_EVAL;
  if (capWaits && ctl.limits.capNodes) b.nodesToClockCheck = 0;
  const u64 cap = capWaits ? 0 : ctl.limits.capNodes;
  const bool lifted = ctl.unbounded();
  u64 limit = lifted ? 0 : ctl.limits.nodes;
  if (cap != 0 && (limit == 0 || cap < limit)) limit = cap;
  if (limit == 0 || !ctl.poolNodes) return false;
  const u64 total = ctl.poolNodes();
  if (total >= limit) {
    if (lifted) holdAtCap(ctl);
    return true;
  }
  const double share = std::min(
      double(limit - total) / (2 * std::max(1, ctl.threads)) * double(b.nodes) / double(b.nodes + b.qNodes),
      double(b.nodes));
  if (share < b.nodesToClockCheck) b.nodesToClockCheck = i32(share);
  return false;
}

// A root with moves left out knows no true score of its own: nothing of it
// is stored.
inline bool restrictedRoot(const board& b, u8 ply) { return ply == 0 && b.rootSkipCount != 0; }

inline bool rootMoveSkipped(const board& b, chessMove m) {
  for (int i = 0; i < b.rootSkipCount; ++i)
    if (sameMove(b.rootSkip[i], m)) return true;
  return false;
}

// A probe of the tables inside the search, right after a capture or pawn
// move (they know nothing of the fifty-move count before it): true, with the
// node's `value` stored, when the tables settle the node in this window.
inline bool tablebaseCut(board& b, u8 ply, int depth, int alpha, int beta, int& value) {
  if (tbInfo.largest == 0 || b.halfMoves != 0 || b.plies[ply].castleRights != 0) return false;
  const int pieces = popCount(occupancy(b));
  if (pieces > tbInfo.largest || (pieces == tbInfo.largest && depth < tbInfo.probeDepth)) return false;
  const int wdl = tbProbeSearch(ply, b);
  if (wdl < 0) return false;
  bumpCounter(b.tbHits);
  if (wdl == TB_WIN) {
    value = MATE_BAND - ply;
    if (value < beta) return false;
    storeNode(b, ply, 0, value, TABLEBASE_DEPTH, BOUND_LOWER);
  } else if (wdl == TB_LOSS) {
    value = ply - MATE_BAND;
    if (value > alpha) return false;
    storeNode(b, ply, 0, value, TABLEBASE_DEPTH, BOUND_UPPER);
  } else {
    value = 0;
    storeNode(b, ply, 0, 0, TABLEBASE_DEPTH, BOUND_EXACT);
  }
  return true;
}

