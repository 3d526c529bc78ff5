// SPDX-License-Identifier: MIT
#include "reachable_sums.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>

namespace ravelind {

// Counts every mass in units of the set's gcd, then finds the least reachable count for each
// remainder modulo the smallest unit. Example: masses 6 and 10 give divisor 2 and units 3 and 5,
// so least = {0, 10, 5}, the largest gap is 10 - 3 = 7, and the bit table marks units 0, 3, 5 and
// 6.
ReachableSums::ReachableSums(std::span<const std::int64_t> masses) {
  divisor_ = 0;
  // The gcd starts from 0 because gcd(0, m) is m, so the first mass seeds it.
  for (std::int64_t mass : masses) divisor_ = std::gcd(divisor_, mass);
  std::vector<std::int64_t> units;
  for (std::int64_t mass : masses) units.push_back(mass / divisor_);
  const std::int64_t smallest = *std::min_element(units.begin(), units.end());

  // least[r]: the smallest reachable unit count that leaves remainder r by the smallest
  // coin; every larger one with that remainder follows by adding smallest coins. Built
  // coin by coin, walking each cycle of remainders once from its minimum (round robin).
  constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
  // Only remainders still at kNone are unreached; min keeps them from overwriting a real count.
  std::vector<std::int64_t> least(smallest, kNone);
  least[0] = 0;
  for (std::int64_t unit : units) {
    // A unit equal to the smallest leaves every remainder where it is, so it adds nothing here.
    if (unit == smallest) continue;
    // Adding `unit` moves remainder r to (r + unit) mod smallest. The remainders fall into
    // `cycles` cycles of smallest / cycles members each.
    const std::int64_t cycles = std::gcd(smallest, unit);
    for (std::int64_t start = 0; start < cycles; ++start) {
      std::int64_t n = kNone;
      // The walk starts from the cycle's least count, which no step along the cycle can lower.
      for (std::int64_t r = start; r < smallest; r += cycles) n = std::min(n, least[r]);
      if (n == kNone) continue;
      // On each step the count either grows by `unit` or drops to a smaller count already known
      // for the new remainder.
      for (std::int64_t step = 1; step < smallest / cycles; ++step) {
        n += unit;
        const std::int64_t r = n % smallest;
        n = std::min(n, least[r]);
        least[r] = n;
      }
    }
  }

  // least[r] - smallest is the largest unreachable count with remainder r. A unit of 1 gives least
  // = {0} and a gap of -1.
  largestGap_ = *std::max_element(least.begin(), least.end()) - smallest;
  // With a negative gap, bits_ stays empty; both lookups answer true before they touch it.
  if (largestGap_ < 0) return;
  bits_.assign(static_cast<std::size_t>(largestGap_ / 64 + 1), 0);
  for (std::int64_t r = 0; r < smallest; ++r)
    for (std::int64_t n = least[r]; n <= largestGap_; n += smallest)
      bits_[static_cast<std::size_t>(n / 64)] |= std::uint64_t{1} << (n % 64);
}

bool ReachableSums::AnyInUnits(std::int64_t first, std::int64_t last) const {
  if (last > largestGap_) return true;
  if (first == last)  // the exact tolerance: one sum
    return (bits_[static_cast<std::size_t>(last / 64)] >> (last % 64)) & 1;
  std::size_t word = static_cast<std::size_t>(first / 64);
  const std::size_t lastWord = static_cast<std::size_t>(last / 64);
  std::uint64_t bits = bits_[word] & (~std::uint64_t{0} << (first % 64));
  for (; word < lastWord; bits = bits_[++word])
    if (bits != 0) return true;
  // This keeps the bits 0 to last % 64 of the last word. For last = 70 it keeps bits 0 to 6 of
  // word 1.
  return (bits & (~std::uint64_t{0} >> (63 - last % 64))) != 0;
}

const ReachableSums& ReachableSumsOfCoins(unsigned coinMask) {
  static std::array<std::once_flag, 1u << kCoinCount> built;
  static std::array<std::unique_ptr<const ReachableSums>, 1u << kCoinCount> sums;
  // call_once makes callers that ask for the same mask at the same time wait for a single
  // construction.
  std::call_once(built[coinMask], [coinMask] {
    std::vector<std::int64_t> masses;
    for (int k = 0; k < kCoinCount; ++k)
      if (coinMask & (1u << k)) masses.push_back(kCoinMassCentigrams[k]);
    sums[coinMask] = std::make_unique<const ReachableSums>(masses);
  });
  return *sums[coinMask];
}

}  // namespace ravelind
