// SPDX-License-Identifier: MIT
#pragma once

// Where the double total of a vector can lie, knowing only its sum in centigrams, and what
// that decides about CheckCombination's test for all vectors of that sum at once.

#include <cstdint>

namespace ravelind {

// Every vector whose masses add up to `centigrams` (as decimals) has a double total (the
// grouping of MassTotal) in [T - below, T + above], T = centigrams / 100. The derivation is
// in sum_verdicts.cpp; the bound is proven for every sum and holds for any counts.
struct TotalErrorBound {
  double below = 0;
  double above = 0;
};
TotalErrorBound BoundTotalError(std::int64_t centigrams);

enum class Verdict { Rejected, Accepted, Undecided };

// Whether CheckCombination accepts the vectors of one centigram sum: all of them, none, or
// the roundings decide vector by vector. Errs only towards Undecided.
class SumVerdicts {
 public:
  SumVerdicts(double weight, double tolerance);

  Verdict operator()(std::int64_t sum) const;

  // For a sum the rounding decides: the share of its vectors expected to be lines. Most
  // totals are the double nearest the sum's decimal value, some a neighbour of it.
  double ExpectedShare(std::int64_t sum) const;

 private:
  // CheckCombination's test, for a visited total.
  bool Takes(double total) const;

  double weight_;
  double tolerance_;
  double centigrams_;  // W × 100 rounded to an integer
  double rest_;        // W × 100 - centigrams_
};

}  // namespace ravelind
