#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "movegen/makemove.h"
#include "movegen/movegen.h"
#include "nnue/accumulator.h"
#include "testutil.h"

// Each instruction-set path of the network against the scalar one, bit for
// bit, on random weights and accumulators that reach the ends of int16 (the
// updates wrap around) and both sides of the clamp at 0 and QA.

namespace nnue {
// For gtest's messages.
inline void PrintTo(simdPath path, std::ostream* out) { *out << simdName(path); }
}  // namespace nnue

namespace {

using nnue::simdPath;

struct rng {
  u64 s;
  u64 next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  int in(int lo, int hi) { return lo + int(next() % u64(hi - lo + 1)); }
  // Now and then one of the two ends, else anywhere between.
  int edgy(int limit) { return next() % 8 == 0 ? (next() % 2 ? limit : -limit) : in(-limit, limit); }
};

i16 accumulatorValue(rng& r) {
  constexpr i16 EDGES[] = {-32768, 32767, -1, 0, 1, nnue::QA - 1, nnue::QA, nnue::QA + 1};
  switch (r.next() % 8) {
    case 0: return EDGES[r.next() % 8];
    case 1: return i16(r.next());
    default: return i16(r.in(-40, nnue::QA + 40));
  }
}

// A net of width `hidden` with every weight random within what the loader
// takes; `outputScale` bounds the output weights: small, most scores stay
// inside the clamp at SCORE_LIMIT, and every product shows in them.
std::unique_ptr<nnue::network> randomNet(int hidden, u32 activation, bool mirrored, int outputScale, rng& r) {
  auto net = std::make_unique<nnue::network>();
  net->hidden = hidden;
  net->activation = activation;
  net->buckets = nnue::OUTPUT_BUCKETS;
  net->mirrored = mirrored;
  for (int i = 0; i < nnue::INPUTS * hidden; ++i) net->featureWeights[i] = i16(r.edgy(nnue::FEATURE_WEIGHT_LIMIT));
  for (int i = 0; i < hidden; ++i) net->featureBias[i] = i16(r.edgy(nnue::FEATURE_WEIGHT_LIMIT));
  const int limit = nnue::outputWeightLimit(activation, hidden);  // bounds the int32 sums
  for (int i = 0; i < nnue::OUTPUT_BUCKETS * 2 * hidden; ++i)
    net->outputWeights[i] = i16(r.edgy(std::min(outputScale, limit)));
  for (int k = 0; k < nnue::OUTPUT_BUCKETS; ++k) net->outputBias[k] = r.in(-100000, 100000);
  return net;
}

class NnueSimd : public ::testing::TestWithParam<simdPath> {
 protected:
  void SetUp() override {
    if (!nnue::simdRuns(GetParam())) GTEST_SKIP() << "this CPU cannot run " << nnue::simdName(GetParam());
  }
};

TEST_P(NnueSimd, OutputEqualsScalar) {
  rng r{0x2545F4914F6CDD1Dull};
  for (const int hidden : nnue::WIDTHS)
    for (const u32 activation : {u32(nnue::CRELU), u32(nnue::SCRELU)}) {
      // Full-range output weights in every fourth net: mostly clamped scores, but the
      // int32 sums at their largest.
      for (int round = 0; round < 4; ++round) {
        const int scale = round == 0 ? nnue::outputWeightLimit(activation, hidden) : activation == nnue::SCRELU ? 24 : 40;
        const auto net = randomNet(hidden, activation, false, scale, r);
        int inside = 0;
        alignas(64) i16 acc[2][nnue::MAX_HIDDEN];
        for (int sample = 0; sample < 40; ++sample) {
          for (auto& view : acc)
            for (int i = 0; i < hidden; ++i) view[i] = accumulatorValue(r);
          for (int bucket = 0; bucket < nnue::OUTPUT_BUCKETS; ++bucket) {
            const int want = nnue::outputCentipawns(*net, acc[0], acc[1], bucket, simdPath::scalar);
            ASSERT_EQ(nnue::outputCentipawns(*net, acc[0], acc[1], bucket, GetParam()), want)
                << hidden << " wide, activation " << activation << ", round " << round << ", bucket " << bucket;
            inside += want > -nnue::SCORE_LIMIT && want < nnue::SCORE_LIMIT;
          }
        }
        // Not a comparison of clamped scores alone.
        if (round > 0) {
          EXPECT_GT(inside, 40 * nnue::OUTPUT_BUCKETS / 2) << hidden << " " << activation;
        }
      }
    }
}

// Every shape of update (null move, quiet move, capture, en passant,
// promotion with and without a capture, castling, Chess960 castling) from
// random parent accumulators, two plies at a time; in the mirrored nets the
// king's crossings rebuild a view from the pieces.
TEST_P(NnueSimd, AccumulatorsEqualScalar) {
  struct start {
    const char* fen;
    bool chess960;
  };
  const start STARTS[] = {
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false},
      {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", false},
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", false},
      {"1r4kr/pppppppp/8/8/8/8/PPPPPPPP/1R4KR w HBhb - 0 1", true},
  };
  rng r{0x9E3779B97F4A7C15ull};
  auto stacks = std::make_unique<nnue::accumulatorStack[]>(2);
  int evaluations = 0, refreshes = 0;
  for (const int hidden : nnue::WIDTHS)
    for (const bool mirrored : {false, true}) {
      const auto net = randomNet(hidden, mirrored ? nnue::CRELU : nnue::SCRELU, mirrored, 24, r);
      const std::size_t bytes = sizeof(i16) * std::size_t(hidden);
      for (const auto& [fen, chess960] : STARTS) {
        testBoard boards[2] = {testBoard(fen, chess960), testBoard(fen, chess960)};
        nnue::attach(*boards[0], stacks[0], net.get(), simdPath::scalar);
        nnue::attach(*boards[1], stacks[1], net.get(), GetParam());
        for (int view = WHITE; view <= BLACK; ++view)
          ASSERT_EQ(std::memcmp(stacks[0].plies[0].values[view], stacks[1].plies[0].values[view], bytes), 0)
              << "refresh, " << hidden << " wide, " << fen;
        for (int view = WHITE; view <= BLACK; ++view)
          for (int i = 0; i < hidden; ++i)
            stacks[0].plies[0].values[view][i] = stacks[1].plies[0].values[view][i] = accumulatorValue(r);
        board& b = *boards[0];
        generateLegal(0, b.plies[0].listStart, b);
        std::vector<chessMove> moves(b.plies[0].listStart, b.plies[0].listEnd);
        if (!kingAttacked(b, b.sideToMove)) moves.push_back(0);  // a null move
        for (const chessMove m : moves) {
          const u64 key = b.hashKey;
          for (testBoard& tb : boards) m ? makeMove(*tb, 0, m) : makeNullMove(*tb, 0);
          generateLegal(1, b.plies[1].listStart, b);
          const int replies = int(b.plies[1].listEnd - b.plies[1].listStart);
          const chessMove reply = replies ? b.plies[1].listStart[r.next() % replies] : 0;
          if (reply)
            for (testBoard& tb : boards) makeMove(*tb, 1, reply);
          const int ply = reply ? 2 : 1;
          ASSERT_EQ(nnue::evaluate(*boards[1], ply), nnue::evaluate(*boards[0], ply)) << hidden << " wide, " << fen;
          ++evaluations;
          for (int p = 1; p <= ply; ++p)
            for (int view = WHITE; view <= BLACK; ++view) {
              const bool computed = stacks[0].plies[p].computed[view];
              ASSERT_EQ(stacks[1].plies[p].computed[view], computed);
              refreshes += !computed;
              if (computed) {
                ASSERT_EQ(std::memcmp(stacks[0].plies[p].values[view], stacks[1].plies[p].values[view], bytes), 0)
                    << "ply " << p << ", view " << view << ", " << hidden << " wide, " << fen;
              }
            }
          for (testBoard& tb : boards) {
            if (reply) unmakeMove(*tb, 1, reply);
            m ? unmakeMove(*tb, 0, m) : unmakeNullMove(*tb, 0, key);
          }
        }
      }
    }
  EXPECT_GT(evaluations, 500);
  EXPECT_GT(refreshes, 20);  // a view rebuilt at ply 2 leaves ply 1's alone
}

std::vector<simdPath> simdPaths() {
  std::vector<simdPath> paths;
  for (int p = 1; p < nnue::SIMD_PATHS; ++p) paths.push_back(simdPath(p));
  return paths;
}

INSTANTIATE_TEST_SUITE_P(Paths, NnueSimd, ::testing::ValuesIn(simdPaths()),
                         [](const auto& info) { return std::string(nnue::simdName(info.param)); });

}  // namespace
