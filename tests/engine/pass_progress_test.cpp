// SPDX-License-Identifier: MIT
#include "engine/pass_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "engine/click.h"
#include "engine/search/enumeration.h"
#include "tests/engine/named_case.h"
#include "tests/engine/scripted_host.h"

namespace ravelind {
namespace {

using ravelind::PrintTo;

using Lines = std::vector<std::string>;

struct TextCase {
  int percent;
  double lines;
  bool exact;
  bool exceeded;
  char decimal;
  const char* text;
};

TEST(ProgressTextTest, ShareAndCount) {
  const TextCase cases[] = {
      {37, 4342020, true, false, ',', "37 % von 4342020 Lösungen"},
      {0, 0, true, false, ',', "0 % von 0 Lösungen"},
      {100, 1, true, false, ',', "100 % von 1 Lösung"},
      {0, 0.6, false, false, ',', "0 % von etwa 1 Lösung"},
      {12, 6.3e9, false, false, ',', "12 % von etwa 6,3 Mrd. Lösungen"},
      {12, 6.3e9, false, false, '.', "12 % von etwa 6.3 Mrd. Lösungen"},
      {5, 1730, false, false, ',', "5 % von etwa 1700 Lösungen"},
      {5, 1750, false, false, ',', "5 % von etwa 1800 Lösungen"},
      {99, 1799, false, true, ',', "99 % von mehr als 1700 Lösungen"},
      {0, 2011684, false, false, ',', "0 % von etwa 2 Mio. Lösungen"},
      {0, 43.4e6, false, false, ',', "0 % von etwa 43 Mio. Lösungen"},
      {0, 434e6, false, false, ',', "0 % von etwa 430 Mio. Lösungen"},
      {0, 9.96e8, false, false, ',', "0 % von etwa 1 Mrd. Lösungen"},
      {0, 1.23e13, false, false, ',', "0 % von etwa 12 Bio. Lösungen"},
      {0, 7.37582e30, false, false, ',', "0 % von etwa 7,4 · 10³⁰ Lösungen"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(ProgressText(c.percent, {c.lines, c.exact}, c.exceeded, c.decimal), c.text);
}

// One calculation with all solutions from the given tolerance on, and what its first pass
// showed: the positions (from the log) and texts up to the pass's summary.
struct Shown {
  std::vector<int> positions;
  std::vector<int> linesAtPositions;  // the solution lines written before each position
  Lines texts;
  int lines = 0;  // solution lines of the first pass
};

Shown FirstPass(ScriptedHost& host, double tolerance) {
  host.SelectMode(SolutionMode::AllSolutions);
  host.SetRunning(true);
  Calculation calculation{host, EnumerateCombinations};
  calculation.Tolerance = tolerance;
  SearchCombinations(calculation);
  Shown shown;
  for (const std::string& entry : host.Log()) {
    if (entry.starts_with("line:")) {
      if (entry.find(" Münzen (") == std::string::npos) break;
      ++shown.lines;
    }
    if (entry.starts_with("progress:")) {
      shown.positions.push_back(std::stoi(entry.substr(9)));
      shown.linesAtPositions.push_back(shown.lines);
    }
  }
  shown.texts = host.ProgressTexts();
  return shown;
}

// The input of an exact pass over `coins` at `weight`, as SearchCombinations derives it.
PassInput ExactInput(double weight, const std::vector<int>& coins, SearchOrder order) {
  PassInput input{weight, kExactTolerance, {}, order};
  for (int coin : coins)
    input.bound[coin] =
        static_cast<std::int32_t>(std::nearbyint(weight / CoinTable[coin].mass)) + 1;
  return input;
}

struct PassCase {
  const char* name;
  PassControls controls;
  double tolerance;
  bool exact;
};

class PassProgressTest : public ::testing::TestWithParam<PassCase> {};

// The bar moves forwards only and is full at the end; the count shown at the start is the
// lines written wherever it is exact, and says "etwa" otherwise.
TEST_P(PassProgressTest, MovesForwardToFullAndShowsTheCount) {
  const PassCase& c = GetParam();
  ScriptedHost host;
  host.SetUpPass(c.controls);
  const Shown shown = FirstPass(host, c.tolerance);
  ASSERT_FALSE(shown.texts.empty());
  const std::string& first = shown.texts.front();
  EXPECT_TRUE(first.starts_with("0 % von ")) << first;
  if (c.exact) {
    EXPECT_EQ(first, ProgressText(0, {static_cast<double>(shown.lines), true}, false, ','));
  } else {
    EXPECT_TRUE(first.starts_with("0 % von etwa ")) << first;
  }
  if (shown.lines < 2) {
    // Over before anyone could see a bar: it stays at the click's 0.
    EXPECT_TRUE(shown.positions.empty());
    return;
  }
  ASSERT_FALSE(shown.positions.empty());
  for (std::size_t i = 1; i < shown.positions.size(); ++i)
    EXPECT_LT(shown.positions[i - 1], shown.positions[i]);
  EXPECT_EQ(shown.positions.back(), kProgressFull);
  EXPECT_LT(shown.positions[shown.positions.size() - 2], kProgressFull);
  EXPECT_EQ(shown.texts.back(),
            ProgressText(100, {static_cast<double>(shown.lines), true}, false, ','));
  EXPECT_LE(shown.texts.size(), 103u);  // the start, each percent, the end
  if (!c.exact || shown.lines >= 200'000) return;
  // Without a map: lines × 1000 / count, each position shown at the first line that reaches
  // it, and the full bar after the last.
  const auto linear = [&](std::int64_t lines) {
    return static_cast<int>(
        std::min<std::int64_t>(kProgressFull - 1, lines * kProgressFull / shown.lines));
  };
  std::vector<int> positions, linesAt;
  for (int lines = 2; lines <= shown.lines; ++lines) {
    if (linear(lines) > (lines == 2 ? 0 : linear(lines - 1))) {
      positions.push_back(linear(lines));
      linesAt.push_back(lines);
    }
  }
  positions.push_back(kProgressFull);
  linesAt.push_back(shown.lines);
  EXPECT_EQ(shown.positions, positions);
  EXPECT_EQ(shown.linesAtPositions, linesAt);
}

constexpr SearchOrder kLarge = SearchOrder::LargeFirst;
constexpr SearchOrder kSmall = SearchOrder::SmallFirst;
const std::vector<int> kAll{0, 1, 2, 3, 4, 5, 6, 7};

INSTANTIATE_TEST_SUITE_P(
    Passes, PassProgressTest,
    ::testing::Values(
        PassCase{"Large16", {"16", kAll, kLarge}, kExactTolerance, true},
        PassCase{"Small100", {"100", kAll, kSmall}, kExactTolerance, true},
        PassCase{"Large100", {"100", kAll, kLarge}, kExactTolerance, true},
        PassCase{"Large2500ThreeCoins", {"2500", {0, 1, 2}, kLarge}, kExactTolerance, true},
        // Enough lines for the bar to follow the work under each outermost count.
        PassCase{"Small200", {"200", kAll, kSmall}, kExactTolerance, true},
        PassCase{"Small200ThreeCoins", {"200", {0, 4, 7}, kSmall}, kExactTolerance, true},
        PassCase{"Large0", {"0", kAll, kLarge}, kExactTolerance, true},
        PassCase{"LargeNoCoin", {"16", {}, kLarge}, kExactTolerance, true},
        PassCase{"Large5TwoEuroNothing", {"5", {7}, kLarge}, kExactTolerance, true},
        PassCase{"MinusHalfToleranceOne", {"-0,5", kAll, kLarge}, 1, true},
        // Widened: 99,99 and 100,01 g are odd hundredths, which no coins make.
        PassCase{"Large100Widened", {"100", kAll, kLarge}, 0.01, true},
        // Between hundredths: no sum lies at exactly W ± Tolerance.
        PassCase{"Small16_005Widened", {"16,005", kAll, kSmall}, 0.01, true},
        PassCase{"Large30OneCentToleranceOne", {"30", {0}, kLarge}, 1, true},
        // The rounding decides the sums at exactly W ± Tolerance.
        PassCase{"Large100ToleranceTenth", {"100", kAll, kLarge}, 0.1, false},
        PassCase{"Small22_99Widened", {"22,99", kAll, kSmall}, 0.01, false},
        PassCase{"Large30OneCentTenth", {"30", {0}, kLarge}, 0.1, false},
        // Above 65536 g only totals equal to W pass the exact tolerance.
        PassCase{"Large68360TwoCoins", {"68360", {0, 6}, kLarge}, kExactTolerance, false},
        PassCase{"Small276713_36TwoCoins", {"276713,36", {3, 5}, kSmall}, 0.1, false},
        PassCase{"Large84_75Widened", {"84,75", kAll, kLarge}, 0.01, false}),
    [](const ::testing::TestParamInfo<PassCase>& info) { return info.param.name; });

TEST(PassProgressTest, EstimatePassedHoldsTheBarBelowFullUntilTheEnd) {
  ScriptedHost host;
  // The rounding lets most vectors of 84,74 and 84,76 g through, more than expected.
  host.TypeEntry("84,75");
  const Shown shown = FirstPass(host, 0.01);
  ASSERT_EQ(shown.lines, 1865);
  EXPECT_EQ(shown.texts.front(), "0 % von etwa 720 Lösungen");
  ASSERT_GE(shown.positions.size(), 2u);
  EXPECT_EQ(shown.positions[shown.positions.size() - 2], kProgressFull - 1);
  EXPECT_EQ(shown.texts[shown.texts.size() - 2], "99 % von mehr als 710 Lösungen");
}

// A stopped pass never shows a full bar, and after the stop click the bar is left alone:
// the idle window shows 0 and no text.
TEST(PassProgressTest, StoppedPassNeverFull) {
  ScriptedHost host;
  host.TypeEntry("200");
  host.SelectMode(SolutionMode::AllSolutions);
  CoinSearchEngine engine(host);
  host.AfterLines(100'000, [&] { engine.btnBottomCalcClick(); });
  engine.btnBottomCalcClick();
  std::vector<int> positions;
  for (const std::string& entry : host.Log())
    if (entry.starts_with("progress:")) positions.push_back(std::stoi(entry.substr(9)));
  ASSERT_GE(positions.size(), 4u);
  EXPECT_EQ(positions.front(), 0);  // the click's start
  // The last are the stop click's two and the stopped click's end.
  EXPECT_EQ(Lines(host.Log().end() - 3, host.Log().end()),
            (Lines{"caption:Berechnen", "running:0", "line:"}));
  const std::vector<int> ends(positions.end() - 3, positions.end());
  EXPECT_EQ(ends, (std::vector<int>{0, 0, 0}));
  for (std::size_t i = 1; i + 3 < positions.size(); ++i) {
    EXPECT_LT(positions[i - 1], positions[i]);
    EXPECT_LT(positions[i], kProgressFull);
  }
  const ProgressMap map(CountOuterCountWork(ExactInput(200, kAll, kLarge)));
  ASSERT_EQ(map.Lines(), 318476);
  EXPECT_EQ(positions[positions.size() - 4], map.Position(100'000));
  EXPECT_EQ(host.ProgressTexts().back(), "");
  EXPECT_EQ(host.Progress(), 0);
}

// The work under each outermost count lines up with the lines the pass writes under it.
TEST(OuterCountWorkTest, FollowsTheLinesOfThePass) {
  struct Case {
    double weight;
    std::vector<int> coins;
    SearchOrder order;
  };
  const Case cases[] = {{100, kAll, kLarge}, {100, kAll, kSmall}, {60, {1, 3, 4, 6}, kSmall}};
  for (const Case& c : cases) {
    const PassInput input = ExactInput(c.weight, c.coins, c.order);
    const int outer = c.order == kLarge ? c.coins.back() : c.coins.front();
    SCOPED_TRACE(testing::Message() << c.weight << " g, outermost coin " << outer);
    ScriptedHost host;
    host.SetUpPass(std::to_string(static_cast<int>(c.weight)), c.coins, c.order);
    FirstPass(host, kExactTolerance);
    // The outermost coin's term, "n * caption", or none for a count of 0.
    const std::string term = std::string(" * ") + std::string(CoinTable[outer].caption);
    std::vector<std::int64_t> lines;
    int last = -1;
    for (const std::string& entry : host.Log()) {
      if (!entry.starts_with("line:")) continue;
      if (entry.find(" Münzen (") == std::string::npos) break;
      const std::size_t at = entry.find(term + ' ') != std::string::npos ? entry.find(term + ' ')
                                                                         : entry.find(term + "  =");
      int count = 0;
      if (at != std::string::npos) {
        std::size_t from = entry.rfind(' ', at - 1) + 1;
        count = std::stoi(entry.substr(from, at - from));
      }
      if (count != last) lines.push_back(0);
      ++lines.back();
      last = count;
    }
    std::vector<std::int64_t> counted;
    for (const OuterCountWork& w : CountOuterCountWork(input)) {
      counted.push_back(w.lines);
      EXPECT_GT(w.nodes, 0);
    }
    EXPECT_EQ(counted, lines);
  }
}

// NextChange is the first line at which the position moves on, also where a count's lines
// move it by many positions at once or by less than one each.
TEST(ProgressMapTest, NextChangeIsTheFirstLineOfTheNextPosition) {
  const std::vector<std::vector<OuterCountWork>> works = {
      CountOuterCountWork(ExactInput(100, kAll, kSmall)),
      CountOuterCountWork(ExactInput(100, kAll, kLarge)),
      {{1, 3000}, {2500, 0}, {1, 0}, {3, 2000}},
      {{7, 0}},
  };
  for (const std::vector<OuterCountWork>& work : works) {
    const ProgressMap map(work);
    const std::int64_t total = map.Lines();
    SCOPED_TRACE(testing::Message() << total << " lines");
    ASSERT_GT(total, 0);
    EXPECT_EQ(map.Position(0), 0);
    EXPECT_EQ(map.Position(total), kProgressFull);
    EXPECT_EQ(map.NextChange(total, kProgressFull), PassProgress::kNever);
    std::int64_t next = total;  // the first line after `lines` with a larger position
    int farthest = 0;           // from linear
    for (std::int64_t lines = total - 1; lines >= 0; --lines) {
      const int position = map.Position(lines);
      ASSERT_LE(position, map.Position(lines + 1)) << lines;
      if (position < map.Position(lines + 1)) next = lines + 1;
      ASSERT_EQ(map.NextChange(lines, position), next) << lines;
      farthest =
          std::max(farthest, std::abs(position - static_cast<int>(lines * kProgressFull / total)));
    }
    if (work.size() > 1) {
      EXPECT_GE(farthest, 10);
    }
  }
}

// A count too large to work out in a millisecond is an estimate, even for a weight whose
// rounding would let every vector of its centigram sum through.
TEST(PassProgressTest, LargeWeightsAreEstimated) {
  ScriptedHost host;
  host.TypeEntry("1000000");
  host.SelectMode(SolutionMode::AllSolutions);
  CoinSearchEngine engine(host);
  host.AfterLines(3, [&] { engine.btnBottomCalcClick(); });
  engine.btnBottomCalcClick();
  ASSERT_GE(host.ProgressTexts().size(), 2u);
  EXPECT_EQ(host.ProgressTexts()[1], "0 % von etwa 7,4 · 10³⁰ Lösungen");
  EXPECT_EQ(host.Progress(), 0);
}

}  // namespace
}  // namespace ravelind
