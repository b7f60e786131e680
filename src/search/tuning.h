#pragma once
// Tuning values of the alpha-beta and quiescence searches. Depths are in
// plies, margins in centipawns.
//
// The margins and counts come in two sets, one per evaluation: the
// hand-written evaluation's (handSearch) and the network's (netSearch), which
// a tuning run fits to the net. The search is a template on its set, so each
// set's values are compile-time constants where the search reads them; the
// root picks the set once, by whether a net evaluates. Only a build with
// DRAVLIN_TUNE makes the network's set plain variables, one UCI option each.

#include <bit>

#include "board/types.h"

// Reverse futility pruning: a static evaluation reverseFutilityMargin per
// ply of remaining depth above beta fails high at once.
constexpr int REVERSE_FUTILITY_MAX_DEPTH = 6;

// Razoring: this far below alpha a quiescence search decides.
constexpr int RAZOR_MAX_DEPTH = 3;

// Null move: reduction = (base + depthScale * depth) / 100
// + min(cap, (eval - beta) / step).
constexpr int NULL_MOVE_MIN_DEPTH = 4;
constexpr int NULL_MOVE_EVAL_CAP = 3;

// ProbCut: a good capture that beats beta by the margin in a search this
// much shallower cuts the node; only the first few are tried.
constexpr int PROBCUT_MIN_DEPTH = 5;
constexpr int PROBCUT_REDUCTION = 3;
constexpr int PROBCUT_MAX_TRIES = 4;

// Internal iterative deepening: a node without a hash move this deep, in the
// principal variation or near beta, searches shallower first for one.
constexpr int IID_MIN_DEPTH = 4;
constexpr int IID_REDUCTION = 2;

// Singular extension: the hash move, this deep and stored at most
// SINGULAR_ENTRY_SLACK plies shallower, is tested against the others at
// (ttScore - singularMargin * depth / 16); the test gives up after this many
// quiet rivals.
constexpr int SINGULAR_MIN_DEPTH = 7;
constexpr int SINGULAR_ENTRY_SLACK = 3;
constexpr int SINGULAR_MAX_QUIETS = 6;

// Move pruning: bad captures losing more than badCaptureLoss per ply of
// depth, quiet moves whose every history is negative.
constexpr int BAD_CAPTURE_PRUNE_MAX_DEPTH = 6;
constexpr int HISTORY_PRUNE_MAX_DEPTH = 3;

// Late-move pruning: after lateMoveCount quiet moves at this depth only
// checks are searched.
constexpr int LATE_MOVE_MAX_DEPTH = 7;

// A quiet move both move-pair histories rate above this is extended.
constexpr int HISTORY_EXTENSION_SCORE = 4096;

// Late-move reductions start at this depth; the PV node's fourth move is
// reduced by one ply only. The table's rows: depth 0..127, move 0..255.
constexpr int REDUCTION_MIN_DEPTH = 3;
constexpr int PV_LIGHT_REDUCTION_INDEX = 4;
constexpr int REDUCTION_DEPTHS = 128;
constexpr int REDUCTION_MOVES = 256;

// Quiescence: all captures down to this depth, then recaptures only; from
// below the second depth a check is no longer answered with evasions.
constexpr int QS_ALL_CAPTURES_DEPTH = -4;
constexpr int QS_EVASIONS_DEPTH = -13;
// The network's quiescence stores its results at this depth, below every
// depth the main search asks for.
constexpr int QS_ENTRY_DEPTH = 0;
// Evasions that put a piece where it is lost are ordered this much later.
constexpr int LOSING_EVASION_PENALTY = 100;

// History updates after a cut-off by a quiet move, below this depth only:
// bonus = historyBonusScale * min(depth * depth, HISTORY_BONUS_DEPTH_CAP),
// and each update moves an entry by at most that, pulled toward zero in
// proportion to its size over HISTORY_GRAVITY.
constexpr int HISTORY_UPDATE_MAX_DEPTH = 18;
constexpr int HISTORY_BONUS_DEPTH_CAP = 324;
constexpr int HISTORY_GRAVITY = 8192;

// One set of the search's tunable values. The defaults are the hand-written
// evaluation's values. Fixed-point units keep the steps fine enough for a
// tuner and the hand-written values exact.
struct searchValues {
  int reverseFutilityMargin = 65;  // per ply of depth
  // By depth 1..3 (entry 0 unused); the second half while improving.
  int razorMargin[2 * (RAZOR_MAX_DEPTH + 1)] = {0, 90, 140, 200, 0, 120, 190, 240};
  int nullMoveBase = 300;        // hundredths of a ply
  int nullMoveDepthScale = 25;   // hundredths of a ply per ply
  int nullMoveEvalStep = 90;
  int probCutMargin = 110;
  int iidBetaMargin = 100;
  int singularMargin = 32;       // sixteenths of a centipawn per ply
  int badCaptureLoss = 110;      // per ply of depth
  // Late-move count = (base + linear * depth + quad * depth^2) / 100, while
  // not improving and while improving.
  int lateMoveBase = 205, lateMoveLinear = 0, lateMoveQuad = 35;
  int lateMoveImprovingBase = 470, lateMoveImprovingLinear = -30, lateMoveImprovingQuad = 50;
  int historyBonusScale = 32;
  // Late-move reduction = base / 100 + sqrt((move - 2) * depth * 10 / divisor),
  // rounded down (the first three moves keep 0, 0, 1).
  int reductionDivisor = 110;    // tenths
  int reductionBase = 0;         // hundredths of a ply
  // The network's search only.
  int qsFutilityMargin = 150;    // quiescence: stand-pat plus this, plus the capture
  // Late-move reduction = (base + ln(depth) ln(move) * 100 / divisor) in
  // 1024ths of a ply, less the move's history over lmrHistoryDivisor plies;
  // a reduced move that beats the best by lmrDeeperMargin is searched a ply
  // deeper, one that does not beat it by LMR_SHALLOWER_MARGIN a ply shallower.
  int lmrBase = 780;             // 1024ths of a ply
  int lmrDivisor = 240;          // hundredths
  int lmrHistoryDivisor = 8192;
  int lmrDeeperMargin = 40;
  // Futility of a quiet move: static evaluation + base + scale * depth at
  // most alpha; the exchange test: a quiet move losing quietSeeLoss per ply.
  int futilityBase = 80;
  int futilityScale = 90;
  int quietSeeLoss = 60;
};

inline constexpr searchValues handSearchValues{};

// The network's values; a tuning run's results are written in here.
inline constexpr searchValues netSearchStart = [] {
  searchValues v;
  return v;
}();

// The network's pruning of quiet moves by futility and by the exchange test
// stops at these depths.
constexpr int NET_FUTILITY_MAX_DEPTH = 8;
constexpr int NET_SEE_PRUNE_MAX_DEPTH = 8;
// The network's late-move table: rows depth 0..63, columns move 0..63.
constexpr int NET_REDUCTION_SIZE = 64;
// A reduced move that does not beat the best by this much is searched a ply
// shallower when it beat alpha.
constexpr int LMR_SHALLOWER_MARGIN = 8;
// ln(n) x 1000, so that the table is made in integers at compile time.
constexpr int LN_1000[NET_REDUCTION_SIZE] = {
    0,    0,    693,  1099, 1386, 1609, 1792, 1946, 2079, 2197, 2303, 2398, 2485, 2565, 2639, 2708,
    2773, 2833, 2890, 2944, 2996, 3045, 3091, 3135, 3178, 3219, 3258, 3296, 3332, 3367, 3401, 3434,
    3466, 3497, 3526, 3555, 3584, 3611, 3638, 3664, 3689, 3714, 3738, 3761, 3784, 3807, 3829, 3850,
    3871, 3892, 3912, 3932, 3951, 3970, 3989, 4007, 4025, 4043, 4060, 4078, 4094, 4111, 4127, 4143};

// What the search reads from tables made from a set's values.
struct searchTables {
  u8 reductions[REDUCTION_DEPTHS][REDUCTION_MOVES];
  i16 netReductions[NET_REDUCTION_SIZE][NET_REDUCTION_SIZE];  // 1024ths of a ply
  // By depth 1..LATE_MOVE_MAX_DEPTH (entry 0 unused); the second half while improving.
  int lateMoveCount[2 * (LATE_MOVE_MAX_DEPTH + 1)];
};

// The integer square root by Newton's method, from `above` (any value at or
// above the root; by default a power of two): a close start takes a step or
// two, which keeps the tables below within clang's constexpr step limit.
constexpr int floorSqrt(int n, int above = 0) {
  if (n < 2) return n < 0 ? 0 : n;
  int x = above > 0 ? above : 1 << ((std::bit_width(unsigned(n)) + 1) / 2);
  for (int y = (x + n / x) / 2; y < x; y = (x + n / x) / 2) x = y;
  return x;
}

constexpr searchTables makeSearchTables(const searchValues& v) {
  searchTables t{};
  for (int d = 0; d < REDUCTION_DEPTHS; ++d) {
    int root = 0;  // of the later move: x never shrinks with m, so it bounds this root
    for (int m = REDUCTION_MOVES - 1; m >= 0; --m) {
      int r = m <= 2 ? 0 : 1;
      if (m > 3) {
        // floor(base/100 + sqrt(x)) in integers: floor(100 sqrt(x)) = floorSqrt(10000 x).
        const int x = (m - 2) * d * 10 / v.reductionDivisor;
        root = floorSqrt(10000 * x, root);
        r = (v.reductionBase + root) / 100;
      }
      t.reductions[d][m] = u8(r < 0 ? 0 : r > 255 ? 255 : r);
    }
  }
  for (int d = 0; d < NET_REDUCTION_SIZE; ++d)
    for (int m = 0; m < NET_REDUCTION_SIZE; ++m) {
      const long long r = v.lmrBase + 1024LL * LN_1000[d] * LN_1000[m] / (10000LL * (v.lmrDivisor > 0 ? v.lmrDivisor : 1));
      t.netReductions[d][m] = i16(r < 0 ? 0 : r > 32767 ? 32767 : r);
    }
  for (int d = 0; d <= LATE_MOVE_MAX_DEPTH; ++d) {
    const int still = (v.lateMoveBase + v.lateMoveLinear * d + v.lateMoveQuad * d * d) / 100;
    const int rising =
        (v.lateMoveImprovingBase + v.lateMoveImprovingLinear * d + v.lateMoveImprovingQuad * d * d) / 100;
    t.lateMoveCount[d] = still < 0 ? 0 : still;
    t.lateMoveCount[d + LATE_MOVE_MAX_DEPTH + 1] = rising < 0 ? 0 : rising;
  }
  return t;
}

// The sets: `v` the values, `t` the tables made from them (at compile time,
// in tuning.cpp, so that not every file that includes this makes them).
struct handSearch {
  static constexpr const searchValues& v = handSearchValues;
  static const searchTables t;
};

#ifdef DRAVLIN_TUNE
// The network's set as variables, which the UCI options change; the tables
// are made again after every change (remakeNetSearchTables).
struct netSearchState {
  searchValues values = netSearchStart;
  searchTables tables = makeSearchTables(netSearchStart);
};
extern netSearchState netSearchTuned;
struct netSearch {
  static constexpr searchValues& v = netSearchTuned.values;
  static constexpr searchTables& t = netSearchTuned.tables;
};
inline void remakeNetSearchTables() { netSearchTuned.tables = makeSearchTables(netSearchTuned.values); }
#else
struct netSearch {
  static constexpr const searchValues& v = netSearchStart;
  static const searchTables t;
};
#endif

// A tunable value of the network's set, as the tune build's options show it:
// its name, where it lives, its start value and its range.
struct tunableValue {
  const char* name;
  int* value;
  int start, min, max;
};
