// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/coin_table.h"
#include "periodic_errors.h"

namespace ravelind {

// Above a few thousand grams the exact tolerance is finer than the rounding of the double
// totals: a vector whose centigram sum is exactly W can still miss, and a systematic bias
// (say 240,000 × 4.1 g, each product a little below its decimal value) can make every vector
// of a large region miss. Enumerating such regions vector by vector never ends, so the
// search asks this filter, level by level, whether any completion of the counts fixed so far
// can have a total that CheckCombination accepts.
//
// The totals are added in ascending coin index. Large coins first, the fixed levels are the
// last terms: the set of partial totals of the free coins that lead to an accepted total is
// an interval of doubles, found exactly by undoing the roundings of the fixed additions. Small
// coins first, the fixed levels are the first terms, whose partial total is known exactly.
// What the free coins add is bounded by their representation errors (count × (mass - its
// decimal value)) and half an ulp per rounding. All values are exact integers in units of
// 2^-64 / 100 g, so decimal sums and doubles compare without rounding.
class DoubleTotalFilter {
 public:
  using Wide = __int128;

  // `levelCoins`: the coins of the search's levels, outermost first (only coins that take a
  // count). Only worth making when the candidates all have the centigram sum `centigrams`
  // and the total's rounding can decide (see Needed).
  DoubleTotalFilter(const std::array<int, kCoinCount>& levelCoins, int levelCount,
                    SearchOrder order, double weight, double tolerance, std::int64_t centigrams);

  // Whether a vector with the centigram sum `centigrams` can have a total both accepted and
  // rejected by |total - W| <= tolerance, so that the double rounding decides.
  static bool Needed(double weight, double tolerance, std::int64_t centigrams);

  // Level `depth` takes `count`; the levels inside it have `residual` centigrams left.
  // Records the state of this level for the levels inside and returns false when no
  // completion can be accepted. Levels are entered outermost first; entering a level again
  // replaces its count.
  bool Enter(int depth, std::int32_t count, std::int64_t residual);

  // For tests: without it Enter decides the same, only slower (large coins first, most
  // counts are rejected by the doubles next to the bounds of the free levels' total before
  // the addition is undone exactly).
  bool gridTest = true;
  // For tests: without it small coins first lets more counts through (see SingleInexact).
  bool singleInexactTest = true;

  // Large coins first: the highest count from `highest` down to `lowest` that
  // Enter(depth, count, top - count × the level's centigrams) may let through (with the
  // counts last entered outside `depth`); every count above it would be rejected. Below
  // `lowest` when there is none. The products' roundings along the counts follow a linear
  // sequence modulo a power of two, so the search jumps over long runs of rejected counts at
  // the cost of a few divisions.
  std::int64_t HighestCountToEnter(int depth, std::int64_t highest, std::int64_t lowest,
                                   std::int64_t top) const;
  // The same for the outermost level with small coins first, where the partial total Enter
  // asks about is the level's product itself, for the counts c = highest - t · stride.
  std::int64_t HighestFirstCountToEnter(std::int64_t highest, std::int64_t lowest, std::int64_t top,
                                        std::int64_t stride = 1);
  // Small coins first: the period of the outermost product's errors along its counts (p ×
  // its decimal mass is a multiple of 0.5 g); along a class of counts the filter's test for
  // that level changes slowly, so whole classes are let through or rejected for long runs.
  // 0 when that level is tested otherwise.
  std::int64_t FirstLevelPeriod() const;

  // Large coins first, the two innermost levels: level `depth` takes c = highest - t · stride
  // (t >= 0, c >= lowest) and the innermost level rest + t · restStride, together `residual`
  // centigrams. The highest such c whose pair total fl(fl(rest × m) + fl(c × m')) (m the
  // innermost coin's mass) can lie in FreeTotals(depth); below `lowest` when there is none.
  std::int64_t HighestPairCount(int depth, std::int64_t residual, std::int64_t highest,
                                std::int64_t lowest, std::int64_t stride, std::int64_t rest,
                                std::int64_t restStride) const;

  // Large coins first, a level with two or three levels inside: the bounds of the free
  // levels' total by the periodic errors of their products (see FreeTotalBounds) stay the
  // same along counts this far apart, over long runs; 0 when the level has no such bounds.
  std::int64_t BoundsPeriod(int depth);

  // For such a level, with `top` centigrams for it and the levels inside: the highest count
  // c = highest - t · BoundsPeriod(depth) >= lowest that those bounds do not rule out (given
  // the counts last entered outside `depth`); below `lowest` when there is none. A count
  // ruled out rules out the counts of its run, so most runs cost one test; `tests` counts
  // them, and after a few dozen the search takes over again.
  std::int64_t HighestCountWithinBounds(int depth, std::int64_t highest, std::int64_t lowest,
                                        std::int64_t top, std::int64_t& tests);

  // Large coins first: a superset of the partial totals of the levels from `depth` inwards
  // that, with the counts last entered outside `depth`, lead to an accepted total.
  void FreeTotals(int depth, double& low, double& high) const {
    low = depth > 0 ? states_[depth - 1].low : acceptedLow_;
    high = depth > 0 ? states_[depth - 1].high : acceptedHigh_;
  }

 private:
  // Whether the bounds of the level outside `depth` rule out class `r` of its counts.
  bool ClassMissing(int depth, std::int64_t r, std::int64_t top);
  struct Level {
    double mass;
    std::int64_t centigrams;
    Wide error;  // mass - its decimal value
    bool exact;  // mass is a double with few bits (7.5, 8.5): products and sums are exact
  };
  // What the levels inside a level bring: how many, how many with inexact masses, and their
  // representation errors per centigram of residual (in 2^-20 units, rounded outwards).
  struct Free {
    int levels = 0;
    int inexact = 0;
    // per centigram of the residual, in 2^-20 exact units: a 64-bit factor
    std::int64_t errorUp = 0;
    std::int64_t errorDown = 0;
  };
  // Per level: the state after it is entered.
  struct State {
    double total = 0;             // small first: the fixed levels' partial total
    std::int64_t centigrams = 0;  // and their centigram sum
    double low = 0, high = 0;     // large first: the partial totals of the free levels
                                  // that lead to an accepted total
    // Large first, in exact units, for the levels inside: low and high, half an ulp of high,
    // and the points halfway to the doubles below low and above high (0 when low < 1 g).
    Wide exactLow = 0, exactHigh = 0, halfUlp = 0, halfwayLow = 0, halfwayHigh = 0;
  };
  // Large first: the exact values of `state`'s bounds.
  static void KeepExactBounds(State& state);
  // Bounds of what the free levels' counts × (mass - decimal value) add to a residual.
  static void FreeErrors(const Free& free, std::int64_t residual, Wide& up, Wide& down);

  // The highest c = highest - t · stride >= lowest whose product error
  // Exact(fl(c × mass)) - c × centigrams may lie in [low, high]; below `lowest` when none.
  static std::int64_t HighestCountWithProductError(const Level& level, std::int64_t highest,
                                                   std::int64_t lowest, std::int64_t stride,
                                                   Wide low, Wide high) {
    return WalkToProductError(level, highest, lowest, true, stride, low, high, false);
  }
  // The first count from `from` towards `to` (down or up, `stride` apart) whose product error
  // may lie in [low, high], or with `exact` does (up to a tie of the product's rounding);
  // one step beyond `to` when none.
  static std::int64_t WalkToProductError(const Level& level, std::int64_t from, std::int64_t to,
                                         bool down, std::int64_t stride, Wide low, Wide high,
                                         bool exact);

  // Small coins first, a level whose free levels are one inexact level followed by exact
  // ones, with the fixed partial total t in the binade of the accepted totals: every partial
  // total from t on stays in that binade (or the total is too large), so the exact products
  // add without rounding and the total is t + x rounded to that binade's grid, plus the exact
  // products, where x = fl(k × m) is the inexact level's product. Whether a total is accepted
  // then depends on k only through x's error, which must lie within half a grid step of a
  // window that the fixed levels' error sets; and the counts k that the exact coins can
  // complete lie in one class modulo `modulus`. So the lowest such k whose product error lies
  // in the window, worked out once per class and window, decides every count of the fixed
  // levels with that error: they pass when k fits into their residual.
  struct SingleInexact {
    bool applies = false;
    std::int64_t divisor = 0;  // of the exact coins' centigrams (a divisor of 50)
    std::int64_t modulus = 0;
    std::array<std::int8_t, 50> classOf{};  // residual mod divisor -> class of k, -1: none
    struct Kept {
      std::int64_t cls = -1;
      Wide low = 0;
      std::int64_t searched = -1;  // the classes' counts up to here are searched
      std::int64_t hit = -1;       // the lowest of them in the window, -1: none
    };
    std::array<Kept, 4> kept{};
    int nextSlot = 0;
  };
  // For such a level: whether some k fits into `residual` with the fixed levels' error
  // `fixedError` (and the centigram sum `top` of the whole vector).
  bool SingleInexactFits(int depth, Wide fixedError, std::int64_t residual, std::int64_t top);
  // The window of the inexact product's error for the fixed levels' error `fixedError`.
  void SingleInexactWindow(Wide fixedError, std::int64_t top, Wide& low, Wide& high) const;
  // The lowest count of class `cls` up to `most` whose product error lies in [low, high];
  // -1 when none.
  std::int64_t LowestSingleInexactHit(int depth, std::int64_t cls, Wide low, Wide high,
                                      std::int64_t most);
  // HighestFirstCountToEnter when only exact products follow the outermost level.
  std::int64_t HighestFirstCountBeforeExact(std::int64_t highest, std::int64_t lowest,
                                            std::int64_t top, std::int64_t stride) const;
  // HighestFirstCountToEnter for the counts from `highest` down to `lowest` (stride apart)
  // whose products lie in the accepted totals' binade, by that test.
  std::int64_t HighestFirstCountThatFits(std::int64_t highest, std::int64_t lowest,
                                         std::int64_t top, std::int64_t stride);

  std::array<Level, kCoinCount> levels_{};
  std::array<Free, kCoinCount> free_{};
  // Per level: the gcd of the centigrams of the levels inside (0: none), which divides every
  // residual they can make.
  std::array<std::int64_t, kCoinCount> freeDivisor_{};
  int levelCount_;
  SearchOrder order_;
  Wide weightError_;  // W - its centigram sum
  Wide tolerance_;    // rounded up
  double largestTotal_;
  Wide sumHalfUlp_;                             // half an ulp of largestTotal_
  double acceptedLow_, acceptedHigh_;           // the doubles that CheckCombination accepts
  Wide acceptedBelow_ = 0, acceptedAbove_ = 0;  // and their distances from W
  std::array<State, kCoinCount> states_{};
  State accepted_;  // large first: the bounds outside the outermost level
  // Kept per thread (see FreeTotalBoundsOf), shared by copies: the bounds keep only what
  // they have worked out.
  std::array<FreeTotalBounds*, kCoinCount> bounds_{};
  std::array<std::int64_t, kCoinCount> boundsPeriods_{};
  // Per level: the classes of its counts that the bounds of the level outside rule out, for
  // the residual and interval they were worked out for.
  struct OuterClasses {
    std::int64_t top = -1;
    Wide halfwayLow = 0, halfwayHigh = 0;
    bool valid = false;
    std::vector<bool> missing;
  };
  std::array<OuterClasses, kCoinCount> outerClasses_{};
  std::array<SingleInexact, kCoinCount> singleInexact_{};
  // A tie between two doubles of the accepted totals' grid rounds to the even one, and the
  // exact products keep the parity, so with a single accepted total of odd mantissa ties
  // never lead to it: the windows exclude their ends.
  bool openWindows_ = false;
};

}  // namespace ravelind
