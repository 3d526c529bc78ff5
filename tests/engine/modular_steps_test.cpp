// SPDX-License-Identifier: MIT
#include "engine/search/modular_steps.h"

#include <gtest/gtest.h>

#include <random>

namespace ravelind {
namespace {

bool InRange(std::uint64_t v, std::uint64_t low, std::uint64_t high) {
  return low <= high ? v >= low && v <= high : v >= low || v <= high;
}

std::uint64_t ValueAt(std::uint64_t start, std::uint64_t step, std::uint64_t modulus,
                      std::uint64_t t) {
  return static_cast<std::uint64_t>((start + static_cast<unsigned __int128>(t) * step) % modulus);
}

// Against a plain loop: small moduli, where a loop over two periods settles every case,
// ranges of every kind (single values, wrapping, everything), steps that share factors
// with the modulus (so that some ranges are never reached).
TEST(FirstStepIntoRangeTest, MatchesPlainLoop) {
  std::mt19937_64 rng(5);
  for (int trial = 0; trial < 200000; ++trial) {
    const std::uint64_t modulus = 1 + rng() % (trial % 2 ? 64 : 5000);
    const std::uint64_t start = rng() % modulus;
    std::uint64_t step = rng() % modulus;
    if (trial % 5 == 0) step = step / 8 * 8 % modulus;
    const std::uint64_t low = rng() % modulus;
    const std::uint64_t high = trial % 7 == 0 ? low : rng() % modulus;
    std::int64_t expected = -1;
    for (std::uint64_t t = 0; t <= 2 * modulus; ++t)
      if (InRange(ValueAt(start, step, modulus, t), low, high)) {
        expected = static_cast<std::int64_t>(t);
        break;
      }
    ASSERT_EQ(FirstStepIntoRange(start, step, modulus, low, high), expected)
        << "start " << start << " step " << step << " modulus " << modulus << " range " << low
        << ".." << high;
  }
}

// Powers of two up to 2^62 with odd steps, as the products' roundings make them: the
// answer lands in the range and no earlier step does (checked where the answer is short).
TEST(FirstStepIntoRangeTest, LargePowersOfTwo) {
  std::mt19937_64 rng(11);
  int checkedInFull = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    const int bits = 1 + static_cast<int>(rng() % 62);
    const std::uint64_t modulus = std::uint64_t{1} << bits;
    const std::uint64_t mask = modulus - 1;
    const std::uint64_t start = rng() & mask, step = (rng() | 1) & mask;
    const std::uint64_t low = rng() & mask;
    const std::uint64_t width = (rng() & mask) >> (rng() % (bits + 1));
    const std::uint64_t high = (low + width) & mask;
    const std::int64_t t = FirstStepIntoRange(start, step, modulus, low, high);
    // An odd step walks every residue within one period.
    ASSERT_GE(t, 0);
    ASSERT_LT(static_cast<std::uint64_t>(t), modulus);
    ASSERT_TRUE(InRange(ValueAt(start, step, modulus, static_cast<std::uint64_t>(t)), low, high));
    if (t > 200000) continue;
    for (std::int64_t u = 0; u < t; ++u)
      ASSERT_FALSE(InRange(ValueAt(start, step, modulus, static_cast<std::uint64_t>(u)), low, high))
          << u;
    ++checkedInFull;
  }
  EXPECT_GT(checkedInFull, 5000);
}

}  // namespace
}  // namespace ravelind
