// SPDX-License-Identifier: MIT
#pragma once

// The click: CoinSearchEngine, one run of a calculation as the calculate button's click
// starts it (normalize the entry, run the passes of engine/pass.h, stop on a second click),
// and the button's captions.

#include "pass.h"
#include "search/search.h"
#include "ui_host.h"

namespace ravelind {

inline constexpr std::string_view kCalcCaption = "Berechnen";
inline constexpr std::string_view kStopCaption = "Berechnung stoppen";

// The engine a window (or ravelind-cli) owns: one click of the calculate button at a time,
// re-entered by the stop click while a calculation pumps events.
//
//   click ──> parse, NormalizeWeight, write back, pump ──> SearchCombinations (pass)
//                                                           │  enumerate ─> Visit ─> line
//                                                           └─ ReportPass: summary, and
//                                                              widen + next pass (≤ 4 deep)
//   a click inside any pump toggles FRunning off; the running pass ends at its next Visit.
class CoinSearchEngine {
 public:
  // What the passes do with their solutions: write their lines, or only count them for the
  // summaries (see CountCombinations).
  enum class Output { Lines, Count };

  explicit CoinSearchEngine(UiHost& host, PassEnumerator enumerate = EnumerateCombinations)
      : host_(host), enumerate_(enumerate) {}
  CoinSearchEngine(UiHost& host, Output output)
      : host_(host),
        enumerate_(output == Output::Count ? CountCombinations
                                           : PassEnumerator{EnumerateCombinations}),
        countOnly_(output == Output::Count) {}

  // Starts a calculation when idle, stops the running one otherwise.
  void btnBottomCalcClick();

 private:
  UiHost& host_;
  PassEnumerator enumerate_;
  bool countOnly_ = false;
};

}  // namespace ravelind
