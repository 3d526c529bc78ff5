// SPDX-License-Identifier: MIT
// The search against the literal nest of counts, on whole clicks with a host that only counts:
//
//   build/bench/search_bench --benchmark_counters_tabular=true
//
// AllSolutions: every exact solution at 50 to 400 g, all coins, both orders (the nest only up
// to 150 g); counters: lines and time per line (the host only counts them: search and line
// text, without writing). FirstSolution: one-solution clicks at large
// weights, whose passes either find nothing or stop at the first line; ExactPass: one pass at
// the exact tolerance alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "bench/quiet_host.h"
#include "engine/click.h"
#include "engine/search/enumeration.h"
#include "tests/oracle/plain_enumeration.h"

namespace ravelind {
namespace {

// A window that answers with fixed settings, counts lines and pumps nothing.
class CountingHost : public QuietHost {
 public:
  CountingHost(std::string entry, unsigned coins, SearchOrder order, SolutionMode mode)
      : QuietHost(std::move(entry)), coins_(coins), order_(order), mode_(mode) {}

  // Ends the calculation with the first pass summary, so that no wider pass follows.
  bool onePassOnly = false;
  std::int64_t lines = 0;

  bool GetTick(int coin) override { return (coins_ >> coin) & 1; }
  SearchOrder GetOrderIndex() override { return order_; }
  SolutionMode GetCalculationIndex() override { return mode_; }
  void AppendLine(std::string_view line) override {
    ++lines;
    if (onePassOnly && line.find(" Münzen (") == std::string_view::npos) running_ = false;
  }
  RegionalSettings GetRegionalSettings() override { return {",", "."}; }

 private:
  unsigned coins_;
  SearchOrder order_;
  SolutionMode mode_;
};

constexpr unsigned kAllCoins = 0xFF;

void Click(benchmark::State& state, PassEnumerator enumerate, const std::string& entry,
           unsigned coins, SearchOrder order, SolutionMode mode, bool onePassOnly) {
  std::int64_t lines = 0;
  for (auto _ : state) {
    CountingHost host(entry, coins, order, mode);
    host.onePassOnly = onePassOnly;
    CoinSearchEngine engine(host, enumerate);
    engine.btnBottomCalcClick();
    lines = host.lines;
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = static_cast<double>(lines);
  // Time per line (the n stands for ns).
  state.counters["per_line"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

const char* OrderName(SearchOrder order) {
  return order == SearchOrder::LargeFirst ? "large" : "small";
}

void RegisterAll() {
  for (SearchOrder order : {SearchOrder::LargeFirst, SearchOrder::SmallFirst}) {
    for (int grams : {50, 100, 150, 200, 300, 400}) {
      const std::string entry = std::to_string(grams);
      const std::string suffix = std::string("/") + OrderName(order) + "/" + entry + "g";
      benchmark::RegisterBenchmark(("AllSolutions/fast" + suffix).c_str(), [=](benchmark::State&
                                                                                   s) {
        Click(s, EnumerateCombinations, entry, kAllCoins, order, SolutionMode::AllSolutions, false);
      })->Unit(benchmark::kMillisecond);
      if (grams <= 150)
        benchmark::RegisterBenchmark(("AllSolutions/plain" + suffix).c_str(), [=](benchmark::State&
                                                                                      s) {
          Click(s, EnumeratePlain, entry, kAllCoins, order, SolutionMode::AllSolutions, false);
        })->Unit(benchmark::kMillisecond);
    }
  }

  struct Large {
    const char* name;
    const char* entry;
    unsigned coins;
  };
  const Large large[] = {
      {"1000000g/all", "1000000", kAllCoins},
      {"911343,92g/all", "911343,92", kAllCoins},
      {"100000,02g/50c+1E+2E", "100000,02", 0xE0},
      {"276713,36g/10c+50c", "276713,36", 0x28},
      {"999999,98g/1c", "999999,98", 0x01},
      {"999999,98g/2E", "999999,98", 0x80},
      // The products' rounding bias keeps the totals off W down to a count of 163,906 × 10
      // Cent (large first) or 163,840 × 10 Cent (small first; whole ranges of outer counts
      // skipped).
      {"999994,42g/2c+5c+10c", "999994,42", 0x0E},
      // Large first, no 10-Cent count from the top down to 177,691 leads to a line; the
      // periodic bounds rule out their runs. In the others the last counts without lines
      // leave residuals just above 65,536 g, where the bounds come within a few thousandths
      // of an ulp of a line: the 10-Cent level's bounds, class by class, and the 5-Cent
      // level's rule them out.
      {"990714,68g/1c+2c+5c+10c", "990714,68", 0x0F},
      {"983863,92g/1c+2c+5c+10c", "983863,92", 0x0F},
      {"964636,92g/1c+2c+5c+10c", "964636,92", 0x0F},
      {"992561,92g/1c+2c+5c+10c", "992561,92", 0x0F},
      {"995886,92g/1c+2c+5c+10c", "995886,92", 0x0F},
      {"999999,42g/10c+20c+1E+2E", "999999,42", 0xD8},
      // Small first, the only line holds 327,680 × 1 Cent; above it one class of five 1-Cent
      // counts passes the bounds of the free levels' errors, and only the 20-Cent product's
      // own error rules it out.
      {"978201,42g/1c+20c+1E+2E", "978201,42", 0xD1},
      {"964636,92g/1c+20c+1E+2E", "964636,92", 0xD1},
      // Small first, the first line holds 113,973 × 1 Cent: only the products of the 1-Cent
      // counts above it, with 1 and 2 Euro adding exactly, rule them out.
      {"942124,9g/1c+1E+2E", "942124,9", 0xC1},
  };
  for (const Large& l : large)
    for (SearchOrder order : {SearchOrder::LargeFirst, SearchOrder::SmallFirst}) {
      const std::string suffix = std::string("/") + OrderName(order) + "/" + l.name;
      const std::string entry = l.entry;
      const unsigned coins = l.coins;
      benchmark::RegisterBenchmark(("FirstSolution" + suffix).c_str(), [=](benchmark::State& s) {
        Click(s, EnumerateCombinations, entry, coins, order, SolutionMode::OneSolution, false);
      })->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("ExactPass" + suffix).c_str(), [=](benchmark::State& s) {
        Click(s, EnumerateCombinations, entry, coins, order, SolutionMode::OneSolution, true);
      })->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace
}  // namespace ravelind

int main(int argc, char** argv) {
  ravelind::RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
