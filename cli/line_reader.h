// SPDX-License-Identifier: MIT
#pragma once

#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

namespace ravelind {

// The lines of a descriptor, read in blocks and handed out one at a time, so that a long
// input costs no more memory than one block: a line longer than kMaxLine is skipped to its
// end without being kept.
class LineReader {
 public:
  // Far above any weight (the entry field holds 10 characters), far below a block.
  static constexpr std::size_t kMaxLine = 4096;

  enum class Result {
    Line,         // `line` holds the next line, without its line feed
    TooLong,      // a line of more than kMaxLine bytes, skipped
    Binary,       // a NUL byte, returned as soon as it is read: the input is not text
    End,          // no more lines; a last line without a line feed came before
    Interrupted,  // `stopSignal` was set while waiting for input
    Error,        // reading failed; Error() says why
  };

  LineReader(int fd, const volatile std::sig_atomic_t& stopSignal);

  // `beforeWait` is called before every read that may block, so that output held back for
  // the next lines reaches its reader first.
  template <typename BeforeWait>
  [[gnu::always_inline]] Result Next(std::string_view& line, BeforeWait&& beforeWait) {
    while (true) {
      if (const auto result = TakeLine(line)) return *result;
      beforeWait();
      if (const auto result = Fill()) return *result;
    }
  }

  int Error() const { return error_; }

 private:
  static constexpr std::size_t kBlock = 1 << 16;

  // The next line when the buffer holds all of it (or the input has ended).
  std::optional<Result> TakeLine(std::string_view& line);
  // Reads one block; a result when there is nothing more to read. Inlined, with Next, where
  // the reader is declared, so that _FORTIFY_SOURCE knows the buffer and checks each read.
  [[gnu::always_inline]] std::optional<Result> Fill() {
    // A partial line moves to the front; it is at most kMaxLine long, so a block has room.
    if (begin_ != 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    while (true) {
      if (stopSignal_ != 0) return Result::Interrupted;
      const ssize_t n = ::read(fd_, buffer_.data() + end_, kBlock - end_);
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

  int fd_;
  const volatile std::sig_atomic_t& stopSignal_;
  std::array<char, kBlock> buffer_;
  std::size_t begin_ = 0;  // start of the unread bytes
  std::size_t end_ = 0;
  bool ended_ = false;
  bool skipping_ = false;  // inside a line found too long, up to its line feed
  int error_ = 0;
};

}  // namespace ravelind
