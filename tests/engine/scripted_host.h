// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ui_host.h"

namespace ravelind {

// What a pass reads of the controls, as test cases give it.
struct PassControls {
  // Not an aggregate: nested in the test parameters' aggregates, g++ 12 warns of the vector
  // as maybe uninitialized.
  PassControls(const char* entry, std::vector<int> ticked, SearchOrder order)
      : entry(entry), ticked(std::move(ticked)), order(order) {}

  const char* entry;
  std::vector<int> ticked;  // exactly these coins
  SearchOrder order;
};

// A window without a window, for tests and benchmarks that run whole clicks of the calculate
// button. It holds the state of the controls, answers the engine's reads from that state and
// records every call that changes or shows something, in order, as readable log entries:
//
//   "progress:0"  "running:1"  "default:0"  "entry:23,14"  "caption:Berechnung stoppen"
//   "pump"  "line:1 genaue Lösungen gefunden"  "notice:Das Gewicht ist ungültig!"
//
// Reads (entry text, ticks, indexes, FRunning, separators) are not logged. Consecutive pumps
// with nothing logged between them appear once, so that the log does not depend on how often
// an enumeration pumps between two lines; PumpCount() has the exact number.
//
// Script actions run inside a pump, which is where the user's input reaches the engine:
//
//   ScriptedHost host;  // entry "50", all coins ticked, large first, one solution, German
//   CoinSearchEngine engine(host);
//   host.TypeEntry("100");
//   host.SelectMode(SolutionMode::AllSolutions);
//   host.AfterLines(7, [&] { engine.btnBottomCalcClick(); });  // stop after seven lines
//   engine.btnBottomCalcClick();
//   // host.Lines(): the seven lines, "", "7 genaue Lösungen gefunden", ""
//
// Each action runs once, at the first pump at which its trigger is due; actions due at the
// same pump run in the order they were added. An action may click the calculate button
// (re-entering the engine, which pumps again) or add further actions.
class ScriptedHost : public UiHost {
 public:
  ScriptedHost();

  // --- The user's side: changes the script makes to the controls (not logged).
  void TypeEntry(std::string_view text) { entry_ = text; }
  void SetCoinTicked(int coin, bool ticked) { ticks_[coin] = ticked; }
  void TickOnly(std::initializer_list<int> coins);
  // What a pass reads, as a test case gives it: the entry, exactly `ticked`, the order.
  void SetUpPass(std::string_view entry, const std::vector<int>& ticked,
                 SearchOrder order = SearchOrder::LargeFirst);
  void SetUpPass(const PassControls& controls) {
    SetUpPass(controls.entry, controls.ticked, controls.order);
  }
  void SelectOrder(SearchOrder order) { order_ = order; }
  void SelectMode(SolutionMode mode) { mode_ = mode; }
  // The strings the regional settings report; an empty string is a setting that cannot be read.
  void ChangeRegionalSettings(std::string decimalPoint, std::string groupSeparator);

  // Runs `action` inside pump number `pump` (1 is the first pump), or the first pump after it
  // when that one was reached inside a nested pump before the trigger was checked.
  void AtPump(std::int64_t pump, std::function<void()> action);
  // Runs `action` at the first pump at which at least `lines` lines have been appended.
  void AfterLines(std::size_t lines, std::function<void()> action);

  // --- What the engine did.
  const std::vector<std::string>& Log() const { return log_; }
  const std::vector<std::string>& Lines() const { return lines_; }
  const std::vector<std::string>& Notices() const { return notices_; }
  std::int64_t PumpCount() const { return pumpCount_; }
  const std::string& Entry() const { return entry_; }
  const std::string& Caption() const { return caption_; }
  bool IsDefault() const { return default_; }
  int Progress() const { return progress_; }
  // Every progress text in order (not in Log(), which the click tests compare whole).
  const std::vector<std::string>& ProgressTexts() const { return progressTexts_; }
  bool Running() const { return running_; }

  // --- UiHost
  std::string GetEntryText() override { return entry_; }
  void SetEntryText(std::string_view text) override;
  bool GetTick(int coin) override { return ticks_[coin]; }
  SearchOrder GetOrderIndex() override { return order_; }
  SolutionMode GetCalculationIndex() override { return mode_; }
  void AppendLine(std::string_view line) override;
  void ShowNotice(std::string_view text) override;
  void PumpEvents() override;
  void SetProgress(int position) override;
  void SetProgressText(std::string_view text) override { progressTexts_.emplace_back(text); }
  void SetButtonCaption(std::string_view caption) override;
  void SetButtonDefault(bool isDefault) override;
  bool GetRunning() override { return running_; }
  void SetRunning(bool running) override;
  RegionalSettings GetRegionalSettings() override { return regional_; }

 private:
  struct Action {
    bool byPump;  // else by lines appended
    std::int64_t threshold;
    std::function<void()> run;
    bool done = false;
  };

  void Record(std::string entry) { log_.push_back(std::move(entry)); }

  std::string entry_ = "50";
  std::array<bool, kCoinCount> ticks_;
  SearchOrder order_ = SearchOrder::LargeFirst;
  SolutionMode mode_ = SolutionMode::OneSolution;
  RegionalSettings regional_{",", "."};
  bool running_ = false;
  std::string caption_ = "Berechnen";
  bool default_ = true;
  int progress_ = 0;
  std::vector<std::string> progressTexts_;

  std::vector<std::string> log_;
  std::vector<std::string> lines_;
  std::vector<std::string> notices_;
  std::int64_t pumpCount_ = 0;
  std::vector<Action> actions_;
};

}  // namespace ravelind
