// SPDX-License-Identifier: MIT
// The periodic product errors and the bounds built on them, against every count and every
// set of counts of small residuals.
#include "engine/search/periodic_errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "engine/search/exact_units.h"
#include "engine/search/reachable_sums.h"

namespace ravelind {
namespace {

using exact::Centigrams;
using exact::Exact;
using exact::Wide;

int BinadeOf(double x) {
  return x == 0 ? 0 : exact::Exponent(x);
}

// Every count up to 1,000,000 g of every coin: its product's error lies in the range of its
// binade and class, and each range's ends are errors some count has.
TEST(CoinErrorsTest, EveryCountLiesInItsClassRange) {
  for (int coin = 0; coin < kCoinCount; ++coin) {
    SCOPED_TRACE(coin);
    const CoinErrors& errors = CoinErrorsOf(coin);
    const double mass = CoinTable[coin].mass;
    std::vector<ErrorRange> seen(static_cast<std::size_t>(kBinades * errors.Period()));
    for (std::int64_t c = 0; static_cast<double>(c) * mass < 1'048'576; ++c) {
      const double product = static_cast<double>(c) * mass;
      const auto error =
          static_cast<std::int64_t>(Exact(product) - Centigrams(c * kCoinMassCentigrams[coin]));
      const int binade = BinadeOf(product);
      const std::int64_t r = c % errors.Period();
      const ErrorRange& range = errors.Of(binade, r);
      ASSERT_FALSE(range.Empty()) << "count " << c;
      ASSERT_LE(range.low, error) << "count " << c;
      ASSERT_GE(range.high, error) << "count " << c;
      seen[static_cast<std::size_t>(binade * errors.Period() + r)].Add(error);
    }
    for (int binade = 0; binade < kBinades; ++binade)
      for (std::int64_t r = 0; r < errors.Period(); ++r) {
        const ErrorRange& range = errors.Of(binade, r);
        const ErrorRange& actual = seen[static_cast<std::size_t>(binade * errors.Period() + r)];
        EXPECT_EQ(range.low, actual.low) << "binade " << binade << " class " << r;
        EXPECT_EQ(range.high, actual.high) << "binade " << binade << " class " << r;
      }
  }
}

// The value the bounds speak of: the free coins' total before its last rounding, less the
// residual's decimal value, with the products added in ascending coin index.
std::int64_t FreeValue(const std::vector<int>& coins, const std::vector<std::int64_t>& counts,
                       std::int64_t residual) {
  auto product = [&](std::size_t i) {
    return static_cast<double>(counts[i]) * CoinTable[coins[i]].mass;
  };
  Wide value = 0;
  if (coins.size() == 2) {
    value = Exact(product(0)) + Exact(product(1));
  } else {
    value = Exact(product(0) + product(1)) + Exact(product(2));
  }
  return static_cast<std::int64_t>(value - Centigrams(residual));
}

// Every way the free coins make a residual has a value within the bounds for that residual:
// random two- and three-coin sets, residuals across the binades and right next to powers of
// two and their sums, where the binades of the terms are tightest.
TEST(FreeTotalBoundsTest, EveryCompositionLiesWithinTheBounds) {
  std::mt19937_64 rng(4242);
  std::int64_t compositions = 0, known = 0, classesAsked = 0;
  for (int trial = 0; trial < 1500; ++trial) {
    const int count = trial % 3 == 0 ? 2 : 3;
    std::vector<int> coins;
    while (static_cast<int>(coins.size()) != count) {
      coins.clear();
      for (int k = 0; k < kCoinCount; ++k)
        if (rng() % 8 < static_cast<unsigned>(count + 1)) coins.push_back(k);
    }
    FreeTotalBounds bounds(coins.data(), count);
    // Three coins are enumerated up to a few kilograms, two up to a few hundred.
    const double largest = count == 2 ? 300000 : 6000;
    std::int64_t residual = 0;
    if (trial % 4 == 0) {
      // just off a power of two or a sum of two
      const int k = 3 + static_cast<int>(rng() % (count == 2 ? 15 : 9));
      const double edge =
          std::ldexp(1.0, k) + (rng() % 2 ? std::ldexp(1.0, static_cast<int>(rng() % k)) : 0);
      residual =
          static_cast<std::int64_t>(edge) * 100 + static_cast<std::int64_t>(rng() % 2000) - 1000;
    } else {
      residual = 400 + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(largest * 100));
    }
    if (residual < 400) continue;
    std::int64_t least = 0, most = 0;
    if (!bounds.Range(residual, least, most)) continue;
    ++known;
    // Narrowed, for this residual alone and for a run of residuals around it; each is
    // checked where known.
    const std::int64_t modulus = bounds.Modulus();
    const std::int64_t runFirst = residual - modulus * static_cast<std::int64_t>(rng() % 40);
    const std::int64_t runLast = residual + modulus * static_cast<std::int64_t>(rng() % 40);
    std::int64_t alone[2] = {least, most}, run[2] = {least, most};
    bounds.Range(residual, residual, true, alone[0], alone[1]);
    bounds.Range(runFirst, runLast, true, run[0], run[1]);
    least = std::max({least, alone[0], run[0]});
    most = std::min({most, alone[1], run[1]});
    std::vector<std::int64_t> values, outerCounts;
    const std::int64_t outer = kCoinMassCentigrams[coins.back()];
    const std::int64_t next = kCoinMassCentigrams[coins[count - 2]];
    const std::int64_t inner = kCoinMassCentigrams[coins[0]];
    for (std::int64_t c = 0; c * outer <= residual; ++c) {
      const std::int64_t rest = residual - c * outer;
      if (count == 2) {
        if (rest % inner != 0) continue;
        const std::int64_t value = FreeValue(coins, {rest / inner, c}, residual);
        ASSERT_LE(least, value) << "residual " << residual << " count " << c;
        ASSERT_GE(most, value) << "residual " << residual << " count " << c;
        values.push_back(value);
        outerCounts.push_back(c);
        continue;
      }
      for (std::int64_t b = 0; b * next <= rest; ++b) {
        if ((rest - b * next) % inner != 0) continue;
        const std::int64_t value = FreeValue(coins, {(rest - b * next) / inner, b, c}, residual);
        ASSERT_LE(least, value) << "residual " << residual << " counts " << c << ", " << b;
        ASSERT_GE(most, value) << "residual " << residual << " counts " << c << ", " << b;
        values.push_back(value);
        outerCounts.push_back(c);
      }
    }
    compositions += static_cast<std::int64_t>(values.size());
    // A window that holds a composition's value, even at one end, is never missed, nor is
    // the class of its outer count.
    const std::int64_t own = 50 / std::gcd<std::int64_t>(50, outer);
    const std::int64_t outerPeriod = own * (modulus / std::gcd(modulus, own * outer));
    for (int i = 0; i < 8 && !values.empty(); ++i) {
      const std::size_t pick = rng() % values.size();
      const std::int64_t value = values[pick];
      const auto width = [&] {
        return static_cast<std::int64_t>(rng() % (std::uint64_t{1} << 32));
      };
      for (const FreeTotalBounds::Window& window :
           {FreeTotalBounds::Window{value - width(), value + width(), true, true},
            FreeTotalBounds::Window{value, value + width(), true, false},
            FreeTotalBounds::Window{value - width(), value, false, true}}) {
        ASSERT_FALSE(bounds.Misses(residual, residual, false, window)) << "residual " << residual;
        ASSERT_FALSE(bounds.Misses(residual, residual, true, window)) << "residual " << residual;
        ASSERT_FALSE(bounds.Misses(runFirst, runLast, true, window)) << "residual " << residual;
        std::vector<bool> missing;
        if (count == 3 && bounds.OuterClassesMissing(residual, window, outerPeriod, missing)) {
          ++classesAsked;
          ASSERT_FALSE(missing[static_cast<std::size_t>(outerCounts[pick] % outerPeriod)])
              << "residual " << residual << " outer count " << outerCounts[pick];
        }
      }
    }
  }
  EXPECT_GT(known, 500);
  EXPECT_GT(compositions, 300'000);
  EXPECT_GT(classesAsked, 5'000);
}

// Residuals of one cell share their bounds (the search skips whole runs on that).
TEST(FreeTotalBoundsTest, ResidualsOfOneCellShareTheirBounds) {
  const int coins[3] = {0, 1, 2};
  FreeTotalBounds bounds(coins, 3);
  const std::int64_t modulus = bounds.Modulus();
  for (std::int64_t residual : {6553702LL, 13107318LL, 26214500LL, 9830400LL, 4100002LL}) {
    std::int64_t least = 0, most = 0;
    ASSERT_TRUE(bounds.Range(residual, least, most));
    const std::int64_t last = FreeTotalBounds::LastResidualOfCell(residual);
    ASSERT_GE(last, residual);
    const std::int64_t step = modulus * std::max<std::int64_t>(1, (last - residual) / 64 / modulus);
    for (std::int64_t r = residual; r <= last; r += step) {
      std::int64_t l = 0, m = 0;
      ASSERT_TRUE(bounds.Range(r, l, m));
      EXPECT_EQ(l, least) << r;
      EXPECT_EQ(m, most) << r;
    }
  }
}

}  // namespace
}  // namespace ravelind
