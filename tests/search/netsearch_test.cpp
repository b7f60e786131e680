// Faults of the old search that the network's search must not have.

#include <gtest/gtest.h>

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
