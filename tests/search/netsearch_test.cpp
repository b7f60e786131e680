// Faults of the old search that the network's search must not have.

#include <gtest/gtest.h>

#include "search/ordering.h"
#include "search/search.h"
#include "searchsetup.h"

namespace {

TEST(NetSearch, CheckIsAnsweredAtAnyQuiescenceDepth) {
  // White is in check from the rook; Ka2 is the one way out, and no capture
  // helps. Deep in quiescence the hand-written search stops answering checks
  // and calls this mate; the network's search must find the way out.
  netSearchSetup s("8/8/8/8/8/2k5/8/K6r w - - 0 1");
  board& b = *s;
  ASSERT_NE(b.accumulators, nullptr);
  ASSERT_EQ(b.plies[0].inCheck, 1);
  for (int depth : {0, -3, -14, -40}) {
    hashTable.clear(1);  // each depth searches afresh
    const u64 before = b.qNodes;
    const int score = quiescence(0, depth, -32000, 32000, b);
    EXPECT_GT(score, -MATE_BAND) << "depth " << depth;
    EXPECT_GT(b.qNodes, before + 1) << "depth " << depth;
  }
  // Mated for real: no way out at any depth.
  netSearchSetup mated("R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1");
  EXPECT_EQ(quiescence(0, -14, -32000, 32000, *mated), -32000);
}

}  // namespace

namespace {

TEST(NetSearch, ReductionTableNeverFallsAlongMovesOrDepths) {
  // The old table reduced move 3 at depth 3 by a ply and moves 4 and 5 not
  // at all: a later move must never be reduced less than an earlier one.
  const auto& r = netSearch::t.netReductions;
  for (int d = 0; d < NET_REDUCTION_SIZE; ++d)
    for (int m = 0; m < NET_REDUCTION_SIZE; ++m) {
      ASSERT_GE(r[d][m], 0) << d << ' ' << m;
      if (m + 1 < NET_REDUCTION_SIZE) {
        ASSERT_LE(r[d][m], r[d][m + 1]) << d << " " << m;
      }
      if (d + 1 < NET_REDUCTION_SIZE) {
        ASSERT_LE(r[d][m], r[d + 1][m]) << d << " " << m;
      }
    }
  // It reduces: late moves at depth lose plies, and more at depth.
  EXPECT_GE(r[8][20] / 1024, 2);
  EXPECT_GT(r[30][30], r[8][20]);
}

}  // namespace

namespace {

constexpr int sq(const char* n) { return (n[1] - '1') * 8 + (n[0] - 'a'); }

TEST(NetSearch, HistoryNeverPrunesACheckInThePrincipalVariation) {
  // Ra8 mates at once, but every history has learnt to dislike it. In the
  // principal variation near the leaves the old search pruned it by its
  // history and missed the mate.
  netSearchSetup s("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
  board& b = *s;
  for (int p = 1; p <= 2; ++p) b.plies[p] = b.plies[0];
  // Two earlier moves, so that both move-pair rows exist.
  b.plies[0].currentMove = makeChessMove(sq("g2"), sq("g1")) | (u32(WHITE_KING) << 24);
  b.plies[1].currentMove = makeChessMove(sq("h8"), sq("g8")) | (u32(BLACK_KING) << 24);
  const int idx = (WHITE_ROOK - 2) * 64 + sq("a8");
  historyRow(b, 2, 1, b.pairHistory1)[idx] = -2000;
  historyRow(b, 2, 2, b.pairHistory2)[idx] = -2000;
  b.history[WHITE_ROOK - 2][sq("a8")] = -2000;
  EXPECT_GE(alphaBeta(2, 2, -30000, 30000, b), MATE_BAND);
}

}  // namespace
