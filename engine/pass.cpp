// SPDX-License-Identifier: MIT
#include "pass.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "number_format.h"
#include "pass_progress.h"
#include "result_line.h"

namespace ravelind {
namespace {

// Round(W / mass) + 1, or nullopt when it does not fit a signed 32-bit count (infinite and
// not-a-number weights included): such weights are not searched.
std::optional<std::int32_t> Bound(double weight, double mass) {
  // The bound is the rounded count of this coin that makes up the weight, plus one; for example,
  // 300 g with a 7.5 g coin gives 40 + 1 = 41.
  const double bound = std::nearbyint(weight / mass) + 1;
  // Written as a negated range test so that not-a-number also fails, since every comparison with
  // it is false. The test comes before the cast, which would be undefined for a value out of
  // range.
  if (!(bound >= std::numeric_limits<std::int32_t>::min() &&
        bound <= std::numeric_limits<std::int32_t>::max()))
    return std::nullopt;
  return static_cast<std::int32_t>(bound);
}

}  // namespace

Separators ReadSeparators(UiHost& host) {
  const RegionalSettings settings = host.GetRegionalSettings();
  return ReduceSeparators(settings.decimalPoint, settings.groupSeparator);
}

void SearchCombinations(Calculation& calculation) {
  UiHost& host = calculation.host;
  const Separators separators = ReadSeparators(host);
  const std::optional<double> weight = ParseDecimal(host.GetEntryText(), separators);
  // Invalid text still starts and reports a pass, so the host gets a summary line with zero
  // solutions. ReportPass may then start a widened pass, which reads the entry again.
  if (!weight) {
    host.ShowNotice(kInvalidWeightNotice);
    host.PassStarted(std::numeric_limits<double>::quiet_NaN(), calculation.Tolerance);
    ReportPass(calculation, 0, separators.decimal);
    return;
  }

  host.PassStarted(*weight, calculation.Tolerance);
  PassInput input{*weight, calculation.Tolerance, {}, SearchOrder::LargeFirst};
  // Coins that are not ticked keep the bound the value-initialised array gives them. One bound
  // that does not fit makes the whole pass skip the enumeration, but it is still finished and
  // reported with the visitor's count.
  bool searchable = std::isfinite(*weight);
  for (int k = 0; k < kCoinCount; ++k) {
    if (!host.GetTick(k)) continue;
    const std::optional<std::int32_t> bound = Bound(*weight, CoinTable[k].mass);
    if (bound)
      input.bound[k] = *bound;
    else
      searchable = false;
  }
  // The host's order replaces the one given at construction. Orders other than LargeFirst and
  // SmallFirst skip the enumeration below.
  input.order = host.GetOrderIndex();

  PassProgress progress(host, input, separators.decimal);
  PassVisitor visitor(host, *weight, calculation.Tolerance, calculation.countOnly,
                      separators.decimal, progress);
  if (searchable &&
      (input.order == SearchOrder::LargeFirst || input.order == SearchOrder::SmallFirst)) {
    // A count starts the bar itself, and only where it visits vectors: the rest is over at once.
    if (!calculation.countOnly) progress.Start();
    calculation.enumerate(input, visitor);
  }
  // The bar is finished before ReportPass, which may start the next pass and its own bar.
  progress.Finish(visitor.SolutionCount());
  ReportPass(calculation, visitor.SolutionCount(), separators.decimal);
}

void ReportPass(Calculation& calculation, std::int64_t solutionCount, char decimal) {
  UiHost& host = calculation.host;
  host.AppendPassSummary(solutionCount, calculation.Tolerance,
                         PassSummaryLine(solutionCount, calculation.Tolerance, decimal));
  // Each widened pass runs as a nested call. After kExactTolerance comes 0.01, and from then on
  // the tolerance grows tenfold for as long as it stays below 1.
  if (host.GetRunning() && solutionCount == 0 && calculation.Tolerance < 1) {
    calculation.Tolerance =
        calculation.Tolerance == kExactTolerance ? 0.01 : calculation.Tolerance * 10;
    SearchCombinations(calculation);
  }
}

}  // namespace ravelind
