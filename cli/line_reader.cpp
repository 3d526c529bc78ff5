// SPDX-License-Identifier: MIT
#include "line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ravelind {

LineReader::LineReader(int fd, const volatile std::sig_atomic_t& stopSignal)
    : fd_(fd), stopSignal_(stopSignal), buffer_(new char[kBlock]) {}

std::optional<LineReader::Result> LineReader::TakeLine(std::string_view& line) {
  const char* data = buffer_.get();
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

std::optional<LineReader::Result> LineReader::Fill() {
  // A partial line moves to the front; it is at most kMaxLine long, so a block has room.
  if (begin_ != 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (true) {
    if (stopSignal_ != 0) return Result::Interrupted;
    const ssize_t n = ::read(fd_, buffer_.get() + end_, kBlock - end_);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      return std::nullopt;
    }
    if (n == 0) {
      ended_ = true;
      return std::nullopt;
    }
    if (errno == EINTR) continue;
    error_ = errno;
    return Result::Error;
  }
}

}  // namespace ravelind
