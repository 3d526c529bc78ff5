// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

namespace ravelind {

// Answers --help (-h) and --version on stdout before any window or display is needed; the
// exit status then, or nothing when the window is to open (every other argument is Qt's).
std::optional<int> AnswerProgramOptions(int argc, char* argv[]);

}  // namespace ravelind
