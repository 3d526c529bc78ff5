// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace ravelind {

// The caller's bytes for a message on the terminal, quoted as coreutils quotes file names:
// as they came when the shell would read them so (`--frobnicate`, `größer`); else as one shell
// word of '...' pieces for what prints and $'...' pieces with escapes for what does not
// (control characters, invalid UTF-8, characters that reorder the line), so that no input can
// drive the terminal, and the shell reads the word back to exactly the bytes given: the six
// characters $'\033' typed show as '$'\''\033'\', a real ESC as $'\033'. The empty text is ''.
std::string QuoteForMessage(std::string_view bytes);

}  // namespace ravelind
