// SPDX-License-Identifier: MIT
#include "cli_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/pass.h"
#include "output.h"
#include "system_locale.h"

namespace ravelind {

void ReportWriteError(int error, int errFd) {
  std::string message = "ravelind-cli: Fehler beim Schreiben auf die Standardausgabe: ";
  message.append(ErrorText(error));
  message.push_back('\n');
  WriteAll(errFd, message);
}

bool WriteStdout(std::string_view text) {
  const int error = WriteAll(STDOUT_FILENO, text);
  if (error == 0 || error == EPIPE) return true;
  ReportWriteError(error);
  return false;
}

CliHost::CliHost(const CliOptions& options, const volatile std::sig_atomic_t& stopSignal, int outFd,
                 int errFd)
    : options_(options),
      stopSignal_(stopSignal),
      outFd_(outFd),
      errFd_(errFd),
      engine_(*this,
              options.count ? CoinSearchEngine::Output::Count : CoinSearchEngine::Output::Lines),
      entryText_(options.weight),
      buffer_(new char[kOutputBuffer + kLineRoom]),
      output_(buffer_.get()),
      rows_(options.format, options.batch, options.count,
            {output_, &used_, kOutputBuffer, kOutputBuffer + kLineRoom,
             [](void* host) { static_cast<CliHost*>(host)->Flush(); }, this}) {
  // Where notices and results share a file (a terminal, `2>&1`), a batch line's notice has to
  // follow the results of the lines before it.
  struct stat out {
  }, err{};
  noticesShareStdout_ = ::fstat(outFd, &out) == 0 && ::fstat(errFd, &err) == 0 &&
                        out.st_dev == err.st_dev && out.st_ino == err.st_ino;
  if (options.format == OutputFormat::CsvLocale)
    rows_.UseLocaleSeparators(ReadSeparators(*this).decimal);
  if (options.progress) {
    const bool terminal = ::isatty(errFd) == 1;
    progress_.emplace(errFd, terminal);
    progressSharesStdout_ = terminal && ::isatty(outFd) == 1;
  }
  growPipe_ = S_ISFIFO(out.st_mode);
}

CliHost::~CliHost() {
  Finish();
}

void CliHost::Click() {
  const std::size_t before = linesAppended_;
  engine_.btnBottomCalcClick();
  lastClickRan_ = linesAppended_ > before;
  if (passStopped_) {
    passStopped_ = false;
    ShowNotice(kStoppedNotice);
  }
}

void CliHost::SetBatchLine(std::size_t number, std::string_view line) {
  entryText_ = line;
  input_ = line;
  noticePrefix_ = "ravelind-cli: Zeile " + std::to_string(number) + ": ";
}

void CliHost::PassStarted(double weight, double tolerance) {
  if (options_.format == OutputFormat::Text) return;
  PutBytes(rows_.StartPass(input_, weight, tolerance));
}

void CliHost::AppendPassSummary(std::int64_t solutionCount, double tolerance,
                                std::string_view line) {
  // The first summary after the stop click closes the pass it cut short.
  const bool stopped = stopPending_;
  stopPending_ = false;
  passStopped_ = passStopped_ || stopped;
  if (options_.format == OutputFormat::Text)
    return UiHost::AppendPassSummary(solutionCount, tolerance, line);
  ++linesAppended_;
  if (outputEnded_ || (!options_.count && !stopped)) return;
  PutBytes(rows_.EndRow(solutionCount, stopped));
}

void CliHost::PutBytes(std::string_view bytes) {
  if (outputEnded_) return;
  if (used_ + bytes.size() > kOutputBuffer) Flush();
  if (bytes.size() > kOutputBuffer) return Write(bytes);
  std::memcpy(output_ + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void CliHost::Finish() {
  // Gone before the last lines, so that they are not followed by a redrawn line.
  if (progress_) progress_->SetText({});
  Flush();
}

void CliHost::Flush() {
  if (!OutputEnded() && used_ != 0) {
    if (growPipe_ && used_ >= kOutputBuffer) {
      // A long output into a pipe: with room for four buffers, the reader takes one while the
      // calculation fills the next instead of the two taking turns. Where the kernel refuses
      // (the user's pipes hold their quota), the pipe stays as it is.
      growPipe_ = false;
      ::fcntl(outFd_, F_SETPIPE_SZ, kPipeSize);
    }
    Write({output_, used_});
  }
  used_ = 0;
}

void CliHost::Write(std::string_view data) {
  if (progressSharesStdout_) progress_->Hide();
  const int error = WriteAll(outFd_, data);
  if (error == EPIPE) {
    readerGone_ = true;
  } else if (error != 0) {
    writeError_ = error;
    if (progress_) progress_->Hide();
    ReportWriteError(error, errFd_);
  }
  outputEnded_ = readerGone_ || writeError_ != 0;
  if (progressSharesStdout_ && !OutputEnded()) progress_->Show();
}

// As the buffered lines would have gone: in one write with those before it, once the buffer
// is full.
void CliHost::PutLong(std::string_view line) {
  if (used_ + line.size() < kOutputBuffer) {
    std::memcpy(output_ + used_, line.data(), line.size());
    used_ += line.size();
    output_[used_++] = '\n';
    if (used_ >= kOutputBuffer) Flush();
    return;
  }
  std::string joined(output_, used_);
  joined.append(line);
  joined.push_back('\n');
  used_ = 0;
  Write(joined);
}

void CliHost::ShowNotice(std::string_view text) {
  if (noticesShareStdout_) Flush();
  std::string line = noticePrefix_;
  line.append(text);
  line.push_back('\n');
  if (progress_) progress_->Hide();
  WriteAll(errFd_, line);
  if (progress_) progress_->Show();
}

void CliHost::SetProgressText(std::string_view text) {
  if (progress_) progress_->SetText(text);
}

void CliHost::PumpEvents() {
  // The stop click runs inside the pump, as a second click does in the window.
  if (stopSignal_ != 0 && !stopClicked_ && running_) {
    stopClicked_ = true;
    inStopClick_ = true;
    engine_.btnBottomCalcClick();
    inStopClick_ = false;
    stopPending_ = true;
  }
}

RegionalSettings CliHost::GetRegionalSettings() {
  const LocaleSeparators separators = SystemSeparators();
  return {std::string(separators.decimalPoint), std::string(separators.groupSeparator)};
}

}  // namespace ravelind
