// SPDX-License-Identifier: MIT
#include "text_offsets.h"

#include <QString>
#include <algorithm>
#include <cstring>

#include "line_store.h"

namespace ravelind {
namespace {

// A block is read in a microsecond or two; 4.3 million lines make 68,000 blocks.
constexpr std::size_t kBlockLines = 64;

// A solution line's length is known from the store without building its text, which would
// cost as much as the search spent writing it.
std::int64_t LineLength(const LineStore& lines, std::size_t line) {
  // The store reports a negative size when it does not know the line's UTF-16 length; only then is
  // the line's text fetched and measured.
  const std::int64_t known = lines.KnownUtf16Size(line);
  return known >= 0 ? known : TextOffsets::Utf16Length(lines.Line(line));
}

}  // namespace

// Counts UTF-16 units by decoding the UTF-8: a one- to three-byte sequence gives one unit and a
// four-byte sequence gives two. For example, "a€😀" gives 1 + 1 + 2 = 4.
std::int64_t TextOffsets::Utf16Length(std::string_view utf8) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  std::int64_t units = 0;
  std::size_t i = 0;
  while (i < size) {
    // Eight bytes with no high bit set are eight ASCII characters. The memcpy reads them without
    // needing alignment.
    if (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      if ((word & 0x8080808080808080u) == 0) {
        units += 8;
        i += 8;
        continue;
      }
    }
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++units;
      ++i;
      continue;
    }
    std::size_t length;
    std::uint32_t code;
    std::uint32_t least;
    if ((lead & 0xe0) == 0xc0) {
      length = 2, code = lead & 0x1fu, least = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3, code = lead & 0x0fu, least = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4, code = lead & 0x07u, least = 0x10000;
    } else {
      // A length of 0 marks a continuation byte or a byte of 0xF8 or above in lead position, which
      // makes the sequence invalid.
      length = 0, code = 0, least = 0;
    }
    // The bounds test catches a sequence cut off by the end of the text.
    bool valid = length != 0 && i + length <= size;
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (bytes[i + k] & 0xc0) == 0x80;
      code = (code << 6) | (bytes[i + k] & 0x3fu);
    }
    // The `least` test rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Any
    // invalid sequence makes Qt measure the whole string, since its replacement characters decide
    // the count.
    if (!valid || code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
      // Qt's replacement characters for broken sequences: rare enough to ask Qt itself.
      return static_cast<std::int64_t>(
          QString::fromUtf8(utf8.data(), static_cast<qsizetype>(size)).size());
    }
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

void TextOffsets::Reset() {
  blocks_.clear();
  indexed_ = 0;
}

void TextOffsets::AddBlocks(const LineStore& lines, std::size_t from, std::size_t to,
                            std::vector<Block>& out) const {
  for (std::size_t line = from; line < to;) {
    Block block;
    block.firstLine = line;
    const std::size_t end = std::min(to, line + kBlockLines);
    // The + 1 counts the '\n' that follows each line.
    for (; line < end; ++line) block.chars += LineLength(lines, line) + 1;
    block.lines = end - block.firstLine;
    out.push_back(block);
  }
}

// Derives each block's start from the block before it, so every block from fromBlock on must
// already have correct lines and chars.
void TextOffsets::Renumber(std::size_t fromBlock) {
  for (std::size_t b = fromBlock; b < blocks_.size(); ++b) {
    if (b == 0) {
      blocks_[b].firstLine = 0;
      blocks_[b].firstChar = 0;
    } else {
      blocks_[b].firstLine = blocks_[b - 1].firstLine + blocks_[b - 1].lines;
      blocks_[b].firstChar = blocks_[b - 1].firstChar + blocks_[b - 1].chars;
    }
  }
}

void TextOffsets::CatchUp(const LineStore& lines) {
  const std::size_t size = lines.Size();
  if (indexed_ > size) {
    // Lines went away without word: read them anew.
    Reset();
  }
  // Fills the last block up to kBlockLines lines and opens a new one, placed after it, once it is
  // full.
  while (indexed_ < size) {
    if (blocks_.empty() || blocks_.back().lines >= kBlockLines) {
      Block block;
      if (!blocks_.empty()) {
        block.firstLine = blocks_.back().firstLine + blocks_.back().lines;
        block.firstChar = blocks_.back().firstChar + blocks_.back().chars;
      }
      blocks_.push_back(block);
    }
    Block& last = blocks_.back();
    const std::size_t end = std::min(size, indexed_ + (kBlockLines - last.lines));
    for (; indexed_ < end; ++indexed_) {
      last.chars += LineLength(lines, indexed_) + 1;
      ++last.lines;
    }
  }
}

std::size_t TextOffsets::BlockOfLine(std::size_t line) const {
  const auto after =
      std::upper_bound(blocks_.begin(), blocks_.end(), line,
                       [](std::size_t l, const Block& b) { return l < b.firstLine; });
  return static_cast<std::size_t>(after - blocks_.begin()) - 1;
}

void TextOffsets::Replaced(const LineStore& lines, std::size_t first, std::size_t count,
                           std::size_t added) {
  // An edit at or beyond indexed_ changes only lines that CatchUp reads later anyway.
  if (first >= indexed_) return;  // only lines not taken in yet
  if (first + count > indexed_) {
    // The edit reaches lines not taken in yet: keep what lies before it.
    const std::size_t b = BlockOfLine(first);
    // Keeps only the blocks before the one holding `first`. The next CatchUp re-reads everything
    // from their end.
    blocks_.resize(b);
    indexed_ = b == 0 ? 0 : blocks_.back().firstLine + blocks_.back().lines;
    return;
  }
  const std::size_t b0 = BlockOfLine(first);
  // A pure insertion (count 0) touches just the block holding `first`.
  const std::size_t b1 = count == 0 ? b0 : BlockOfLine(first + count - 1);
  const std::size_t from = blocks_[b0].firstLine;
  // This is the end of block b1 in the new numbering. For example, with block 64..127, first 70,
  // count 2 and added 5: from = 64 and to = 128 - 2 + 5 = 131. These lines are re-read as blocks
  // of 64 and 3 lines.
  const std::size_t to = blocks_[b1].firstLine + blocks_[b1].lines - count + added;
  std::vector<Block> fresh;
  AddBlocks(lines, from, to, fresh);
  blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b0),
                blocks_.begin() + static_cast<std::ptrdiff_t>(b1) + 1);
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b0), fresh.begin(), fresh.end());
  indexed_ = indexed_ - count + added;
  // The fresh blocks and all blocks after them need new starts.
  Renumber(b0);
}

std::int64_t TextOffsets::LineStart(const LineStore& lines, std::size_t line) {
  CatchUp(lines);
  if (blocks_.empty()) return 0;
  // A line past the end is clamped to the last line, so the result is that line's start.
  line = std::min(line, indexed_ - 1);
  const Block& block = blocks_[BlockOfLine(line)];
  std::int64_t offset = block.firstChar;
  for (std::size_t l = block.firstLine; l < line; ++l) offset += LineLength(lines, l) + 1;
  return offset;
}

std::pair<std::size_t, std::int64_t> TextOffsets::LineAt(const LineStore& lines,
                                                         std::int64_t offset) {
  CatchUp(lines);
  if (blocks_.empty()) return {0, 0};
  // Negative offsets are treated as 0.
  offset = std::max<std::int64_t>(offset, 0);
  const auto after =
      std::upper_bound(blocks_.begin(), blocks_.end(), offset,
                       [](std::int64_t o, const Block& b) { return o < b.firstChar; });
  const Block& block = *(after - 1);
  std::int64_t start = block.firstChar;
  const std::size_t end = block.firstLine + block.lines;
  for (std::size_t l = block.firstLine; l < end; ++l) {
    const std::int64_t length = LineLength(lines, l);
    // An offset at the end of a line belongs to that line. The block's last line also takes any
    // larger offset, so offsets beyond CharacterCount land there.
    if (offset <= start + length || l + 1 == end) return {l, start};
    start += length + 1;
  }
  return {block.firstLine, block.firstChar};
}

std::int64_t TextOffsets::CharacterCount(const LineStore& lines) {
  CatchUp(lines);
  if (blocks_.empty()) return 0;
  // The '\n' counted after the last line is not part of the text.
  return blocks_.back().firstChar + blocks_.back().chars - 1;
}

}  // namespace ravelind
