// SPDX-License-Identifier: MIT
#include "pass_progress.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "number_format.h"

namespace ravelind {
namespace {

constexpr int kLastPositionBeforeEnd = kProgressFull - 1;

// A node's share of a line's time: fitted to the time the passes of 300 g and 400 g with all
// coins spend under each outermost count, in both orders (about 45 ns a line, with its text,
// and 25 ns a node; the ratio came out between 0.4 and 0.76 in eight runs).
constexpr double kNodeCost = 0.55;
// The map costs about ten to fifteen times the count (a quarter of a millisecond at 300 g);
// below this many lines a pass is over within some 15 ms, too soon for the bar's evenness to
// show.
constexpr double kLeastMappedLines = 200'000;

// `x` (at least 100) as d × 10^e with two significant digits d, 10 <= d <= 99; rounded to
// nearest, or down for a figure that must not exceed `x`.
void TwoDigits(double x, bool down, int& digits, int& exponent) {
  exponent = static_cast<int>(std::floor(std::log10(x))) - 1;
  double q = x / std::pow(10.0, exponent);
  // log10 may be a hair off at powers of ten.
  if (q >= 100) q = x / std::pow(10.0, ++exponent);
  if (q < 10) q = x / std::pow(10.0, --exponent);
  q = down ? std::floor(q) : std::nearbyint(q);
  if (q >= 100) {
    q = 10;
    ++exponent;
  }
  digits = static_cast<int>(q);
}

void AppendDigitPair(std::string& out, int digits, int point, char decimal) {
  // point: the digits before the separator (1 or 2); a trailing zero after it is left out.
  if (point == 2 || digits % 10 == 0) {
    AppendInteger(out, point == 2 ? digits : digits / 10);
    return;
  }
  AppendInteger(out, digits / 10);
  out += decimal;
  AppendInteger(out, digits % 10);
}

void AppendEstimate(std::string& out, double x, bool down, char decimal) {
  if (x < 100) {
    AppendInteger(out, static_cast<std::int64_t>(down ? std::floor(x) : std::nearbyint(x)));
    return;
  }
  int digits = 0, exponent = 0;
  TwoDigits(x, down, digits, exponent);
  const int magnitude = exponent + 1;  // x is about digits / 10 × 10^magnitude
  if (magnitude < 6) {
    AppendInteger(out, static_cast<std::int64_t>(digits * std::pow(10.0, exponent)));
    return;
  }
  if (magnitude < 15) {
    static constexpr std::array<std::string_view, 3> kUnits{" Mio.", " Mrd.", " Bio."};
    const int step = magnitude / 3;  // 2: millions
    const int within = magnitude % 3;
    if (within == 2)
      AppendInteger(out, digits * 10);
    else
      AppendDigitPair(out, digits, within + 1, decimal);
    out += kUnits[static_cast<std::size_t>(step - 2)];
    return;
  }
  static constexpr std::array<std::string_view, 10> kSuperscripts{"⁰", "¹", "²", "³", "⁴",
                                                                  "⁵", "⁶", "⁷", "⁸", "⁹"};
  AppendDigitPair(out, digits, 1, decimal);
  out += " · 10";
  for (char c : std::to_string(magnitude)) out += kSuperscripts[static_cast<std::size_t>(c - '0')];
}

void AppendProgressText(std::string& text, int percent, const PassLineCount& count, bool exceeded,
                        char decimal) {
  AppendInteger(text, percent);
  text += " % von ";
  if (!count.exact) text += exceeded ? "mehr als " : "etwa ";
  const std::size_t figure = text.size();
  if (count.exact)
    AppendInteger(text, static_cast<std::int64_t>(count.lines));
  else
    AppendEstimate(text, count.lines, exceeded, decimal);
  text += std::string_view(text).substr(figure) == "1" ? " Lösung" : " Lösungen";
}

}  // namespace

std::string ProgressText(int percent, const PassLineCount& count, bool exceeded, char decimal) {
  std::string text;
  AppendProgressText(text, percent, count, exceeded, decimal);
  return text;
}

ProgressMap::ProgressMap(const std::vector<OuterCountWork>& work) {
  double cost = 0;
  std::int64_t lines = 0;
  for (const OuterCountWork& w : work) {
    if (w.lines <= 0) continue;
    lines += w.lines;
    cost += static_cast<double>(w.lines) + kNodeCost * w.nodes;
    lineEnd_.push_back(lines);
    shareEnd_.push_back(cost);
  }
  for (double& share : shareEnd_) share = share / cost * kProgressFull;
  if (!shareEnd_.empty()) shareEnd_.back() = kProgressFull;
}

// Continuous at the counts' ends, where it takes their shares exactly, and clamped there, so
// that the roundings inside a count cannot make it go down.
double ProgressMap::Share(std::int64_t lines) const {
  if (lines <= 0 || lineEnd_.empty()) return 0;
  if (lines >= lineEnd_.back()) return kProgressFull;
  const auto i = static_cast<std::size_t>(
      std::lower_bound(lineEnd_.begin(), lineEnd_.end(), lines) - lineEnd_.begin());
  if (lineEnd_[i] == lines) return shareEnd_[i];
  const std::int64_t lineStart = i == 0 ? 0 : lineEnd_[i - 1];
  const double shareStart = i == 0 ? 0 : shareEnd_[i - 1];
  const double share = shareStart + static_cast<double>(lines - lineStart) *
                                        (shareEnd_[i] - shareStart) /
                                        static_cast<double>(lineEnd_[i] - lineStart);
  return std::min(share, shareEnd_[i]);
}

int ProgressMap::Position(std::int64_t lines) const {
  return static_cast<int>(std::floor(Share(lines)));
}

std::int64_t ProgressMap::NextChange(std::int64_t lines, int position) const {
  const double target = position + 1;
  if (position >= kProgressFull || lineEnd_.empty()) return PassProgress::kNever;
  // The count within which the target is reached, then the line by the inverse of its
  // slope, settled by Position itself.
  const auto i = static_cast<std::size_t>(
      std::lower_bound(shareEnd_.begin(), shareEnd_.end(), target) - shareEnd_.begin());
  const std::int64_t lineStart = i == 0 ? 0 : lineEnd_[i - 1];
  const double shareStart = i == 0 ? 0 : shareEnd_[i - 1];
  const double span = shareEnd_[i] - shareStart;
  std::int64_t next = lineEnd_[i];
  if (span > 0) {
    const double within =
        std::ceil((target - shareStart) / span * static_cast<double>(lineEnd_[i] - lineStart));
    next = std::clamp<std::int64_t>(lineStart + static_cast<std::int64_t>(within), lineStart + 1,
                                    lineEnd_[i]);
  }
  next = std::max(next, lines + 1);
  while (next > lines + 1 && Share(next - 1) >= target) --next;
  while (Share(next) < target) ++next;
  return next;
}

void PassProgress::Count() {
  count_ = CountPassLines(input_);
  counted_ = true;
}

void PassProgress::Start() {
  if (host_.GetCalculationIndex() != SolutionMode::AllSolutions) return;
  Count();
  percent_ = 0;
  ShowText(0, count_, false);
}

void PassProgress::ShowText(int percent, const PassLineCount& count, bool exceeded) {
  text_.clear();
  AppendProgressText(text_, percent, count, exceeded, decimal_);
  host_.SetProgressText(text_);
}

std::int64_t PassProgress::Advance(std::int64_t lines) {
  // After a stop click the bar belongs to the idle window again.
  if (!host_.GetRunning()) return kNever;
  // The bar moves from the second line on, so that it is never touched by a pass that
  // writes at most one line: one-solution passes, and passes with nothing to write, which
  // take well under a millisecond. Its moves depend on the lines alone, never on where the
  // enumeration pumped (in a pump the user may switch the mode at any time).
  if (lines < 2) return 2;
  if (!mapped_) Prepare();
  moving_ = true;
  const bool wasExceeded = exceeded_;
  int position = position_;
  if (stepped_) {
    while (position < kLastPositionBeforeEnd && nextLine_ <= lines) {
      ++position;
      nextTimes1000_ += total_;
      nextLine_ = static_cast<std::int64_t>(nextTimes1000_ / kProgressFull);
    }
  } else {
    position = Position(lines);
  }
  if (position > position_) {
    position_ = position;
    host_.SetProgress(position);
  }
  // Shown again when the percent changes, and once when the lines pass an estimate.
  const int percent = position_ / 10;
  if (percent != percent_ || exceeded_ != wasExceeded) {
    percent_ = percent;
    ShowText(percent, count_, exceeded_);
  }
  return NextChange(lines);
}

void PassProgress::Prepare() {
  mapped_ = true;
  if (!counted_) Count();  // a pass switched to all solutions
  if (count_.exact && count_.lines >= kLeastMappedLines) {
    ProgressMap map(CountOuterCountWork(input_));
    if (static_cast<double>(map.Lines()) == count_.lines) map_ = std::move(map);
  }
  // Where every product of a position and the count is exact in doubles, and so far below
  // 2^53 that its thousandth, when not whole, rounds to no integer, the first line of a
  // position p, ⌈p × count / 1000⌉, is the same in integers; the position of `lines`,
  // lines × 1000 / count rounded down, is the last whose first line is at most `lines`,
  // found by stepping up from the last one, without a division.
  stepped_ = !map_ && count_.exact && count_.lines > 0 && count_.lines * kProgressFull <= 0x1p52;
  if (stepped_) {
    total_ = static_cast<std::uint64_t>(count_.lines);
    nextTimes1000_ = total_ + (kProgressFull - 1);
    nextLine_ = static_cast<std::int64_t>(nextTimes1000_ / kProgressFull);
  }
}

int PassProgress::Position(std::int64_t lines) {
  if (map_) return std::min(kLastPositionBeforeEnd, map_->Position(lines));
  if (count_.exact) {
    const auto total = static_cast<std::int64_t>(count_.lines);
    return total > 0 ? static_cast<int>(std::min<std::int64_t>(
                           kLastPositionBeforeEnd, std::int64_t{lines} * kProgressFull / total))
                     : 0;
  }
  if (!(count_.lines > 0)) return 0;
  exceeded_ = lines > count_.lines;
  return static_cast<int>(
      std::min<double>(kLastPositionBeforeEnd, std::floor(lines * kProgressFull / count_.lines)));
}

std::int64_t PassProgress::NextChange(std::int64_t lines) const {
  if (exceeded_) return kNever;
  if (map_) return position_ < kLastPositionBeforeEnd ? map_->NextChange(lines, position_) : kNever;
  if (stepped_) return position_ < kLastPositionBeforeEnd ? std::max(nextLine_, lines + 1) : kNever;
  double next = 0;
  if (position_ < kLastPositionBeforeEnd) {
    next = std::ceil((position_ + 1) * count_.lines / kProgressFull);
  } else if (!count_.exact) {
    next = std::floor(count_.lines) + 1;  // the first line past the estimate
  } else {
    return kNever;
  }
  // A share computed a hair low at `next` asks once more, a line later.
  next = std::max(next, static_cast<double>(lines) + 1);
  return next >= 0x1p62 ? kNever : static_cast<std::int64_t>(next);
}

void PassProgress::Finish(std::int64_t lines) {
  if (!moving_ || !host_.GetRunning()) return;
  host_.SetProgress(kProgressFull);
  ShowText(100, {static_cast<double>(lines), true}, false);
}

}  // namespace ravelind
