// SPDX-License-Identifier: MIT
#include "cli_host.h"

#include <unistd.h>

#include <QLocale>
#include <cerrno>
#include <cstring>

#include "output.h"

namespace ravelind {
namespace {

// Large enough that printing costs little beside the search, small enough that `| head`
// sees its first lines at once for long calculations.
constexpr std::size_t kOutputBuffer = 1 << 16;

}  // namespace

void ReportWriteError(int error, int errFd) {
  std::string message = "ravelind-cli: Fehler beim Schreiben auf die Standardausgabe: ";
  message.append(std::strerror(error));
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
      engine_(*this),
      entryText_(options.weight) {
  output_.reserve(kOutputBuffer + 256);
  if (options.progress) {
    const bool terminal = ::isatty(errFd) == 1;
    progress_.emplace(errFd, terminal);
    progressSharesStdout_ = terminal && ::isatty(outFd) == 1;
  }
}

CliHost::~CliHost() {
  Finish();
}

void CliHost::Click() {
  engine_.btnBottomCalcClick();
}

void CliHost::Finish() {
  // Gone before the last lines, so that they are not followed by a redrawn line.
  if (progress_) progress_->SetText({});
  Flush();
}

void CliHost::Flush() {
  if (!OutputEnded() && !output_.empty()) {
    if (progressSharesStdout_) progress_->Hide();
    const int error = WriteAll(outFd_, output_);
    if (error == EPIPE) {
      readerGone_ = true;
    } else if (error != 0) {
      writeError_ = error;
      if (progress_) progress_->Hide();
      ReportWriteError(error, errFd_);
    }
    if (progressSharesStdout_ && !OutputEnded()) progress_->Show();
  }
  output_.clear();
}

void CliHost::AppendLine(std::string_view line) {
  ++linesAppended_;
  if (OutputEnded()) return;
  output_.append(line);
  output_.push_back('\n');
  if (output_.size() >= kOutputBuffer) Flush();
}

void CliHost::ShowNotice(std::string_view text) {
  std::string line(text);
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
    engine_.btnBottomCalcClick();
  }
}

RegionalSettings CliHost::GetRegionalSettings() {
  // Qt reads the locale variables itself, with its own locale data, as in the window; no
  // application object is needed for that.
  const QLocale locale = QLocale::system();
  return {locale.decimalPoint().toStdString(), locale.groupSeparator().toStdString()};
}

}  // namespace ravelind
