// SPDX-License-Identifier: MIT
#include "program_options.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "program_version.h"

namespace ravelind {
namespace {

constexpr std::string_view kUsage =
    "Aufruf: ravelind [QT-OPTIONEN]\n"
    "\n"
    "Öffnet das Fenster von Ravelind: Es findet, welche Euro-Münzen zusammen ein gegebenes\n"
    "Gewicht wiegen. Gewicht eintippen, Münzen wählen, \"Berechnen\" klicken; die Bedienung\n"
    "beschreibt \"man ravelind\".\n"
    "\n"
    "Dieselbe Berechnung ohne Fenster, auf der Standardausgabe, bietet ravelind-cli\n"
    "(\"ravelind-cli --help\", \"man ravelind-cli\").\n"
    "\n"
    "  -h, --help          diese Hilfe\n"
    "  --version           die Version\n"
    "  -platform NAME      das Fenstersystem (xcb, wayland, offscreen), wie QT_QPA_PLATFORM;\n"
    "                      dazu die übrigen allgemeinen Optionen von Qt\n";

// Writes all of `text` to stdout and then flushes it. It returns exit status 0 only when every
// byte was written and the flush succeeded, and 1 otherwise, so a closed or full stdout ends the
// program with a failing status.
int Write(std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

// Checks every argument from argv[1] on, and the first `--help`, `-h` or `--version` it meets
// decides the answer; it skips every other argument. For example, "-platform xcb --version" prints
// the version line and returns its status.
std::optional<int> AnswerProgramOptions(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") return Write(kUsage);
    if (argument == "--version") return Write("ravelind " + std::string(kProgramVersion) + "\n");
  }
  return std::nullopt;
}

}  // namespace ravelind
