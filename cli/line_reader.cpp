// SPDX-License-Identifier: MIT
#include "line_reader.h"

#include <cstring>

namespace ravelind {

LineReader::LineReader(int fd, const volatile std::sig_atomic_t& stopSignal)
    : fd_(fd), stopSignal_(stopSignal) {}

std::optional<LineReader::Result> LineReader::TakeLine(std::string_view& line) {
  const char* data = buffer_.data();
  const void* feed = std::memchr(data + begin_, '\n', end_ - begin_);
  const std::size_t stop = feed ? static_cast<const char*>(feed) - data : end_;
  // A NUL ends the reading where it is read: an input without line feeds (/dev/zero) would
  // otherwise be skipped as one endless line.
  if (std::memchr(data + begin_, '\0', stop - begin_) != nullptr) {
    begin_ = end_ = 0;
    skipping_ = false;
    return Result::Binary;
  }
  if (skipping_) {
    if (feed == nullptr && !ended_) {
      begin_ = end_ = 0;
      return std::nullopt;
    }
    begin_ = feed ? stop + 1 : end_;
    skipping_ = false;
    return Result::TooLong;
  }
  if (stop - begin_ > kMaxLine) {
    skipping_ = true;
    return TakeLine(line);
  }
  if (feed == nullptr) {
    if (!ended_) return std::nullopt;
    if (begin_ == end_) return Result::End;
  }
  line = std::string_view(data + begin_, stop - begin_);
  begin_ = feed ? stop + 1 : end_;
  return Result::Line;
}

}  // namespace ravelind
