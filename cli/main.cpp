// SPDX-License-Identifier: MIT
// ravelind-cli: one click of the calculate button, on a host without a window.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli_host.h"
#include "cli_options.h"
#include "cli_version.h"
#include "output.h"
#include "progress_line.h"

namespace {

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

}  // namespace

int main(int argc, char* argv[]) {
  InstallSignalHandlers();
  if (!ReserveStandardDescriptors()) return kStatusWriteError;

  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const ravelind::CliParseResult parsed = ravelind::ParseCliArguments(arguments);
  if (!parsed.error.empty()) {
    std::string message = "ravelind-cli: " + parsed.error + "\n\n";
    message.append(ravelind::kCliUsage);
    ravelind::WriteAll(STDERR_FILENO, message);
    return 2;
  }
  if (parsed.options.help)
    return ravelind::WriteStdout(ravelind::kCliUsage) ? 0 : kStatusWriteError;
  if (parsed.options.version) {
    const std::string version = "ravelind-cli " + std::string(ravelind::kProjectVersion) + "\n";
    return ravelind::WriteStdout(version) ? 0 : kStatusWriteError;
  }

  ravelind::CliHost host(parsed.options, gStopSignal);
  host.Click();
  host.Finish();
  return ExitStatus(host);
}
