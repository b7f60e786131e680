// The network's search: alpha-beta and quiescence as the network evaluates.
// It began as a copy of the hand-written evaluation's search (search.cpp,
// quiescence.cpp), which stays as it is; this one takes the techniques that
// games show pay with a network.

#include <algorithm>
#include <cstdlib>

#include "board/attacks.h"
#include "movegen/makemove.h"
#include "movegen/movegen.h"
#include "search/correction.h"
#include "search/node.h"
#include "search/ordering.h"
#include "search/search.h"
#include "search/tbroot.h"
#include "search/tt.h"
#include "search/tuning.h"
#include "tablebase/tbprobe.h"

namespace {

using S = netSearch;

i16 searchChild(u8 ply, int depth, int alpha, int beta, board& b) {
  return depth > 0 ? alphaBeta<S>(ply, depth, i16(alpha), i16(beta), b)
                   : quiescence<S>(ply, 0, i16(alpha), i16(beta), b);
}

}  // namespace

template <>
i16 quiescence<netSearch>(u8 ply, i32 depth, i16 alphaIn, i16 betaIn, board& b) {
  bumpCounter(b.qNodes);
  if (insufficientMaterial(b)) return 0;

  int alpha = std::max<int>(alphaIn, ply - MATE_SCORE);
  int beta = std::min<int>(betaIn, MATE_SCORE + 1 - ply);
  if (alpha >= beta) return i16(alpha);
  if (ply >= MAX_PLY || !moveListRoom(b, ply)) return staticEvaluation(b, ply);

  plyState& ps = b.plies[ply];
  const int alphaOrig = alpha;
  // The evaluation first: its arithmetic hides the wait for the table's
  // bucket, which the parent asked for as it made the move.
  const int rawEval = ps.inCheck ? 0 : staticEvaluation(b, ply);
  const hashEntry entry = hashTable.probe(b.hashKey);
  const u8 bound = entryBound(entry);
  // A deeper entry of the main search is worth more than what this node learns.
  const bool mayStore = bound == BOUND_NONE || entryDepth(entry) <= QS_ENTRY_DEPTH;
  int ttScore = 0;
  chessMove ttMove = 0;
  if (bound != BOUND_NONE) {
    ttScore = scoreFromTable(entryScore(entry), ply);
    if ((bound != BOUND_UPPER && ttScore >= beta) || (bound != BOUND_LOWER && ttScore <= alpha) ||
        bound == BOUND_EXACT)
      return i16(ttScore);
    ttMove = entryMove(entry);
  }

  int best;
  int futilityBase = -MATE_SCORE;
  if (ps.inCheck) {
    best = ply - MATE_SCORE;
  } else {
    int standPat = rawEval;
    if (b.correction) standPat = std::clamp(standPat + correctionOf(correctionSlotsOf(b)), 1 - MATE_BAND, MATE_BAND - 1);
    if ((bound == BOUND_LOWER && ttScore > standPat) || (bound == BOUND_UPPER && ttScore < standPat))
      standPat = ttScore;
    if (standPat >= beta) {
      if (mayStore) storeNode(b, ply, 0, standPat, QS_ENTRY_DEPTH, BOUND_LOWER);
      return i16(standPat);
    }
    best = standPat;
    alpha = std::max(alpha, standPat);
    futilityBase = standPat + S::v.qsFutilityMargin;
  }

  const int us = b.sideToMove;
  const int enemyKing = kingSquare(b, us ^ 1);  // a valid stand-in square if the king is gone

  // A check is always answered with evasions, however deep: a side in check
  // that searched only captures could return "mated" with a way out, or
  // leave its king in check.
  const bool inCheck = ps.inCheck;

  if (inCheck || depth >= QS_ALL_CAPTURES_DEPTH)
    generateQuiesceCaptures(ply, ps.listStart, b);
  else
    generateRecaptures(ply, ps.listStart, b);

  if (inCheck) {
    if (ps.listEnd == ps.listStart) return i16(best);
    demoteLosingEvasions(b, ps.listStart, ps.listEnd);
  }

  // The table's move, when it is one of these, goes first.
  bool ttFirst = false;
  if (ttMove)
    for (chessMove* p = ps.listStart; p < ps.listEnd; ++p)
      if (sameMove(*p, ttMove)) {
        std::swap(*p, *ps.listStart);
        ttFirst = true;
        break;
      }

  const bool filtered = !inCheck && depth >= QS_ALL_CAPTURES_DEPTH && depth <= 0;
  int played = 0;
  chessMove bestMove = 0;
  for (chessMove* cursor = ps.listStart; cursor < ps.listEnd; ++cursor) {
    if (cursor == ps.listStart && !ttFirst) pickHighestScore(cursor, ps.listEnd);
    const chessMove m = *cursor;
    const int kind = moveKindOf(m);
    // The next choice does not depend on this move's subtree: it is made
    // now, and its child's bucket is fetched while this subtree is searched.
    if (cursor + 1 < ps.listEnd) {
      pickHighestScore(cursor + 1, ps.listEnd);
      hashTable.prefetch(keyAfter(b, ply, cursor[1]));
    }

    if (filtered && kind != EN_PASSANT && kind != CASTLE_SHORT && kind != CASTLE_LONG &&
        seeValue[b.pieceOn[moveTo(m)]] < seeValue[b.pieceOn[moveFrom(m)]] && !seeNonNegative(b, m))
      continue;
    // Futility: a capture that even with a margin cannot lift the score to
    // alpha, or that loses material when the margin alone does not reach it.
    if (!inCheck && !isPromotion(kind) && futilityBase <= alpha) {
      const int gain = futilityBase + seeValue[b.pieceOn[moveTo(m)]];
      if (gain <= alpha) {
        best = std::max(best, gain);
        continue;
      }
      if (!seeAtLeast(b, m, 1)) {
        best = std::max(best, futilityBase);
        continue;
      }
    }
    if (!inCheck && !isLegalQuick(m, b, ply)) continue;

    const int mover = b.pieceOn[moveFrom(m)];
    makeMove(b, ply, m);
    hashTable.prefetch(b.hashKey);
    ps.currentMove = m & MOVE_MASK;
    b.plies[ply + 1].inCheck = squareAttacked(b, enemyKing, us, occupancy(b)) ? 1 : 0;

    int score;
    if (played++ == 0) {
      score = -quiescence<S>(ply + 1, depth - 1, i16(-beta), i16(-alpha), b);
    } else {
      score = -quiescence<S>(ply + 1, depth - 1, i16(-alpha - 1), i16(-alpha), b);
      if (score > alpha && score < beta) score = -quiescence<S>(ply + 1, depth - 1, i16(-beta), i16(-alpha), b);
    }
    unmakeMove(b, ply, m);

    if (score > best) {
      best = score;
      if (score > alpha) {
        alpha = score;
        bestMove = (m & MOVE_MASK) | (u32(mover) << 24);
        if (score >= beta) {
          if (mayStore) storeNode(b, ply, bestMove, score, QS_ENTRY_DEPTH, BOUND_LOWER);
          return i16(score);
        }
      }
    }
  }
  if (mayStore) storeNode(b, ply, bestMove, best, QS_ENTRY_DEPTH, best > alphaOrig ? BOUND_EXACT : BOUND_UPPER);
  return i16(best);
}

template <>
i16 alphaBeta<netSearch>(u8 ply, i32 depth, i16 alphaIn, i16 betaIn, board& b) {
  if (depth <= 0) return quiescence<S>(ply, 0, alphaIn, betaIn, b);  // callers should not, but stay sound

  // Count the node; every CLOCK_CHECK_NODES nodes look at the clock and the
  // node limit.
  bumpCounter(b.nodes);
  if (ply > b.selDepth) b.selDepth = ply;
  searchControl& ctl = *b.control;
  if (--b.nodesToClockCheck < 0) {
    b.nodesToClockCheck = CLOCK_CHECK_NODES;
    if (timeIsUp(ctl) || nodeLimitReached(ctl, b)) {
      ctl.requestStop();
      return 0;
    }
  }
  if (ctl.stopped()) return 0;

  const bool pvNode = betaIn > alphaIn + 1;
  int alpha = alphaIn, beta = betaIn;
  plyState& ps = b.plies[ply];

  // Draws, mate distance and the ply limit, below the root only.
  if (ply != 0) {
    if (isRepetition(b) || insufficientMaterial(b)) return 0;
    alpha = std::max(alpha, ply - MATE_SCORE);
    beta = std::min(beta, MATE_SCORE + 1 - ply);
    if (alpha >= beta) return i16(alpha);
    if (ply >= MAX_PLY || !moveListRoom(b, ply)) return staticEvaluation(b, ply);
    // Fifty moves without a capture or pawn move: drawn unless mated, and
    // settled here, before a table entry, a pruning or a cut-off could
    // claim another score.
    if (b.halfMoves >= FIFTY_MOVE_PLIES) {
      if (!ps.inCheck) return 0;
      generateCaptures(ply, ps.listStart, b);  // in check: exactly the legal evasions
      return ps.listEnd != ps.listStart ? 0 : i16(ply - MATE_SCORE);
    }
  }
  const int alphaOrig = alpha;

  // Table probe: outside the principal variation, a deep enough entry whose
  // bound settles the window is the node's value.
  ps.hashMove = 0;
  hashEntry tte = hashTable.probe(b.hashKey);
  if (entryBound(tte) == BOUND_NONE) tte = 0;
  int ttScore = 0;
  if (tte) {
    const u8 bound = entryBound(tte);
    ttScore = scoreFromTable(entryScore(tte), ply);
    if (!pvNode && ply != 0 && entryDepth(tte) >= depth &&
        ((bound != BOUND_UPPER && ttScore >= beta) || (bound != BOUND_LOWER && ttScore <= alpha) ||
         bound == BOUND_EXACT))
      return i16(ttScore);
    ps.hashMove = entryMove(tte);
  }

  // Tablebases, right after a capture or pawn move.
  if (ply != 0) {
    int value;
    if (tablebaseCut(b, ply, depth, alpha, beta, value)) return i16(value);
  }

  // Static evaluation; a table bound on the right side of it replaces it for
  // the pruning below.
  const int us = b.sideToMove;
  const bool inCheck = ps.inCheck;
  bool improving = true;
  // The evaluation as the correction history amends it; the raw one is
  // what the history learns from.
  int rawEval = 0;
  correctionSlots corrSlots{};
  const bool corrects = b.correction != nullptr && !inCheck;
  if (inCheck) {
    ps.staticEval = NO_EVAL;
  } else {
    rawEval = staticEvaluation(b, ply);
    int corrected = rawEval;
    if (corrects) {
      corrSlots = correctionSlotsOf(b);
      corrected = std::clamp(rawEval + correctionOf(corrSlots), 1 - MATE_BAND, MATE_BAND - 1);
    }
    const int staticEval = corrected;
    ps.staticEval = i16(staticEval);
    const u8 bound = entryBound(tte);
    int pruneEval = staticEval;
    if (bound == BOUND_EXACT || (bound == BOUND_LOWER && ttScore > staticEval) ||
        (bound == BOUND_UPPER && ttScore < staticEval))
      pruneEval = ttScore;
    improving = ply < 2 || staticEval >= b.plies[ply - 2].staticEval;
    const bool pruneEvalIsMate = std::abs(pruneEval) >= MATE_BAND;

    // No evaluation settles a bound in the mate band: the pruning below
    // would claim "mated later than that" or "no faster mate" without a
    // search, and a shorter mate would never be proven.
    const bool betaMated = beta <= -MATE_BAND, alphaMates = alpha >= MATE_BAND;

    // Reverse futility pruning: far enough above beta, the node fails high
    // without a search (not in pawn endings, where zugzwang rules).
    if (!pvNode && depth <= REVERSE_FUTILITY_MAX_DEPTH && !pruneEvalIsMate && !betaMated && pruneEval >= beta + S::v.reverseFutilityMargin * depth &&
        hasPieces(b, us))
      return i16(pruneEval);

    // Razoring: far below alpha near the leaves, a quiescence search decides.
    if (!pvNode && depth <= RAZOR_MAX_DEPTH && !alphaMates && pruneEval + S::v.razorMargin[depth + (RAZOR_MAX_DEPTH + 1) * improving] < alpha) {
      const int q = quiescence<S>(ply, 0, i16(alpha), i16(beta), b);
      if (q < alpha) return i16(q);
    }

    // Null move: if passing still fails high, so would a move; never twice
    // in a row for one side.
    if (!pvNode && depth >= NULL_MOVE_MIN_DEPTH && !betaMated && ply >= 2 && b.plies[ply - 2].currentMove != 0 && pruneEval >= beta &&
        hasPieces(b, us)) {
      const int reduction = (S::v.nullMoveBase + S::v.nullMoveDepthScale * depth) / 100 +
                            std::min(NULL_MOVE_EVAL_CAP, (pruneEval - beta) / S::v.nullMoveEvalStep);
      ps.currentMove = 0;
      const u64 key = b.hashKey;
      makeNullMove(b, ply);
      hashTable.prefetch(b.hashKey);
      const int s = -searchChild(u8(ply + 1), depth - reduction, -beta, -beta + 1, b);
      unmakeNullMove(b, ply, key);
      if (s >= beta) return i16(s > MATE_BAND ? beta : s);  // a mate found after passing is not trusted
    }

    // ProbCut: a capture that beats beta by a margin in a shallower search.
    if (!pvNode && depth >= PROBCUT_MIN_DEPTH && !pruneEvalIsMate) {
      const int rBeta = beta + S::v.probCutMargin;
      chessMove* cursor = ps.listStart;
      if (ps.hashMove && hashMoveUsable(ps.hashMove, b, ply)) {
        *cursor = ps.hashMove;
        ps.listEnd = cursor + 1;
        ps.stage = STAGE_HASH_READY;
      } else {
        ps.listEnd = cursor;
        ps.stage = STAGE_HASH;
      }
      b.plies[ply + 1].listStart = ps.listEnd;
      int tried = 0;
      while (tried < PROBCUT_MAX_TRIES && (ps.stage < STAGE_CAPTURES || cursor < ps.listEnd)) {
        if (nextProbCutMove(ply, cursor, b, rBeta - staticEval)) {
          const chessMove m = *cursor;
          ps.currentMove = m;
          b.plies[ply + 1].inCheck = kingAttacked(b, b.sideToMove) ? 1 : 0;
          hashTable.prefetch(b.hashKey);
          int s = -quiescence<S>(u8(ply + 1), 0, i16(-rBeta), i16(-rBeta + 1), b);
          if (s >= rBeta) s = -alphaBeta<S>(u8(ply + 1), depth - PROBCUT_REDUCTION, i16(-rBeta), i16(-rBeta + 1), b);
          unmakeMove(b, ply, m);
          if (s >= rBeta) return i16(s);
          ++tried;
        }
        ++cursor;
      }
    }

    // Internal iterative deepening, to find a move to try first.
    if (ps.hashMove == 0 && depth >= IID_MIN_DEPTH && (pvNode || pruneEval >= beta - S::v.iidBetaMargin)) {
      alphaBeta<S>(ply, depth - IID_REDUCTION, i16(alpha), i16(beta), b);
      const hashEntry e = hashTable.probe(b.hashKey);
      if (entryBound(e) != BOUND_NONE) {
        tte = e;
        ttScore = scoreFromTable(entryScore(e), ply);
        ps.hashMove = entryMove(e);
      }
    }
  }

  // The moves: the hash move first, if it can be played here.
  const bool hashValid = ps.hashMove && hashMoveUsable(ps.hashMove, b, ply);
  // A remembered move that cannot be played here must not hide a real move
  // with the same squares from the lists below.
  if (!hashValid) ps.hashMove = 0;
  preparePicker(b, ply, hashValid);

  // Singular test: is the hash move clearly better than every rival? Then
  // it is extended. The rivals are searched at half depth against a lowered
  // bound; the picker is then set back.
  bool singular = false;
  if (hashValid && ply != 0 && depth >= SINGULAR_MIN_DEPTH && entryDepth(tte) >= depth - SINGULAR_ENTRY_SLACK && entryBound(tte) != BOUND_NONE &&
      entryBound(tte) != BOUND_UPPER && std::abs(ttScore) < MATE_BAND) {
    const int singularBeta = ttScore - S::v.singularMargin * depth / 16;
    int last = -MATE_SCORE;
    int counted = 0;
    const plyState saved = ps;
    while (const chessMove m = nextMove(ply, b)) {
      const u8 stage = ps.stage;
      if (stage == STAGE_HASH) continue;
      if (!inCheck && !isLegal(m, b, ply)) continue;
      const int mover = b.pieceOn[moveFrom(m)];
      makeMove(b, ply, m);
      ps.currentMove = (m & MOVE_MASK) | (u32(mover) << 24);
      b.plies[ply + 1].inCheck = kingAttacked(b, b.sideToMove) ? 1 : 0;
      if (stage > STAGE_CAPTURES && stage != STAGE_BAD_CAPTURES) ++counted;
      last = -alphaBeta<S>(u8(ply + 1), depth / 2 - 1, i16(-singularBeta), i16(-singularBeta + 1), b);
      unmakeMove(b, ply, m);
      if (last > singularBeta || counted > SINGULAR_MAX_QUIETS) break;
    }
    ps = saved;
    b.plies[ply + 1].listStart = ps.listEnd;
    singular = last <= singularBeta;
  }

  // The move loop.
  b.plies[ply + 1].killer1 = b.plies[ply + 1].killer2 = 0;
  int movesSearched = 0;
  bool prunedLegal = false;  // a legal move was skipped by a pruning rule
  bool mayPrune = true;      // cleared for the second pass below
  int lateIndex = 0;
  bool pruneRest = false;
  int best = -MATE_SCORE;
  bool bestCaptures = false;  // the best move so far takes something
  i16* const row2 = historyRow(b, ply, 2, b.pairHistory2);
  i16* const row1 = historyRow(b, ply, 1, b.pairHistory1);
  const bool bothRows = row2 && row1;
  checkTest checkInfo;
  prepareCheckTest(b, checkInfo);

searchMoves:
  for (;;) {
    // Once late-move pruning has set in, only checks are searched. Whether a
    // move checks is read before it is made, so the rest are never made; the
    // rest of the quiet list is walked here, in the order the picker would
    // hand it out.
    if (pruneRest && ps.stage == STAGE_QUIETS)
      while (ps.cursor < ps.listEnd && !givesCheck(b, checkInfo, *ps.cursor)) ++ps.cursor;
    const chessMove m = nextMove(ply, b, pruneRest);
    if (!m) break;
    if (restrictedRoot(b, ply) && rootMoveSkipped(b, m)) continue;
    const bool checks = givesCheck(b, checkInfo, m);
    if (pruneRest && !checks) continue;

    const u8 stage = ps.stage;
    const int from = moveFrom(m), to = moveTo(m), kind = moveKindOf(m);
    const int mover = b.pieceOn[from];
    const int idx = (mover - 2) * 64 + to;
    // Read only where a rule asks for it.
    const auto negativeHistories = [&] {
      return bothRows && b.history[mover - 2][to] < 0 && row2[idx] < 0 && row1[idx] < 0;
    };

    // Pruned before anything else: bad captures that lose too much, and quiet
    // moves with a bad record everywhere.
    if (mayPrune &&
        ((ply != 0 && stage == STAGE_BAD_CAPTURES && depth <= BAD_CAPTURE_PRUNE_MAX_DEPTH &&
          !seeAtLeast(b, m, -S::v.badCaptureLoss * depth)) ||
         // Never the table's move or an evasion, nor a check in the
         // principal variation: those are where the line's truth lies.
         (ply != 0 && !b.pieceOn[to] && depth <= HISTORY_PRUNE_MAX_DEPTH && stage != STAGE_HASH && !inCheck &&
          !(pvNode && checks) && negativeHistories()))) {
      prunedLegal = prunedLegal || stage == STAGE_HASH || inCheck || isLegal(m, b, ply);
      continue;
    }
    // Legality; the hash move and evasions are known to be legal.
    if (stage != STAGE_HASH && !inCheck && !isLegalQuick(m, b, ply)) continue;

    // Late-move pruning, before the move is made: a pruned move need not be.
    if (mayPrune && !checks && ply != 0 && !pvNode && !inCheck && depth <= LATE_MOVE_MAX_DEPTH &&
        (stage == STAGE_KILLER1 || stage == STAGE_KILLER2 || stage == STAGE_COUNTER || stage == STAGE_QUIETS) &&
        lateIndex >= S::t.lateMoveCount[depth + (LATE_MOVE_MAX_DEPTH + 1) * improving]) {
      pruneRest = true;
      prunedLegal = true;
      continue;
    }

    // Futility and exchange pruning of quiet moves, once a move has saved
    // the node from a mate score: far below alpha near the leaves a quiet
    // move will not lift it, and one that loses material to the exchange on
    // its square seldom does.
    const bool quiet = stage == STAGE_KILLER1 || stage == STAGE_KILLER2 || stage == STAGE_COUNTER || stage == STAGE_QUIETS;
    if (mayPrune && quiet && !checks && ply != 0 && !inCheck && best > -MATE_BAND) {
      if (depth <= NET_FUTILITY_MAX_DEPTH && ps.staticEval + S::v.futilityBase + S::v.futilityScale * depth <= alpha) {
        prunedLegal = true;
        continue;
      }
      if (depth <= NET_SEE_PRUNE_MAX_DEPTH && !seeAtLeast(b, m, -S::v.quietSeeLoss * depth)) {
        prunedLegal = true;
        continue;
      }
    }

    // Make it; the child's bucket is fetched as soon as its key is known.
    const chessMove played = (m & MOVE_MASK) | (u32(mover) << 24);
    makeMove(b, ply, m);
    hashTable.prefetch(b.hashKey);
    ps.currentMove = played;
    b.plies[ply + 1].inCheck = checks ? 1 : 0;

    ++movesSearched;
    const bool captures = b.plies[ply + 1].captured != 0;

    // Extensions: the singular hash move; a check whose piece is safe (or
    // that cannot be taken back: en passant, castling); a quiet move both
    // move-pair histories rate highly, in the first half of the nominal line
    // only: the histories outlive the search, so deeper down it would fire
    // move after move and the depth would never fall.
    int newDepth = depth - 1;
    if (movesSearched == 1 && singular) {
      newDepth = depth;
    } else if (checks) {
      if (kind == EN_PASSANT || kind == CASTLE_SHORT || kind == CASTLE_LONG || movedPieceSafe(b, m, b.plies[ply + 1].captured))
        newDepth = depth;
    } else if (!inCheck && !captures && ply < b.rootDepth && bothRows && row2[idx] > HISTORY_EXTENSION_SCORE &&
               row1[idx] > HISTORY_EXTENSION_SCORE) {
      newDepth = depth;
    }

    // Bad captures do not count as late moves.
    if (stage != STAGE_BAD_CAPTURES) ++lateIndex;

    // Search: the first move with the full window; later ones with a null
    // window, reduced by the late-move table and the adjustments below, and
    // searched again at full depth, then with the full window, when they
    // beat alpha.
    int s;
    if (movesSearched == 1) {
      s = -searchChild(u8(ply + 1), newDepth, -beta, -alpha, b);
    } else {
      // Late moves first search reduced with a null window: by the table,
      // more where the evaluation falls, less in the principal variation,
      // for checks, killers and counter moves, and by the move's histories.
      // Never below zero, never straight into quiescence.
      int r = 0;
      if (depth >= REDUCTION_MIN_DEPTH && !captures) {
        int r1024 = S::t.netReductions[std::min(depth, NET_REDUCTION_SIZE - 1)][std::min(lateIndex, NET_REDUCTION_SIZE - 1)];
        if (pvNode) r1024 -= 1024;
        if (!improving) r1024 += 1024;
        if (checks) r1024 -= 1024;
        if (stage == STAGE_KILLER1 || stage == STAGE_KILLER2 || stage == STAGE_COUNTER) r1024 -= 1024;
        const int history = b.history[mover - 2][to] + (row1 ? row1[idx] : 0) + (row2 ? row2[idx] : 0);
        r1024 -= history * 1024 / S::v.lmrHistoryDivisor;
        r = std::clamp(r1024 / 1024, 0, std::max(newDepth - 1, 0));
      }
      s = -searchChild(u8(ply + 1), newDepth - r, -alpha - 1, -alpha, b);
      if (r > 0 && s > alpha) {
        // The reduced search beat alpha: again at full depth, a ply deeper
        // when it beat the best by far, a ply shallower when by little.
        const int deeper = s > best + S::v.lmrDeeperMargin + 2 * newDepth ? 1 : 0;
        const int shallower = s < best + LMR_SHALLOWER_MARGIN ? 1 : 0;
        const int full = newDepth + deeper - shallower;
        if (full > newDepth - r) s = -searchChild(u8(ply + 1), full, -alpha - 1, -alpha, b);
      }
      if (s > alpha && s < beta) s = -searchChild(u8(ply + 1), newDepth, -beta, -alpha, b);
    }

    // Take it back; a stopped search's scores mean nothing.
    unmakeMove(b, ply, m);
    if (ctl.stopped()) return 0;

    // A new best move; a cut-off stores a lower bound and feeds the ordering.
    if (s > best) {
      best = s;
      if (s > alpha) {
        ps.bestMove = played;
        bestCaptures = captures;
        alpha = s;
        if (ply == 0) {
          ++b.bestMoveChanges;
          b.rootDepth = u16(depth);
          b.rootDepthComplete = 0;
          b.rootMoveScore = i16(s);
        }
        if (s >= beta) {
          // A lower bound above the evaluation, by a quiet move: the
          // evaluation was too low here.
          if (corrects && !captures && s > ps.staticEval && s < MATE_BAND) learnCorrection(corrSlots, s - rawEval, depth);
          if (!restrictedRoot(b, ply)) storeNode(b, ply, played, s, depth, BOUND_LOWER);
          updateOrdering<S>(ply, depth, played, b);
          return i16(s);
        }
      }
    }
  }

  // Moves exhausted. When legal moves were only pruned, the node is
  // neither mated nor stalemated: it fails low and stores nothing. A fail
  // low must not read as a mate, though: where mate-distance pruning (or the
  // window) put alpha in the mate band, "at most alpha" would claim this side
  // is mated, so the pruned moves are searched after all, this time without
  // pruning, for a real value.
  if (movesSearched == 0 && prunedLegal) {
    if (alphaOrig > -MATE_BAND) return i16(std::min(alphaOrig, MATE_BAND - 1));
    mayPrune = false;
    prunedLegal = pruneRest = false;
    lateIndex = 0;
    preparePicker(b, ply, hashValid);
    b.plies[ply + 1].killer1 = b.plies[ply + 1].killer2 = 0;
    goto searchMoves;
  }
  if (movesSearched == 0) return inCheck ? i16(ply - MATE_SCORE) : 0;
  if (b.halfMoves >= FIFTY_MOVE_PLIES) return 0;
  if (restrictedRoot(b, ply)) return i16(best);
  if (best <= alphaOrig) {
    rewardMoveBefore(ply, depth, b);
    // An upper bound below the evaluation: it was too high here.
    if (corrects && best < ps.staticEval && best > -MATE_BAND) learnCorrection(corrSlots, best - rawEval, depth);
    storeNode(b, ply, ps.hashMove, best, depth, BOUND_UPPER);
  } else {
    if (corrects && !bestCaptures && std::abs(best) < MATE_BAND) learnCorrection(corrSlots, best - rawEval, depth);
    storeNode(b, ply, ps.bestMove, best, depth, BOUND_EXACT);
  }
  return i16(best);
}

