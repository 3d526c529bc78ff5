// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/coin_table.h"

namespace ravelind {

// Every coin mass is a whole number of centigrams, so sums of coins can be found with integer
// arithmetic; only the last word on a candidate belongs to the double totals.
inline constexpr std::array<std::int64_t, kCoinCount> kCoinMassCentigrams{230, 306, 392, 410,
                                                                          574, 780, 750, 850};

namespace detail {
constexpr bool CentigramsMatchCoinTable() {
  for (int k = 0; k < kCoinCount; ++k) {
    const double difference = CoinTable[k].mass * 100 - kCoinMassCentigrams[k];
    if (difference > 1e-9 || difference < -1e-9) return false;
  }
  return true;
}
}  // namespace detail
static_assert(detail::CentigramsMatchCoinTable());

// The sums (in centigrams) that any numbers of coins of one set can make. They are multiples
// of the set's common divisor; counted in units of that divisor, every unit above the set's
// largest gap (its Frobenius number) is reachable, and a bit table answers below it.
class ReachableSums {
 public:
  // `masses`: at least one positive mass.
  explicit ReachableSums(std::span<const std::int64_t> masses);

  std::int64_t Divisor() const { return divisor_; }
  // The largest unit no combination reaches; -1 when every unit is reachable.
  std::int64_t LargestGap() const { return largestGap_; }

  // Whether some combination makes a sum of `first` to `last` units, 0 <= first <= last.
  bool AnyInUnits(std::int64_t first, std::int64_t last) const;
  // AnyInUnits(unit, unit), inline for the loops that ask unit after unit.
  bool Reaches(std::int64_t unit) const {
    return unit > largestGap_ || ((bits_[static_cast<std::size_t>(unit / 64)] >> (unit % 64)) & 1);
  }
  // Bit u % 64 of word u / 64 is set where unit u is reachable, for the units up to the
  // largest gap.
  std::span<const std::uint64_t> Bits() const { return bits_; }

 private:
  std::int64_t divisor_;
  std::int64_t largestGap_;
  std::vector<std::uint64_t> bits_;  // units 0 .. largestGap_
};

// The sums of the coins whose bits are set in `coinMask` (bit k for coin k, at least one
// bit). Built on first use and kept: at most 256 sets, about 190 KB if every one is built.
const ReachableSums& ReachableSumsOfCoins(unsigned coinMask);

}  // namespace ravelind
