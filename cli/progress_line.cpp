// SPDX-License-Identifier: MIT
#include "progress_line.h"

#include <sys/ioctl.h>

#include "output.h"

namespace ravelind {
namespace {

// The longest prefix of `text` that fits `columns` terminal cells, counting a character
// (a UTF-8 lead byte) as one cell; a line that wrapped could not be redrawn in place.
std::string_view Clip(std::string_view text, std::size_t columns) {
  std::size_t cells = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (cells++ == columns) return text.substr(0, i);
  }
  return text;
}

}  // namespace

volatile std::sig_atomic_t ProgressLine::anyVisible_ = 0;

void ProgressLine::SetText(std::string_view text) {
  if (text == text_) return;
  text_ = text;
  if (!terminal_) {
    if (!text_.empty()) WriteAll(fd_, text_ + '\n');
    return;
  }
  if (text_.empty())
    Hide();
  else
    Draw();
}

void ProgressLine::Hide() {
  if (!visible_) return;
  visible_ = false;
  anyVisible_ = 0;
  WriteAll(fd_, kErase);
}

void ProgressLine::Show() {
  if (terminal_ && !visible_ && !text_.empty()) Draw();
}

void ProgressLine::Draw() {
  winsize size{};
  std::string_view shown = text_;
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) shown = Clip(text_, size.ws_col - 1);
  std::string line = "\r";
  line.append(shown);
  line.append("\x1b[K");
  visible_ = true;
  anyVisible_ = 1;
  WriteAll(fd_, line);
}

}  // namespace ravelind
