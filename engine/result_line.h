// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "coin_table.h"

namespace ravelind {

// The text of a solution: coins, face value, terms in `termOrder`, mass total.
std::string SolutionLine(const CountVector& counts, SearchOrder termOrder, char decimal);
// The same text written into `out` (replacing its content), so a pass can reuse one buffer.
void BuildSolutionLine(std::string& out, const CountVector& counts, SearchOrder termOrder,
                       char decimal);
// The same with the mass total already at hand (MassTotal(counts)), as a pass has it from the
// check that accepted the vector.
void BuildSolutionLine(std::string& out, const CountVector& counts, double massTotal,
                       SearchOrder termOrder, char decimal);

// The summary that closes every search pass.
std::string PassSummaryLine(std::int32_t solutionCount, double tolerance, char decimal);

}  // namespace ravelind
