// SPDX-License-Identifier: MIT
// The number texts and solution lines written for every match of a search.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "engine/coin_table.h"
#include "engine/number_format.h"
#include "engine/result_line.h"

namespace ravelind {
namespace {

// Indices are wrapped with `i & (kSampleCount - 1)`, which walks 0 to 4095 and starts again (4097
// & 4095 is 1). That only works while the count stays a power of two.
constexpr std::size_t kSampleCount = 4096;  // a power of two, indexed with a mask

// Count vectors like those of solutions between a few and a few hundred grams.
std::vector<CountVector> SampleCounts() {
  // The fixed seed gives every call the same 4096 vectors. So the mass totals, the euro values and
  // the line benchmarks all come from identical samples.
  std::mt19937_64 random(42);
  // Each coin's count is drawn from 0 to 40 inclusive.
  std::uniform_int_distribution<std::int32_t> count(0, 40);
  std::vector<CountVector> samples(kSampleCount);
  for (CountVector& counts : samples)
    for (std::int32_t& c : counts) c = count(random);
  return samples;
}

std::vector<double> SampleMassTotals() {
  std::vector<double> totals;
  // The totals keep the order of SampleCounts, so value k is the mass of vector k.
  for (const CountVector& counts : SampleCounts()) totals.push_back(MassTotal(counts));
  return totals;
}

std::vector<double> SampleEuros() {
  std::vector<double> euros;
  for (const CountVector& counts : SampleCounts())
    euros.push_back(static_cast<double>(FaceValueCent(counts)) / 100);
  return euros;
}

// The reference formatter, given 15 and the decimal comma, sets the baseline that FormatFast and
// AppendFast are compared against.
void FormatReference(benchmark::State& state, const std::vector<double>& values) {
  std::size_t i = 0;
  for (auto _ : state) {
    std::string text = FormatGeneralReference(values[i++ & (kSampleCount - 1)], 15, ',');
    benchmark::DoNotOptimize(text);
  }
}

void FormatFast(benchmark::State& state, const std::vector<double>& values) {
  std::size_t i = 0;
  for (auto _ : state) {
    std::string text = FormatDecimal(values[i++ & (kSampleCount - 1)], ',');
    benchmark::DoNotOptimize(text);
  }
}

// Unlike FormatFast, the result goes into one string kept across iterations and cleared each time.
// This separates the cost of a fresh string from the cost of the digits.
void AppendFast(benchmark::State& state, const std::vector<double>& values) {
  std::string out;
  std::size_t i = 0;
  for (auto _ : state) {
    out.clear();
    AppendDecimal(out, values[i++ & (kSampleCount - 1)], ',');
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_FormatDecimalReference_MassTotal(benchmark::State& state) {
  FormatReference(state, SampleMassTotals());
}
void BM_FormatDecimal_MassTotal(benchmark::State& state) {
  FormatFast(state, SampleMassTotals());
}
void BM_AppendDecimal_MassTotal(benchmark::State& state) {
  AppendFast(state, SampleMassTotals());
}
void BM_FormatDecimalReference_Euro(benchmark::State& state) {
  FormatReference(state, SampleEuros());
}
void BM_FormatDecimal_Euro(benchmark::State& state) {
  FormatFast(state, SampleEuros());
}

// The line as it would be built from the straightforward pieces, each a string of its own.
void BM_SolutionLineFromReferencePieces(benchmark::State& state) {
  const std::vector<CountVector> samples = SampleCounts();
  std::size_t i = 0;
  for (auto _ : state) {
    const CountVector& counts = samples[i++ & (kSampleCount - 1)];
    const auto cent = static_cast<double>(FaceValueCent(counts));
    // Each piece here is a temporary string joined with `+`, which is the cost BuildSolutionLine
    // is measured against.
    std::string line = FormatInteger(CoinNumber(counts)) + " Münzen (Gesamtwert " +
                       FormatGeneralReference(cent, 15, ',') + " Cent / " +
                       FormatGeneralReference(cent / 100, 15, ',') + " Euro) ";
    // Coins are taken from the highest index down, and only those with a nonzero count get a term.
    for (int k = kCoinCount - 1; k >= 0; --k)
      if (counts[k] > 0) line += FormatInteger(counts[k]) + std::string(CoinTable[k].termText);
    // This cuts the last two characters. The fixed text before the loop keeps the line longer than
    // two characters even when every count is zero.
    line.resize(line.size() - 2);
    line += " = " + FormatGeneralReference(MassTotal(counts), 15, ',') + " Gramm";
    benchmark::DoNotOptimize(line);
  }
}

void BM_BuildSolutionLine(benchmark::State& state) {
  const std::vector<CountVector> samples = SampleCounts();
  std::string line;
  std::size_t i = 0;
  for (auto _ : state) {
    BuildSolutionLine(line, samples[i++ & (kSampleCount - 1)], SearchOrder::LargeFirst, ',');
    benchmark::DoNotOptimize(line.data());
  }
  // Reporting items makes the output show lines per second as well as time per line.
  state.SetItemsProcessed(state.iterations());
}

// The vectors of a pass's lines, large coins first: the outer counts stay for a thousand lines
// while the three inner ones run through their values.
CountVector PassCounts(std::uint32_t i) {
  // For example, i = 12345 gives inner 345, so the counts start 5, 4, 3. Outer 12 then gives 5, 2,
  // 0, 0 and 21 for the last coin.
  const auto inner = static_cast<std::int32_t>(i % 1000);
  const auto outer = static_cast<std::int32_t>(i / 1000);
  return {inner % 10, inner / 10 % 10, inner / 100,    outer % 7, outer % 5,
          0,          outer % 3,       outer % 11 + 20};
}

void BM_SolutionLineBuilderPass(benchmark::State& state) {
  SolutionLineBuilder builder(',');
  std::uint32_t i = 0;
  for (auto _ : state) {
    const CountVector counts = PassCounts(i);
    // The mass total is computed outside the builder and passed in, as a pass supplies it.
    benchmark::DoNotOptimize(builder.Build(counts, MassTotal(counts), SearchOrder::LargeFirst));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

// The same lines written one after another into an output buffer, as ravelind-cli does.
void BM_SolutionLineBuilderWritePass(benchmark::State& state) {
  SolutionLineBuilder builder(',');
  // This is a 64 KiB buffer that is reused from the start once it nears the end.
  std::vector<char> buffer(1 << 16);
  std::size_t used = 0;
  std::uint32_t i = 0;
  for (auto _ : state) {
    const CountVector counts = PassCounts(i);
    // Write puts the line at the current end and returns how many characters it wrote; the newline
    // is added separately.
    used += builder.Write(buffer.data() + used, counts, MassTotal(counts), SearchOrder::LargeFirst);
    buffer[used++] = '\n';
    // Restarting once fewer than kWriteRoom bytes would remain means every Write begins with more
    // than kWriteRoom bytes free. DoNotOptimize marks the filled buffer as used before it is
    // overwritten.
    if (used >= buffer.size() - SolutionLineBuilder::kWriteRoom) {
      benchmark::DoNotOptimize(buffer.data());
      used = 0;
    }
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

// The same vectors through the plain builder.
void BM_BuildSolutionLinePass(benchmark::State& state) {
  std::string line;
  std::uint32_t i = 0;
  for (auto _ : state) {
    const CountVector counts = PassCounts(i);
    // This is the BuildSolutionLine overload that takes the precomputed mass, so it matches the
    // builder's inputs line for line.
    BuildSolutionLine(line, counts, MassTotal(counts), SearchOrder::LargeFirst, ',');
    benchmark::DoNotOptimize(line.data());
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

// Registration order is the order in which the benchmarks run and are printed.
BENCHMARK(BM_FormatDecimalReference_MassTotal);
BENCHMARK(BM_FormatDecimal_MassTotal);
BENCHMARK(BM_AppendDecimal_MassTotal);
BENCHMARK(BM_FormatDecimalReference_Euro);
BENCHMARK(BM_FormatDecimal_Euro);
BENCHMARK(BM_SolutionLineFromReferencePieces);
BENCHMARK(BM_BuildSolutionLine);
BENCHMARK(BM_SolutionLineBuilderPass);
BENCHMARK(BM_SolutionLineBuilderWritePass);
BENCHMARK(BM_BuildSolutionLinePass);

}  // namespace
}  // namespace ravelind

// The generated main parses the benchmark library's own options, such as a filter, before running
// the registered benchmarks.
BENCHMARK_MAIN();
