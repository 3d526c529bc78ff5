// SPDX-License-Identifier: MIT
#include "click.h"

#include <cmath>

#include "number_format.h"
#include "weight_normalization.h"

namespace ravelind {

void CoinSearchEngine::btnBottomCalcClick() {
  UiHost& host = host_;
  host.SetProgress(0);
  host.SetProgressText("");
  // Local to this click: a stop click arriving inside a pump must not touch the running
  // calculation's tolerance.
  Calculation calculation{host, enumerate_};
  calculation.countOnly = countOnly_;
  // A click inside a pump of the running calculation flips this to false and skips to the reset
  // below. The outer pass then ends at its next Visit.
  host.SetRunning(!host.GetRunning());
  if (host.GetRunning()) {
    host.SetButtonDefault(false);
    const Separators separators = ReadSeparators(host);
    const std::optional<double> weight = ParseDecimal(host.GetEntryText(), separators);
    if (!weight || std::isnan(*weight)) {
      host.ShowNotice(kInvalidWeightNotice);
      host.SetRunning(false);
      host.SetButtonDefault(true);
      return;
    }
    const double normalized = NormalizeWeight(*weight, host);
    // Written back so that the passes, which parse the entry, read the normalized value.
    host.SetEntryText(FormatDecimal(normalized, separators.decimal));
    host.SetButtonCaption(kStopCaption);
    // Lets the stop caption show before the long search begins.
    host.PumpEvents();
    SearchCombinations(calculation);
    host.SetButtonDefault(true);
  }
  host.SetProgress(0);
  host.SetProgressText("");
  host.SetButtonCaption(kCalcCaption);
  host.SetRunning(false);
  host.AppendLine("");
}

}  // namespace ravelind
