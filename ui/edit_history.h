// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace ravelind {

// One edit of the results area as whole lines: lines [first, first + before.size()) were
// `before` and became `after`. Appended lines only ever come after all others, so the line
// numbers of every step stay true while a calculation writes.
struct EditStep {
  std::size_t first = 0;
  std::vector<std::string> before;
  std::vector<std::string> after;
  // The cursor before the edit and at its end (line, UTF-16 column).
  std::int64_t cursorLine = 0;
  std::int64_t cursorColumn = 0;
  std::int64_t anchorLine = 0;
  std::int64_t anchorColumn = 0;
  std::int64_t endLine = 0;
  std::int64_t endColumn = 0;

  std::uint64_t Bytes() const;
};

// Undo and redo steps within a byte budget: the oldest steps go first, and a step larger
// than the whole budget clears the history instead of being kept.
class EditHistory {
 public:
  static constexpr std::uint64_t kDefaultBudget = 64ull << 20;

  explicit EditHistory(std::uint64_t budget = kDefaultBudget) : budget_(budget) {}

  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  std::uint64_t Bytes() const { return bytes_; }
  std::uint64_t Budget() const { return budget_; }

  // `typing` steps on one line follow on from a typing step that ended where they begin
  // and join it, as typed words undo together.
  void Record(EditStep step, bool typing);
  // Moves the newest step to the other side and gives it back; there must be one.
  const EditStep& Undo();
  const EditStep& Redo();
  void Clear();
  // An appended line took the place of the only, empty line: the newest steps on either
  // side no longer end in that line.
  void EmptyLineTakenOver();

 private:
  void Trim();

  std::uint64_t budget_;
  std::uint64_t bytes_ = 0;
  std::deque<EditStep> undo_;
  std::vector<EditStep> redo_;
  bool lastTyping_ = false;
};

}  // namespace ravelind
