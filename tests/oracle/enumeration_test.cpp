// SPDX-License-Identifier: MIT
// The program's enumeration against the literal nest of counts: whole passes and clicks must
// leave the same log (lines, notices, captions, and the pumps between them), for chosen hard
// cases and for many random weights, tick sets, orders, modes and tolerances.
#include "engine/search/enumeration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/click.h"
#include "engine/search/double_total_filter.h"
#include "engine/search/reachable_sums.h"
#include "tests/engine/scripted_host.h"
#include "tests/oracle/plain_enumeration.h"

namespace ravelind {
namespace {

using Lines = std::vector<std::string>;

constexpr unsigned kAllCoins = 0xFF;
constexpr SearchOrder kLarge = SearchOrder::LargeFirst;
constexpr SearchOrder kSmall = SearchOrder::SmallFirst;
constexpr SolutionMode kOne = SolutionMode::OneSolution;
constexpr SolutionMode kAll = SolutionMode::AllSolutions;

// Checks FRunning at every step instead of every few thousand: the checks must never show.
void EnumerateCheckingEveryStep(const PassInput& input, PassVisitor& visitor) {
  EnumerateCombinations(input, visitor, {.stepsPerCheck = 1});
}

// Everything the user sets before the click, and what the script does inside pumps.
struct PassSetup {
  std::string entry;
  unsigned coins = kAllCoins;  // bit k: coin k ticked
  SearchOrder order = kLarge;
  SolutionMode mode = kAll;
  double tolerance = kExactTolerance;   // of the first pass, for runs of passes only
  int stopAfterLines = -1;              // a stop click at the first pump after that many lines
  int oneSolutionAfterLines = -1;       // the mode switched to one solution there
  int oneSolutionLaterAfterLines = -1;  // the same one pump later: before the next visit
};

std::string Describe(const PassSetup& s) {
  char text[200];
  std::snprintf(text, sizeof text,
                "entry \"%s\" coins 0x%02X order %d mode %d tolerance %g stop@%d one@%d/%d",
                s.entry.c_str(), s.coins, static_cast<int>(s.order), static_cast<int>(s.mode),
                s.tolerance, s.stopAfterLines, s.oneSolutionAfterLines,
                s.oneSolutionLaterAfterLines);
  return text;
}

enum class Run { Passes, Click };

// The host's log of one click (normalization included) or of the passes of a calculation
// (the entry searched as typed, the first pass at the given tolerance).
Lines Log(const PassSetup& s, PassEnumerator enumerate, Run run, std::int64_t pumpBudget) {
  ScriptedHost host;
  host.TypeEntry(s.entry);
  for (int k = 0; k < kCoinCount; ++k) host.SetCoinTicked(k, (s.coins >> k) & 1);
  host.SelectOrder(s.order);
  host.SelectMode(s.mode);
  CoinSearchEngine engine(host, enumerate);
  auto stop = [&] {
    if (run == Run::Click)
      engine.btnBottomCalcClick();
    else
      host.SetRunning(false);
  };
  if (s.stopAfterLines >= 0) host.AfterLines(s.stopAfterLines, stop);
  if (s.oneSolutionAfterLines >= 0)
    host.AfterLines(s.oneSolutionAfterLines, [&] { host.SelectMode(kOne); });
  if (s.oneSolutionLaterAfterLines >= 0)
    host.AfterLines(s.oneSolutionLaterAfterLines,
                    [&] { host.AtPump(host.PumpCount() + 1, [&] { host.SelectMode(kOne); }); });
  // Keeps a mismatch from running the literal nest for hours.
  host.AtPump(pumpBudget, [&] {
    ADD_FAILURE() << "pump budget exhausted";
    host.SetRunning(false);
  });
  if (run == Run::Click) {
    engine.btnBottomCalcClick();
  } else {
    host.SetRunning(true);
    Calculation calculation{host, enumerate};
    calculation.Tolerance = s.tolerance;
    SearchCombinations(calculation);
  }
  return host.Log();
}

::testing::AssertionResult SameLog(const Lines& actual, const Lines& expected) {
  for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
    const char* a = i < actual.size() ? actual[i].c_str() : "(end)";
    const char* e = i < expected.size() ? expected[i].c_str() : "(end)";
    if (i >= actual.size() || i >= expected.size() || actual[i] != expected[i])
      return ::testing::AssertionFailure()
             << "log entry " << i << " of " << expected.size() << ": got \"" << a
             << "\", the nest gives \"" << e << "\"";
  }
  return ::testing::AssertionSuccess();
}

// Returns the nest's log, so that callers can check what it holds.
Lines ExpectSameAsPlain(const PassSetup& s, Run run, std::int64_t pumpBudget = 20'000'000) {
  SCOPED_TRACE(Describe(s));
  const Lines plain = Log(s, EnumeratePlain, run, pumpBudget);
  EXPECT_TRUE(SameLog(Log(s, EnumerateCombinations, run, pumpBudget), plain));
  EXPECT_TRUE(SameLog(Log(s, EnumerateCheckingEveryStep, run, pumpBudget), plain));
  return plain;
}

std::size_t SolutionLines(const Lines& log) {
  std::size_t n = 0;
  for (const std::string& entry : log) n += entry.find(" Münzen (") != std::string::npos;
  return n;
}

unsigned Coins(std::initializer_list<int> coins) {
  unsigned mask = 0;
  for (int k : coins) mask |= 1u << k;
  return mask;
}

// ---------------------------------------------------------------------------------------
// Chosen cases, each in both orders, both modes and from each tolerance.

struct HardCase {
  const char* entry;
  unsigned coins;
};

class HardCaseTest : public ::testing::TestWithParam<HardCase> {};

TEST_P(HardCaseTest, MatchesTheNest) {
  const HardCase& c = GetParam();
  for (SearchOrder order : {kLarge, kSmall})
    for (SolutionMode mode : {kOne, kAll})
      for (double tolerance : {kExactTolerance, 0.01, 0.1, 1.0})
        ExpectSameAsPlain({c.entry, c.coins, order, mode, tolerance}, Run::Passes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HardCaseTest,
    ::testing::Values(
        // Odd hundredths below 23 g: no exact sum exists, the widened passes decide by
        // doubles at the edge of their tolerance.
        HardCase{"22,99", kAllCoins}, HardCase{"17,01", kAllCoins}, HardCase{"2,29", kAllCoins},
        HardCase{"2,31", kAllCoins}, HardCase{"9,81", kAllCoins}, HardCase{"0,01", kAllCoins},
        HardCase{"16", kAllCoins}, HardCase{"30", Coins({0})}, HardCase{"29,9", Coins({0})},
        HardCase{"4,59", Coins({0})}, HardCase{"45,01", Coins({0, 1, 2})},
        // Zero and negative weights down to -1 and just beyond.
        HardCase{"0", kAllCoins}, HardCase{"-0", kAllCoins}, HardCase{"-0,001", kAllCoins},
        HardCase{"-0,01", kAllCoins}, HardCase{"-0,1", kAllCoins}, HardCase{"-0,5", kAllCoins},
        HardCase{"-0,99", kAllCoins}, HardCase{"-1", kAllCoins}, HardCase{"-1,000001", kAllCoins},
        HardCase{"-1,2", Coins({0})}, HardCase{"-3,5", kAllCoins}, HardCase{"-1", 0},
        HardCase{"1E-12", kAllCoins},
        // Masses with a large common divisor: 10 and 20 Cent (0.82 g), 1 and 2 Euro (0.5 g),
        // 50 Cent and 1 Euro (0.3 g), 2 Cent and 2 Euro (0.34 g), 5 and 20 Cent (0.14 g).
        HardCase{"9,84", Coins({3, 4})}, HardCase{"98,4", Coins({3, 4})},
        HardCase{"98,42", Coins({3, 4})}, HardCase{"98,36", Coins({3, 4})},
        HardCase{"16", Coins({6, 7})}, HardCase{"400,5", Coins({6, 7})},
        HardCase{"400,24", Coins({6, 7})}, HardCase{"399,99", Coins({6, 7})},
        HardCase{"153", Coins({5, 6})}, HardCase{"153,05", Coins({5, 6})},
        HardCase{"153,9", Coins({1, 7})}, HardCase{"153,91", Coins({1, 7})},
        HardCase{"96,6", Coins({2, 4})}, HardCase{"96,65", Coins({2, 4})},
        HardCase{"76,7", Coins({5, 6, 7})}, HardCase{"76,71", Coins({5, 6, 7})},
        // One coin, no coin.
        HardCase{"8,5", Coins({7})}, HardCase{"85", Coins({7})}, HardCase{"8,49", Coins({7})},
        HardCase{"2000,1", Coins({0})}, HardCase{"2000,11", Coins({0})},
        HardCase{"3,06", Coins({1})}, HardCase{"0", 0}, HardCase{"0,5", 0}, HardCase{"2,3", 0}));

// Above 65,536 g one unit in the last place of W exceeds 1e-11: the exact pass takes only
// totals equal to W as doubles. One solution, or a few lines of all, keeps the nest short
// (it steps each level's start down one count at a time).
TEST(LargeWeightTest, FirstSolutionsMatchTheNest) {
  const struct {
    const char* entry;
    unsigned coins;
    std::vector<SearchOrder> orders;
    int fewLines;  // also all solutions, stopped or switched to one after that many lines
  } cases[] = {
      {"65536,02", kAllCoins, {kLarge}, 0},
      {"70000", kAllCoins, {kLarge, kSmall}, 0},
      {"81234,56", kAllCoins, {kLarge, kSmall}, 0},
      {"99999,98", kAllCoins, {kLarge}, 0},
      {"123456,7", Coins({5, 6, 7}), {kLarge, kSmall}, 3},
      {"65537", Coins({3, 4, 7}), {kLarge}, 0},
      {"77777,7", Coins({0, 5, 7}), {kLarge}, 3},
      {"100000", Coins({2, 6}), {kLarge, kSmall}, 0},
      {"131072,06", Coins({1, 3, 6, 7}), {kLarge, kSmall}, 0},
      // Only light coins, large first: the two innermost counts' sum decides first.
      {"81234,56", Coins({0, 1, 2, 3}), {kLarge}, 3},
      {"70000,02", Coins({1, 2, 3}), {kLarge}, 3},
      {"99999,98", Coins({0, 1, 3}), {kLarge}, 3},
      {"97830,92", Coins({0, 2, 3}), {kLarge}, 0},
      {"65600,1", Coins({0, 3}), {kLarge}, 3},
  };
  for (const auto& c : cases)
    for (SearchOrder order : c.orders) {
      ExpectSameAsPlain({c.entry, c.coins, order, kOne}, Run::Passes);
      if (c.fewLines == 0) continue;
      PassSetup fewLines{c.entry, c.coins, order, kAll};
      fewLines.stopAfterLines = c.fewLines;
      ExpectSameAsPlain(fewLines, Run::Passes);
      fewLines.stopAfterLines = -1;
      fewLines.oneSolutionAfterLines = c.fewLines;
      ExpectSameAsPlain(fewLines, Run::Passes);
    }
}

// A stop click after N lines ends the pass with those N lines. The calculation index is read
// at the next visited vector: switched to one solution in the pump that follows line N, it
// ends the pass at once; switched one pump later, the nest's next visited vector decides,
// which writes line N + 1 when it is a solution itself.
TEST(ScriptedPassTest, StopAndModeSwitchAfterLinesMatchTheNest) {
  for (SearchOrder order : {kLarge, kSmall})
    for (int n : {0, 1, 2, 7, 30, 114, 115}) {
      PassSetup stop{"50", kAllCoins, order, kAll};
      stop.stopAfterLines = n;
      const Lines log = ExpectSameAsPlain(stop, Run::Click);
      EXPECT_EQ(SolutionLines(log), static_cast<std::size_t>(n));
      PassSetup one{"50", kAllCoins, order, kAll};
      one.oneSolutionAfterLines = n;
      ExpectSameAsPlain(one, Run::Click);
      one.oneSolutionAfterLines = -1;
      one.oneSolutionLaterAfterLines = n;
      ExpectSameAsPlain(one, Run::Click);
    }
}

// Weights whose passes have two solutions that the nest visits one right after the other.
TEST(ScriptedPassTest, ModeSwitchBetweenAdjacentSolutionsMatchesTheNest) {
  const struct {
    const char* entry;
    unsigned coins;
    SearchOrder order;
    double tolerance;
    int lines;  // line number `lines` + 1 follows line `lines` without a vector between
  } cases[] = {
      {"15", kAllCoins, kLarge, 1.0, 1},        {"15,14", kAllCoins, kSmall, 1.0, 2},
      {"15,49", kAllCoins, kLarge, 0.1, 6},     {"16,26", kAllCoins, kSmall, 0.1, 1},
      {"16,26", Coins({3, 4}), kLarge, 1.0, 1}, {"17,1", Coins({3, 4}), kSmall, 1.0, 1},
  };
  for (const auto& c : cases) {
    PassSetup one{c.entry, c.coins, c.order, kAll, c.tolerance};
    one.oneSolutionLaterAfterLines = c.lines;
    const Lines log = ExpectSameAsPlain(one, Run::Passes);
    EXPECT_EQ(SolutionLines(log), static_cast<std::size_t>(c.lines + 1)) << c.entry;
  }
}

// ---------------------------------------------------------------------------------------
// Random cases.

// Weights up to which the nest visits a few ten thousand vectors, by number of ticked coins.
constexpr double kOracleWeightLimit[kCoinCount + 1] = {5, 8000, 450, 130, 75, 58, 50, 46, 42};

std::string GermanDecimal(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  for (char& ch : s)
    if (ch == '.') ch = ',';
  return s;
}

// Weights on the centigram grid, with fewer decimals, with more, and arbitrary ones.
std::string RandomEntry(std::mt19937_64& rng, double limit) {
  std::uniform_real_distribution<double> weight(-1.2, limit);
  const double w = weight(rng);
  switch (rng() % 6) {
    case 0:
    case 1:
      return GermanDecimal(w, 2);
    case 2:
      return GermanDecimal(w, 1);
    case 3:
      return GermanDecimal(w, 0);
    case 4:
      return GermanDecimal(w, 3);
    default:
      return GermanDecimal(w, 7);
  }
}

PassSetup RandomSetup(std::mt19937_64& rng) {
  PassSetup s;
  s.coins = static_cast<unsigned>(rng() % 256);
  if (rng() % 4 == 0) s.coins = kAllCoins;
  s.entry = RandomEntry(rng, kOracleWeightLimit[std::popcount(s.coins)]);
  s.order = rng() % 2 ? kLarge : kSmall;
  s.mode = rng() % 3 ? kAll : kOne;
  const double tolerances[] = {kExactTolerance, 0.01, 0.1, 1.0};
  s.tolerance = tolerances[rng() % 4];
  if (rng() % 5 == 0) s.stopAfterLines = static_cast<int>(rng() % 40);
  if (rng() % 5 == 0) s.oneSolutionAfterLines = static_cast<int>(rng() % 40);
  if (rng() % 5 == 0) s.oneSolutionLaterAfterLines = static_cast<int>(rng() % 40);
  return s;
}

TEST(RandomPassTest, MatchesTheNest) {
  std::mt19937_64 rng(20240611);
  for (int i = 0; i < 2000; ++i) ExpectSameAsPlain(RandomSetup(rng), Run::Passes);
}

// Whole clicks normalize weights of 23 g and more to even hundredths first.
TEST(RandomClickTest, MatchesTheNest) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 600; ++i) ExpectSameAsPlain(RandomSetup(rng), Run::Click);
}

// ---------------------------------------------------------------------------------------
// Responsiveness: the checks of FRunning during stretches without lines.

// A pass that writes nothing and searches a little: no sum of 1 Cent, 20 Cent and 2 Euro
// makes the weight, so the outer level (1 Cent, small coins first) tries count after count.
TEST(RegularCheckTest, StopClickEndsPassWithoutSolutions) {
  auto pumpsOfPass = [](PassEnumerator enumerate, std::int64_t stopAt) {
    ScriptedHost host;
    host.TypeEntry("48,12");
    host.TickOnly({0, 4, 7});
    host.SelectOrder(kSmall);
    if (stopAt > 0) host.AtPump(stopAt, [&] { host.SetRunning(false); });
    host.SetRunning(true);
    Calculation calculation{host, enumerate};
    SearchCombinations(calculation);
    return std::pair{host.PumpCount(), host.Lines()};
  };
  auto everyFourSteps = [](const PassInput& input, PassVisitor& visitor) {
    EnumerateCombinations(input, visitor, {.stepsPerCheck = 4});
  };
  const auto [pumps, lines] = pumpsOfPass(everyFourSteps, 0);
  ASSERT_EQ(lines.size(), 4u);  // 48,04 g is found at the tolerance 0.1
  EXPECT_EQ(lines[0], "0 genaue Lösungen gefunden");
  // The exact pass alone tries 21 counts of 1 Cent.
  EXPECT_GE(pumps, pumpsOfPass(EnumerateCombinations, 0).first + 5);
  // Stopped at the third pump of the exact pass, the calculation ends with its summary only.
  const auto [stoppedPumps, stoppedLines] = pumpsOfPass(everyFourSteps, 3);
  EXPECT_EQ(stoppedPumps, 3);
  EXPECT_EQ(stoppedLines, (Lines{"0 genaue Lösungen gefunden"}));
}

void EnumerateWithoutShortcuts(const PassInput& input, PassVisitor& visitor) {
  EnumerateCombinations(input, visitor, {.jumpByRoundings = false, .boundByPeriods = false});
}

// A long stretch without lines: large coins first at 999994,42 g with 2, 5 and 10 Cent, the
// first solution needs 163,906 × 10 Cent, since with more 10-Cent coins the products' bias
// keeps every double total off W; without the rounding jumps and the periodic bounds the
// search wades through that stretch for milliseconds. A stop click at the second pump, a
// check in that stretch, ends the pass before any line.
TEST(RegularCheckTest, StopClickInLongStretchEndsPass) {
  ScriptedHost host;
  host.TypeEntry("999994,42");
  host.TickOnly({1, 2, 3});
  host.AtPump(2, [&] { host.SetRunning(false); });
  host.SetRunning(true);
  Calculation calculation{host, EnumerateWithoutShortcuts};
  SearchCombinations(calculation);
  EXPECT_EQ(host.Lines(), (Lines{"0 genaue Lösungen gefunden"}));
  EXPECT_EQ(host.PumpCount(), 2);
}

// ---------------------------------------------------------------------------------------
// The filter by double totals skips only counts whose completions CheckCombination would all
// reject: with and without it the search writes the same lines, compared as far as the
// unfiltered search gets within a budget of steps.

// The lines of one pass with `enumerate`, ended after `pumpBudget` pumps at the latest
// (`budgetReached` tells), so that a slow variant is compared only as far as it gets.
Lines BudgetedLog(const PassSetup& s, PassEnumerator enumerate, std::int64_t pumpBudget,
                  bool& budgetReached) {
  ScriptedHost host;
  host.TypeEntry(s.entry);
  for (int k = 0; k < kCoinCount; ++k) host.SetCoinTicked(k, (s.coins >> k) & 1);
  host.SelectOrder(s.order);
  host.SelectMode(s.mode);
  host.AfterLines(s.stopAfterLines, [&] { host.SetRunning(false); });
  budgetReached = false;
  host.AtPump(pumpBudget, [&] {
    budgetReached = true;
    host.SetRunning(false);
  });
  host.SetRunning(true);
  Calculation calculation{host, enumerate};
  SearchCombinations(calculation);
  return host.Lines();
}

void EnumerateChecked(const PassInput& input, PassVisitor& visitor) {
  EnumerateCombinations(input, visitor, {.stepsPerCheck = 256});
}
void EnumerateUnfiltered(const PassInput& input, PassVisitor& visitor) {
  EnumerateCombinations(input, visitor, {.stepsPerCheck = 256, .filterByDoubleTotals = false});
}
void EnumerateUnshifted(const PassInput& input, PassVisitor& visitor) {
  EnumerateCombinations(input, visitor, {.stepsPerCheck = 256, .shiftByPeriods = false});
}

Lines FilterLog(const PassSetup& s, bool filter, bool& budgetReached) {
  return BudgetedLog(s, filter ? EnumerateChecked : EnumerateUnfiltered, 400, budgetReached);
}

TEST(DoubleTotalFilterTest, SkipsOnlyRejectedCandidates) {
  std::mt19937_64 rng(1234);
  std::vector<std::string> entries{"524288",  "524287,98", "262144,02", "131072",
                                   "65536,5", "999999,98", "1000000",   "8192,02"};
  for (int i = 0; i < 150; ++i) {
    const std::int64_t centigrams = 500000 + static_cast<std::int64_t>(rng() % 99500000);
    entries.push_back(GermanDecimal(centigrams / 100.0, 2));
  }
  std::vector<std::pair<std::string, unsigned>> cases;
  for (const std::string& entry : entries)
    cases.emplace_back(entry, static_cast<unsigned>(rng() % 255 + 1));
  // 5 × 2^k coins of 1, 2 or 10 Cent: the product's representation error is exactly half an
  // ulp, a tie, and 1 and 2 Euro add without rounding.
  for (int coin : {0, 1, 3})
    for (int k = 9; k <= 16; ++k)
      for (int euros : {0, 1, 3}) {
        const std::int64_t centigrams =
            (std::int64_t{5} << k) * kCoinMassCentigrams[coin] + euros * 750;
        cases.emplace_back(GermanDecimal(centigrams / 100.0, 2), Coins({coin, 6, 7}));
      }
  int compared = 0;
  for (const auto& [entry, coins] : cases) {
    PassSetup s{entry, coins, rng() % 2 ? kLarge : kSmall, kAll};
    s.stopAfterLines = 8;
    SCOPED_TRACE(Describe(s));
    bool filteredBudget = false, unfilteredBudget = false;
    const Lines withFilter = FilterLog(s, true, filteredBudget);
    const Lines without = FilterLog(s, false, unfilteredBudget);
    if (!unfilteredBudget && !filteredBudget) {
      EXPECT_EQ(withFilter, without);
      ++compared;
    } else if (unfilteredBudget) {
      // Every line the unfiltered search wrote before its budget ran out, in order.
      ASSERT_GE(withFilter.size(), without.size() - 1);
      EXPECT_TRUE(std::equal(without.begin(), without.end() - 1, withFilter.begin()));
      compared += without.size() > 1;
    }
  }
  EXPECT_GT(compared, 150);
}

// The filter itself, node by node: whenever some completion of the counts fixed so far has a
// total that CheckCombination accepts, the filter lets the node through. Completions are
// listed in full, so the nodes keep at most two free levels, or a small residual.
bool AnyAcceptedCompletion(CountVector& counts, const std::vector<int>& coins, std::size_t next,
                           std::int64_t residual, double weight, double tolerance) {
  if (next == coins.size())
    return residual == 0 && std::fabs(MassTotal(counts) - weight) <= tolerance;
  const int coin = coins[next];
  const std::int64_t mass = kCoinMassCentigrams[coin];
  if (next + 1 == coins.size() && residual % mass != 0) return false;  // the last count follows
  bool any = false;
  for (std::int64_t c = residual / mass;
       c >= (next + 1 == coins.size() ? residual / mass : 0) && !any; --c) {
    counts[coin] = static_cast<std::int32_t>(c);
    any = AnyAcceptedCompletion(counts, coins, next + 1, residual - c * mass, weight, tolerance);
  }
  counts[coin] = 0;
  return any;
}

// The filter for a pass with these coins (nest order) and the exact tolerance.
DoubleTotalFilter ExactFilter(const std::vector<int>& coins, SearchOrder order, double weight,
                              std::int64_t centigrams) {
  std::array<int, kCoinCount> levelCoins{};
  std::copy(coins.begin(), coins.end(), levelCoins.begin());
  return DoubleTotalFilter(levelCoins, static_cast<int>(coins.size()), order, weight,
                           kExactTolerance, centigrams);
}

TEST(DoubleTotalFilterTest, NeverRejectsNodeWithAcceptedCompletion) {
  std::mt19937_64 rng(77);
  int nodes = 0, withCompletion = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const SearchOrder order = rng() % 2 ? kLarge : kSmall;
    std::vector<int> coins;  // nest order
    for (int k = 0; k < kCoinCount; ++k)
      if (rng() % 8 < 3) coins.push_back(k);
    if (coins.size() < 2) continue;
    if (order == kLarge) std::reverse(coins.begin(), coins.end());
    const std::int64_t centigrams =
        2 * static_cast<std::int64_t>(rng() % 2 ? 200000 + rng() % 3000000 : rng() % 50000000);
    const double weight = centigrams / 100.0;
    if (!DoubleTotalFilter::Needed(weight, kExactTolerance, centigrams)) continue;
    DoubleTotalFilter filter = ExactFilter(coins, order, weight, centigrams);
    CountVector counts{};
    std::int64_t residual = centigrams;
    for (std::size_t depth = 0; depth + 1 < coins.size(); ++depth) {
      const std::int64_t mass = kCoinMassCentigrams[coins[depth]];
      const std::int64_t most = residual / mass;
      // Near the top of the level while many levels stay free (so that the residual stays
      // small), and for the last two free levels anywhere or near the top too.
      const bool fewFree = coins.size() - depth - 1 <= 2;
      const std::int64_t c =
          fewFree && rng() % 2
              ? static_cast<std::int64_t>(rng() % (most + 1))
              : most - static_cast<std::int64_t>(rng() % std::min<std::int64_t>(most + 1, 40));
      counts[coins[depth]] = static_cast<std::int32_t>(c);
      residual -= c * mass;
      if (!fewFree && residual > 20000) break;
      const bool passes =
          filter.Enter(static_cast<int>(depth), static_cast<std::int32_t>(c), residual);
      const bool accepted =
          AnyAcceptedCompletion(counts, coins, depth + 1, residual, weight, kExactTolerance);
      ++nodes;
      withCompletion += accepted;
      ASSERT_TRUE(passes || !accepted)
          << "weight " << weight << " order " << static_cast<int>(order) << " depth " << depth;
      if (!passes) break;
    }
  }
  EXPECT_GT(withCompletion, 100);
  EXPECT_GT(nodes, 1000);
}

// Small coins first, a level followed by one inexact coin and then 1 and/or 2 Euro, with its
// partial total in the binade of W: the test by the inexact product's error rejects only
// nodes without an accepted completion, and decides many that the bounds alone let through.
// Residuals stay small so that the completions can be listed; counts of 5 × 2^k make
// products whose rounding is a tie.
TEST(DoubleTotalFilterTest, SingleInexactTestRejectsOnlyNodesWithoutCompletion) {
  std::mt19937_64 rng(2357);
  int decided = 0, withCompletion = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const int fixed = static_cast<int>(rng() % 4);
    const int inexact = fixed + 1 + static_cast<int>(rng() % (5 - fixed));
    std::vector<int> coins{fixed, inexact};  // nest order, small first
    const unsigned euros = 1 + static_cast<unsigned>(rng() % 3);
    if (euros & 1) coins.push_back(6);
    if (euros & 2) coins.push_back(7);
    const std::int64_t fixedMass = kCoinMassCentigrams[fixed];
    // A fixed count that alone is in the binade of the weight, then a small residual.
    const std::int64_t count = rng() % 2 ? std::int64_t{5} << (10 + rng() % 8)
                                         : 2000 + static_cast<std::int64_t>(rng() % 400000);
    const std::int64_t inexactCount =
        rng() % 2 ? std::int64_t{5} << (rng() % 5) : static_cast<std::int64_t>(rng() % 150);
    const std::int64_t residual = inexactCount * kCoinMassCentigrams[inexact] +
                                  static_cast<std::int64_t>(rng() % 40) * 50 +
                                  (rng() % 2 ? 0 : static_cast<std::int64_t>(rng() % 50));
    const std::int64_t centigrams = count * fixedMass + residual;
    const double weight = centigrams / 100.0;
    if (!DoubleTotalFilter::Needed(weight, kExactTolerance, centigrams) ||
        std::ilogb(static_cast<double>(count) * CoinTable[fixed].mass) != std::ilogb(weight))
      continue;
    DoubleTotalFilter with = ExactFilter(coins, kSmall, weight, centigrams);
    DoubleTotalFilter without = with;
    without.singleInexactTest = false;
    const bool passes = with.Enter(0, static_cast<std::int32_t>(count), residual);
    CountVector counts{};
    counts[fixed] = static_cast<std::int32_t>(count);
    const bool accepted =
        AnyAcceptedCompletion(counts, coins, 1, residual, weight, kExactTolerance);
    ASSERT_TRUE(passes || !accepted) << "weight " << weight << " count " << count;
    withCompletion += accepted;
    decided += !passes && without.Enter(0, static_cast<std::int32_t>(count), residual);
  }
  EXPECT_GT(withCompletion, 300);
  EXPECT_GT(decided, 300);
}

// Accepted vectors made up first: every node on such a vector's path must pass. Returns
// false when the vector is not accepted or needs no filter.
bool ExpectPathPasses(SearchOrder order, const CountVector& counts) {
  std::vector<int> coins;  // nest order
  for (int k = 0; k < kCoinCount; ++k)
    if (counts[k] > 0) coins.push_back(k);
  if (coins.size() < 2) return false;
  if (order == kLarge) std::reverse(coins.begin(), coins.end());
  std::int64_t centigrams = 0;
  for (int k : coins) centigrams += counts[k] * kCoinMassCentigrams[k];
  const double weight = *ParseDecimal(GermanDecimal(centigrams / 100.0, 2), Separators{',', '.'});
  if (!(std::fabs(MassTotal(counts) - weight) <= kExactTolerance) ||
      !DoubleTotalFilter::Needed(weight, kExactTolerance, centigrams))
    return false;
  DoubleTotalFilter filter = ExactFilter(coins, order, weight, centigrams);
  std::int64_t residual = centigrams;
  for (std::size_t depth = 0; depth + 1 < coins.size(); ++depth) {
    residual -= counts[coins[depth]] * kCoinMassCentigrams[coins[depth]];
    EXPECT_TRUE(filter.Enter(static_cast<int>(depth), counts[coins[depth]], residual))
        << "weight " << weight << " order " << static_cast<int>(order) << " depth " << depth;
  }
  return true;
}

TEST(DoubleTotalFilterTest, EveryNodeOnAnAcceptedVectorsPathPasses) {
  // Found by search, each needs a different part of the filter: exact products added from
  // a lower binade round; a partial total rounded to an intermediate grid first; every free
  // addition of the large-first order may round.
  const std::pair<SearchOrder, CountVector> found[] = {
      {kSmall, {0, 0, 0, 232673, 0, 6, 0, 33931}},
      {kSmall, {0, 0, 0, 242684, 9, 0, 0, 20480}},
      {kSmall, {0, 279326, 8, 0, 5120, 6, 251424, 248176}},
      {kSmall, {131134, 0, 0, 346, 1931, 5, 163840, 163840}},
      {kLarge, {0, 102089, 0, 0, 0, 0, 81015, 37590}},
      {kLarge, {0, 36264, 0, 0, 0, 0, 46226, 21338}},
  };
  for (const auto& [order, counts] : found) EXPECT_TRUE(ExpectPathPasses(order, counts));

  // Random ones. Counts of 5 × 2^k make products whose representation error is a tie; in
  // every third trial one small coin and many 1 and 2 Euro let the partial total climb
  // binades while exact products are added.
  std::mt19937_64 rng(4321);
  int accepted = 0;
  for (int trial = 0; trial < 200000; ++trial) {
    CountVector counts{};
    const bool climb = trial % 3 == 0;
    const int small = static_cast<int>(rng() % 6);
    for (int k = 0; k < kCoinCount; ++k) {
      if (climb) {
        if (k == small || k >= 6)
          counts[k] = static_cast<std::int32_t>(k < 6 ? rng() % 200000 : rng() % 100000);
        continue;
      }
      if (rng() % 8 >= 3) continue;
      const int kind = static_cast<int>(rng() % 4);
      counts[k] = kind == 0   ? static_cast<std::int32_t>(5u << (rng() % 16))
                  : kind == 1 ? static_cast<std::int32_t>(rng() % 300000)
                  : kind == 2 ? static_cast<std::int32_t>(rng() % 2000)
                              : static_cast<std::int32_t>(rng() % 10);
    }
    accepted += ExpectPathPasses(rng() % 2 ? kLarge : kSmall, counts);
    if (HasFailure()) break;
  }
  EXPECT_GT(accepted, 8000);
}

// A random set of coins for the filter's tests, in nest order, drawn again until it has
// `least` of them: each coin with probability eighths / 8, only the four lightest (1 to 10
// Cent) where `light`, and 1 Cent always where `withOneCent`.
struct CoinDraw {
  SearchOrder order;
  std::size_t least;
  unsigned eighths;
  bool light = false;
  bool withOneCent = false;
};

std::vector<int> RandomCoins(std::mt19937_64& rng, const CoinDraw& draw) {
  std::vector<int> coins;
  while (coins.size() < draw.least) {
    coins.clear();
    for (int i = 0; i < kCoinCount; ++i) {
      const int k = draw.order == kLarge ? kCoinCount - 1 - i : i;
      if (draw.light && k >= 4) continue;
      if ((draw.withOneCent && k == 0) || rng() % 8 < draw.eighths) coins.push_back(k);
    }
  }
  return coins;
}

// Large coins first, the doubles next to the bounds of the free levels' total reject most
// counts before the addition is undone: Enter answers exactly as without that test, on runs
// of counts near 1,000,000 g with light coins (where it decides most) and at random weights.
TEST(DoubleTotalFilterTest, GridTestDecidesAsUndoingTheAddition) {
  std::mt19937_64 rng(1618);
  std::int64_t passed = 0, rejected = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const bool light = trial % 2 == 0;
    const std::vector<int> coins =
        RandomCoins(rng, {.order = kLarge, .least = 3, .eighths = light ? 6u : 4u, .light = light});
    const std::int64_t centigrams =
        2 * static_cast<std::int64_t>(light ? 47000000 + rng() % 3000000 : rng() % 50000000);
    const double weight = centigrams / 100.0;
    if (!DoubleTotalFilter::Needed(weight, kExactTolerance, centigrams)) continue;
    const int levels = static_cast<int>(coins.size());
    DoubleTotalFilter with = ExactFilter(coins, kLarge, weight, centigrams);
    DoubleTotalFilter without = with;
    without.gridTest = false;
    const int depth = static_cast<int>(rng() % (levels - 1));
    std::int64_t top = centigrams;
    bool outerPassed = true;
    for (int outer = 0; outer < depth && outerPassed; ++outer) {
      const std::int64_t mass = kCoinMassCentigrams[coins[outer]];
      const std::int64_t c =
          top / mass - static_cast<std::int64_t>(rng() % 30000) % (top / mass + 1);
      top -= c * mass;
      outerPassed = without.Enter(outer, static_cast<std::int32_t>(c), top);
      ASSERT_EQ(with.Enter(outer, static_cast<std::int32_t>(c), top), outerPassed);
    }
    const std::int64_t mass = kCoinMassCentigrams[coins[depth]];
    const std::int64_t highest = static_cast<std::int64_t>(rng() % (top / mass + 1));
    for (std::int64_t c = highest; c >= 0 && c > highest - 2000; --c) {
      const bool expected = without.Enter(depth, static_cast<std::int32_t>(c), top - c * mass);
      ASSERT_EQ(with.Enter(depth, static_cast<std::int32_t>(c), top - c * mass), expected)
          << "weight " << weight << " depth " << depth << " count " << c;
      ++(expected ? passed : rejected);
    }
  }
  EXPECT_GT(passed, 20000);
  EXPECT_GT(rejected, 200000);
}

// ---------------------------------------------------------------------------------------
// Large coins first: the jumps over counts whose products' roundings the filter rejects.

// Light coins near 1,000,000 g (where the jumps matter) and random coin sets at random
// weights: every count a jump passes over is one that Enter rejects, or, in the innermost
// pair, one whose pair total misses the filter's interval.
TEST(RoundingJumpTest, SkipsOnlyRejectedCounts) {
  std::mt19937_64 rng(2718);
  std::int64_t skipped = 0, pairSkipped = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    const bool light = trial % 2 == 0;
    const std::vector<int> coins =
        RandomCoins(rng, {.order = kLarge, .least = 2, .eighths = light ? 5u : 3u, .light = light});
    const std::int64_t centigrams =
        2 * static_cast<std::int64_t>(light ? 49000000 + rng() % 1000000 : rng() % 50000000);
    const double weight = centigrams / 100.0;
    if (!DoubleTotalFilter::Needed(weight, kExactTolerance, centigrams)) continue;
    const int levels = static_cast<int>(coins.size());
    DoubleTotalFilter filter = ExactFilter(coins, kLarge, weight, centigrams);
    // Outer levels entered near their top, the level under test anywhere.
    const int depth = static_cast<int>(rng() % (levels - 1));
    std::int64_t top = centigrams;
    for (int outer = 0; outer < depth; ++outer) {
      const std::int64_t mass = kCoinMassCentigrams[coins[outer]];
      const std::int64_t c =
          top / mass - static_cast<std::int64_t>(rng() % 3000) % (top / mass + 1);
      top -= c * mass;
      filter.Enter(outer, static_cast<std::int32_t>(c), top);
    }
    const int coin = coins[depth];
    const std::int64_t mass = kCoinMassCentigrams[coin];
    if (depth + 2 < levels) {
      const std::int64_t highest = static_cast<std::int64_t>(rng() % (top / mass + 1));
      const std::int64_t lowest = std::max<std::int64_t>(0, highest - 5000);
      const std::int64_t found = filter.HighestCountToEnter(depth, highest, lowest, top);
      ASSERT_LE(found, highest);
      for (std::int64_t c = highest; c > found && c >= lowest; --c) {
        ASSERT_FALSE(filter.Enter(depth, static_cast<std::int32_t>(c), top - c * mass))
            << "weight " << weight << " depth " << depth << " count " << c;
        ++skipped;
      }
      continue;
    }
    // The innermost pair: counts that leave the innermost coin a multiple of its mass.
    const int lastCoin = coins[depth + 1];
    const std::int64_t lastMass = kCoinMassCentigrams[lastCoin];
    const std::int64_t common = std::gcd(mass, lastMass);
    if (top % common != 0) continue;
    std::int64_t highest = static_cast<std::int64_t>(rng() % (top / mass + 1));
    while (highest >= 0 && (top - highest * mass) % lastMass != 0) --highest;
    if (highest < 0) continue;
    const std::int64_t stride = lastMass / common, restStride = mass / common;
    const std::int64_t rest = (top - highest * mass) / lastMass;
    const std::int64_t found =
        filter.HighestPairCount(depth, top, highest, 0, stride, rest, restStride);
    ASSERT_LE(found, highest);
    double low = 0, high = 0;
    filter.FreeTotals(depth, low, high);
    for (std::int64_t c = highest, r = rest; c > found && c >= 0; c -= stride, r += restStride) {
      const double pair = static_cast<double>(r) * CoinTable[lastCoin].mass +
                          static_cast<double>(c) * CoinTable[coin].mass;
      ASSERT_TRUE(pair < low || pair > high)
          << "weight " << weight << " pair counts " << c << " and " << r;
      ++pairSkipped;
    }
  }
  EXPECT_GT(skipped, 100000);
  EXPECT_GT(pairSkipped, 10000);
}

void EnumerateWithoutJumps(const PassInput& input, PassVisitor& visitor) {
  EnumerateCombinations(input, visitor, {.stepsPerCheck = 256, .jumpByRoundings = false});
}
void EnumerateWithoutBounds(const PassInput& input, PassVisitor& visitor) {
  EnumerateCombinations(input, visitor, {.stepsPerCheck = 256, .boundByPeriods = false});
}

// Whole one- and all-solution passes (large first unless said) of the search against the
// search with one of its shortcuts off, as far as both get within a budget of pumps: the
// chosen cases with a large budget, then 60 random weights of 900,000 to 1,000,000 g with
// random sets of the given coins (light ones unless said). Returns how many pairs of passes
// both finished.
int CompareNearOneTonne(const std::vector<std::pair<std::string, unsigned>>& chosen,
                        PassEnumerator without, std::uint64_t seed, SearchOrder order = kLarge,
                        unsigned randomCoins = 0x0F, unsigned alwaysTicked = 0) {
  std::vector<std::pair<std::string, unsigned>> cases = chosen;
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 60; ++i) {
    unsigned coins = 0;
    while (std::popcount(coins) < 2)
      coins = (static_cast<unsigned>(rng()) & randomCoins) | alwaysTicked;
    const std::int64_t centigrams = 2 * static_cast<std::int64_t>(45000000 + rng() % 5000000);
    cases.emplace_back(GermanDecimal(centigrams / 100.0, 2), coins);
  }
  int compared = 0;
  for (std::size_t i = 0; i < cases.size(); ++i)
    for (SolutionMode mode : {kOne, kAll}) {
      const auto& [entry, coins] = cases[i];
      const std::int64_t pumpBudget = i < chosen.size() ? 200'000 : 3000;
      PassSetup s{entry, coins, order, mode};
      s.stopAfterLines = mode == kAll ? 20 : -1;
      SCOPED_TRACE(Describe(s));
      bool withBudget = false, withoutBudget = false;
      const Lines with = BudgetedLog(s, EnumerateChecked, pumpBudget, withBudget);
      const Lines plain = BudgetedLog(s, without, pumpBudget, withoutBudget);
      if (!withBudget && !withoutBudget) {
        EXPECT_EQ(with, plain);
        ++compared;
      } else {
        // The lines both wrote before a budget ran out (each log ends with its summary).
        const std::size_t common = std::min(with.size(), plain.size()) - 1;
        if (!withBudget) {
          EXPECT_GE(with.size(), plain.size() - 1);
        }
        EXPECT_TRUE(std::equal(with.begin(), with.begin() + common, plain.begin()));
      }
    }
  return compared;
}

// The chosen ones have long stretches without lines before their first (978309,92 g:
// 218,186 × 10 Cent, 20,000 outer counts below the top).
TEST(RoundingJumpTest, MatchesTheSearchWithoutThem) {
  const int compared = CompareNearOneTonne({{"978309,92", Coins({0, 1, 2, 3})},
                                            {"999994,42", Coins({1, 2, 3})},
                                            {"997001,3", Coins({0, 3})},
                                            {"981234,56", Coins({1, 3})}},
                                           EnumerateWithoutJumps, 31415);
  EXPECT_GT(compared, 60);
}

void EnumerateWithoutReachableJumps(const PassInput& input, PassVisitor& visitor) {
  EnumerateCombinations(input, visitor, {.jumpToReachable = false});
}

// Exact passes at weights where the levels try enough counts to build their tables of jumps
// (beyond what the nest can be run for): the same log as without the jumps, lines, pumps,
// stops and switches to one solution included.
TEST(ReachableJumpTest, MatchesTheSearchWithoutThem) {
  std::mt19937_64 rng(161803);
  for (int i = 0; i < 150; ++i) {
    PassSetup s;
    do s.coins = static_cast<unsigned>(rng() % 256) | (rng() % 2 ? kAllCoins : 0);
    while (std::popcount(s.coins) < 3);
    const std::int64_t centigrams = 6000 + static_cast<std::int64_t>(rng() % 34000);
    s.entry = GermanDecimal(static_cast<double>(centigrams) / 100, 2);
    s.order = rng() % 2 ? kLarge : kSmall;
    s.stopAfterLines = static_cast<int>(rng() % 3000);
    if (rng() % 4 == 0) s.oneSolutionAfterLines = static_cast<int>(rng() % 3000);
    SCOPED_TRACE(Describe(s));
    EXPECT_TRUE(SameLog(Log(s, EnumerateCombinations, Run::Passes, 20'000'000),
                        Log(s, EnumerateWithoutReachableJumps, Run::Passes, 20'000'000)));
  }
}

template <std::int64_t Steps, bool Shared>
void EnumerateWithTables(const PassInput& input, PassVisitor& visitor) {
  EnumerateCombinations(input, visitor, {.stepsPerCheck = Steps, .shareTables = Shared});
}

// Each line with the pump count before it, and then all pumps: with a check every step or
// few, any step the search takes more or less shows.
class PumpCountingHost : public ScriptedHost {
 public:
  std::vector<std::string> pumpedLines;
  void AppendLine(std::string_view line) override {
    pumpedLines.push_back(std::to_string(PumpCount()) + " " + std::string(line));
    ScriptedHost::AppendLine(line);
  }
};

Lines PumpedLines(const PassSetup& s, PassEnumerator enumerate) {
  PumpCountingHost host;
  host.TypeEntry(s.entry);
  for (int k = 0; k < kCoinCount; ++k) host.SetCoinTicked(k, (s.coins >> k) & 1);
  host.SelectOrder(s.order);
  host.SelectMode(s.mode);
  host.AfterLines(static_cast<std::size_t>(s.stopAfterLines), [&] { host.SetRunning(false); });
  host.SetRunning(true);
  Calculation calculation{host, enumerate};
  SearchCombinations(calculation);
  host.pumpedLines.push_back(std::to_string(host.PumpCount()));
  return host.pumpedLines;
}

// The tables kept for the process serve every candidate sum: the same lines at the same pumps
// as with each pass's own, for sums far below the inner coins' largest gap (1 and 2 Cent inside,
// or 20 Cent and 2 Euro) and near it. The first pass of each setup may build the tables.
TEST(SharedTablesTest, SameStepsAsEachPassWithItsOwn) {
  std::vector<PassSetup> setups = {
      {"60", Coins({0, 1, 2, 7}), kLarge},  {"200", Coins({0, 1, 2}), kLarge},
      {"100", kAllCoins, kLarge},           {"100", kAllCoins, kSmall},
      {"300", Coins({0, 1, 4, 7}), kSmall}, {"123,4", Coins({0, 1, 4, 7}), kSmall},
      {"400", Coins({0, 1, 2, 3}), kLarge}, {"250", Coins({1, 3, 4, 7}), kSmall},
      {"349,98", Coins({2, 4, 7}), kSmall}, {"777,76", Coins({0, 1, 2, 5}), kLarge},
  };
  std::mt19937_64 rng(271828);
  for (int i = 0; i < 30; ++i) {
    PassSetup s;
    while (std::popcount(s.coins) < 3 || s.coins == kAllCoins)
      s.coins = static_cast<unsigned>(rng() % 256);
    s.entry = GermanDecimal(static_cast<double>(2000 + rng() % 60000) / 100, 2);
    s.order = rng() % 2 ? kLarge : kSmall;
    setups.push_back(s);
  }
  for (PassSetup& s : setups) {
    s.stopAfterLines = 2500;
    SCOPED_TRACE(Describe(s));
    EXPECT_EQ(PumpedLines(s, EnumerateWithTables<1, true>),
              PumpedLines(s, EnumerateWithTables<1, false>));
    EXPECT_EQ(PumpedLines(s, EnumerateWithTables<5, true>),
              PumpedLines(s, EnumerateWithTables<5, false>));
  }
}

// The chosen ones are passes where the bounds rule out long runs at both levels that have
// them (10 Cent over 5, 2 and 1 Cent; 5 Cent over 2 and 1 Cent), and where a run ends next
// to a power of two.
TEST(PeriodicBoundsTest, MatchesTheSearchWithoutThem) {
  const int compared = CompareNearOneTonne({{"983863,92", Coins({0, 1, 2, 3})},
                                            {"958069,8", Coins({0, 1, 2, 3})},
                                            {"970348,06", Coins({0, 1, 3})},
                                            {"962693,18", Coins({1, 2, 3})},
                                            {"984715,56", Coins({0, 2, 3})}},
                                           EnumerateWithoutBounds, 27182);
  EXPECT_GT(compared, 60);
}

// The outermost level's jump from `highest` (down to `lowest`, `stride` apart): how many
// counts it passes over, each checked to be one that Enter rejects.
std::int64_t SkippedFirstCounts(DoubleTotalFilter& filter, std::int64_t highest,
                                std::int64_t lowest, std::int64_t centigrams, std::int64_t stride,
                                std::int64_t mass) {
  const std::int64_t found = filter.HighestFirstCountToEnter(highest, lowest, centigrams, stride);
  EXPECT_LE(found, highest);
  std::int64_t skipped = 0;
  for (std::int64_t c = highest; c > found && c >= lowest; c -= stride, ++skipped)
    if (filter.Enter(0, static_cast<std::int32_t>(c), centigrams - c * mass)) {
      ADD_FAILURE() << "weight " << centigrams / 100.0 << " stride " << stride << " count " << c;
      break;
    }
  return skipped;
}

// Small coins first, the outermost level's jumps: every count passed over, one by one or a
// whole class at a time, is one that Enter rejects.
TEST(FirstLevelJumpTest, SkipsOnlyRejectedCounts) {
  std::mt19937_64 rng(16180);
  std::int64_t skipped = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const std::vector<int> coins = RandomCoins(
        rng, {.order = kSmall, .least = 3, .eighths = 3, .withOneCent = trial % 2 == 0});
    const std::int64_t centigrams =
        2 *
        static_cast<std::int64_t>(trial % 4 == 0 ? rng() % 50000000 : 45000000 + rng() % 5000000);
    const double weight = centigrams / 100.0;
    if (!DoubleTotalFilter::Needed(weight, kExactTolerance, centigrams)) continue;
    DoubleTotalFilter filter = ExactFilter(coins, kSmall, weight, centigrams);
    const std::int64_t mass = kCoinMassCentigrams[coins[0]];
    const std::int64_t period = filter.FirstLevelPeriod();
    for (const std::int64_t stride : {std::int64_t{1}, period}) {
      if (stride == 0) continue;
      const std::int64_t highest = static_cast<std::int64_t>(rng() % (centigrams / mass + 1));
      const std::int64_t lowest = std::max<std::int64_t>(0, highest - 3000 * stride);
      skipped += SkippedFirstCounts(filter, highest, lowest, centigrams, stride, mass);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(skipped, 100000);
}

// The same where only 1 and/or 2 Euro follow the outermost coin: its product's own error
// decides once the product is in the binade of W, and bounds it below. Weights near one
// tonne, anywhere, and made of a count of 5 × 2^k (a tie in the product's rounding) plus
// euros; strides of 1, of the coin's period and of neither.
TEST(FirstLevelJumpTest, SkipsOnlyRejectedCountsBeforeExactCoins) {
  std::mt19937_64 rng(27182);
  std::int64_t skipped = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const int first = static_cast<int>(rng() % 6);
    std::vector<int> coins{first};
    const unsigned euros = 1 + static_cast<unsigned>(rng() % 3);
    if (euros & 1) coins.push_back(6);
    if (euros & 2) coins.push_back(7);
    if (coins.size() < 2) continue;
    const std::int64_t mass = kCoinMassCentigrams[first];
    const int kind = trial % 3;
    const std::int64_t centigrams =
        kind == 0   ? 2 * static_cast<std::int64_t>(45000000 + rng() % 5000000)
        : kind == 1 ? 2 * static_cast<std::int64_t>(rng() % 50000000)
                    : (std::int64_t{5} << (10 + rng() % 7)) * mass +
                          static_cast<std::int64_t>(rng() % 60000) * 750;
    const double weight = centigrams / 100.0;
    if (!DoubleTotalFilter::Needed(weight, kExactTolerance, centigrams)) continue;
    DoubleTotalFilter filter = ExactFilter(coins, kSmall, weight, centigrams);
    const std::int64_t stride = std::int64_t{1} + static_cast<std::int64_t>(rng() % 7);
    const std::int64_t most = centigrams / mass;
    const std::int64_t highest =
        rng() % 2 ? most - static_cast<std::int64_t>(rng() % std::min<std::int64_t>(most + 1, 100))
                  : static_cast<std::int64_t>(rng() % (most + 1));
    const std::int64_t lowest = std::max<std::int64_t>(0, highest - 20000 * stride);
    skipped += SkippedFirstCounts(filter, highest, lowest, centigrams, stride, mass);
    if (HasFailure()) return;
  }
  EXPECT_GT(skipped, 1000000);
}

// The chosen ones have a single line far down the 1-Cent counts (327,680 or 335,702). Above
// it the bounds of the free levels' errors let one class of five through; only the 20-Cent
// product's own error rules it out, a class at a time.
TEST(FirstLevelJumpTest, MatchesTheSearchWithoutThem) {
  const int compared = CompareNearOneTonne({{"978201,42", Coins({0, 4, 6, 7})},
                                            {"964636,92", Coins({0, 4, 6, 7})},
                                            {"889669,8", Coins({0, 4, 6, 7})},
                                            {"999994,42", Coins({0, 4, 6})},
                                            {"942124,9", Coins({0, 6, 7})}},
                                           EnumerateWithoutJumps, 14142, kSmall, 0xFE, 0x01);
  EXPECT_GT(compared, 60);
}

// ---------------------------------------------------------------------------------------
// Small coins first with only 1 and 2 Euro below the second level: the outer counts one
// period apart share their totals, and the search skips second counts that the earlier one
// has already ruled out, or whole ranges of outer counts.

// Within reach of the nest: outer counts of a few hundred, so that many periods pass.
TEST(PeriodShiftTest, MatchesTheNest) {
  const struct {
    const char* entry;
    unsigned coins;
  } cases[] = {
      {"400", Coins({0, 1, 7})},
      {"399,98", Coins({0, 1, 7})},
      {"350,5", Coins({0, 2, 6})},
      {"300", Coins({3, 5, 7})},
      {"288,88", Coins({3, 4, 7})},
      {"250", Coins({0, 6, 7})},
      {"251,01", Coins({0, 6, 7})},
      {"180", Coins({0, 4, 6, 7})},
      {"166,6", Coins({1, 3, 6})},
      // 50 Cent and 2 Euro leave gaps up to 646 g: many outer counts without a line.
      {"1000", Coins({0, 5, 7})},
      {"1234,56", Coins({0, 5, 7})},
      {"999,98", Coins({1, 5, 7})},
  };
  for (const auto& c : cases)
    for (SolutionMode mode : {kOne, kAll})
      for (double tolerance : {kExactTolerance, 0.01})  // the skip needs one candidate sum
        ExpectSameAsPlain({c.entry, c.coins, kSmall, mode, tolerance}, Run::Passes);
}

Lines ShiftLog(const PassSetup& s, bool shift, std::int64_t pumpBudget, bool& budgetReached) {
  return BudgetedLog(s, shift ? EnumerateChecked : EnumerateUnshifted, pumpBudget, budgetReached);
}

// Large weights, beyond the nest: against the search without the skip, as far as it gets
// within a budget of steps. The chosen ones have the outer product's bias keep every total
// off W for tens of thousands of outer counts (the first line at 327,680 × 1 Cent or
// 163,840 × 10 Cent).
TEST(PeriodShiftTest, MatchesTheSearchWithoutIt) {
  const std::pair<std::string, unsigned> chosen[] = {
      {"980611,06", Coins({0, 1, 6})},   {"934129,42", Coins({0, 4, 7})},
      {"996605,19", Coins({0, 1, 7})},   {"970041,93", Coins({0, 4, 6})},
      {"996872,07", Coins({0, 2, 6})},   {"948521,42", Coins({3, 4, 6})},
      {"903037,69", Coins({0, 4, 6, 7})}};
  std::vector<std::pair<std::string, unsigned>> cases(std::begin(chosen), std::end(chosen));
  std::mt19937_64 rng(99);
  for (int i = 0; i < 120; ++i) {
    unsigned coins = 0;
    while (std::popcount(coins & 0x3Fu) < 1 || std::popcount(coins & 0x3Fu) > 2)
      coins = static_cast<unsigned>(rng() % 64);
    coins |= static_cast<unsigned>(rng() % 3 + 1) << 6;
    const std::int64_t centigrams = 1000 + static_cast<std::int64_t>(rng() % 99999000);
    cases.emplace_back(GermanDecimal(centigrams / 100.0, 2), coins);
  }
  int compared = 0;
  for (std::size_t i = 0; i < cases.size(); ++i)
    for (SolutionMode mode : {kOne, kAll}) {
      const auto& [entry, coins] = cases[i];
      // The chosen ones run to their first lines without the skip too, and on for thousands
      // of lines, so that outer counts with lines lie more than a period behind.
      const bool isChosen = i < std::size(chosen);
      const std::int64_t pumpBudget = isChosen ? 1'000'000 : 2000;
      PassSetup s{entry, coins, kSmall, mode};
      s.stopAfterLines = mode == kAll ? (isChosen ? 5000 : 6) : -1;
      SCOPED_TRACE(Describe(s));
      bool shiftedBudget = false, unshiftedBudget = false;
      const Lines with = ShiftLog(s, true, pumpBudget, shiftedBudget);
      const Lines without = ShiftLog(s, false, pumpBudget, unshiftedBudget);
      if (!unshiftedBudget && !shiftedBudget) {
        EXPECT_EQ(with, without);
        ++compared;
      } else {
        // The lines both wrote before a budget ran out (each log ends with its summary).
        const std::size_t common = std::min(with.size(), without.size()) - 1;
        if (!shiftedBudget) {
          ASSERT_GE(with.size(), without.size() - 1);
        }
        EXPECT_TRUE(std::equal(with.begin(), with.begin() + common, without.begin()));
      }
    }
  EXPECT_GT(compared, 150);
}

// ---------------------------------------------------------------------------------------
// The reachable sums of every coin set against a plain table of sums.

TEST(ReachableSumsTest, EveryCoinSetMatchesPlainTable) {
  for (unsigned mask = 1; mask < 256; ++mask) {
    SCOPED_TRACE(mask);
    const ReachableSums& sums = ReachableSumsOfCoins(mask);
    std::int64_t divisor = 0;
    std::vector<std::int64_t> units;
    for (int k = 0; k < kCoinCount; ++k)
      if (mask & (1u << k)) divisor = std::gcd(divisor, kCoinMassCentigrams[k]);
    for (int k = 0; k < kCoinCount; ++k)
      if (mask & (1u << k)) units.push_back(kCoinMassCentigrams[k] / divisor);
    ASSERT_EQ(sums.Divisor(), divisor);
    const std::int64_t end = std::max<std::int64_t>(sums.LargestGap(), 0) + 1000;
    std::vector<char> reachable(static_cast<std::size_t>(end), 0);
    reachable[0] = 1;
    for (std::int64_t u : units)
      for (std::int64_t x = u; x < end; ++x) reachable[x] |= reachable[x - u];
    if (sums.LargestGap() >= 0) {
      EXPECT_FALSE(reachable[sums.LargestGap()]);
    }
    for (std::int64_t x = sums.LargestGap() + 1; x < end; ++x) ASSERT_TRUE(reachable[x]) << x;
    // Ranges of several widths, at every start.
    for (std::int64_t width : {0, 1, 5, 70, 130}) {
      std::int64_t inRange = 0;  // reachable units in [first, first + width]
      for (std::int64_t x = 0; x <= width && x < end; ++x) inRange += reachable[x];
      for (std::int64_t first = 0; first + width < end; ++first) {
        ASSERT_EQ(sums.AnyInUnits(first, first + width), inRange > 0) << first << " " << width;
        inRange -= reachable[first];
        if (first + width + 1 < end) inRange += reachable[first + width + 1];
      }
    }
  }
}

}  // namespace
}  // namespace ravelind
