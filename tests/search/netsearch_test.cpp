// The network's search: faults of the old search it must not have, and its
// correction history.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "search/correction.h"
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

namespace {

TEST(CorrectionHistory, LearnsTheSignAndSizeOfAConstantError) {
  std::vector<i16> tables(CORRECTION_SIZE);
  testBoard b("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
  b->correction = tables.data();
  const correctionSlots white = correctionSlotsOf(*b);
  EXPECT_EQ(correctionOf(white), 0);
  // The search keeps finding this position 120 centipawns better than its
  // evaluation says.
  for (int i = 0; i < 40; ++i) learnCorrection(white, 120, 10);
  EXPECT_GE(correctionOf(white), 90);
  EXPECT_LE(correctionOf(white), 120);
  // Shallow nodes teach more slowly than deep ones.
  std::vector<i16> other(CORRECTION_SIZE);
  b->correction = other.data();
  learnCorrection(correctionSlotsOf(*b), 120, 2);
  const int shallow = correctionOf(correctionSlotsOf(*b));
  std::fill(other.begin(), other.end(), i16(0));
  learnCorrection(correctionSlotsOf(*b), 120, 12);
  EXPECT_LT(shallow, correctionOf(correctionSlotsOf(*b)));
  // A wild error is capped, and a later opposite error pulls it back.
  b->correction = tables.data();
  for (int i = 0; i < 80; ++i) learnCorrection(white, -5000, 16);
  EXPECT_LE(correctionOf(white), -CORRECTION_MAX_ERROR + 30);
  EXPECT_GE(correctionOf(white), -CORRECTION_MAX_ERROR);
  // The other side to move keeps its own entries.
  b->sideToMove ^= 1;
  EXPECT_EQ(correctionOf(correctionSlotsOf(*b)), 0);
}

}  // namespace
