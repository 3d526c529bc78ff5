// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/click.h"
#include "engine/ui_host.h"

namespace ravelind::web {

inline constexpr std::string_view kResultsFullNotice =
    "Der Ergebnisbereich ist voll; die Berechnung wurde gestoppt.";

// How the page's line store (web/src/line_store.js) keeps lines, which this host lays out for
// it so that it knows the store's size without asking: a solution line is its eight counts, in
// pools of kPoolBytes (in a shared memory that the worker writes and the page reads, one pool
// after another) that each hold counts of one width (1, 2 or 4 bytes); a run of
// solutions of one width, term order and separator within one pool is a segment; any other
// line is text. The store's bytes are the pools', kSegmentBytes per solution segment and, per text
// line, two bytes per UTF-16 code unit and kTextLineBytes.
inline constexpr std::uint32_t kPoolBytes = 1 << 20;
inline constexpr std::uint32_t kSegmentBytes = 64;
inline constexpr std::uint32_t kTextLineBytes = 32;

// One segment as the store receives it: kind (0 text, 1 solutions), line count, and for
// solutions width, term order, separator, pool and the pool's line at which it starts.
struct SegmentRecord {
  std::int32_t kind, count, width, order, decimal, pool, offset;
};

// The window's controls as the page's worker sees them: the controls live in a
// SharedArrayBuffer the page writes (web/src/worker.js reads it for this host), results and
// everything else shown go to the page as messages, in the order the engine makes them.
//
// A pump reads the control block only every millisecond or so, as the window's does: then the
// clicks the page has queued run inside it (the stop click, re-entrantly) and the controls'
// new state takes effect. Lines go to the page in batches, at most every kFlushMs while a
// calculation runs and at once before anything else the page is told.
class WebHost final : public UiHost {
 public:
  // `initialBytes`: what the store holds already (its initial line).
  WebHost(std::string decimalPoint, std::string groupSeparator, double budgetBytes,
          double initialBytes);

  // Runs the clicks the page has queued, one after another.
  void RunQueuedClicks();
  // A calculation nobody sees, to warm the search up before the first click: all solutions of
  // `entry` in `order` with every coin ticked. Nothing reaches the page, and clicks it queues
  // meanwhile wait for the next RunQueuedClicks. The only other host in the module would cost
  // every call into a host its devirtualization.
  void RunUnseen(std::string_view entry, SearchOrder order);

  std::string GetEntryText() override;
  void SetEntryText(std::string_view text) override;
  bool GetTick(int coin) override { return (ticks_ >> coin) & 1; }
  SearchOrder GetOrderIndex() override { return static_cast<SearchOrder>(order_); }
  SolutionMode GetCalculationIndex() override { return static_cast<SolutionMode>(mode_); }
  void AppendLine(std::string_view line) override;
  void AppendSolution(const Solution& solution) override;
  void AppendPassSummary(std::int64_t solutionCount, double tolerance,
                         std::string_view line) override;
  void ShowNotice(std::string_view text) override;
  void PumpEvents() override {
    if (--pumpCountdown_ > 0) return;
    Pump();
  }
  void SetProgress(int position) override;
  void SetProgressText(std::string_view text) override;
  void SetButtonCaption(std::string_view caption) override;
  void SetButtonDefault(bool isDefault) override;
  bool GetRunning() override { return running_; }
  void SetRunning(bool running) override;
  RegionalSettings GetRegionalSettings() override { return regional_; }

  // What the store holds, by the layout above.
  double StoreBytes() const { return storeBytes_; }

 private:
  static constexpr double kPumpSpacingMs = 1;
  static constexpr double kFlushMs = 40;
  static constexpr int kMaxPumpStride = 1 << 16;
  static constexpr std::size_t kBatchBytes = 1 << 20;

  void Pump();
  // A click of the calculate button as the page delivers it, outermost or inside a pump.
  void Click();
  void ReadControls();
  void Flush();
  void ShowProgress();
  // The line was kept at the cost of the store's last pool: the calculation ends as a stop
  // click would end it, so that its closing lines still fit.
  void StopIfFull();
  void AddText(std::string_view line);
  // Ends the open segment: its lines are in the batch and its pool's count.
  void CloseSegment();
  // False when the page has no memory for another pool.
  bool OpenSegment(std::int32_t width, std::int32_t order, std::int32_t decimal);

  CoinSearchEngine engine_;
  RegionalSettings regional_;
  double budgetBytes_;
  double storeBytes_ = 0;
  bool full_ = false;
  bool unseen_ = false;
  bool stoppedForMemory_ = false;
  int clickDepth_ = 0;
  bool summaryWritten_ = false;
  std::string lastSummary_;

  bool running_ = false;
  int controlsVersion_ = -1;
  std::uint32_t ticks_ = 0xFF;
  int order_ = 0;
  int mode_ = 0;
  std::string entry_;

  int pumpCountdown_ = 1;
  int pumpStride_ = 1;
  double lastPumpCheck_ = 0;
  double lastFlush_ = 0;

  int progress_ = 0;
  int progressShown_ = -1;
  std::string progressText_;
  bool progressTextChanged_ = false;

  // The batch on its way to the page.
  std::vector<SegmentRecord> segments_;
  std::unique_ptr<std::uint8_t[]> counts_;  // the solutions' counts, kBatchBytes and one line
  std::size_t countsUsed_ = 0;
  std::string text_;  // the text lines, each ended by '\n'
  // The open solution segment, which may go on across batches.
  bool open_ = false;
  SegmentRecord openSegment_{};
  // Pools: the next pool's number, and the one each width fills with the lines it holds (the
  // open segment's not counted); the lines the open segment's pool has room for.
  std::int32_t nextPool_ = 0;
  std::array<std::int32_t, 3> pool_{-1, -1, -1};
  std::array<std::int32_t, 3> poolUsed_{};
  std::int32_t poolLeft_ = 0;
};

}  // namespace ravelind::web
