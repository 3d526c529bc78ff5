// SPDX-License-Identifier: MIT
// The count of a pass's lines that --count prints, against the bar's count of the same pass.
#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/coin_table.h"
#include "engine/pass.h"
#include "engine/search/pass_line_count.h"

namespace ravelind {
namespace {

constexpr unsigned kAllCoins = 0xff;
// 1 and 10 Cent, 50 Cent, 1 and 2 Euro: masses of whole tenths of a gram, so that a weight
// between them gets as far as the widened passes.
constexpr unsigned kTenthCoins = 0b11101001;

// Large coins first; the weight in hundredths of a gram.
PassInput Pass(const benchmark::State& state, double tolerance, unsigned coins) {
  const double weight = static_cast<double>(state.range(0)) / 100;
  PassInput input{weight, tolerance, {}, SearchOrder::LargeFirst};
  for (int k = 0; k < kCoinCount; ++k)
    if (coins >> k & 1)
      input.bound[k] = static_cast<std::int32_t>(std::nearbyint(weight / CoinTable[k].mass)) + 1;
  return input;
}

void Split(benchmark::State& state, double tolerance, unsigned coins = kAllCoins) {
  const PassInput input = Pass(state, tolerance, coins);
  PassLineSplit split;
  for (auto _ : state) {
    split = SplitPassLines(input);
    benchmark::DoNotOptimize(split);
  }
  state.counters["lines"] = static_cast<double>(split.sureLines);
  state.counters["table_sums"] = static_cast<double>(split.tableSums);
  state.counters["rounded_sums"] = static_cast<double>(split.roundedSums.size());
}

// The exact pass: 1 kg, 10 kg, and 16383,98 g, the highest weight the table counts alone.
void BM_SplitExactPass(benchmark::State& state) {
  Split(state, kExactTolerance);
}
BENCHMARK(BM_SplitExactPass)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(1638398)
    ->Unit(benchmark::kMillisecond);

// A widened pass, whose table reaches every weight.
void BM_SplitWidenedPass(benchmark::State& state) {
  Split(state, 1);
}
BENCHMARK(BM_SplitWidenedPass)->Arg(100000)->Unit(benchmark::kMillisecond);

// The widest table a click builds: 999999,98 g with the five coins above reaches the pass of
// 0,1 g, ten million sums of a tenth of a gram.
void BM_SplitWidenedTonne(benchmark::State& state) {
  Split(state, 0.1, kTenthCoins);
}
BENCHMARK(BM_SplitWidenedTonne)->Arg(99999998)->Unit(benchmark::kMillisecond);

void BM_BarCount(benchmark::State& state) {
  const PassInput input = Pass(state, kExactTolerance, kAllCoins);
  for (auto _ : state) benchmark::DoNotOptimize(CountPassLines(input));
}
BENCHMARK(BM_BarCount)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ravelind

BENCHMARK_MAIN();
