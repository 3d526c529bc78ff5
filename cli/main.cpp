// SPDX-License-Identifier: MIT
// ravelind-cli: one click of the calculate button, on a host without a window.
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli_host.h"
#include "cli_options.h"

namespace {

volatile std::sig_atomic_t gInterrupt = 0;

extern "C" void OnInterrupt(int) {
  gInterrupt = 1;
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  // A reader that went away (`| head`) shows up as EPIPE from write, which ends the run.
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char* argv[]) {
  // Like the window, so that the same regional settings apply (this also sets the C locale,
  // which the engine's conversions ignore).
  QCoreApplication app(argc, argv);

  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const ravelind::CliParseResult parsed = ravelind::ParseCliArguments(arguments);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "ravelind-cli: %s\n\n%.*s", parsed.error.c_str(),
                 static_cast<int>(ravelind::kCliUsage.size()), ravelind::kCliUsage.data());
    return 2;
  }
  if (parsed.options.help) {
    std::fwrite(ravelind::kCliUsage.data(), 1, ravelind::kCliUsage.size(), stdout);
    return 0;
  }

  InstallSignalHandlers();
  ravelind::CliHost host(parsed.options, gInterrupt);
  host.Click();
  host.Flush();
  if (host.OutputClosed()) return 0;
  if (host.Interrupted()) return 130;
  return host.CalculationRan() ? 0 : 1;
}
