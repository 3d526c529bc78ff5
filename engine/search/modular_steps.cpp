// SPDX-License-Identifier: MIT
#include "modular_steps.h"

namespace ravelind {
namespace {

using Unsigned = unsigned __int128;

// The least x >= 0 with (a · x) mod m in [low, high], 0 <= low <= high < m, a < m; -1 when
// none. When no multiple of a lies in [low, high], the x that work are those with
// a · x = m · y + v, v in [low, high], for the least y whose m · y mod a lies in the matching
// range below a: the same question for (m mod a, a), as in Euclid's algorithm.
std::int64_t LeastFactor(std::uint64_t a, std::uint64_t m, std::uint64_t low, std::uint64_t high) {
  if (low == 0) return 0;
  if (a == 0) return -1;
  const std::uint64_t x = (low + a - 1) / a;
  if (static_cast<Unsigned>(x) * a <= high) return static_cast<std::int64_t>(x);
  // low and high lie strictly between the same two multiples of a.
  const std::int64_t y = LeastFactor(m % a, a, a - high % a, a - low % a);
  if (y < 0) return -1;
  const Unsigned shifted = static_cast<Unsigned>(m) * static_cast<std::uint64_t>(y) + low + a - 1;
  if (shifted >> 64 == 0) return static_cast<std::int64_t>(static_cast<std::uint64_t>(shifted) / a);
  return static_cast<std::int64_t>(shifted / a);
}

}  // namespace

std::int64_t FirstStepIntoRange(std::uint64_t start, std::uint64_t step, std::uint64_t modulus,
                                std::uint64_t low, std::uint64_t high) {
  // Shifted so that the range starts at 0: (offset + t · step) mod modulus in [0, length].
  const std::uint64_t length = high >= low ? high - low : modulus - low + high;
  const std::uint64_t offset = start >= low ? start - low : modulus - low + start;
  if (offset <= length) return 0;
  // t · step mod modulus in [modulus - offset, modulus - offset + length], below modulus.
  return LeastFactor(step, modulus, modulus - offset, modulus - offset + length);
}

}  // namespace ravelind
