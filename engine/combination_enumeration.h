// SPDX-License-Identifier: MIT
#pragma once

#include "combination_search.h"

namespace ravelind {

// The enumeration the program uses.
void EnumerateCombinations(const PassInput& input, PassVisitor& visitor);

}  // namespace ravelind
