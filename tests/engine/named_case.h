// SPDX-License-Identifier: MIT
#pragma once

#include <concepts>
#include <ostream>

namespace ravelind {

// Names a parameterized test's case in failure messages instead of dumping its bytes. Test
// files declare `using ravelind::PrintTo;` next to their case structs, where GoogleTest's
// lookup finds it.
template <typename Case>
requires requires(const Case& c) {
  { c.name } -> std::convertible_to<const char*>;
}
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

}  // namespace ravelind
