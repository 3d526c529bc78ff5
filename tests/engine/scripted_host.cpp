// SPDX-License-Identifier: MIT
#include "tests/engine/scripted_host.h"

#include <utility>

namespace ravelind {

ScriptedHost::ScriptedHost() {
  // A std::array member has no initializer of its own, so every tick is set here: all coins start
  // ticked.
  ticks_.fill(true);
}

void ScriptedHost::TickOnly(std::initializer_list<int> coins) {
  // Clears every tick first, so only the listed coins stay ticked afterwards.
  ticks_.fill(false);
  for (int coin : coins) ticks_[coin] = true;
}

void ScriptedHost::SetUpPass(std::string_view entry, const std::vector<int>& ticked,
                             SearchOrder order) {
  entry_ = entry;
  ticks_.fill(false);
  for (int coin : ticked) ticks_[coin] = true;
  order_ = order;
}

void ScriptedHost::ChangeRegionalSettings(std::string decimalPoint, std::string groupSeparator) {
  regional_ = {std::move(decimalPoint), std::move(groupSeparator)};
}

void ScriptedHost::AtPump(std::int64_t pump, std::function<void()> action) {
  actions_.push_back({true, pump, std::move(action)});
}

void ScriptedHost::AfterLines(std::size_t lines, std::function<void()> action) {
  // The line count is stored in the same threshold field; byPump false makes PumpEvents compare it
  // against lines_.size() instead of pumpCount_.
  actions_.push_back({false, static_cast<std::int64_t>(lines), std::move(action)});
}

void ScriptedHost::SetEntryText(std::string_view text) {
  entry_ = text;
  Record("entry:" + entry_);
}

void ScriptedHost::AppendLine(std::string_view line) {
  lines_.emplace_back(line);
  Record("line:" + lines_.back());
}

void ScriptedHost::ShowNotice(std::string_view text) {
  notices_.emplace_back(text);
  Record("notice:" + notices_.back());
}

void ScriptedHost::PumpEvents() {
  ++pumpCount_;
  // Records "pump" only when the log doesn't already end in one, while pumpCount_ still counts
  // every call.
  if (log_.empty() || log_.back() != "pump") Record("pump");
  // By index and with a copy of the function: an action may add actions, and it may pump
  // again (a click), which walks this list re-entrantly.
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    Action& action = actions_[i];
    const std::int64_t reached =
        action.byPump ? pumpCount_ : static_cast<std::int64_t>(lines_.size());
    // For AfterLines(7), a pump with six lines appended gives reached 6 < 7 and skips the action;
    // the first pump with seven or more runs it.
    if (action.done || reached < action.threshold) continue;
    // Marked done before running, so a nested pump inside the action does not run it again.
    action.done = true;
    // Copied because the action may add actions, and push_back can reallocate actions_ and leave
    // the reference dangling.
    std::function<void()> run = action.run;
    run();
  }
}

void ScriptedHost::SetProgress(int position) {
  progress_ = position;
  Record("progress:" + std::to_string(position));
}

void ScriptedHost::SetButtonCaption(std::string_view caption) {
  caption_ = caption;
  Record("caption:" + caption_);
}

void ScriptedHost::SetButtonDefault(bool isDefault) {
  default_ = isDefault;
  Record(isDefault ? "default:1" : "default:0");
}

void ScriptedHost::SetRunning(bool running) {
  running_ = running;
  Record(running ? "running:1" : "running:0");
}

}  // namespace ravelind
