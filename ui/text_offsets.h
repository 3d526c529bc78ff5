// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace ravelind {

class LineStore;

// Where the lines of a LineStore begin in the text as assistive technology counts it: UTF-16
// code units, lines joined by '\n'. The store keeps UTF-8, so a line's length in UTF-16 is
// known only by reading it; the index keeps the sums of blocks of lines, and reading a block
// (64 lines) finds any line in it. An edit re-reads the blocks it touches and
// renumbers the blocks after it, never the lines.
//
// Appended lines are taken in when the index is next asked, so that a calculation pays
// nothing for it while no screen reader reads the text.
class TextOffsets {
 public:
  // The store was cleared or refilled.
  void Reset();
  // After LineStore::Replace(first, count, <added lines>).
  void Replaced(const LineStore& lines, std::size_t first, std::size_t count, std::size_t added);

  // The offset where `line` begins.
  std::int64_t LineStart(const LineStore& lines, std::size_t line);
  // The line holding `offset` (0 to CharacterCount()) and the offset where it begins; an
  // offset at a line's end (before its '\n') belongs to that line.
  std::pair<std::size_t, std::int64_t> LineAt(const LineStore& lines, std::int64_t offset);
  // Every line's UTF-16 units and the '\n' between lines.
  std::int64_t CharacterCount(const LineStore& lines);

  // As QString::fromUtf8(utf8).size().
  static std::int64_t Utf16Length(std::string_view utf8);

 private:
  struct Block {
    std::size_t firstLine = 0;
    std::int64_t firstChar = 0;
    std::size_t lines = 0;
    std::int64_t chars = 0;  // each line with its '\n'
  };

  void CatchUp(const LineStore& lines);
  // Blocks for the lines [from, to), read from the store.
  void AddBlocks(const LineStore& lines, std::size_t from, std::size_t to,
                 std::vector<Block>& out) const;
  void Renumber(std::size_t fromBlock);
  std::size_t BlockOfLine(std::size_t line) const;

  std::vector<Block> blocks_;
  std::size_t indexed_ = 0;  // lines [0, indexed_) are in the blocks
};

}  // namespace ravelind
