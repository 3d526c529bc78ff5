// SPDX-License-Identifier: MIT
#include "cli_host.h"

#include <unistd.h>

#include <QLocale>
#include <cerrno>

namespace ravelind {
namespace {

// Large enough that printing costs little beside the search, small enough that `| head`
// sees its first lines at once for long calculations.
constexpr std::size_t kOutputBuffer = 1 << 16;

// Writes all of `data` to `fd`; false when the descriptor no longer takes output.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

CliHost::CliHost(const CliOptions& options, const volatile std::sig_atomic_t& interrupt)
    : options_(options), interrupt_(interrupt), engine_(*this), entryText_(options.weight) {
  output_.reserve(kOutputBuffer + 256);
}

CliHost::~CliHost() {
  Flush();
}

void CliHost::Click() {
  engine_.btnBottomCalcClick();
}

bool CliHost::Flush() {
  if (!outputClosed_ && !output_.empty() && !WriteAll(STDOUT_FILENO, output_)) outputClosed_ = true;
  output_.clear();
  return !outputClosed_;
}

void CliHost::AppendLine(std::string_view line) {
  ++linesAppended_;
  if (outputClosed_) return;
  output_.append(line);
  output_.push_back('\n');
  if (output_.size() >= kOutputBuffer) Flush();
}

void CliHost::ShowNotice(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  WriteAll(STDERR_FILENO, line);
}

void CliHost::PumpEvents() {
  // The stop click runs inside the pump, as a second click does in the window.
  if (interrupt_ && !stopClicked_ && running_) {
    stopClicked_ = true;
    engine_.btnBottomCalcClick();
  }
}

RegionalSettings CliHost::GetRegionalSettings() {
  const QLocale locale = QLocale::system();
  return {locale.decimalPoint().toStdString(), locale.groupSeparator().toStdString()};
}

}  // namespace ravelind
