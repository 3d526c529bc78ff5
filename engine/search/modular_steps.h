// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace ravelind {

// The least t >= 0 with (start + t · step) mod modulus in [low, high], or -1 when no t gives
// one. 0 <= start, step < modulus <= 2^62; low > high means the range wraps around: [low,
// modulus) and [0, high]. Takes O(log modulus) divisions (a Euclid-style descent), so that a
// search can jump over long runs of counts whose products' roundings all miss a window.
std::int64_t FirstStepIntoRange(std::uint64_t start, std::uint64_t step, std::uint64_t modulus,
                                std::uint64_t low, std::uint64_t high);

}  // namespace ravelind
