// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include "engine/search/pass_visitor.h"

namespace ravelind {

// How many solution lines a pass writes when it runs to its end.
struct PassLineCount {
  double lines = 0;    // a whole number below 2^53 when exact
  bool exact = false;  // otherwise an estimate
};

// Counts the vectors within the pass's bounds by their centigram sums. A sum far enough
// inside the tolerance that no rounding of the double total can move it out counts in full,
// one far outside not at all (SumVerdicts). A sum the rounding decides (at the exact tolerance
// from 16384 g on, and the sums at exactly W ± Tolerance of a widened pass) makes the count an
// estimate; it counts by the share of the doubles next to its decimal value that pass. The counts
// come from a table over all sums up to W where that takes at most about a millisecond, otherwise
// from the leading terms of the number of ways to make a sum (an estimate). Returns at once when no
// reachable sum lies within the tolerance.
PassLineCount CountPassLines(const PassInput& input);

// A pass's lines split by what decides them. `sureLines`: the exact number of lines among the
// centigram sums that no rounding of the double totals can move across the tolerance, from a
// table over every sum up to the highest of them (its cost: about the coins times
// `tableSums`). `roundedSums`: the sums in centigrams, ascending, whose lines the roundings
// decide (the sums at exactly W ± Tolerance of a widened pass; at the exact tolerance from
// 16384 g on the sum of W itself), which only a visit of their vectors can count.
// `counted` is false where the sure lines would not fit a signed 64-bit count.
struct PassLineSplit {
  std::int64_t sureLines = 0;
  std::vector<std::int64_t> roundedSums;
  std::int64_t tableSums = 0;
  bool counted = true;
};

PassLineSplit SplitPassLines(const PassInput& input);

// The lines a pass writes under one count of its outermost coin (in the nest's order), and the
// nodes the search enters there: counts of the levels between the outermost and the innermost
// two after which the coins inside can still make the residual. The time a pass spends there
// follows both; for the light coins outermost the first counts enter many nodes per line.
struct OuterCountWork {
  std::int64_t lines = 0;
  double nodes = 0;
};

// The outermost coin's counts with lines, from the first the pass enters to the last, where
// the count is exact and the pass makes one centigram sum with three coins or more; otherwise
// empty. Costs ten to fifteen times the count (progress_bench).
std::vector<OuterCountWork> CountOuterCountWork(const PassInput& input);

}  // namespace ravelind
