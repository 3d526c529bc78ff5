// SPDX-License-Identifier: MIT
#include "engine/result_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "engine/number_format.h"

namespace ravelind {
namespace {

// 1 Cent, 1 Euro, 2 Euro.
constexpr CountVector kThreeCoins{1, 0, 0, 0, 0, 0, 1, 1};

TEST(SolutionLineTest, TermOrders) {
  EXPECT_EQ(SolutionLine(kThreeCoins, SearchOrder::LargeFirst, ','),
            "3 Münzen (Gesamtwert 301 Cent / 3,01 Euro) 1 * 2 Euro + 1 * 1 Euro + 1 * 1 Cent  "
            "= 18,3 Gramm");
  EXPECT_EQ(SolutionLine(kThreeCoins, SearchOrder::SmallFirst, ','),
            "3 Münzen (Gesamtwert 301 Cent / 3,01 Euro) 1 * 1 Cent + 1 * 1 Euro + 1 * 2 Euro  "
            "= 18,3 Gramm");
  // Any order index other than small-first writes the terms large coins first.
  EXPECT_EQ(SolutionLine(kThreeCoins, static_cast<SearchOrder>(2), ','),
            SolutionLine(kThreeCoins, SearchOrder::LargeFirst, ','));
  EXPECT_EQ(SolutionLine(kThreeCoins, static_cast<SearchOrder>(-1), ','),
            SolutionLine(kThreeCoins, SearchOrder::LargeFirst, ','));
}

TEST(SolutionLineTest, ZeroCountsLoseTheClosingParenthesis) {
  EXPECT_EQ(SolutionLine(CountVector{}, SearchOrder::LargeFirst, ','),
            "0 Münzen (Gesamtwert 0 Cent / 0 Euro = 0 Gramm");
}

TEST(SolutionLineTest, AllCoinsLargeCountsAndSeparator) {
  EXPECT_EQ(SolutionLine(CountVector{1, 1, 1, 1, 1, 1, 1, 1}, SearchOrder::SmallFirst, '.'),
            "8 Münzen (Gesamtwert 388 Cent / 3.88 Euro) 1 * 1 Cent + 1 * 2 Cent + 1 * 5 Cent + "
            "1 * 10 Cent + 1 * 20 Cent + 1 * 50 Cent + 1 * 1 Euro + 1 * 2 Euro  = 42.92 Gramm");
  // Negative counts are no terms, but still count as coins.
  EXPECT_EQ(SolutionLine(CountVector{0, 0, 0, 0, 0, -1, 0, 117647}, SearchOrder::LargeFirst, ','),
            "117646 Münzen (Gesamtwert 23529350 Cent / 235293,5 Euro) 117647 * 2 Euro  = "
            "999991,7 Gramm");
  EXPECT_EQ(SolutionLine(CountVector{434782, 0, 0, 0, 0, 0, 0, 0}, SearchOrder::LargeFirst, ','),
            "434782 Münzen (Gesamtwert 434782 Cent / 4347,82 Euro) 434782 * 1 Cent  = "
            "999998,6 Gramm");
}

// The line is the numbers' own texts joined by the fixed words, however the buffer was used
// before; once it has grown, building lines leaves it in place.
TEST(SolutionLineTest, ReusedBufferMatchesPieces) {
  std::mt19937_64 random(5);
  std::uniform_int_distribution<std::int32_t> count(-2, 40);
  std::string line = "left over from an earlier line";
  line.reserve(512);
  const char* data = line.data();
  for (int k = 0; k < 5000; ++k) {
    CountVector counts;
    for (std::int32_t& c : counts) c = k % 7 == 0 ? 0 : count(random);
    const auto order = static_cast<SearchOrder>(k % 3);
    BuildSolutionLine(line, counts, order, ',');

    std::string expected =
        FormatInteger(CoinNumber(counts)) + " Münzen (Gesamtwert " +
        FormatGeneralReference(static_cast<double>(FaceValueCent(counts)), 15, ',') + " Cent / " +
        FormatGeneralReference(FaceValueCent(counts) / 100.0, 15, ',') + " Euro) ";
    for (int i = 0; i < kCoinCount; ++i) {
      const int c = order == SearchOrder::SmallFirst ? i : kCoinCount - 1 - i;
      if (counts[c] > 0) expected += FormatInteger(counts[c]) + std::string(CoinTable[c].termText);
    }
    expected.resize(expected.size() - 2);
    expected += " = " + FormatGeneralReference(MassTotal(counts), 15, ',') + " Gramm";
    ASSERT_EQ(line, expected);
    ASSERT_EQ(line.data(), data);
  }
}

TEST(PassSummaryLineTest, ExactAndWidened) {
  EXPECT_EQ(PassSummaryLine(0, 1e-11, ','), "0 genaue Lösungen gefunden");
  EXPECT_EQ(PassSummaryLine(1, 1e-11, ','), "1 genaue Lösungen gefunden");
  EXPECT_EQ(PassSummaryLine(0, 0.01, ','),
            "0 Lösungen mit einer Abweichung von maximal 0,01 Gramm gefunden");
  EXPECT_EQ(PassSummaryLine(2, 0.1, ','),
            "2 Lösungen mit einer Abweichung von maximal 0,1 Gramm gefunden");
  EXPECT_EQ(PassSummaryLine(0, 1, ','),
            "0 Lösungen mit einer Abweichung von maximal 1 Gramm gefunden");
  // The widened tolerances come from multiplying by ten.
  EXPECT_EQ(PassSummaryLine(3, 0.01 * 10, '.'),
            "3 Lösungen mit einer Abweichung von maximal 0.1 Gramm gefunden");
  // Only exactly 1e-11 is the exact tolerance.
  EXPECT_EQ(PassSummaryLine(0, std::nextafter(1e-11, 1.0), ','),
            "0 Lösungen mit einer Abweichung von maximal 1E-11 Gramm gefunden");
}

}  // namespace
}  // namespace ravelind
