#pragma once
// Correction history of the network's search: how far the searched scores
// of recent nodes fell from their static evaluation, by pawn structure and
// by each side's other men, added to the evaluation of similar positions.
// One set of tables per thread; ucinewgame clears them.

#include <algorithm>

#include "board/board.h"

constexpr int CORRECTION_ENTRIES = 16384;  // per table, a power of two
// Tables, each by side to move: pawns; White's other men; Black's other men.
constexpr int CORRECTION_TABLES = 3;
constexpr int CORRECTION_SIZE = CORRECTION_TABLES * 2 * CORRECTION_ENTRIES;
// Entries hold centipawns x CORRECTION_GRAIN, within +-CORRECTION_LIMIT.
constexpr int CORRECTION_GRAIN = 8;
constexpr int CORRECTION_LIMIT = 400 * CORRECTION_GRAIN;
// An update moves an entry min(depth, CORRECTION_MAX_WEIGHT) / 64 of the
// way toward the error seen, clamped to +-CORRECTION_MAX_ERROR centipawns.
constexpr int CORRECTION_MAX_WEIGHT = 16;
constexpr int CORRECTION_MAX_ERROR = 300;

inline u64 correctionMix(u64 x) {
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ull;
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ull;
  return x ^ (x >> 32);
}

inline u64 pawnStructureKey(const board& b) {
  return correctionMix(b.pieceBB[WHITE_PAWN] * 0x9e3779b97f4a7c15ull ^ b.pieceBB[BLACK_PAWN]);
}

inline u64 otherMenKey(const board& b, int side) {
  return correctionMix(b.pieceBB[WHITE_KNIGHT + side] * 0x9e3779b97f4a7c15ull ^
                       b.pieceBB[WHITE_BISHOP + side] * 0xbf58476d1ce4e5b9ull ^
                       b.pieceBB[WHITE_ROOK + side] * 0x94d049bb133111ebull ^
                       b.pieceBB[WHITE_QUEEN + side] * 0x2545f4914f6cdd1dull ^ b.pieceBB[WHITE_KING + side]);
}

// The three entries of the position, for its side to move.
struct correctionSlots {
  i16* entry[CORRECTION_TABLES];
};

inline correctionSlots correctionSlotsOf(const board& b) {
  i16* base = b.correction + b.sideToMove * CORRECTION_ENTRIES;
  const u64 mask = CORRECTION_ENTRIES - 1;
  return {{base + (pawnStructureKey(b) & mask), base + 2 * CORRECTION_ENTRIES + (otherMenKey(b, WHITE) & mask),
           base + 4 * CORRECTION_ENTRIES + (otherMenKey(b, BLACK) & mask)}};
}

// Centipawns to add to the static evaluation: the pawn table counts half,
// each side's other men a quarter.
inline int correctionOf(const correctionSlots& s) {
  return (2 * *s.entry[0] + *s.entry[1] + *s.entry[2]) / (4 * CORRECTION_GRAIN);
}

// The search found `error` centipawns between the node's score and its raw
// static evaluation at `depth`.
inline void learnCorrection(const correctionSlots& s, int error, int depth) {
  const int target = std::clamp(error, -CORRECTION_MAX_ERROR, CORRECTION_MAX_ERROR) * CORRECTION_GRAIN;
  const int weight = std::min(depth, CORRECTION_MAX_WEIGHT);
  for (i16* e : s.entry) *e = i16(std::clamp(*e + (target - *e) * weight / 64, -CORRECTION_LIMIT, CORRECTION_LIMIT));
}
