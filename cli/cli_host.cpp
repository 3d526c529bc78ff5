// SPDX-License-Identifier: MIT
#include "cli_host.h"

#include <unistd.h>

#include <QLocale>
#include <cerrno>
#include <cstring>

#include "output.h"

namespace ravelind {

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
      engine_(*this,
              options.count ? CoinSearchEngine::Output::Count : CoinSearchEngine::Output::Lines),
      entryText_(options.weight),
      buffer_(new char[kOutputBuffer + kLineRoom]),
      output_(buffer_.get()) {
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
  if (!OutputEnded() && used_ != 0) Write({output_, used_});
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
