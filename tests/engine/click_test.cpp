// SPDX-License-Identifier: MIT
#include "engine/click.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/weight_normalization.h"
#include "tests/engine/named_case.h"
#include "tests/engine/scripted_host.h"

namespace ravelind {
namespace {

using ravelind::PrintTo;

using Lines = std::vector<std::string>;

// Expected summary line of a pass that ends at its exact tolerance, where n is the number of
// solutions that pass counted.
std::string Exact(int n) {
  return std::to_string(n) + " genaue Lösungen gefunden";
}
// Expected summary line of a widened pass. The tolerance is the printed text, so tests also check
// the decimal separator, e.g. "0,01" under the default German settings.
std::string Widened(int n, const std::string& tolerance) {
  return std::to_string(n) + " Lösungen mit einer Abweichung von maximal " + tolerance +
         " Gramm gefunden";
}
// Held as a std::string so that "notice:" + kInvalid builds the log entry that the host records.
const std::string kInvalid(kInvalidWeightNotice);
// Solution line of the first pass for the untouched default entry of 50 g. Tests that leave the
// entry and the coins alone expect it first.
const std::string kLine50 =
    "6 Münzen (Gesamtwert 1100 Cent / 11 Euro) 5 * 2 Euro + 1 * 1 Euro  = 50 Gramm";

// The log without pumps: how often an enumeration pumps inside a pass is its own matter.
Lines WithoutPumps(const Lines& log) {
  Lines out;
  // Only the exact entry "pump" is dropped. Every other log entry, notices included, keeps its
  // place.
  for (const std::string& entry : log)
    if (entry != "pump") out.push_back(entry);
  return out;
}

// State after any calculation has ended: not running, the calculate caption back, the default
// button restored and progress at zero.
void ExpectIdle(const ScriptedHost& host) {
  EXPECT_FALSE(host.Running());
  EXPECT_EQ(host.Caption(), kCalcCaption);
  EXPECT_TRUE(host.IsDefault());
  EXPECT_EQ(host.Progress(), 0);
}

// The log fixes the order of a whole click. Progress is reset, the host is set running and the
// default button is dropped. Then the entry is written back and the caption switches to stop. The
// pass pumps, writes its line and summary, and the restoring steps follow in turn. An empty line
// closes the run. One exact solution means no widening pass follows.
TEST(CalculationRunTest, WholeClickAndReturnToIdle) {
  ScriptedHost host;
  CoinSearchEngine engine(host);
  engine.btnBottomCalcClick();
  EXPECT_EQ(host.Log(),
            (Lines{"progress:0", "running:1", "default:0", "entry:50", "caption:Berechnung stoppen",
                   "pump", "line:" + kLine50, "pump", "line:" + Exact(1), "default:1", "progress:0",
                   "caption:Berechnen", "running:0", "line:"}));
  ExpectIdle(host);
}

// With 5 g and only coin 7, no total comes near the weight. In AllSolutions mode the run widens
// from exact through 0,01 and 0,1 to 1 and stops after tolerance 1, with each summary counting
// zero.
TEST(CalculationRunTest, WidensUntilToleranceOne) {
  ScriptedHost host;
  host.TypeEntry("5");
  host.TickOnly({7});
  host.SelectMode(SolutionMode::AllSolutions);
  CoinSearchEngine engine(host);
  engine.btnBottomCalcClick();
  EXPECT_EQ(host.Lines(),
            (Lines{Exact(0), Widened(0, "0,01"), Widened(0, "0,1"), Widened(0, "1"), ""}));
  ExpectIdle(host);
}

// The reduction notice and the written-back "23,14" both come before the caption switches to stop,
// so the first pass already reads the reduced weight.
TEST(CalculationRunTest, WritesNormalizedWeightBackBeforeFirstPass) {
  ScriptedHost host;
  host.TypeEntry("23,15");
  CoinSearchEngine engine(host);
  engine.btnBottomCalcClick();
  const Lines& log = host.Log();
  ASSERT_GE(log.size(), 7u);
  EXPECT_EQ(Lines(log.begin(), log.begin() + 6),
            (Lines{"progress:0", "running:1", "default:0", "notice:" + std::string(kReducedNotice),
                   "entry:23,14", "caption:Berechnung stoppen"}));
  EXPECT_EQ(host.Entry(), "23,14");
  // The pass searched for the written-back weight.
  ASSERT_EQ(host.Lines().size(), 3u);
  EXPECT_TRUE(host.Lines()[0].ends_with(" = 23,14 Gramm")) << host.Lines()[0];
  EXPECT_EQ(host.Lines()[1], Exact(1));
}

// A weight capped by the click is searched as one tonne, here with the 2-euro coin alone,
// whose nearest total is 999999,5 g.
TEST(CalculationRunTest, InfiniteEntryIsCappedAndSearched) {
  ScriptedHost host;
  host.TypeEntry("1e400");
  host.TickOnly({7});
  CoinSearchEngine engine(host);
  engine.btnBottomCalcClick();
  // "1e400" parses to infinity. The click caps it at 1000000 with one notice and writes the capped
  // value back in plain digits.
  EXPECT_EQ(host.Notices(), Lines{std::string(kMaximumNotice)});
  EXPECT_EQ(host.Entry(), "1000000");
  // No 2-euro total lies within 0,1 g of 1000000. At tolerance 1, 117647 coins weigh 117647 * 8,5
  // = 999999,5 g, which is 0,5 g off, and are worth 117647 * 200 = 23529400 cent.
  EXPECT_EQ(host.Lines(),
            (Lines{Exact(0), Widened(0, "0,01"), Widened(0, "0,1"),
                   "117647 Münzen (Gesamtwert 23529400 Cent / 235294 Euro) 117647 * 2 Euro  = "
                   "999999,5 Gramm",
                   Widened(1, "1"), ""}));
}

// The normalization leaves negative weights alone; written back, they parse again in the pass.
struct OutOfRangeCase {
  // Used by PrintTo in failure messages and by the name generator of the instantiation.
  const char* name;
  const char* entry;
  std::vector<int> ticked;
  // Entry text after the click has normalized and formatted the weight, e.g. "-inf" comes back as
  // "-Inf" and "-1e10" in plain digits.
  const char* writtenBack;
};

class OutOfRangeClickTest : public ::testing::TestWithParam<OutOfRangeCase> {};

// A negative weight passes the click without a notice, and no coin total can reach it. Every
// tolerance therefore reports zero, even with no coin ticked, and the run still widens to 1.
TEST_P(OutOfRangeClickTest, PassesEndWithNothing) {
  const OutOfRangeCase& c = GetParam();
  ScriptedHost host;
  host.SetUpPass(c.entry, c.ticked);
  CoinSearchEngine engine(host);
  engine.btnBottomCalcClick();
  EXPECT_EQ(host.Entry(), c.writtenBack);
  EXPECT_TRUE(host.Notices().empty());
  EXPECT_EQ(host.Lines(),
            (Lines{Exact(0), Widened(0, "0,01"), Widened(0, "0,1"), Widened(0, "1"), ""}));
  ExpectIdle(host);
}

// "-inf" and "-INF" give the same written-back text, since infinity is read case-insensitively.
INSTANTIATE_TEST_SUITE_P(
    Weights, OutOfRangeClickTest,
    ::testing::Values(OutOfRangeCase{"MinusTenBillionOneCent", "-1e10", {0}, "-10000000000"},
                      OutOfRangeCase{"MinusInfinity", "-inf", {0, 1, 2, 3, 4, 5, 6, 7}, "-Inf"},
                      OutOfRangeCase{"MinusInfinityNoCoin", "-INF", {}, "-Inf"}),
    [](const ::testing::TestParamInfo<OutOfRangeCase>& info) { return info.param.name; });

// A first, uninterrupted run records the lines that the stopped run must reproduce. It also proves
// that at least seven lines exist to stop after.
TEST(CalculationRunTest, StopClickAfterSevenLines) {
  ScriptedHost full;
  full.TypeEntry("100");
  full.SelectMode(SolutionMode::AllSolutions);
  CoinSearchEngine fullEngine(full);
  fullEngine.btnBottomCalcClick();
  ASSERT_GE(full.Lines().size(), 7u);

  ScriptedHost host;
  host.TypeEntry("100");
  host.SelectMode(SolutionMode::AllSolutions);
  CoinSearchEngine engine(host);
  // The second click, made once seven lines are out, is a stop click.
  host.AfterLines(7, [&] { engine.btnBottomCalcClick(); });
  engine.btnBottomCalcClick();
  Lines expected(full.Lines().begin(), full.Lines().begin() + 7);
  // The stop writes an empty line. The pass then ends with a summary that counts the seven
  // solutions, followed by the closing empty line, and no widening follows.
  expected.insert(expected.end(), {"", Exact(7), ""});
  EXPECT_EQ(host.Lines(), expected);
  ExpectIdle(host);
}

TEST(CalculationRunTest, DoubleClickStopsBeforeFirstLine) {
  ScriptedHost host;
  CoinSearchEngine engine(host);
  // This click lands inside the first pump, before the pass has written anything.
  host.AtPump(1, [&] { engine.btnBottomCalcClick(); });
  engine.btnBottomCalcClick();
  EXPECT_EQ(host.Lines(), (Lines{"", Exact(0), ""}));
  // The stopping click runs inside the first pump and goes straight to idle.
  EXPECT_EQ(WithoutPumps(host.Log()),
            (Lines{"progress:0", "running:1", "default:0", "entry:50",
                   "caption:Berechnung stoppen",  // first click
                   "progress:0", "running:0", "progress:0", "caption:Berechnen", "running:0",
                   "line:",  // second click
                   "line:" + Exact(0), "default:1", "progress:0", "caption:Berechnen", "running:0",
                   "line:"}));
  ExpectIdle(host);
}

// A new calculation started inside the pump of a stopped one runs to its end there; the
// stopped pass then ends with its own exact tolerance, not the one the nested run widened.
TEST(CalculationRunTest, CalculationStartedInsideStoppedOneKeepsItsOwnTolerance) {
  ScriptedHost host;
  CoinSearchEngine engine(host);
  host.AtPump(1, [&] {
    engine.btnBottomCalcClick();  // stops
    host.TypeEntry("5");
    host.TickOnly({7});
    host.SelectMode(SolutionMode::AllSolutions);
    // This nested run widens through all tolerances and ends before the lambda returns. The outer
    // pass afterwards reports Exact(0) and does not widen further, because it was stopped.
    engine.btnBottomCalcClick();  // starts anew, inside the first click
  });
  engine.btnBottomCalcClick();
  EXPECT_EQ(host.Lines(), (Lines{"", Exact(0), Widened(0, "0,01"), Widened(0, "0,1"),
                                 Widened(0, "1"), "", Exact(0), ""}));
  ExpectIdle(host);
}

// A stop click in a one-solution pass that has just found its solution: the pass is over
// either way, and the summary counts the solution.
TEST(CalculationRunTest, StopClickAfterTheOneSolution) {
  ScriptedHost host;
  CoinSearchEngine engine(host);
  host.AfterLines(1, [&] { engine.btnBottomCalcClick(); });
  engine.btnBottomCalcClick();
  // The empty line from the stop comes between the solution line and the summary.
  EXPECT_EQ(host.Lines(), (Lines{kLine50, "", Exact(1), ""}));
}

class InvalidEntryTest : public ::testing::TestWithParam<const char*> {};

// An unreadable entry ends the click right after the notice. Only running and the default button
// are undone, the caption never changes, no line is written and the entry text stays as typed.
TEST_P(InvalidEntryTest, NoticeThenIdleThenNextClickStarts) {
  ScriptedHost host;
  host.TypeEntry(GetParam());
  CoinSearchEngine engine(host);
  engine.btnBottomCalcClick();
  // The log has no "progress:0", caption or "line:" entry after the notice, unlike a run that was
  // started.
  EXPECT_EQ(host.Log(), (Lines{"progress:0", "running:1", "default:0", "notice:" + kInvalid,
                               "running:0", "default:1"}));
  EXPECT_TRUE(host.Lines().empty());
  EXPECT_EQ(host.Entry(), GetParam());
  ExpectIdle(host);

  // After a rejected click, the engine starts the next one normally.
  host.TypeEntry("50");
  engine.btnBottomCalcClick();
  EXPECT_EQ(host.Lines(), (Lines{kLine50, Exact(1), ""}));
  // The valid second click adds no notice, so the count stays at the first click's one.
  EXPECT_EQ(host.Notices().size(), 1u);
  ExpectIdle(host);
}

// The list includes "23.15", which the German separators reject, and "nan" and "-NaN", which the
// click rejects as well.
INSTANTIATE_TEST_SUITE_P(Entries, InvalidEntryTest,
                         ::testing::Values("abc", "", "23.15", "nan", "-NaN"));

struct TypedDuringRunCase {
  const char* name;
  // Typed at the first pump, this text comes after the click's normalization and write-back, so
  // only the passes parse it.
  const char* typed;  // in the pump before the first pass: no normalization reaches it
  // Number of invalid-weight notices expected, one for each pass that cannot parse the entry.
  int notices;
};

class TypedBeforeFirstPassTest : public ::testing::TestWithParam<TypedDuringRunCase> {};

// Each of the four passes parses the entry anew. Text that does not parse gives one notice per
// pass, while NaN, infinities and weights beyond the int32 bounds give none. Each pass still
// reports zero and the run widens to 1.
TEST_P(TypedBeforeFirstPassTest, EveryPassEndsWithNothing) {
  const TypedDuringRunCase& c = GetParam();
  ScriptedHost host;
  CoinSearchEngine engine(host);
  host.AtPump(1, [&] { host.TypeEntry(c.typed); });
  engine.btnBottomCalcClick();
  EXPECT_EQ(host.Notices(), Lines(c.notices, kInvalid));
  EXPECT_EQ(host.Lines(),
            (Lines{Exact(0), Widened(0, "0,01"), Widened(0, "0,1"), Widened(0, "1"), ""}));
  ExpectIdle(host);
}

INSTANTIATE_TEST_SUITE_P(Entries, TypedBeforeFirstPassTest,
                         ::testing::Values(TypedDuringRunCase{"Invalid", "50 g", 4},
                                           TypedDuringRunCase{"NotANumber", "nan", 0},
                                           TypedDuringRunCase{"PlusInfinity", "inf", 0},
                                           TypedDuringRunCase{"MinusInfinity", "-inf", 0},
                                           TypedDuringRunCase{"BoundAboveInt32", "1e10", 0},
                                           TypedDuringRunCase{"BoundBelowInt32", "-1e10", 0}),
                         [](const ::testing::TestParamInfo<TypedDuringRunCase>& info) {
                           return info.param.name;
                         });

TEST(CalculationRunTest, InvalidEntryNoticesComeBeforeEachSummary) {
  ScriptedHost host;
  CoinSearchEngine engine(host);
  host.AtPump(1, [&] { host.TypeEntry("x"); });
  engine.btnBottomCalcClick();
  const std::string notice = "notice:" + kInvalid;
  Lines noticesAndLines = WithoutPumps(host.Log());
  // Keeps only the notice and line entries, so their relative order can be compared.
  std::erase_if(noticesAndLines, [](const std::string& entry) {
    return !entry.starts_with("notice:") && !entry.starts_with("line:");
  });
  // Each pass shows its invalid-weight notice before its summary line.
  EXPECT_EQ(noticesAndLines,
            (Lines{notice, "line:" + Exact(0), notice, "line:" + Widened(0, "0,01"), notice,
                   "line:" + Widened(0, "0,1"), notice, "line:" + Widened(0, "1"), "line:"}));
}

TEST(CalculationRunTest, SeparatorsAreReadAtEachParse) {
  ScriptedHost host;
  // Decimal point "." and group separator "," as the host reports them. The engine reduces them at
  // each parse.
  host.ChangeRegionalSettings(".", ",");
  host.TypeEntry("23.15");
  CoinSearchEngine engine(host);
  engine.btnBottomCalcClick();
  // The reduced weight is written back with the point, and the pass prints it the same way.
  EXPECT_EQ(host.Entry(), "23.14");
  ASSERT_EQ(host.Lines().size(), 3u);
  EXPECT_TRUE(host.Lines()[0].ends_with(" = 23.14 Gramm")) << host.Lines()[0];

  // Back to German inside the next calculation's first pump: its passes parse "23.14" as
  // invalid and write their tolerances with the comma.
  host.AtPump(host.PumpCount() + 1, [&] { host.ChangeRegionalSettings(",", "."); });
  engine.btnBottomCalcClick();
  // The second click's write-back adds no notice. Each of its four passes then rejects "23.14"
  // under German separators.
  EXPECT_EQ(host.Notices().size(), 5u);  // the first click's reduction, then four invalid
  EXPECT_EQ(Lines(host.Lines().begin() + 3, host.Lines().end()),
            (Lines{Exact(0), Widened(0, "0,01"), Widened(0, "0,1"), Widened(0, "1"), ""}));
}

}  // namespace
}  // namespace ravelind
