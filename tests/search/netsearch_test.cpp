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
