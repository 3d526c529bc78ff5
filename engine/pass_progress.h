// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "search/search.h"
#include "ui_host.h"

namespace ravelind {

// The progress bar's range is 0 to kProgressFull, in the engine's positions and the window's
// bar alike.
inline constexpr int kProgressFull = 1000;

// The bar's text: the share done and the lines the pass writes in all, "37 % von 4342020
// Lösungen" or "12 % von etwa 6,3 Mrd. Lösungen"; once the lines written pass an estimate,
// "99 % von mehr als 1700 Lösungen". Estimates have two significant digits, in Mio., Mrd.
// and Bio. up to 10^15 and as powers of ten above.
std::string ProgressText(int percent, const PassLineCount& count, bool exceeded, char decimal);

// The bar's position by the lines written, where the pass's count is exact and the work under
// each count of its outermost coin is known: the share of the pass's expected time spent by
// then, each count's share spread evenly over its lines. A line costs about as much as two
// nodes the search enters (see OuterCountWork), so passes whose first lines take many nodes
// each (light coins outermost) do not trail their time.
class ProgressMap {
 public:
  explicit ProgressMap(const std::vector<OuterCountWork>& work);

  std::int64_t Lines() const { return lineEnd_.empty() ? 0 : lineEnd_.back(); }
  // From 0 at no line to 1000 at all lines, never down.
  int Position(std::int64_t lines) const;
  // The first line count above `lines` at which the position exceeds `position`; the
  // largest int64 when there is none.
  std::int64_t NextChange(std::int64_t lines, int position) const;

 private:
  double Share(std::int64_t lines) const;

  std::vector<std::int64_t> lineEnd_;  // of each count, from the pass's start
  std::vector<double> shareEnd_;       // the position there, up to 1000
};

// The progress bar during one pass with all solutions wanted: from 0 at its start towards
// 1000 by the share of its lines written (weighed by the ProgressMap where there is one), as
// the search's time follows its lines, and 1000 once it is over. The pass's visitor calls Advance
// when its lines reach the figure Advance last returned (0 at first), so that a line costs one
// comparison.
class PassProgress final : public PassProgressSink {
 public:
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

  PassProgress(UiHost& host, const PassInput& input, char decimal)
      : host_(host), input_(input), decimal_(decimal) {}

  // Before the enumeration, with all solutions wanted: counts the lines and shows the text.
  void Start() override;
  // Shows the share of `lines`; returns the lines at which the share shown changes next.
  std::int64_t Advance(std::int64_t lines) override;
  // After the enumeration: the bar is full unless a stop click ended the pass (a pass
  // switched to one solution has written all its lines too).
  void Finish(std::int64_t lines);

 private:
  std::int64_t NextChange(std::int64_t lines) const;
  void Count();
  // At the bar's first move: the count, and how positions follow from it.
  void Prepare();
  // The share of `lines` other than by stepping (see Advance).
  int Position(std::int64_t lines);
  void ShowText(int percent, const PassLineCount& count, bool exceeded);

  UiHost& host_;
  PassInput input_;
  char decimal_;
  bool counted_ = false;
  bool moving_ = false;  // the bar has left the click's 0
  PassLineCount count_;
  std::optional<ProgressMap> map_;  // worked out once the bar moves
  bool mapped_ = false;
  int position_ = 0;
  int percent_ = -1;
  bool exceeded_ = false;  // the lines written have passed the estimate
  // See Advance: the count, and the first line of position_ + 1, ⌈(position_ + 1) × count /
  // 1000⌉, as the numerator it is rounded from.
  bool stepped_ = false;
  std::uint64_t total_ = 0;
  std::uint64_t nextTimes1000_ = 0;
  std::int64_t nextLine_ = 0;
  std::string text_;  // the text last shown, its buffer kept
};

}  // namespace ravelind
