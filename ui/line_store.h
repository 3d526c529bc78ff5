// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ravelind {

class ChunkSupply;

// Gives back a chunk of a LineStore.
struct ChunkDeleter {
  std::uint64_t bytes = 0;
  void operator()(std::uint64_t* words) const;
};

// The lines of the results area as UTF-8, for millions of lines: a line costs its bytes, a
// '\n' after them and one 8-byte address. Bytes and addresses go into 2 MiB chunks; a line
// never straddles two chunks, and an edit stores its new lines anew, leaving the old bytes
// behind until they make up half of everything.
//
// Writing into fresh memory costs a page fault per 4 KiB, on some machines more than
// formatting the lines did, and a growing array copies itself into fresh memory again and
// again. So nothing here is ever copied to grow, the chunks ask for huge pages (a fault per
// 2 MiB), and a thread of the store's own keeps the next chunks mapped ahead of use.
class LineStore {
 public:
  LineStore();
  ~LineStore();
  LineStore(const LineStore&) = delete;
  LineStore& operator=(const LineStore&) = delete;

  std::size_t Size() const { return size_; }
  // Valid until the next change.
  std::string_view Line(std::size_t index) const { return LineAt(chunks_, Start(index)); }
  // `line` holds no '\n'.
  void Append(std::string_view line);
  // Lines [first, first + count) become `lines` (none holding a '\n').
  void Replace(std::size_t first, std::size_t count, std::span<const std::string> lines);
  void Clear();
  // Bytes of the lines' text, each with its line break.
  std::uint64_t LiveBytes() const { return live_; }

  // The size of a huge page on x86-64 and arm64 Linux.
  static constexpr std::uint64_t kChunkBytes = 2 << 20;

  using Words = std::unique_ptr<std::uint64_t[], ChunkDeleter>;
  static Words Allocate(std::uint64_t bytes);

 private:
  static constexpr std::size_t kStartsPerChunk = kChunkBytes / sizeof(std::uint64_t);

  struct Chunk {
    Words words;  // the bytes; null for the further chunk numbers of an oversized line
    std::uint64_t size = 0;
    char* Bytes() const { return reinterpret_cast<char*>(words.get()); }
  };

  std::uint64_t& Start(std::size_t index) const {
    return starts_[index / kStartsPerChunk][index % kStartsPerChunk];
  }
  void Resize(std::size_t size);
  std::uint64_t Store(std::string_view line);
  static std::string_view LineAt(const std::vector<Chunk>& chunks, std::uint64_t address);
  void ReclaimIfWasteful();

  std::unique_ptr<ChunkSupply> supply_;
  std::vector<Chunk> chunks_;
  // The address of each line (chunk number × kChunkBytes + offset), kStartsPerChunk to a chunk.
  std::vector<Words> starts_;
  std::size_t size_ = 0;
  std::uint64_t end_ = 0;     // address after the last stored byte
  std::uint64_t live_ = 0;    // bytes of the lines
  std::uint64_t wasted_ = 0;  // bytes of replaced lines
};

}  // namespace ravelind
