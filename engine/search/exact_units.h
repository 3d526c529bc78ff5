// SPDX-License-Identifier: MIT
#pragma once

#include <bit>
#include <cstdint>

namespace ravelind::exact {

// Doubles and decimal centigram sums compared without rounding: every value here is a whole
// number of units of 2^-64 / 100 g, which holds both a double of 1/128 g and more and any
// number of centigrams.
using Wide = __int128;
inline constexpr int kFractionBits = 64;

// Doubles here are 0 or positive and finite, so their bits order them and step them.
inline std::uint64_t Bits(double x) {
  return std::bit_cast<std::uint64_t>(x);
}
inline double Next(double x) {
  return std::bit_cast<double>(Bits(x) + 1);
}
inline double Previous(double x) {
  return std::bit_cast<double>(Bits(x) - 1);
}
inline bool IsOdd(double x) {
  return (Bits(x) & 1) != 0;
}
// The binary exponent e with 2^(e-1) <= x < 2^e, as frexp gives it.
inline int Exponent(double x) {
  return static_cast<int>(Bits(x) >> 52) - 1022;
}

// The 53-bit integer mantissa M of a positive normal double, x = M × 2^(Exponent(x) - 53).
inline std::uint64_t Mantissa(double x) {
  return (Bits(x) & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
}

// A double that is 0 or at least 1/128 in units of 2^-64, exactly.
inline Wide Fixed(double x) {
  if (x == 0) return 0;
  return static_cast<Wide>(Mantissa(x)) << (Exponent(x) - 53 + kFractionBits);
}

// The same in units of 2^-64 / 100, where centigram sums are whole numbers too.
inline Wide Exact(double x) {
  return Fixed(x) * 100;
}

inline Wide Centigrams(std::int64_t centigrams) {
  return static_cast<Wide>(centigrams) << kFractionBits;
}

// The spacing of the doubles in [2^(e-1), 2^e), e >= -5, in exact units.
inline Wide Spacing(int exponent) {
  return static_cast<Wide>(100) << (exponent - 53 + kFractionBits);
}

inline bool FitsIn64(Wide x) {
  return x == static_cast<std::int64_t>(x);
}

// Quotients rounded down and up, for a positive divisor. Most operands fit 64 bits, where a
// division costs several times less than a 128-bit one.
inline Wide FloorDivision(Wide n, Wide d) {
  if (FitsIn64(n) && FitsIn64(d)) {
    const auto n64 = static_cast<std::int64_t>(n), d64 = static_cast<std::int64_t>(d);
    const std::int64_t q = n64 / d64;
    return q * d64 > n64 ? q - 1 : q;
  }
  const Wide q = n / d;
  return q * d > n ? q - 1 : q;
}
inline Wide CeilDivision(Wide n, Wide d) {
  if (FitsIn64(n) && FitsIn64(d)) {
    const auto n64 = static_cast<std::int64_t>(n), d64 = static_cast<std::int64_t>(d);
    const std::int64_t q = n64 / d64;
    return q * d64 < n64 ? q + 1 : q;
  }
  const Wide q = n / d;
  return q * d < n ? q + 1 : q;
}

// `v` rounded to a multiple of `spacing` (a power of two, or one times 100), half to the even
// multiple, as a double of that spacing rounds.
inline Wide RoundedToMultiple(Wide v, Wide spacing) {
  Wide multiple = FloorDivision(v, spacing);
  const Wide rest = v - multiple * spacing;
  if (2 * rest > spacing || (2 * rest == spacing && (multiple & 1) != 0)) ++multiple;
  return multiple * spacing;
}

}  // namespace ravelind::exact
