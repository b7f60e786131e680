#pragma once
// The network's hot loops, written once as plain loops over fixed lengths,
// for net.cpp and accumulator.cpp alone. Each instruction-set path has its
// own entry points (functions marked DRAVLIN_TARGET_AVX2 for the AVX2 path),
// into which these loops are forced inline, so the compiler vectorises them
// for that path: one source for every path, hence the same integers.

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "nnue/net.h"

#if DRAVLIN_SIMD_AVX2
#define DRAVLIN_TARGET_AVX2 __attribute__((target("avx2")))
#endif
// Forced inline: a call would run a copy compiled for the build's own
// target, not for the calling entry point's instruction set.
#define DRAVLIN_KERNEL [[gnu::always_inline]] inline

namespace nnue::kernels {

// The index of `hidden` in WIDTHS (the last for anything else, as withWidth).
constexpr int widthIndex(int hidden) {
  for (int i = 0; i + 1 < WIDTH_COUNT; ++i)
    if (WIDTHS[i] == hidden) return i;
  return WIDTH_COUNT - 1;
}

// {make.operator()<WIDTHS[0]>(), ...}: a table of one entry point for each width.
template <class Make>
constexpr auto eachWidth(Make make) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array{make.template operator()<WIDTHS[I]>()...};
  }(std::make_index_sequence<WIDTH_COUNT>{});
}

// The accumulator's arithmetic is int16 with wrap-around (the loader's
// bounds keep a real position's sums inside it); the output sums in int32.
template <int H>
DRAVLIN_KERNEL void addRow(i16* __restrict to, const i16* __restrict row) {
  for (int i = 0; i < H; ++i) to[i] = i16(to[i] + row[i]);
}
template <int H>
DRAVLIN_KERNEL void copyRows(const i16* __restrict from, i16* __restrict to) {
  for (int i = 0; i < H; ++i) to[i] = from[i];
}
template <int H>
DRAVLIN_KERNEL void subAdd(const i16* __restrict from, i16* __restrict to, const i16* __restrict s0,
                           const i16* __restrict a0) {
  for (int i = 0; i < H; ++i) to[i] = i16(from[i] - s0[i] + a0[i]);
}
template <int H>
DRAVLIN_KERNEL void subSubAdd(const i16* __restrict from, i16* __restrict to, const i16* __restrict s0,
                              const i16* __restrict s1, const i16* __restrict a0) {
  for (int i = 0; i < H; ++i) to[i] = i16(from[i] - s0[i] - s1[i] + a0[i]);
}
template <int H>
DRAVLIN_KERNEL void subSubAddAdd(const i16* __restrict from, i16* __restrict to, const i16* __restrict s0,
                                 const i16* __restrict s1, const i16* __restrict a0, const i16* __restrict a1) {
  for (int i = 0; i < H; ++i) to[i] = i16(from[i] - s0[i] - s1[i] + a0[i] + a1[i]);
}

template <int H>
DRAVLIN_KERNEL i32 screluSum(const i16* __restrict acc, const i16* __restrict weights) {
  i32 sum = 0;
  for (int i = 0; i < H; ++i) {
    const i16 c = i16(std::clamp<int>(acc[i], 0, QA));
    const i16 cw = i16(c * weights[i]);  // within int16: the loader bounds the weights
    sum += i32(cw) * i32(c);
  }
  return sum;
}

template <int H>
DRAVLIN_KERNEL i32 creluSum(const i16* __restrict acc, const i16* __restrict weights) {
  i32 sum = 0;
  for (int i = 0; i < H; ++i) {
    const i16 c = i16(std::clamp<int>(acc[i], 0, QA));
    sum += i32(c) * i32(weights[i]);
  }
  return sum;
}

// The output in centipawns from the two views' accumulators (side to move's first).
template <int H>
DRAVLIN_KERNEL int output(const network& net, const i16* stmAcc, const i16* otherAcc, int bucket) {
  const i16* w = net.outputWeights + std::size_t(bucket) * 2 * H;
  i64 value;
  if (net.activation == SCRELU) {
    const i32 sum = screluSum<H>(stmAcc, w) + screluSum<H>(otherAcc, w + H);
    value = i64(sum) / QA + net.outputBias[bucket];
  } else {
    const i32 sum = creluSum<H>(stmAcc, w) + creluSum<H>(otherAcc, w + H);
    value = i64(sum) + net.outputBias[bucket];
  }
  value = value * SCALE / (QA * QB);
  return int(std::clamp<i64>(value, -SCORE_LIMIT, SCORE_LIMIT));
}

}  // namespace nnue::kernels
