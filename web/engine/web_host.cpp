// SPDX-License-Identifier: MIT
#include "web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>

namespace ravelind::web {
namespace {

// The worker's side of the control block and of the messages (web/src/worker.js sets
// Module.ravelindHost before the first call).

// Takes one queued click: 1 when there was one.
EM_JS(int, js_take_click, (), { return Module.ravelindHost.takeClick(); });
// The version of the controls; they are only read again when it changed.
EM_JS(int, js_controls_version, (), { return Module.ravelindHost.controlsVersion(); });
// Writes ticks, order, mode to out[0..2] and the entry as UTF-8 to entry (room for `room`
// bytes); returns the entry's bytes, or more than room when it did not fit.
EM_JS(int, js_read_controls, (int* out, char* entry, int room),
      { return Module.ravelindHost.readControls(out, entry, room); });
EM_JS(void, js_write_entry, (const char* text, int size),
      { Module.ravelindHost.writeEntry(text, size); });
EM_JS(void, js_post_lines,
      (const SegmentRecord* segments, int segmentCount, const std::uint8_t* counts, int countBytes,
       const char* text, int textBytes, double storeBytes),
      {
        Module.ravelindHost.postLines(segments, segmentCount, counts, countBytes, text, textBytes,
                                      storeBytes);
      });
// Room in the page's shared pool memory for pool `pool` and one more held back: 2 when both
// fit, 1 when only `pool` does (the held-back one is now in use), 0 when it does not.
EM_JS(int, js_grant_pool, (int pool), { return Module.ravelindHost.grantPool(pool); });
// kind: 0 caption, 1 default, 2 progress, 3 idle, 4 entry.
EM_JS(void, js_post, (int kind, const char* text, int size, int value),
      { Module.ravelindHost.post(kind, text, size, value); });
// Blocks until the page has closed the notice.
EM_JS(void, js_notice, (const char* text, int size), { Module.ravelindHost.notice(text, size); });

int WidthIndex(std::int32_t width) {
  return width == 1 ? 0 : width == 2 ? 1 : 2;
}

// Bytes in UTF-16 code units of UTF-8 text, as the page's strings hold it.
double Utf16Units(std::string_view text) {
  double units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

}  // namespace

WebHost::WebHost(std::string decimalPoint, std::string groupSeparator, double budgetBytes,
                 double initialBytes)
    : engine_(*this),
      regional_{std::move(decimalPoint), std::move(groupSeparator)},
      budgetBytes_(budgetBytes),
      storeBytes_(initialBytes) {
  counts_ = std::make_unique<std::uint8_t[]>(kBatchBytes + 4 * kCoinCount);
}

void WebHost::RunQueuedClicks() {
  while (js_take_click()) Click();
}

void WebHost::RunUnseen(std::string_view entry, SearchOrder order) {
  const std::string entryShown = entry_;
  const std::uint32_t ticks = ticks_;
  const int shownOrder = order_, mode = mode_;
  entry_.assign(entry);
  ticks_ = 0xFF;
  order_ = static_cast<int>(order);
  mode_ = static_cast<int>(SolutionMode::AllSolutions);
  unseen_ = true;
  engine_.btnBottomCalcClick();
  unseen_ = false;
  entry_ = entryShown;
  ticks_ = ticks;
  order_ = shownOrder;
  mode_ = mode;
  pumpCountdown_ = 1;
}

void WebHost::Click() {
  if (clickDepth_ == 0) {
    summaryWritten_ = false;
    ReadControls();
  }
  ++clickDepth_;
  engine_.btnBottomCalcClick();
  --clickDepth_;
  if (clickDepth_ > 0) return;
  Flush();
  if (stoppedForMemory_) {
    stoppedForMemory_ = false;
    ShowNotice(kResultsFullNotice);
  }
  if (summaryWritten_) js_post(3, lastSummary_.data(), static_cast<int>(lastSummary_.size()), 0);
}

void WebHost::Pump() {
  if (unseen_) {
    pumpCountdown_ = kMaxPumpStride;
    return;
  }
  const double now = emscripten_get_now();
  const double sinceCheck = now - lastPumpCheck_;
  lastPumpCheck_ = now;
  // A pump costs a call into JavaScript: check about every kPumpSpacingMs, however often the
  // search pumps.
  if (sinceCheck < kPumpSpacingMs / 2)
    pumpStride_ = std::min(pumpStride_ * 2, kMaxPumpStride);
  else if (sinceCheck > kPumpSpacingMs * 2)
    pumpStride_ = std::max(1, static_cast<int>(pumpStride_ * kPumpSpacingMs / sinceCheck));
  pumpCountdown_ = pumpStride_;

  if (now - lastFlush_ >= kFlushMs) Flush();
  ReadControls();
  RunQueuedClicks();
}

void WebHost::ReadControls() {
  const int version = js_controls_version();
  if (version == controlsVersion_) return;
  controlsVersion_ = version;
  int controls[3];
  char entry[256];
  const int size = js_read_controls(controls, entry, sizeof entry);
  if (size <= static_cast<int>(sizeof entry)) {
    entry_.assign(entry, static_cast<std::size_t>(size));
  } else {
    // `size` has room for the terminating zero.
    std::string longer(static_cast<std::size_t>(size), '\0');
    entry_.assign(longer.data(),
                  static_cast<std::size_t>(js_read_controls(controls, longer.data(), size)));
  }
  ticks_ = static_cast<std::uint32_t>(controls[0]);
  order_ = controls[1];
  mode_ = controls[2];
}

std::string WebHost::GetEntryText() {
  return entry_;
}

void WebHost::SetEntryText(std::string_view text) {
  entry_.assign(text);
  if (unseen_) return;
  Flush();
  js_write_entry(entry_.data(), static_cast<int>(entry_.size()));
  js_post(4, entry_.data(), static_cast<int>(entry_.size()), 0);
}

void WebHost::AddText(std::string_view line) {
  CloseSegment();
  if (segments_.empty() || segments_.back().kind != 0) segments_.push_back({0, 0, 0, 0, 0, 0, 0});
  ++segments_.back().count;
  text_.append(line);
  text_.push_back('\n');
  storeBytes_ += 2 * Utf16Units(line) + kTextLineBytes;
}

void WebHost::AppendLine(std::string_view line) {
  if (unseen_) return;
  AddText(line);
  StopIfFull();
  if (text_.size() >= kBatchBytes) Flush();
}

void WebHost::AppendPassSummary(std::int64_t, double, std::string_view line) {
  if (unseen_) return;
  summaryWritten_ = true;
  lastSummary_.assign(line);
  AppendLine(line);
}

void WebHost::AppendSolution(const Solution& solution) {
  if (unseen_) return;
  const CountVector& counts = solution.Counts();
  // Above 0xFF exactly when some count is; negative when some count is.
  std::int32_t any = 0;
  for (const std::int32_t count : counts) any |= count;
  const std::int32_t width = any < 0 || any > 0xFFFF ? 4 : any > 0xFF ? 2 : 1;
  const auto order = static_cast<std::int32_t>(solution.TermOrder());
  const std::int32_t decimal = static_cast<unsigned char>(solution.Decimal());
  if (!(open_ && openSegment_.width >= width && openSegment_.order == order &&
        openSegment_.decimal == decimal && poolLeft_ > 0) &&
      !OpenSegment(width, order, decimal)) {
    // No memory for its counts: the line is kept as its text, which ends the calculation.
    AppendLine(solution.Text());
    return;
  }

  std::uint8_t* out = counts_.get() + countsUsed_;
  switch (openSegment_.width) {
    case 1:
      for (int k = 0; k < kCoinCount; ++k) out[k] = static_cast<std::uint8_t>(counts[k]);
      break;
    case 2:
      for (int k = 0; k < kCoinCount; ++k) {
        const auto c = static_cast<std::uint16_t>(counts[k]);
        std::memcpy(out + 2 * k, &c, 2);
      }
      break;
    default:
      std::memcpy(out, counts.data(), 4 * kCoinCount);
  }
  countsUsed_ += kCoinCount * static_cast<std::size_t>(openSegment_.width);
  ++openSegment_.count;
  --poolLeft_;
  if (full_) StopIfFull();
  if (countsUsed_ >= kBatchBytes) Flush();
}

void WebHost::CloseSegment() {
  if (!open_) return;
  if (openSegment_.count > 0) segments_.push_back(openSegment_);
  poolUsed_[WidthIndex(openSegment_.width)] = openSegment_.offset + openSegment_.count;
  open_ = false;
}

bool WebHost::OpenSegment(std::int32_t width, std::int32_t order, std::int32_t decimal) {
  CloseSegment();
  const int index = WidthIndex(width);
  const std::int32_t linesPerPool = static_cast<std::int32_t>(kPoolBytes / (kCoinCount * width));
  const bool newPool = pool_[index] < 0 || poolUsed_[index] >= linesPerPool;
  int granted = 2;
  if (newPool) {
    granted = js_grant_pool(nextPool_);
    // The pool beyond the budget, or the last one the page's memory has room for, is taken
    // all the same: it ends the calculation and keeps every line.
    if (granted != 2 || storeBytes_ + kPoolBytes > budgetBytes_) full_ = true;
    if (granted == 0) return false;
  }
  if (newPool) {
    pool_[index] = nextPool_++;
    poolUsed_[index] = 0;
    storeBytes_ += kPoolBytes;
  }
  storeBytes_ += kSegmentBytes;
  open_ = true;
  openSegment_ = {1, 0, width, order, decimal, pool_[index], poolUsed_[index]};
  poolLeft_ = linesPerPool - poolUsed_[index];
  return true;
}

void WebHost::StopIfFull() {
  if (full_ && running_) {
    stoppedForMemory_ = true;
    engine_.btnBottomCalcClick();
  }
}

void WebHost::Flush() {
  lastFlush_ = emscripten_get_now();
  if (open_ && openSegment_.count > 0) {
    segments_.push_back(openSegment_);
    openSegment_.offset += openSegment_.count;
    openSegment_.count = 0;
  }
  if (!segments_.empty()) {
    js_post_lines(segments_.data(), static_cast<int>(segments_.size()), counts_.get(),
                  static_cast<int>(countsUsed_), text_.data(), static_cast<int>(text_.size()),
                  storeBytes_);
    segments_.clear();
    countsUsed_ = 0;
    text_.clear();
  }
  ShowProgress();
}

void WebHost::ShowNotice(std::string_view text) {
  if (unseen_) return;
  Flush();
  js_notice(text.data(), static_cast<int>(text.size()));
}

void WebHost::SetProgress(int position) {
  if (unseen_) return;
  progress_ = position;
  if (!running_) ShowProgress();
}

void WebHost::SetProgressText(std::string_view text) {
  if (unseen_) return;
  if (text == progressText_) return;
  progressText_.assign(text);
  progressTextChanged_ = true;
  if (!running_) ShowProgress();
}

void WebHost::ShowProgress() {
  if (progress_ == progressShown_ && !progressTextChanged_) return;
  progressShown_ = progress_;
  progressTextChanged_ = false;
  js_post(2, progressText_.data(), static_cast<int>(progressText_.size()), progress_);
}

void WebHost::SetButtonCaption(std::string_view caption) {
  if (unseen_) return;
  Flush();
  js_post(0, caption.data(), static_cast<int>(caption.size()), 0);
}

void WebHost::SetButtonDefault(bool isDefault) {
  if (unseen_) return;
  Flush();
  js_post(1, nullptr, 0, isDefault ? 1 : 0);
}

void WebHost::SetRunning(bool running) {
  running_ = running;
  // The pump right after idle handles events at once: a second click already queued (a
  // double click) is seen before the first pass.
  if (running) pumpCountdown_ = 1;
}

}  // namespace ravelind::web
