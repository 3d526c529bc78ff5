// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace ravelind {

// Writes all of `data` to `fd`. A signal in between does not end the write (the handlers
// decide what a signal does), and a non-blocking descriptor that is full is waited for with
// poll(). Returns 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view data);

// strerror's text in the language of the user's locale. The locale is loaded by the first
// call, not at the start: loading it costs more than the whole search of a small weight.
const char* ErrorText(int error);

}  // namespace ravelind
