// SPDX-License-Identifier: MIT
#pragma once

#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "cli_options.h"
#include "engine/click.h"
#include "engine/ui_host.h"
#include "progress_line.h"
#include "row_writer.h"

namespace ravelind {

// On stderr after a pass that a stop signal cut short.
inline constexpr std::string_view kStoppedNotice =
    "Abgebrochen: Die letzte Zahl zählt nur die bis dahin gefundenen Lösungen.";

// The window's controls as a command line sees them: results on stdout, notices on stderr,
// a stop signal as the stop click.
class CliHost final : public UiHost {
 public:
  // `stopSignal` is set by the signal handlers; the first pump after it is the stop click.
  CliHost(const CliOptions& options, const volatile std::sig_atomic_t& stopSignal, int outFd = 1,
          int errFd = 2);
  ~CliHost() override;

  // Runs one click of the calculate button.
  void Click();
  // The next weight of a batch: the entry's text, the rows' `input`, and the line number its
  // notices carry.
  void SetBatchLine(std::size_t number, std::string_view line);
  // Whether the last click ran a calculation (its weight was valid).
  bool LastClickRan() const { return lastClickRan_; }

  bool ReaderGone() const { return readerGone_; }
  bool WriteFailed() const { return writeError_ != 0; }
  bool CalculationRan() const { return linesAppended_ > 0; }
  bool OutputEnded() const { return outputEnded_; }
  // Writes what is still buffered and takes the progress line away.
  void Finish();
  // Writes what is still buffered, before the program waits for input.
  void FlushOutput() { Flush(); }

  std::string GetEntryText() override { return entryText_; }
  void SetEntryText(std::string_view text) override { entryText_ = text; }
  bool GetTick(int coin) override { return options_.ticks[coin]; }
  SearchOrder GetOrderIndex() override { return options_.order; }
  SolutionMode GetCalculationIndex() override { return options_.mode; }
  void AppendLine(std::string_view line) override {
    // A stopped count starts as a finished one does, with its summary: the stop click's empty
    // line stands between solution lines and the summary, and a count has none.
    if (options_.format == OutputFormat::Text && !(inStopClick_ && options_.count))
      Put(line);
    else
      ++linesAppended_;
  }
  void AppendSolution(const Solution& solution) override {
    ++linesAppended_;
    if (outputEnded_) return;
    if (options_.format != OutputFormat::Text) {
      if (!options_.count) rows_.PutRow(solution);
      return;
    }
    static_assert(kLineRoom > SolutionLineBuilder::kWriteRoom);
    used_ += solution.WriteTo(output_ + used_);
    output_[used_++] = '\n';
    if (used_ >= kOutputBuffer) Flush();
  }
  void PassStarted(double weight, double tolerance) override;
  void AppendPassSummary(std::int64_t solutionCount, double tolerance,
                         std::string_view line) override;
  void ShowNotice(std::string_view text) override;
  void PumpEvents() override;
  void SetProgress(int) override {}
  void SetProgressText(std::string_view text) override;
  void SetButtonCaption(std::string_view) override {}
  void SetButtonDefault(bool) override {}
  // Output that can no longer be written ends the calculation like a stop click, without
  // the click's lines.
  bool GetRunning() override { return running_ && !outputEnded_; }
  void SetRunning(bool running) override { running_ = running; }
  RegionalSettings GetRegionalSettings() override;

 private:
  // Large enough that printing costs little beside the search, small enough that `| head`
  // sees its first lines at once for long calculations.
  static constexpr std::size_t kOutputBuffer = 1 << 16;
  // Measured against a writer thread and against 1 MiB, the most an unprivileged process may
  // ask for by default: this overlapped best with a reader in a pipe (docs/benchmarks.md).
  static constexpr int kPipeSize = 4 * kOutputBuffer;
  // Room after a full buffer for the line that fills it; longer lines are written directly.
  static constexpr std::size_t kLineRoom = 1024;

  void Put(std::string_view line) {
    ++linesAppended_;
    if (outputEnded_) return;
    if (line.size() >= kLineRoom) return PutLong(line);
    std::memcpy(output_ + used_, line.data(), line.size());
    used_ += line.size();
    output_[used_++] = '\n';
    if (used_ >= kOutputBuffer) Flush();
  }
  void PutLong(std::string_view line);
  // Bytes of the machine formats, which are not lines of the window.
  void PutBytes(std::string_view bytes);
  void Flush();
  void Write(std::string_view data);

  CliOptions options_;
  const volatile std::sig_atomic_t& stopSignal_;
  int outFd_;
  int errFd_;
  CoinSearchEngine engine_;
  std::string entryText_;
  std::unique_ptr<char[]> buffer_;
  char* output_;
  std::size_t used_ = 0;
  RowWriter rows_;
  std::optional<ProgressLine> progress_;
  // The progress line shares a terminal with stdout and has to make way for its lines.
  bool progressSharesStdout_ = false;
  bool noticesShareStdout_ = false;
  bool growPipe_ = false;
  bool running_ = false;
  bool stopClicked_ = false;
  bool inStopClick_ = false;
  // The stop click has run; the next summary closes the pass it cut short.
  bool stopPending_ = false;
  // This click's last pass was cut short: the notice follows its output.
  bool passStopped_ = false;
  bool readerGone_ = false;
  int writeError_ = 0;
  bool outputEnded_ = false;  // readerGone_ or writeError_
  std::size_t linesAppended_ = 0;
  bool lastClickRan_ = false;

  // Batch input: the line as read, and what its notices begin with.
  std::string input_;
  std::string noticePrefix_;
};

// Writes `text` to stdout for the main program (usage, version); false after a write error,
// which is then reported on stderr. A reader that has gone is not an error.
bool WriteStdout(std::string_view text);

// The line on `errFd` for a failed write to stdout.
void ReportWriteError(int error, int errFd = 2);

}  // namespace ravelind
