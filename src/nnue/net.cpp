/*
 * Turns a little-endian net image, either the built-in one or a regular file, into the fixed-size
 * `network` struct, and runs the integer forward pass over it. `loadNet` checks the header, then
 * reads feature weights, feature biases, output weights and output biases in that order through
 * one advancing cursor. `loadNetFile` and `loadNetByName` only supply the bytes. Evaluation goes
 * through two function tables indexed by SIMD path and then by hidden width. `simdInUse` fixes the
 * path once, at its first call.
 */
#include "nnue/net.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "board/board.h"
#include "nnue/embedded.h"
#include "nnue/kernels.h"

namespace nnue {

namespace {

std::string number(std::size_t n) { return std::to_string(n); }

// Little-endian reads from the image (the file is little-endian whatever the host).
u32 readU32(const unsigned char* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
// The two bytes form an unsigned 16-bit value first, and the cast then wraps values from 0x8000 up
// to negatives: bytes FF FF give -1.
i16 readI16(const unsigned char* p) { return i16(u16(p[0] | p[1] << 8)); }

// Reads `count` int16 values, each within `limit` in magnitude; "" or the fault.
std::string readWeights(const unsigned char*& p, i16* out, std::size_t count, int limit, const char* what) {
  // The cursor is a reference, so the caller carries on just past the values read; each value
  // takes 2 bytes.
  for (std::size_t i = 0; i < count; ++i, p += 2) {
    out[i] = readI16(p);
    // The bound is symmetric: with a limit of 100, both 100 and -100 pass, and -101 stops the read
    // with its index.
    if (out[i] > limit || out[i] < -limit)
      return std::string(what) + " " + std::to_string(out[i]) + " at index " + number(i) + " is beyond " +
             std::to_string(limit) + ", more than the integer sums can hold";
  }
  return "";
}

}  // namespace

std::string loadNet(const void* data, std::size_t size, network& out) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  fileHeader h;
  // Past this check, every byte count comes from the header's width and bucket count alone.
  if (std::string fault = readNetHeader(bytes, size, h); !fault.empty()) return fault;
  const u32 hidden = h.hidden, activation = h.activation;
  const unsigned char* p = bytes + sizeof(fileHeader);
  // There are INPUTS rows of `hidden` values each, which is the layout `refreshRows` indexes as
  // feature times H.
  std::string fault = readWeights(p, out.featureWeights, std::size_t(INPUTS) * hidden, FEATURE_WEIGHT_LIMIT, "feature weight");
  if (fault.empty()) fault = readWeights(p, out.featureBias, hidden, FEATURE_WEIGHT_LIMIT, "feature bias");
  const int buckets = outputLayers(h);
  if (fault.empty())
    fault = readWeights(p, out.outputWeights, 2 * std::size_t(hidden) * std::size_t(buckets),
                        outputWeightLimit(activation, int(hidden)), "output weight");
  if (!fault.empty()) return fault;
  // Output biases are 4 bytes each and are not range-checked; the u32 to i32 cast makes high-bit
  // values negative.
  for (int k = 0; k < buckets; ++k, p += 4) out.outputBias[k] = i32(readU32(p));
  // These fields change only once every read has succeeded, so a failed load can leave weights
  // overwritten while the fields keep their old values.
  out.buckets = buckets;
  out.activation = activation;
  out.hidden = int(hidden);
  out.mirrored = mirroredInputs(h);
  return "";
}

namespace {

// A net file's bytes into `image`; "" or the fault. A FIFO or a device could
// block or never end: only a regular file is opened.
std::string readNetFile(const std::string& path, std::vector<unsigned char>& image) {
  std::error_code error;
  // The error_code overload does not throw, and a missing path gives a status that `exists`
  // rejects.
  const auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) return "cannot be read: no such file";
  if (!std::filesystem::is_regular_file(status)) return "cannot be read: not a regular file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot be read";
  // More than the widest net: a huge file is refused without reading it all.
  constexpr std::size_t MOST = MAX_NET_FILE_BYTES + 1;
  image.resize(MOST);
  // A short read sets eof and fail but not bad, so only `bad()` is an error, and `gcount` gives
  // the real length.
  in.read(reinterpret_cast<char*>(image.data()), std::streamsize(MOST));
  if (in.bad()) return "cannot be read";
  const std::size_t got = std::size_t(in.gcount());
  // Filling all MAX_NET_FILE_BYTES + 1 bytes proves the file is longer than the widest net.
  if (got == MOST) return "longer than a net of this engine's sizes";
  image.resize(got);
  return "";
}

}  // namespace

std::string loadNetFile(const std::string& path, network& out) {
  std::vector<unsigned char> image;
  const std::string fault = readNetFile(path, image);
  return fault.empty() ? loadNet(image.data(), image.size(), out) : fault;
}

std::string loadNetByName(const std::string& name, network& out, u32* imageSum) {
  std::vector<unsigned char> file;
  // A file's bytes live in `file`, which stays in scope through both `loadNet` and the hash.
  embeddedBytes image = embeddedNet();
  if (name != EMBEDDED_NET_NAME) {
    if (std::string fault = readNetFile(name, file); !fault.empty()) return fault;
    image = {file.data(), file.size()};
  }
  std::string fault = loadNet(image.data, image.size, out);
  // The hash is taken only after a load succeeds.
  if (fault.empty() && imageSum) *imageSum = fnv1a(image.data, image.size);
  return fault;
}

namespace {

template <int H>
DRAVLIN_KERNEL void refreshRows(const network& net, const board& b, int view, i16* __restrict out) {
  // The accumulator starts at the bias, and each piece on the board adds one feature row.
  kernels::copyRows<H>(net.featureBias, out);
  const int flip = viewFlip(net, b, view);
  for (int code = WHITE_PAWN; code <= BLACK_KING; ++code)
    for (u64 set = b.pieceBB[code]; set;)
      kernels::addRow<H>(out, net.featureWeights + std::size_t(pieceFeature(view, code, popLsb(set), flip)) * H);
}

// Each path's entry points, by width.
template <int H>
void refreshScalar(const network& net, const board& b, int view, i16* out) {
  refreshRows<H>(net, b, view, out);
}
template <int H>
int outputScalar(const network& net, const i16* stmAcc, const i16* otherAcc, int bucket) {
  return kernels::output<H>(net, stmAcc, otherAcc, bucket);
}
#if DRAVLIN_SIMD_AVX2
template <int H>
DRAVLIN_TARGET_AVX2 void refreshAvx2(const network& net, const board& b, int view, i16* out) {
  refreshRows<H>(net, b, view, out);
}
template <int H>
DRAVLIN_TARGET_AVX2 int outputAvx2(const network& net, const i16* stmAcc, const i16* otherAcc, int bucket) {
  return kernels::output<H>(net, stmAcc, otherAcc, bucket);
}
#endif

using refreshFunction = void (*)(const network&, const board&, int, i16*);
using outputFunction = int (*)(const network&, const i16*, const i16*, int);
// By path, then by width; a path this build lacks has the scalar entries
// (simdRuns keeps it from being chosen).
constexpr std::array<std::array<refreshFunction, WIDTH_COUNT>, SIMD_PATHS> REFRESH = {
    kernels::eachWidth([]<int H>() { return &refreshScalar<H>; }),
#if DRAVLIN_SIMD_AVX2
    kernels::eachWidth([]<int H>() { return &refreshAvx2<H>; }),
#else
    kernels::eachWidth([]<int H>() { return &refreshScalar<H>; }),
#endif
};
// The first index is `int(path)`, which is scalar 0 and avx2 1 in enum order. The second is
// `widthIndex` of the net's width.
constexpr std::array<std::array<outputFunction, WIDTH_COUNT>, SIMD_PATHS> OUTPUT = {
    kernels::eachWidth([]<int H>() { return &outputScalar<H>; }),
#if DRAVLIN_SIMD_AVX2
    kernels::eachWidth([]<int H>() { return &outputAvx2<H>; }),
#else
    kernels::eachWidth([]<int H>() { return &outputScalar<H>; }),
#endif
};

}  // namespace

const char* simdName(simdPath path) { return path == simdPath::avx2 ? "avx2" : "scalar"; }

bool simdRuns(simdPath path) {
  if (path == simdPath::scalar) return true;
#if DRAVLIN_SIMD_AVX2
  // Also checks that the system saves the wide registers (XGETBV).
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

simdPath simdInUse() {
  // The static local is initialised once, so later changes to the variable have no effect. Only
  // the exact text "scalar" forces scalar; any other value falls back to CPU detection.
  static const simdPath chosen = [] {
    const char* forced = std::getenv("DRAVLIN_SIMD");
    if (forced && std::strcmp(forced, "scalar") == 0) return simdPath::scalar;
    return simdRuns(simdPath::avx2) ? simdPath::avx2 : simdPath::scalar;
  }();
  return chosen;
}

int viewFlip(const network& net, const board& b, int view) {
  // A flip of 0 leaves squares unchanged under XOR.
  return net.mirrored ? kingFlip(true, kingSquare(b, view)) : 0;
}

void refreshView(const network& net, const board& b, int view, i16* out, simdPath path) {
  REFRESH[int(path)][kernels::widthIndex(net.hidden)](net, b, view, out);
}

int outputCentipawns(const network& net, const i16* stmAcc, const i16* otherAcc, int bucket, simdPath path) {
  return OUTPUT[int(path)][kernels::widthIndex(net.hidden)](net, stmAcc, otherAcc, bucket);
}

int evaluateFromScratch(const network& net, const board& b) {
  // The stack buffers hold the widest net, and a narrower net uses only their first `hidden`
  // entries.
  alignas(64) i16 acc[2][MAX_HIDDEN];
  refreshView(net, b, WHITE, acc[WHITE]);
  refreshView(net, b, BLACK, acc[BLACK]);
  const int us = b.sideToMove;
  // The bucket comes from the count of occupied squares, that is, the men on the board.
  return outputCentipawns(net, acc[us], acc[us ^ 1], bucketOf(net, popCount(occupancy(b))));
}

}  // namespace nnue
