// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace ravelind {

// The caller's bytes for a message on the terminal, as coreutils shows them: printable UTF-8
// as it came; anything else (control characters, invalid UTF-8, characters that reorder the
// line) spelled as the shell's $'...' with escapes, so that no input can drive the terminal
// and the user can paste it back. The empty text reads ''.
std::string QuoteForMessage(std::string_view bytes);

}  // namespace ravelind
