// SPDX-License-Identifier: MIT
#include "engine/search/pass_solution_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/click.h"
#include "engine/search/pass_line_count.h"
#include "tests/engine/scripted_host.h"

namespace ravelind {
namespace {

using Lines = std::vector<std::string>;

struct CountCase {
  const char* name;
  const char* entry;
  std::vector<int> coins;  // ticked, by coin index
  SolutionMode mode = SolutionMode::AllSolutions;
};

void PrintTo(const CountCase& c, std::ostream* os) {
  *os << c.name;
}

void Prepare(ScriptedHost& host, const CountCase& c, SearchOrder order) {
  host.TypeEntry(c.entry);
  for (int k = 0; k < kCoinCount; ++k)
    host.SetCoinTicked(k, std::find(c.coins.begin(), c.coins.end(), k) != c.coins.end());
  host.SelectOrder(order);
  host.SelectMode(c.mode);
}

// The log without the pumps and the bar's moves, which a count makes only where it visits
// vectors, and without the solution lines when `solutions` is false.
Lines Without(const Lines& log, bool solutions) {
  Lines out;
  for (const std::string& entry : log) {
    const bool solution = entry.starts_with("line:") && entry.ends_with(" Gramm");
    const bool moved = entry.starts_with("progress:") && entry != "progress:0";
    if ((solutions || !solution) && entry != "pump" && !moved) out.push_back(entry);
  }
  return out;
}

class CountMatchesListing : public testing::TestWithParam<std::tuple<CountCase, SearchOrder>> {};

TEST_P(CountMatchesListing, PassByPass) {
  const auto& [c, order] = GetParam();
  ScriptedHost listing;
  Prepare(listing, c, order);
  CoinSearchEngine(listing).btnBottomCalcClick();

  ScriptedHost counting;
  Prepare(counting, c, order);
  CoinSearchEngine(counting, CoinSearchEngine::Output::Count).btnBottomCalcClick();

  EXPECT_EQ(Without(counting.Log(), true), Without(listing.Log(), false));
}

constexpr int k1ct = 0, k2ct = 1, k5ct = 2, k10ct = 3, k20ct = 4, k50ct = 5, k1eur = 6, k2eur = 7;
const std::vector<int> kAll{k1ct, k2ct, k5ct, k10ct, k20ct, k50ct, k1eur, k2eur};

INSTANTIATE_TEST_SUITE_P(
    Clicks, CountMatchesListing,
    testing::Combine(testing::Values(
                         // Counted by the table alone.
                         CountCase{"Sixteen", "16", kAll}, CountCase{"Hundred", "100", kAll},
                         CountCase{"HundredFiftyOdd", "150,03", kAll}, CountCase{"Zero", "0", kAll},
                         CountCase{"NoCoin", "0", {}}, CountCase{"NoCoinWidens", "5", {}},
                         CountCase{"MinusHalfZeroVectorAtOne", "-0,5", kAll},
                         CountCase{"MinusThreeNothing", "-3", kAll},
                         // Either side of where the table of the exact pass used to end (from
                         // 5383,98 g for some weights) and where it ends now (2^14 g): the table
                         // and the visit of the sum of W agree with the listing.
                         CountCase{"BeforeOldEdge", "5383,96", {k1ct, k2ct, k2eur}},
                         CountCase{"AtOldEdge", "5383,98", {k1ct, k2ct, k2eur}},
                         CountCase{"OldTableEnd", "5629,98", {k1ct, k2ct, k2eur}},
                         CountCase{"PastOldTableEnd", "5630", {k1ct, k2ct, k2eur}},
                         CountCase{"NewTableEnd", "16383,98", {k1ct, k2ct, k2eur}},
                         CountCase{"PastNewTableEnd", "16384", {k1ct, k2ct, k2eur}},
                         // The exact tolerance where the roundings decide every sum.
                         CountCase{"RoundedExactPass", "20000", {k50ct, k1eur, k2eur}},
                         CountCase{"RoundedExactPassTwoCoins", "100000", {k1eur, k2eur}},
                         // Widened passes whose sums at exactly W ± Tolerance the roundings take or
                         // refuse, alone or beside sums the table counts.
                         CountCase{"BoundaryTaken", "2,2", {k1ct}},
                         CountCase{"BoundaryRefused", "2,4", {k1ct}},
                         CountCase{"BoundaryRefusedThenOne", "30", {k1ct}},
                         CountCase{"BoundaryBesideInside", "9,1", {k1ct, k2ct}},
                         CountCase{"BoundaryAtOne", "2,06", {k1ct, k2ct}},
                         CountCase{"DivisorTenAtOne", "10", {k1ct, k10ct, k1eur, k2eur}},
                         CountCase{"HeavyBoundaryRefused", "100000,4", {k1eur, k2eur}},
                         CountCase{"ThreeCoinsAtOne", "29,3", {k50ct, k1eur, k2eur}},
                         // One solution: a count says whether there is one.
                         CountCase{"OneOfTable", "1000", kAll, SolutionMode::OneSolution},
                         CountCase{"OneOfRounded", "1000000", kAll, SolutionMode::OneSolution},
                         CountCase{"OneAtBoundary", "2,2", {k1ct}, SolutionMode::OneSolution},
                         CountCase{"NoneAtAll", "5", {k2eur}, SolutionMode::OneSolution}),
                     testing::Values(SearchOrder::LargeFirst, SearchOrder::SmallFirst)),
    [](const testing::TestParamInfo<CountMatchesListing::ParamType>& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == SearchOrder::LargeFirst ? "Large" : "Small");
    });

// The sums the roundings decide are only those: the table takes every other one.
TEST(PassLineSplitTest, RoundedSumsAreTheBoundaryOrTheWeight) {
  const auto split = [](double weight, double tolerance) {
    PassInput input{weight, tolerance, {}, SearchOrder::LargeFirst};
    for (int k = 0; k < kCoinCount; ++k)
      input.bound[k] = static_cast<std::int32_t>(std::nearbyint(weight / CoinTable[k].mass)) + 1;
    return SplitPassLines(input);
  };
  EXPECT_EQ(split(1000, kExactTolerance).roundedSums, std::vector<std::int64_t>{});
  EXPECT_EQ(split(1000, kExactTolerance).sureLines, 14254533266);
  EXPECT_EQ(split(5383.98, kExactTolerance).roundedSums, std::vector<std::int64_t>{});
  EXPECT_EQ(split(16383.98, kExactTolerance).roundedSums, std::vector<std::int64_t>{});
  EXPECT_EQ(split(16384, kExactTolerance).roundedSums, std::vector<std::int64_t>{1638400});
  EXPECT_EQ(split(20000, kExactTolerance).roundedSums, std::vector<std::int64_t>{2000000});
  EXPECT_EQ(split(20000, kExactTolerance).sureLines, 0);
  const PassLineSplit widened = split(100, 0.1);
  EXPECT_EQ(widened.roundedSums, (std::vector<std::int64_t>{9990, 10010}));
  EXPECT_GT(widened.sureLines, 0);
}

// A count that visits vectors stops as the listing does: at the same pump, with the lines
// the listing had written by then.
TEST(CountStopTest, StopClickEndsACountWithTheLinesSoFar) {
  const CountCase c{"Heavy", "20000", kAll};
  ScriptedHost listing;
  Prepare(listing, c, SearchOrder::LargeFirst);
  CoinSearchEngine listingEngine(listing);
  listing.AtPump(3000, [&] { listingEngine.btnBottomCalcClick(); });
  listingEngine.btnBottomCalcClick();
  const std::size_t written = listing.Lines().size() - 3;
  ASSERT_GT(written, 0u);
  ASSERT_EQ(listing.Lines()[written + 1], std::to_string(written) + " genaue Lösungen gefunden");

  ScriptedHost counting;
  Prepare(counting, c, SearchOrder::LargeFirst);
  CoinSearchEngine countingEngine(counting, CoinSearchEngine::Output::Count);
  counting.AtPump(3000, [&] { countingEngine.btnBottomCalcClick(); });
  countingEngine.btnBottomCalcClick();
  EXPECT_EQ(counting.Lines(),
            (Lines{"", std::to_string(written) + " genaue Lösungen gefunden", ""}));
  EXPECT_FALSE(counting.Running());
  // The bar showed its estimate before the first vector.
  ASSERT_GE(counting.ProgressTexts().size(), 2u);
  EXPECT_EQ(counting.ProgressTexts()[1].rfind("0 % von etwa ", 0), 0u)
      << counting.ProgressTexts()[1];
}

}  // namespace
}  // namespace ravelind
