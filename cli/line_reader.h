// SPDX-License-Identifier: MIT
#pragma once

#include <csignal>
#include <cstddef>
#include <memory>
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
  Result Next(std::string_view& line, BeforeWait&& beforeWait) {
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
  // Reads one block; a result when there is nothing more to read.
  std::optional<Result> Fill();

  int fd_;
  const volatile std::sig_atomic_t& stopSignal_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // start of the unread bytes
  std::size_t end_ = 0;
  bool ended_ = false;
  bool skipping_ = false;  // inside a line found too long, up to its line feed
  int error_ = 0;
};

}  // namespace ravelind
