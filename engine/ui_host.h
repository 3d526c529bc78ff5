// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "coin_table.h"
#include "result_line.h"
#include "search/pass_visitor.h"

namespace ravelind {

// The separator strings exactly as the system's regional settings report them (UTF-8);
// an empty string means the setting could not be read.
struct RegionalSettings {
  std::string decimalPoint;
  std::string groupSeparator;
};

// Everything the engine needs from the window. The window implements it over its controls,
// ravelind-cli over stdout, the tests with a script. Any call that pumps events may re-enter
// the engine (a second click on the calculate button). What a pass's visits use of it (the
// order and calculation indexes, solution lines, pumps, FRunning) is declared in PassHost.
class UiHost : public PassHost {
 public:
  virtual std::string GetEntryText() = 0;
  virtual void SetEntryText(std::string_view text) = 0;
  virtual bool GetTick(int coin) = 0;
  virtual void AppendLine(std::string_view line) = 0;
  void AppendSolution(const Solution& solution) override { AppendLine(solution.Text()); }
  // A pass begins: the weight it searches (the entry's text as parsed back, not a number when
  // that failed) and its tolerance. For hosts that label lines with their pass.
  virtual void PassStarted([[maybe_unused]] double weight, [[maybe_unused]] double tolerance) {}
  // The summary line that closes a pass, with the numbers it was made from.
  virtual void AppendPassSummary([[maybe_unused]] std::int64_t solutionCount,
                                 [[maybe_unused]] double tolerance, std::string_view line) {
    AppendLine(line);
  }
  // Modal: returns when the user has closed the notice.
  virtual void ShowNotice(std::string_view text) = 0;
  virtual void SetProgress(int position) = 0;
  // The text shown on the progress bar (share done, solutions to come); empty when idle.
  virtual void SetProgressText(std::string_view text) = 0;
  virtual void SetButtonCaption(std::string_view caption) = 0;
  virtual void SetButtonDefault(bool isDefault) = 0;
  virtual void SetRunning(bool running) = 0;
  // Read at every parse, so that a changed regional setting takes effect at once.
  virtual RegionalSettings GetRegionalSettings() = 0;
};

}  // namespace ravelind
