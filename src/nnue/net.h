#pragma once
// The network in the engine: the quantised weights, their loader and the
// integer forward pass. The trainer links this too, so its gap report runs
// the very arithmetic the search does.

#include <cstddef>
#include <string>

#include "board/types.h"
#include "format/netfile.h"

struct board;

namespace nnue {

// Network scores are kept well inside the search's non-mate range.
constexpr int SCORE_LIMIT = 20000;

// The instruction sets the hot loops (accumulator updates, refreshes, the
// output) are compiled for. `scalar` is the plain loops as the build's own
// target vectorises them (SSE4.2 in the portable build); `avx2` the same
// loops compiled for AVX2 as well, in x86-64 builds. Every path computes the
// same integers.
#if defined(__x86_64__) && defined(__GNUC__)
#define DRAVLIN_SIMD_AVX2 1
#else
#define DRAVLIN_SIMD_AVX2 0
#endif
enum class simdPath : u8 { scalar, avx2 };
constexpr int SIMD_PATHS = 2;
// "scalar", "avx2".
const char* simdName(simdPath path);
// Whether this binary has `path` and this CPU can run it.
bool simdRuns(simdPath path);
// The path the engine uses: the best one simdRuns, or `scalar` when the
// environment variable DRAVLIN_SIMD is "scalar". Chosen at the first call.
simdPath simdInUse();

// Room for the widest net; a net of width `hidden` uses the first part of
// each array, laid out as in the file.
struct network {
  alignas(64) i16 featureWeights[INPUTS * MAX_HIDDEN];  // row of feature f at f * hidden
  alignas(64) i16 featureBias[MAX_HIDDEN];
  // One output layer per bucket, at bucket * 2 * hidden; in each the side
  // to move's half (hidden values) first.
  alignas(64) i16 outputWeights[OUTPUT_BUCKETS * 2 * MAX_HIDDEN];
  i32 outputBias[OUTPUT_BUCKETS];  // at scale QA * QB
  int buckets;                     // output layers: 1 (a version-1 file) or OUTPUT_BUCKETS
  u32 activation;                                 // CRELU or SCRELU
  int hidden;                                     // a supported width
  bool mirrored;                                  // inputs flipped by each view's king (kingFlip)
};

// Reads a net file image into `out`. Returns "" on success, else a short
// text naming the fault ("wrong magic", "truncated: ...", "checksum ...");
// `out` is then unspecified. Never reads past `size` bytes.
std::string loadNet(const void* data, std::size_t size, network& out);
// The same from a file; a file that cannot be read is named as such.
std::string loadNetFile(const std::string& path, network& out);

// The name that stands for the net built into the binary wherever a net is
// named ("EvalFile", datagen --net), and under which it is shown.
constexpr const char EMBEDDED_NET_NAME[] = "<embedded>";
// The net called `name`: the built-in one for EMBEDDED_NET_NAME, else the
// file; "" or the fault, as above. `imageSum`, when given, receives the
// FNV-1a hash of the whole image as it was read (what a data file records
// of the net that made it), so the bytes are read once.
std::string loadNetByName(const std::string& name, network& out, u32* imageSum = nullptr);

// What `view`'s squares are XORed with on `b` (kingFlip of its king).
int viewFlip(const network& net, const board& b, int view);
// Accumulator of one view, built from the pieces on the board.
void refreshView(const network& net, const board& b, int view, i16* out, simdPath path = simdInUse());
// The output layer of a position with `men` men on the board.
inline int bucketOf(const network& net, int men) { return outputBucket(men, net.buckets); }
// The output in centipawns, side to move's view, from the two views'
// accumulators (side to move's first) and the output layer `bucket`.
int outputCentipawns(const network& net, const i16* stmAcc, const i16* otherAcc, int bucket,
                     simdPath path = simdInUse());
// The network's score of `b` in centipawns from the side to move's view,
// computed from the pieces alone (no accumulator kept).
int evaluateFromScratch(const network& net, const board& b);

}  // namespace nnue
