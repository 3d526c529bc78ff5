// SPDX-License-Identifier: MIT
#include "engine/coin_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace ravelind {
namespace {

TEST(MassTotalTest, ZeroVectorHasNothing) {
  const CountVector zero{};
  EXPECT_EQ(MassTotal(zero), 0.0);
  EXPECT_EQ(FaceValueCent(zero), 0);
  EXPECT_EQ(CoinNumber(zero), 0);
}

TEST(MassTotalTest, OneOfEachKind) {
  const CountVector ones{1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(MassTotal(ones), 42.92);
  EXPECT_EQ(FaceValueCent(ones), 388);
  EXPECT_EQ(CoinNumber(ones), 8);
}

// (3.06 + 7.5) + 8.5 and 3.06 + (7.5 + 8.5) differ in the last place; only the ascending
// grouping is the program's total.
TEST(MassTotalTest, AddsInAscendingIndexOrder) {
  const CountVector counts{0, 1, 0, 0, 0, 0, 1, 1};
  const double ascending = (3.06 + 7.5) + 8.5;
  ASSERT_NE(ascending, 3.06 + (7.5 + 8.5));
  EXPECT_EQ(MassTotal(counts), ascending);
}

TEST(MassTotalTest, ProductsBeforeSums) {
  const CountVector counts{13, 2, 0, 0, 3, 0, 0, 117645};
  EXPECT_EQ(MassTotal(counts), ((13 * 2.3 + 2 * 3.06) + 3 * 5.74) + 117645 * 8.5);
}

// The pruning totals of a pass cover a range of coins; each is summed from its lowest coin up.
TEST(MassTotalTest, RangeStartsAtItsLowestCoin) {
  const CountVector counts{5, 4, 3, 2, 1, 1, 2, 3};
  EXPECT_EQ(MassTotal(counts, 5, 7), (1 * 7.8 + 2 * 7.5) + 3 * 8.5);
  EXPECT_EQ(MassTotal(counts, 0, 2), (5 * 2.3 + 4 * 3.06) + 3 * 3.92);
  EXPECT_EQ(MassTotal(counts, 7, 7), 3 * 8.5);
}

TEST(MassTotalTest, FaceValueAndCoinNumberDoNotOverflow32Bits) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  CountVector counts;
  counts.fill(kMax);
  EXPECT_EQ(CoinNumber(counts), std::int64_t{8} * kMax);
  EXPECT_EQ(FaceValueCent(counts), std::int64_t{388} * kMax);
}

}  // namespace
}  // namespace ravelind
