// SPDX-License-Identifier: MIT
#include "engine/result_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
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

// A pass's lines one after another: mostly the inner counts of a nest change (the low coins
// large coins first, the high ones small coins first), now and then outer ones, all of them,
// or the term order; the mass totals as a pass has them and arbitrary ones, which share the
// builder's slots for mass texts.
TEST(SolutionLineBuilderTest, MatchesThePlainBuilder) {
  const double arbitraryMasses[] = {0.0,    -0.0,   1e-11,  0.1,     18.3,   29.9,      300,
                                    300.01, 1e15,   1e16,   -2.5,    1e-300, 999999.98, 65536.5,
                                    4e-6,   1.5e-6, 123.45, 0.01005, 42.92,  1e100};
  for (char decimal : {',', '.'}) {
    SolutionLineBuilder builder(decimal);
    std::mt19937_64 random(decimal);
    std::uniform_int_distribution<std::int32_t> small(0, 40);
    // Three-digit counts, the ends of the tabled counts and heads with 1000 coins and more.
    std::uniform_int_distribution<std::int32_t> wide(90, 1100);
    CountVector counts{};
    auto order = SearchOrder::LargeFirst;
    bool innerLow = true;
    std::string expected;
    for (int i = 0; i < 200'000; ++i) {
      const auto r = random() % 1000;
      if (r < 700) {
        const int k = static_cast<int>(random() % 3);
        counts[innerLow ? k : kCoinCount - 1 - k] = small(random);
      } else if (r < 880) {
        counts[random() % kCoinCount] = small(random);
      } else if (r < 900) {
        counts[random() % kCoinCount] = wide(random);
      } else if (r < 930) {
        counts = {};
      } else if (r < 950) {
        counts[random() % kCoinCount] =
            std::numeric_limits<std::int32_t>::max() - static_cast<std::int32_t>(random() % 1000);
      } else if (r < 960) {
        counts[random() % kCoinCount] = -static_cast<std::int32_t>(random() % 3);
      } else if (r < 970) {
        order = static_cast<SearchOrder>(random() % 3);
      } else if (r < 975) {
        innerLow = !innerLow;
      }
      const double mass = r % 5 == 0 ? arbitraryMasses[random() % std::size(arbitraryMasses)] *
                                           (1 + static_cast<double>(random() % 4) * 0x1p-52)
                                     : MassTotal(counts);
      BuildSolutionLine(expected, counts, mass, order, decimal);
      // The size first, so that it is asked in whatever state the last line left.
      ASSERT_EQ(Solution(builder, counts, mass, order).TextSize(), expected.size()) << "line " << i;
      ASSERT_EQ(builder.Build(counts, mass, order), expected) << "line " << i;
      char written[SolutionLineBuilder::kWriteRoom];
      const std::size_t size = Solution(builder, counts, mass, order).WriteTo(written);
      ASSERT_EQ(std::string_view(written, size), expected) << "line " << i;
    }
  }
}

// The builder writes face values from whole cents; they must read as the general format of
// the cents and of cents / 100, for every value a vector of counts can have.
TEST(SolutionLineBuilderTest, FaceValuesAsTheGeneralFormat) {
  SolutionLineBuilder builder(',');
  std::string expected;
  auto check = [&](const CountVector& counts) {
    const double mass = MassTotal(counts);
    BuildSolutionLine(expected, counts, mass, SearchOrder::LargeFirst, ',');
    char written[SolutionLineBuilder::kWriteRoom];
    const std::size_t size = builder.Write(written, counts, mass, SearchOrder::LargeFirst);
    return builder.Size(counts, mass, SearchOrder::LargeFirst) == expected.size() &&
           builder.Build(counts, mass, SearchOrder::LargeFirst) == expected &&
           std::string_view(written, size) == expected;
  };
  // Every cent up to 200,000 and around each power of ten (1 Cent coins alone).
  for (std::int32_t cent = 0; cent <= 200'000; ++cent)
    ASSERT_TRUE(check({cent, 0, 0, 0, 0, 0, 0, 0})) << cent;
  for (std::int64_t power = 1'000'000; power <= 1'000'000'000; power *= 10)
    for (std::int64_t cent = power - 1000; cent <= power + 1000; ++cent)
      ASSERT_TRUE(check({static_cast<std::int32_t>(cent), 0, 0, 0, 0, 0, 0, 0})) << cent;
  // Every face value that counts below 128 make (the builder's tables), with the largest
  // coins as many as can be, so that they reach a thousand euros and coins.
  for (std::int64_t cent = 0; cent <= 127 * 388; ++cent) {
    CountVector counts{};
    std::int64_t rest = cent;
    for (int k = kCoinCount - 1; k >= 0; --k) {
      counts[k] =
          static_cast<std::int32_t>(std::min<std::int64_t>(127, rest / CoinTable[k].faceValueCent));
      rest -= counts[k] * std::int64_t{CoinTable[k].faceValueCent};
    }
    ASSERT_TRUE(check(counts)) << cent;
  }
  // Up to the largest face value of eight counts (about 8.3e11 cents), and around its powers
  // of ten.
  std::mt19937_64 random(3);
  std::uniform_int_distribution<std::int32_t> anyCount(0, std::numeric_limits<std::int32_t>::max());
  for (int i = 0; i < 100'000; ++i) {
    CountVector counts;
    for (std::int32_t& c : counts) c = random() % 3 == 0 ? anyCount(random) : 0;
    counts[0] = static_cast<std::int32_t>(random() % 200);
    ASSERT_TRUE(check(counts)) << FaceValueCent(counts);
  }
  for (std::int64_t power = 10'000'000'000; power <= 100'000'000'000; power *= 10)
    for (std::int64_t cent = power - 1000; cent <= power + 1000; ++cent)
      ASSERT_TRUE(check({static_cast<std::int32_t>(cent % 200), 0, 0, 0, 0, 0, 0,
                         static_cast<std::int32_t>(cent / 200)}))
          << cent;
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
  // A long all-solutions run writes more lines than a 32-bit count holds (about three
  // minutes of ravelind-cli --all 1000).
  EXPECT_EQ(PassSummaryLine(std::int64_t{3'000'000'000}, 1e-11, ','),
            "3000000000 genaue Lösungen gefunden");
  // Only exactly 1e-11 is the exact tolerance.
  EXPECT_EQ(PassSummaryLine(0, std::nextafter(1e-11, 1.0), ','),
            "0 Lösungen mit einer Abweichung von maximal 1E-11 Gramm gefunden");
}

}  // namespace
}  // namespace ravelind
