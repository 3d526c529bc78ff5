// SPDX-License-Identifier: MIT
#include "engine/pass.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/search/enumeration.h"
#include "tests/engine/named_case.h"
#include "tests/engine/scripted_host.h"

namespace ravelind {
namespace {

using ravelind::PrintTo;

using Lines = std::vector<std::string>;

const std::vector<int> kAllCoins{0, 1, 2, 3, 4, 5, 6, 7};

std::string Exact(int n) {
  return std::to_string(n) + " genaue Lösungen gefunden";
}
std::string Widened(int n, const std::string& tolerance) {
  return std::to_string(n) + " Lösungen mit einer Abweichung von maximal " + tolerance +
         " Gramm gefunden";
}
const Lines kNothingInAnyPass{Exact(0), Widened(0, "0,01"), Widened(0, "0,1"), Widened(0, "1")};

const std::string kZeroLine = "0 Münzen (Gesamtwert 0 Cent / 0 Euro = 0 Gramm";

// Runs the passes of one calculation, as the click does once it has started, without the
// click's own steps around them.
void RunPasses(ScriptedHost& host, PassEnumerator enumerate = EnumerateCombinations) {
  host.SetRunning(true);
  Calculation calculation{host, enumerate};
  SearchCombinations(calculation);
}

// Gives every pass a pump before its first vector, so that a script can act inside a pass
// that finds nothing (the enumeration itself pumps only where it must).
void PumpThenEnumerate(const PassInput& input, PassVisitor& visitor) {
  if (visitor.Visit(nullptr, true)) EnumerateCombinations(input, visitor);
}

struct PassCase {
  const char* name;
  PassControls controls;
  SolutionMode mode;
  Lines lines;
};

class SearchPassTest : public ::testing::TestWithParam<PassCase> {};

TEST_P(SearchPassTest, Lines) {
  const PassCase& c = GetParam();
  ScriptedHost host;
  host.SetUpPass(c.controls);
  host.SelectMode(c.mode);
  RunPasses(host);
  EXPECT_EQ(host.Lines(), c.lines);
  EXPECT_TRUE(host.Notices().empty());
  EXPECT_EQ(host.Entry(), c.controls.entry);  // a pass reads the entry, never writes it
}

constexpr SearchOrder kLarge = SearchOrder::LargeFirst;
constexpr SearchOrder kSmall = SearchOrder::SmallFirst;
constexpr SolutionMode kOne = SolutionMode::OneSolution;
constexpr SolutionMode kAll = SolutionMode::AllSolutions;

INSTANTIATE_TEST_SUITE_P(
    Weights, SearchPassTest,
    ::testing::Values(
        PassCase{"Large50One",
                 {"50", kAllCoins, kLarge},
                 kOne,
                 {"6 Münzen (Gesamtwert 1100 Cent / 11 Euro) 5 * 2 Euro + 1 * 1 Euro  = 50 Gramm",
                  Exact(1)}},
        PassCase{"Small50One",
                 {"50", kAllCoins, kSmall},
                 kOne,
                 {"20 Münzen (Gesamtwert 29 Cent / 0,29 Euro) 17 * 1 Cent + 1 * 2 Cent + 2 * 5 "
                  "Cent  = 50 Gramm",
                  Exact(1)}},
        PassCase{"Large16All",
                 {"16", kAllCoins, kLarge},
                 kAll,
                 {"2 Münzen (Gesamtwert 300 Cent / 3 Euro) 1 * 2 Euro + 1 * 1 Euro  = 16 Gramm",
                  "3 Münzen (Gesamtwert 70 Cent / 0,7 Euro) 1 * 50 Cent + 2 * 10 Cent  = 16 Gramm",
                  Exact(2)}},
        PassCase{"Small16All",
                 {"16", kAllCoins, kSmall},
                 kAll,
                 {"3 Münzen (Gesamtwert 70 Cent / 0,7 Euro) 2 * 10 Cent + 1 * 50 Cent  = 16 Gramm",
                  "2 Münzen (Gesamtwert 300 Cent / 3 Euro) 1 * 1 Euro + 1 * 2 Euro  = 16 Gramm",
                  Exact(2)}},
        // Nothing exact; the first widened pass finds 22.98 and, one solution wanted, stops.
        PassCase{"Widened22_99One",
                 {"22,99", kAllCoins, kLarge},
                 kOne,
                 {Exact(0),
                  "4 Münzen (Gesamtwert 307 Cent / 3,07 Euro) 1 * 2 Euro + 1 * 1 Euro + 1 * 5 "
                  "Cent + 1 * 2 Cent  = 22,98 Gramm",
                  Widened(1, "0,01")}},
        // 13 x 2.3 lies just below 29.9: further than the double 0.1 from 30.
        PassCase{"OnlyOneCent30All",
                 {"30", {0}, kLarge},
                 kAll,
                 {Exact(0), Widened(0, "0,01"), Widened(0, "0,1"),
                  "13 Münzen (Gesamtwert 13 Cent / 0,13 Euro) 13 * 1 Cent  = 29,9 Gramm",
                  Widened(1, "1")}},
        PassCase{"OnlyTwoEuro5All", {"5", {7}, kLarge}, kAll, kNothingInAnyPass},
        PassCase{"Zero", {"0", kAllCoins, kLarge}, kAll, {kZeroLine, Exact(1)}},
        // A weight from -1 up to 0 matches the zero vector in the first pass whose tolerance
        // reaches it; -0,1 and -1 also show that widening gives exactly 0.1 and 1.
        PassCase{"MinusHundredth",
                 {"-0,01", kAllCoins, kLarge},
                 kOne,
                 {Exact(0), kZeroLine, Widened(1, "0,01")}},
        PassCase{"MinusTenth",
                 {"-0,1", kAllCoins, kLarge},
                 kOne,
                 {Exact(0), Widened(0, "0,01"), kZeroLine, Widened(1, "0,1")}},
        PassCase{"MinusHalf",
                 {"-0,5", kAllCoins, kLarge},
                 kAll,
                 {Exact(0), Widened(0, "0,01"), Widened(0, "0,1"), kZeroLine, Widened(1, "1")}},
        PassCase{"MinusOne",
                 {"-1", kAllCoins, kSmall},
                 kAll,
                 {Exact(0), Widened(0, "0,01"), Widened(0, "0,1"), kZeroLine, Widened(1, "1")}},
        PassCase{"BelowMinusOne", {"-1,5", kAllCoins, kLarge}, kAll, kNothingInAnyPass},
        PassCase{"FarBelowZero", {"-5000", kAllCoins, kSmall}, kAll, kNothingInAnyPass},
        // With no coin ticked the zero vector is the only candidate.
        PassCase{"NoCoin2_3", {"2,3", {}, kLarge}, kAll, kNothingInAnyPass},
        PassCase{"NoCoinHalf",
                 {"0,5", {}, kSmall},
                 kAll,
                 {Exact(0), Widened(0, "0,01"), Widened(0, "0,1"), kZeroLine, Widened(1, "1")}},
        // An order index that is neither 0 nor 1 skips the enumeration; the passes still widen.
        PassCase{"UnknownOrder",
                 {"50", kAllCoins, static_cast<SearchOrder>(2)},
                 kOne,
                 kNothingInAnyPass},
        // Out of the range the search handles: no enumeration, the pass ends with 0.
        PassCase{"BoundBelowInt32", {"-1E10", {0}, kLarge}, kAll, kNothingInAnyPass},
        PassCase{"NegativeBoundFitsInt32", {"-1E10", {7}, kSmall}, kAll, kNothingInAnyPass},
        PassCase{"BoundAboveInt32", {"1E10", {0}, kLarge}, kOne, kNothingInAnyPass},
        PassCase{"PlusInfinity", {"Inf", kAllCoins, kLarge}, kOne, kNothingInAnyPass},
        PassCase{"MinusInfinity", {"-Inf", kAllCoins, kSmall}, kAll, kNothingInAnyPass},
        PassCase{"PlusInfinityNoCoin", {"inf", {}, kLarge}, kAll, kNothingInAnyPass},
        PassCase{"NotANumber", {"nan", kAllCoins, kLarge}, kAll, kNothingInAnyPass},
        PassCase{"HugeLiteral", {"1e400", {7}, kLarge}, kAll, kNothingInAnyPass}),
    [](const ::testing::TestParamInfo<PassCase>& info) { return info.param.name; });

// Above 65,536 g the exact pass accepts only totals equal to W as doubles. With the
// enumeration that follows the nest literally this takes about 50 million pruning steps.
TEST(SearchPassSlowTest, OneTonneOneSolution) {
  ScriptedHost host;
  host.TypeEntry("1000000");
  RunPasses(host);
  EXPECT_EQ(host.Lines(), (Lines{"117650 Münzen (Gesamtwert 23529034 Cent / 235290,34 Euro) "
                                 "117645 * 2 Euro + 1 * 20 Cent + 1 * 10 Cent + 1 * 2 Cent + "
                                 "2 * 1 Cent  = 1000000 Gramm",
                                 Exact(1)}));
}

TEST(SearchPassTest, HundredGramsHasAllExactSolutions) {
  ScriptedHost host;
  host.TypeEntry("100");
  host.SelectMode(SolutionMode::AllSolutions);
  RunPasses(host);
  ASSERT_EQ(host.Lines().size(), 4675u);
  EXPECT_EQ(host.Lines().back(), Exact(4674));
}

TEST(SearchPassTest, InvalidEntryEndsEachPassWithNotice) {
  ScriptedHost host;
  host.TypeEntry("23.15");  // the full stop is not a German decimal separator
  RunPasses(host);
  EXPECT_EQ(host.Lines(), kNothingInAnyPass);
  EXPECT_EQ(host.Notices(), Lines(4, std::string(kInvalidWeightNotice)));
  // Each pass shows its notice before its summary.
  std::vector<std::string> noticesAndLines;
  for (const std::string& entry : host.Log())
    if (entry.starts_with("notice:") || entry.starts_with("line:"))
      noticesAndLines.push_back(entry);
  const std::string notice = "notice:" + std::string(kInvalidWeightNotice);
  EXPECT_EQ(noticesAndLines,
            (Lines{notice, "line:" + Exact(0), notice, "line:" + Widened(0, "0,01"), notice,
                   "line:" + Widened(0, "0,1"), notice, "line:" + Widened(0, "1")}));
}

// What the user changes inside a pass: the calculation index counts at the next visited vector,
// the order index for the terms of the next line (the nest order stays), ticks and entry
// only in the next pass.
TEST(SearchPassTest, OrderChangedDuringPassAffectsOnlyTermOrder) {
  ScriptedHost host;
  host.TypeEntry("16");
  host.SelectMode(SolutionMode::AllSolutions);
  host.AfterLines(1, [&] { host.SelectOrder(SearchOrder::SmallFirst); });
  RunPasses(host);
  EXPECT_EQ(host.Lines(),
            (Lines{"2 Münzen (Gesamtwert 300 Cent / 3 Euro) 1 * 2 Euro + 1 * 1 Euro  = 16 Gramm",
                   "3 Münzen (Gesamtwert 70 Cent / 0,7 Euro) 2 * 10 Cent + 1 * 50 Cent  = 16 Gramm",
                   Exact(2)}));
}

TEST(SearchPassTest, ModeChangedToOneSolutionEndsPassAfterCurrentLine) {
  ScriptedHost host;
  host.TypeEntry("16");
  host.SelectMode(SolutionMode::AllSolutions);
  host.AfterLines(1, [&] { host.SelectMode(SolutionMode::OneSolution); });
  RunPasses(host);
  EXPECT_EQ(host.Lines(),
            (Lines{"2 Münzen (Gesamtwert 300 Cent / 3 Euro) 1 * 2 Euro + 1 * 1 Euro  = 16 Gramm",
                   Exact(1)}));
}

// The mode is read after the pump that follows the line, so switching there keeps the pass on.
TEST(SearchPassTest, ModeChangedToAllSolutionsRightAfterFirstLineContinues) {
  ScriptedHost host;
  host.TypeEntry("16");
  host.AfterLines(1, [&] { host.SelectMode(SolutionMode::AllSolutions); });
  RunPasses(host);
  ASSERT_EQ(host.Lines().size(), 3u);
  EXPECT_EQ(host.Lines().back(), Exact(2));
}

TEST(SearchPassTest, EntryChangedAfterSolutionIsNotReadAgain) {
  ScriptedHost host;
  host.TypeEntry("16");
  host.SelectMode(SolutionMode::AllSolutions);
  host.AfterLines(1, [&] { host.TypeEntry("x"); });
  RunPasses(host);
  EXPECT_EQ(host.Lines().size(), 3u);
  EXPECT_EQ(host.Lines().back(), Exact(2));
  EXPECT_TRUE(host.Notices().empty());
}

TEST(SearchPassTest, TicksChangedDuringPassCountFromNextPass) {
  ScriptedHost host;
  host.TypeEntry("2,3");
  host.TickOnly({});
  host.AtPump(1, [&] { host.SetCoinTicked(0, true); });
  RunPasses(host, PumpThenEnumerate);
  EXPECT_EQ(host.Lines(),
            (Lines{Exact(0), "1 Münzen (Gesamtwert 1 Cent / 0,01 Euro) 1 * 1 Cent  = 2,3 Gramm",
                   Widened(1, "0,01")}));
}

struct EntryDuringPassCase {
  const char* name;
  const char* typed;  // inside the first pass, which searches for 5 g with only 2 Euro
  int notices;
  Lines lines;
};

class EntryDuringPassTest : public ::testing::TestWithParam<EntryDuringPassCase> {};

TEST_P(EntryDuringPassTest, LaterPassesReadIt) {
  const EntryDuringPassCase& c = GetParam();
  ScriptedHost host;
  host.TypeEntry("5");
  host.TickOnly({7});
  host.SelectMode(SolutionMode::AllSolutions);
  host.AtPump(1, [&] { host.TypeEntry(c.typed); });
  RunPasses(host, PumpThenEnumerate);
  EXPECT_EQ(host.Lines(), c.lines);
  EXPECT_EQ(host.Notices(), Lines(c.notices, std::string(kInvalidWeightNotice)));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, EntryDuringPassTest,
    ::testing::Values(EntryDuringPassCase{"Invalid", "x", 3, kNothingInAnyPass},
                      // Read without normalization: 8,5 is searched as typed.
                      EntryDuringPassCase{
                          "Matching",
                          "8,5",
                          0,
                          {Exact(0),
                           "1 Münzen (Gesamtwert 200 Cent / 2 Euro) 1 * 2 Euro  = 8,5 Gramm",
                           Widened(1, "0,01")}},
                      EntryDuringPassCase{"PlusInfinity", "inf", 0, kNothingInAnyPass},
                      EntryDuringPassCase{"MinusInfinity", "-inf", 0, kNothingInAnyPass},
                      EntryDuringPassCase{"NotANumber", "nan", 0, kNothingInAnyPass},
                      EntryDuringPassCase{"BoundAboveInt32", "3e10", 0, kNothingInAnyPass}),
    [](const ::testing::TestParamInfo<EntryDuringPassCase>& info) { return info.param.name; });

// The separators are read at each parse: a setting changed inside a pass counts from the next
// pass, for its parse and for the numbers it writes.
TEST(SearchPassTest, SeparatorsChangedDuringPassCountFromNextPass) {
  ScriptedHost host;
  host.TypeEntry("2,3");
  host.TickOnly({});
  host.AtPump(1, [&] { host.ChangeRegionalSettings(".", ","); });
  RunPasses(host, PumpThenEnumerate);
  EXPECT_EQ(host.Lines(),
            (Lines{Exact(0), Widened(0, "0.01"), Widened(0, "0.1"), Widened(0, "1")}));
  EXPECT_EQ(host.Notices().size(), 3u);
}

}  // namespace
}  // namespace ravelind
