// SPDX-License-Identifier: MIT
// ravelind-cli: one click of the calculate button, on a host without a window.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli_host.h"
#include "cli_options.h"
#include "cli_version.h"
#include "line_reader.h"
#include "output.h"
#include "progress_line.h"

namespace {

constexpr int kStatusUsage = 2;
constexpr int kStatusWriteError = 3;

// The first stop signal; 0 while none has come.
volatile std::sig_atomic_t gStopSignal = 0;

extern "C" void OnStopSignal(int signal) {
  if (gStopSignal != 0) {
    // Asked twice: the program may be blocked on a reader that does not read, so it ends
    // now, with the status the first signal chose.
    if (ravelind::ProgressLine::AnyVisible()) {
      [[maybe_unused]] const ssize_t ignored =
          ::write(STDERR_FILENO, ravelind::ProgressLine::kErase.data(),
                  ravelind::ProgressLine::kErase.size());
    }
    ::_exit(128 + gStopSignal);
  }
  gStopSignal = signal;
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    sigaction(signal, nullptr, &previous);
    // A signal ignored by whoever started us (nohup, a background job) stays ignored.
    if (previous.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
  }
  // A reader that went away (`| head`) shows up as EPIPE from write, which ends the run;
  // a file size limit as EFBIG, which is reported.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

// A standard descriptor closed by the caller would be lent to the first file the program
// opens, and the results would go there. /dev/null takes its place: read-only for stdout,
// so that writing the results fails as writing to a closed stdout does.
bool ReserveStandardDescriptors() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
    if (opened != fd) return false;
  }
  return true;
}

int ExitStatus(const ravelind::CliHost& host) {
  if (host.WriteFailed()) return kStatusWriteError;
  if (gStopSignal != 0) return 128 + gStopSignal;
  if (host.ReaderGone()) return 0;
  return host.CalculationRan() ? 0 : 1;
}

void ReportInputProblem(std::string_view problem) {
  std::string message = "ravelind-cli: ";
  message.append(problem);
  message.push_back('\n');
  ravelind::WriteAll(STDERR_FILENO, message);
}

// Spaces, tabs and nothing else: skipped, as a user leaves such lines between groups.
bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// One click per line of stdin, on one host, so that each costs only its calculation.
int RunBatch(const ravelind::CliOptions& options, bool stdinClosed) {
  struct stat input {};
  if (stdinClosed) {
    ReportInputProblem("Die Standardeingabe ist geschlossen; es gibt keine Gewichte zu lesen.");
    return kStatusUsage;
  }
  if (::fstat(STDIN_FILENO, &input) == 0 && S_ISDIR(input.st_mode)) {
    ReportInputProblem("Die Standardeingabe ist ein Verzeichnis, keine Liste von Gewichten.");
    return kStatusUsage;
  }

  ravelind::CliHost host(options, gStopSignal);
  ravelind::LineReader reader(STDIN_FILENO, gStopSignal);
  bool anyInvalid = false;
  bool readFailed = false;
  std::size_t number = 0;
  while (gStopSignal == 0 && !host.OutputEnded()) {
    std::string_view line;
    const auto result = reader.Next(line, [&host] { host.FlushOutput(); });
    using Result = ravelind::LineReader::Result;
    if (result == Result::End || result == Result::Interrupted) break;
    if (result == Result::Error) {
      host.FlushOutput();
      ReportInputProblem(std::string("Fehler beim Lesen der Standardeingabe: ") +
                         ravelind::ErrorText(reader.Error()));
      readFailed = true;
      break;
    }
    ++number;
    const std::string prefix = "Zeile " + std::to_string(number) + ": ";
    if (result == Result::Binary) {
      host.FlushOutput();
      ReportInputProblem(prefix +
                         "Die Standardeingabe enthält ein Nullbyte, sie ist kein Text; "
                         "keine weiteren Zeilen gelesen.");
      anyInvalid = true;
      break;
    }
    if (result == Result::TooLong) {
      host.FlushOutput();
      ReportInputProblem(prefix + "Die Zeile ist länger als " +
                         std::to_string(ravelind::LineReader::kMaxLine) + " Bytes. " +
                         std::string(ravelind::kInvalidWeightNotice));
      anyInvalid = true;
      continue;
    }
    // A file written on Windows ends its lines with CR LF.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (IsBlank(line)) continue;
    host.SetBatchLine(number, line);
    host.Click();
    if (!host.LastClickRan()) anyInvalid = true;
  }
  host.Finish();
  if (host.WriteFailed()) return kStatusWriteError;
  if (gStopSignal != 0) return 128 + gStopSignal;
  if (readFailed) return kStatusUsage;
  if (host.ReaderGone()) return 0;
  return anyInvalid ? 1 : 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  InstallSignalHandlers();
  const bool stdinClosed = ::fcntl(STDIN_FILENO, F_GETFD) == -1 && errno == EBADF;
  if (!ReserveStandardDescriptors()) return kStatusWriteError;

  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const ravelind::CliParseResult parsed = ravelind::ParseCliArguments(arguments);
  if (!parsed.error.empty()) {
    std::string message = "ravelind-cli: " + parsed.error + "\n";
    message.append(ravelind::kCliUsageHint);
    ravelind::WriteAll(STDERR_FILENO, message);
    return kStatusUsage;
  }
  if (parsed.options.help)
    return ravelind::WriteStdout(ravelind::kCliUsage) ? 0 : kStatusWriteError;
  if (parsed.options.version) {
    return ravelind::WriteStdout(ravelind::CliVersionText(ravelind::kProjectVersion))
               ? 0
               : kStatusWriteError;
  }

  if (parsed.options.batch) return RunBatch(parsed.options, stdinClosed);
  ravelind::CliHost host(parsed.options, gStopSignal);
  host.Click();
  host.Finish();
  return ExitStatus(host);
}
