// SPDX-License-Identifier: MIT
#include "pass_visitor.h"

#include <algorithm>

namespace ravelind {

bool PassVisitor::AddCountedLines(std::int64_t lines) {
  if (!host_.GetRunning()) return false;
  const bool one = host_.GetCalculationIndex() == SolutionMode::OneSolution;
  SolutionCount_ += one ? std::min<std::int64_t>(lines, 1 - SolutionCount_) : lines;
  // The bar hears of these lines with the next visited one: a count that visits none is over
  // in a moment, and working out the bar's moves would cost more than the count.
  return !(SolutionCount_ >= 1 && one);
}

void PassVisitor::AdvanceProgress() {
  progressAt_ = progress_.Advance(SolutionCount_);
}

}  // namespace ravelind
