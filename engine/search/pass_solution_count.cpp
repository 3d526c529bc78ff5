// SPDX-License-Identifier: MIT
#include "pass_solution_count.h"

#include "enumeration.h"
#include "pass_line_count.h"

namespace ravelind {

void CountCombinations(const PassInput& input, PassVisitor& visitor) {
  if (!visitor.CountsOnly()) return EnumerateCombinations(input, visitor);
  const PassLineSplit split = SplitPassLines(input);
  if (!split.counted || !split.roundedSums.empty()) visitor.StartProgress();
  if (!split.counted) return EnumerateCombinations(input, visitor);
  if (!visitor.AddCountedLines(split.sureLines)) return;
  // A pass that ended (stopped, or one solution found) ends each of these at its first visit.
  EnumerationOptions options;
  for (const std::int64_t sum : split.roundedSums) {
    options.onlySum = sum;
    EnumerateCombinations(input, visitor, options);
  }
}

}  // namespace ravelind
