// SPDX-License-Identifier: MIT
#pragma once

#include <csignal>
#include <string>
#include <string_view>

namespace ravelind {

// The calculation's progress text on stderr. On a terminal it is one line, redrawn in place
// and taken away whenever other text goes to the same terminal; elsewhere (a file, a pipe)
// each new text is a line of its own.
class ProgressLine {
 public:
  ProgressLine(int fd, bool terminal) : fd_(fd), terminal_(terminal) {}
  ~ProgressLine() { Hide(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // An empty text means there is no progress to show.
  void SetText(std::string_view text);
  // Around any other output to the terminal: Hide before it, Show after it.
  void Hide();
  void Show();

  // True while a line is drawn on a terminal; read by the signal handler that ends the
  // program at once, so that the terminal is left tidy.
  static bool AnyVisible() { return anyVisible_ != 0; }
  static constexpr std::string_view kErase = "\r\x1b[K";

 private:
  void Draw();

  int fd_;
  bool terminal_;
  std::string text_;
  bool visible_ = false;
  static volatile std::sig_atomic_t anyVisible_;
};

}  // namespace ravelind
