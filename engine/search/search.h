// SPDX-License-Identifier: MIT
#pragma once

// The fast enumeration, the layer below the pass: it writes exactly the lines of the plain
// nest of counts, in the nest's order, with work that follows the output (docs/search.md).
// The rest of the program includes this header only; the others here are its machinery,
// which tests and benchmarks may reach into.
#include "engine/search/enumeration.h"
#include "engine/search/pass_line_count.h"
#include "engine/search/pass_solution_count.h"
