// SPDX-License-Identifier: MIT
#pragma once

#include <csignal>
#include <string>

#include "cli_options.h"
#include "engine/calculation_run.h"
#include "engine/ui_host.h"

namespace ravelind {

// The window's controls as a command line sees them: results on stdout, notices on stderr,
// Ctrl+C as the stop click.
class CliHost final : public UiHost {
 public:
  // `interrupt` is set by the SIGINT handler; each pump turns a new one into a stop click.
  CliHost(const CliOptions& options, const volatile std::sig_atomic_t& interrupt);
  ~CliHost() override;

  // Runs one click of the calculate button.
  void Click();

  bool Interrupted() const { return stopClicked_; }
  bool OutputClosed() const { return outputClosed_; }
  bool CalculationRan() const { return linesAppended_ > 0; }
  // Writes what is still buffered; false when stdout is closed.
  bool Flush();

  std::string GetEntryText() override { return entryText_; }
  void SetEntryText(std::string_view text) override { entryText_ = text; }
  bool GetTick(int coin) override { return options_.ticks[coin]; }
  SearchOrder GetOrderIndex() override { return options_.order; }
  SolutionMode GetCalculationIndex() override { return options_.mode; }
  void AppendLine(std::string_view line) override;
  void ShowNotice(std::string_view text) override;
  void PumpEvents() override;
  void SetProgress(int) override {}
  void SetProgressText(std::string_view) override {}
  void SetButtonCaption(std::string_view) override {}
  void SetButtonDefault(bool) override {}
  // A closed stdout ends the calculation like a stop click, without the click's lines.
  bool GetRunning() override { return running_ && !outputClosed_; }
  void SetRunning(bool running) override { running_ = running; }
  RegionalSettings GetRegionalSettings() override;

 private:
  CliOptions options_;
  const volatile std::sig_atomic_t& interrupt_;
  CoinSearchEngine engine_;
  std::string entryText_;
  std::string output_;
  bool running_ = false;
  bool stopClicked_ = false;
  bool outputClosed_ = false;
  std::size_t linesAppended_ = 0;
};

}  // namespace ravelind
