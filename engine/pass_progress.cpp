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

}  // namespace

std::string ProgressText(int percent, const PassLineCount& count, bool exceeded, char decimal) {
  std::string text;
  AppendInteger(text, percent);
  text += " % von ";
  std::string figure;
  if (count.exact) {
    AppendInteger(figure, static_cast<std::int64_t>(count.lines));
  } else {
    text += exceeded ? "mehr als " : "etwa ";
    AppendEstimate(figure, count.lines, exceeded, decimal);
  }
  text += figure;
  text += figure == "1" ? " Lösung" : " Lösungen";
  return text;
}

void PassProgress::Start() {
  if (host_.GetCalculationIndex() != SolutionMode::AllSolutions) return;
  count_ = CountPassLines(input_);
  counted_ = true;
  percent_ = 0;
  host_.SetProgressText(ProgressText(0, count_, false, decimal_));
}

std::int64_t PassProgress::Advance(std::int64_t lines) {
  // After a stop click the bar belongs to the idle window again.
  if (!host_.GetRunning()) return kNever;
  // The bar moves from the second line on, so that it is never touched by a pass that
  // writes at most one line: one-solution passes, and passes with nothing to write, which
  // take well under a millisecond. Its moves depend on the lines alone, never on where the
  // enumeration pumped (in a pump the user may switch the mode at any time).
  if (lines < 2) return 2;
  if (!counted_) {
    count_ = CountPassLines(input_);  // a pass switched to all solutions
    counted_ = true;
  }
  moving_ = true;
  int position = 0;
  const bool wasExceeded = exceeded_;
  if (count_.exact) {
    const auto total = static_cast<std::int64_t>(count_.lines);
    if (total > 0)
      position = static_cast<int>(std::min<std::int64_t>(
          kLastPositionBeforeEnd, std::int64_t{lines} * kProgressFull / total));
  } else if (count_.lines > 0) {
    exceeded_ = lines > count_.lines;
    position = static_cast<int>(
        std::min<double>(kLastPositionBeforeEnd, std::floor(lines * kProgressFull / count_.lines)));
  }
  if (position > position_) {
    position_ = position;
    host_.SetProgress(position);
  }
  // Shown again when the percent changes, and once when the lines pass an estimate.
  const int percent = position_ / 10;
  if (percent != percent_ || exceeded_ != wasExceeded) {
    percent_ = percent;
    host_.SetProgressText(ProgressText(percent, count_, exceeded_, decimal_));
  }
  return NextChange(lines);
}

std::int64_t PassProgress::NextChange(std::int64_t lines) const {
  if (exceeded_) return kNever;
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
  host_.SetProgressText(ProgressText(100, {static_cast<double>(lines), true}, false, decimal_));
}

}  // namespace ravelind
