// SPDX-License-Identifier: MIT
#pragma once

#include "engine/pass.h"

namespace ravelind {

// The nest of counts exactly as the search is described: every level counts down from its
// start to 0, an inner level's start is its bound stepped down one by one while the total of
// the levels entered so far exceeds W + Tolerance, and every visited vector is handed to the
// visitor with a pump. Slow, and the reference the program's enumeration is measured against.
void EnumeratePlain(const PassInput& input, PassVisitor& visitor);

}  // namespace ravelind
