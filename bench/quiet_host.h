// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "engine/ui_host.h"

namespace ravelind {

// A host for benchmarks of the engine's own cost: an entry, FRunning, and nothing shown, no
// events pumped. Benchmarks add the controls and the line handling they measure.
class QuietHost : public UiHost {
 public:
  explicit QuietHost(std::string entry) : entry_(std::move(entry)) {}

  std::string GetEntryText() override { return entry_; }
  void SetEntryText(std::string_view text) override { entry_ = text; }
  void ShowNotice(std::string_view) override {}
  void PumpEvents() override {}
  void SetProgress(int) override {}
  void SetProgressText(std::string_view) override {}
  void SetButtonCaption(std::string_view) override {}
  void SetButtonDefault(bool) override {}
  bool GetRunning() override { return running_; }
  void SetRunning(bool running) override { running_ = running; }

 protected:
  std::string entry_;
  bool running_ = false;
};

}  // namespace ravelind
