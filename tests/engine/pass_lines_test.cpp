// SPDX-License-Identifier: MIT
// The lines of whole passes, which the pass builds from the previous line's pieces, against the
// plain line builder for the counts each line names.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pass.h"
#include "engine/result_line.h"
#include "engine/search/enumeration.h"
#include "tests/engine/scripted_host.h"

namespace ravelind {
namespace {

// The counts of a solution line's terms; nullopt when the line is none.
std::optional<CountVector> TermCounts(std::string_view line) {
  if (line.starts_with("0 Münzen (Gesamtwert 0 Cent / 0 Euro = ")) return CountVector{};
  const std::size_t start = line.find(" Euro) ");
  const std::size_t end = line.find("  = ");
  if (start == std::string_view::npos || end == std::string_view::npos) return std::nullopt;
  std::string_view terms = line.substr(start + 7, end - start - 7);  // "n * coin + ... n * coin"
  CountVector counts{};
  while (!terms.empty()) {
    std::int32_t count = 0;
    const auto [afterCount, error] =
        std::from_chars(terms.data(), terms.data() + terms.size(), count);
    if (error != std::errc()) return std::nullopt;
    terms.remove_prefix(static_cast<std::size_t>(afterCount - terms.data()));
    if (!terms.starts_with(" * ")) return std::nullopt;
    terms.remove_prefix(3);
    const std::size_t plus = terms.find(" + ");
    const std::string_view caption = terms.substr(0, plus);
    int coin = -1;
    for (const CoinKind& kind : CoinTable)
      if (kind.caption == caption) coin = kind.index;
    if (coin < 0) return std::nullopt;
    counts[coin] = count;
    terms.remove_prefix(plus == std::string_view::npos ? terms.size() : plus + 3);
  }
  return counts;
}

struct Pass {
  std::string entry;
  unsigned coins;
  SearchOrder order;
  double tolerance;
  std::string decimalPoint;
  int switchOrderAfterLines;  // lines after which the order index switches (-1: never)
};

// Centigrams, by the number of coins ticked: weights whose exact passes write up to some
// thousand lines.
constexpr unsigned kWeightLimit[kCoinCount + 1] = {500,   800000, 200000, 60000, 30000,
                                                   20000, 15000,  12000,  10000};
// Widened passes write many more; they are stopped there.
constexpr std::size_t kLinesPerPass = 20000;

// Random passes in both orders, from each
// tolerance, with the comma and the full stop, some with the term order switched mid-pass.
TEST(PassLinesTest, SameAsThePlainBuilder) {
  std::mt19937_64 random(2024);
  const double tolerances[] = {kExactTolerance, 0.01, 0.1, 1.0};
  for (int i = 0; i < 300; ++i) {
    Pass pass;
    pass.coins = random() % 3 == 0 ? 0xFF : static_cast<unsigned>(random() % 256);
    const int centigrams = static_cast<int>(random() % kWeightLimit[std::popcount(pass.coins)]);
    pass.order = random() % 2 ? SearchOrder::LargeFirst : SearchOrder::SmallFirst;
    pass.tolerance = tolerances[random() % 4];
    pass.decimalPoint = random() % 2 ? "," : ".";
    pass.entry = std::to_string(centigrams / 100) + pass.decimalPoint +
                 std::to_string(centigrams % 100 / 10) + std::to_string(centigrams % 10);
    pass.switchOrderAfterLines = random() % 4 == 0 ? static_cast<int>(random() % 50) : -1;
    SCOPED_TRACE("entry " + pass.entry + " coins " + std::to_string(pass.coins) + " order " +
                 std::to_string(static_cast<int>(pass.order)) + " tolerance " +
                 std::to_string(pass.tolerance) + " switch " +
                 std::to_string(pass.switchOrderAfterLines));

    ScriptedHost host;
    host.ChangeRegionalSettings(pass.decimalPoint, pass.decimalPoint == "," ? "." : ",");
    host.TypeEntry(pass.entry);
    for (int k = 0; k < kCoinCount; ++k) host.SetCoinTicked(k, (pass.coins >> k) & 1);
    host.SelectOrder(pass.order);
    host.SelectMode(SolutionMode::AllSolutions);
    const SearchOrder other =
        pass.order == SearchOrder::LargeFirst ? SearchOrder::SmallFirst : SearchOrder::LargeFirst;
    host.AfterLines(kLinesPerPass, [&] { host.SetRunning(false); });
    if (pass.switchOrderAfterLines >= 0)
      host.AfterLines(static_cast<std::size_t>(pass.switchOrderAfterLines),
                      [&] { host.SelectOrder(other); });
    host.SetRunning(true);
    Calculation calculation{host, EnumerateCombinations};
    calculation.Tolerance = pass.tolerance;
    SearchCombinations(calculation);

    const std::vector<std::string>& lines = host.Lines();
    std::size_t solutions = 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
      const std::optional<CountVector> counts = TermCounts(lines[n]);
      if (!counts) continue;
      // The switch runs in the pump after that many lines, summaries included.
      const bool switched = pass.switchOrderAfterLines >= 0 &&
                            n >= static_cast<std::size_t>(pass.switchOrderAfterLines);
      ++solutions;
      ASSERT_EQ(lines[n],
                SolutionLine(*counts, switched ? other : pass.order, pass.decimalPoint[0]))
          << "line " << n;
    }
    // Widening follows empty passes: each ends with its summary.
    EXPECT_GE(lines.size(), solutions + 1);
  }
}

}  // namespace
}  // namespace ravelind
