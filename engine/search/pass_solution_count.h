// SPDX-License-Identifier: MIT
#pragma once

#include "engine/search/pass_visitor.h"

namespace ravelind {

// The enumeration of a pass that only counts its lines (PassVisitor::CountsOnly): the lines no
// rounding can decide come from a table in one go, and only the vectors of the sums whose
// lines the double totals decide are visited, by EnumerateCombinations restricted to each such
// sum, with the pass's own acceptance test. The count is that of the listing pass; where the
// roundings decide every sum (the exact tolerance from 16384 g on) this is the
// listing's search without the lines' text, and a stop click ends it with the count so far.
// For a visitor that writes lines it is EnumerateCombinations.
void CountCombinations(const PassInput& input, PassVisitor& visitor);

}  // namespace ravelind
