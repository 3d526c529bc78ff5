// SPDX-License-Identifier: MIT
#include "edit_history.h"

#include <utility>

namespace ravelind {
namespace {

// Counts each line's characters plus one string object, so an empty line still costs
// sizeof(std::string).
std::uint64_t LinesBytes(const std::vector<std::string>& lines) {
  std::uint64_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size() + sizeof(std::string);
  return bytes;
}

}  // namespace

std::uint64_t EditStep::Bytes() const {
  return sizeof(EditStep) + LinesBytes(before) + LinesBytes(after);
}

void EditHistory::Record(EditStep step, bool typing) {
  // A new step drops all redo steps, and their bytes leave the count first, so bytes_ stays the
  // sum of Bytes() over both sides.
  for (const EditStep& undone : redo_) bytes_ -= undone.Bytes();
  redo_.clear();
  const std::uint64_t bytes = step.Bytes();
  // Even alone this step would exceed the budget, so nothing is kept.
  if (bytes > budget_) {
    Clear();
    return;
  }
  if (typing && lastTyping_ && !undo_.empty()) {
    EditStep& last = undo_.back();
    // Joins only a one-line step on the same first line whose cursor, with no selection, is where
    // the last typing step ended; the joined step keeps its old before and cursor.
    if (last.first == step.first && last.after.size() == 1 && step.before.size() == 1 &&
        step.after.size() == 1 && last.endLine == step.cursorLine &&
        last.endColumn == step.cursorColumn && step.anchorLine == step.cursorLine &&
        step.anchorColumn == step.cursorColumn) {
      // Counted again, since after has been replaced.
      bytes_ -= last.Bytes();
      last.after = std::move(step.after);
      last.endLine = step.endLine;
      last.endColumn = step.endColumn;
      bytes_ += last.Bytes();
      Trim();
      return;
    }
  }
  // A non-typing step ends joining, so the next typing step stands alone.
  lastTyping_ = typing;
  bytes_ += bytes;
  undo_.push_back(std::move(step));
  Trim();
}

const EditStep& EditHistory::Undo() {
  // Text typed after an undo or redo is its own step; bytes_ is unchanged, as the step only
  // changes sides.
  lastTyping_ = false;
  redo_.push_back(std::move(undo_.back()));
  undo_.pop_back();
  return redo_.back();
}

const EditStep& EditHistory::Redo() {
  lastTyping_ = false;
  undo_.push_back(std::move(redo_.back()));
  redo_.pop_back();
  return undo_.back();
}

void EditHistory::Clear() {
  undo_.clear();
  redo_.clear();
  bytes_ = 0;
  lastTyping_ = false;
}

void EditHistory::EmptyLineTakenOver() {
  lastTyping_ = false;
  const auto isEmptyLine = [](const std::vector<std::string>& lines) {
    return lines.size() == 1 && lines.front().empty();
  };
  if (!undo_.empty() && undo_.back().first == 0 && isEmptyLine(undo_.back().after)) {
    undo_.back().after.clear();
    // The cleared vector held one empty string, which LinesBytes counted as exactly
    // sizeof(std::string).
    bytes_ -= sizeof(std::string);
  }
  if (!redo_.empty() && redo_.back().first == 0 && isEmptyLine(redo_.back().before)) {
    redo_.back().before.clear();
    bytes_ -= sizeof(std::string);
  }
}

void EditHistory::Trim() {
  // Only undo steps are dropped, oldest first, from the deque's front.
  while (bytes_ > budget_ && !undo_.empty()) {
    bytes_ -= undo_.front().Bytes();
    undo_.pop_front();
  }
}

}  // namespace ravelind
