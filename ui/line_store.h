// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/coin_table.h"
#include "engine/result_line.h"

namespace ravelind {

class ChunkSupply;

// Gives back a chunk of a LineStore.
struct ChunkDeleter {
  std::uint64_t bytes = 0;
  std::atomic<std::uint64_t>* mapped = nullptr;  // the count of mapped bytes it is part of
  void operator()(std::uint64_t* words) const;
};

// How much more memory the process may take: the least of what the system leaves available
// and the room under the process's own limits (address space, data, control groups), each
// less a reserve. The fixed limits are read once; what changes is read at every question.
class MemoryLimit {
 public:
  static constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

  MemoryLimit();

  // Costs a few reads of /proc (tens of microseconds): ask once per chunk, not per line.
  std::uint64_t Headroom() const;

  // What a limit keeps back for the rest of the process (its windows, notices, copies).
  static std::uint64_t ProcessReserve(std::uint64_t limit);
  // What the system keeps back for other programs, by its physical memory.
  static std::uint64_t SystemReserve(std::uint64_t physical);

 private:
  struct Group {
    std::string usage;  // the file that holds the group's usage
    std::uint64_t limit = kUnlimited;
  };

  std::uint64_t addressSpace_ = kUnlimited;
  std::uint64_t data_ = kUnlimited;
  std::uint64_t systemReserve_ = 0;
  bool readsAvailable_ = false;
  std::vector<Group> groups_;
};

// The lines of the results area as UTF-8, for millions of lines: a line costs its bytes, a
// '\n' after them and one 8-byte address. A solution line of a calculation is kept as what it
// is made of instead (its counts, term order and separator: 12 bytes for the 150 of its
// text), and its text is built whenever it is read; a calculation's lines then cost a tenth of
// the memory and of the memory traffic. Bytes and addresses go into 2 MiB chunks; a line
// never straddles two chunks, and an edit stores its new lines anew as text, leaving the old
// bytes behind until they make up half of everything.
//
// Writing into fresh memory costs a page fault per 4 KiB, on some machines more than
// formatting the lines did, and a growing array copies itself into fresh memory again and
// again. So nothing here is ever copied to grow, the chunks ask for huge pages (a fault per
// 2 MiB), and a thread of the store's own keeps the next chunks mapped ahead of use.
//
// Every chunk is granted by the MemoryLimit first. When one is refused (or its mapping
// fails), the store takes one of the two chunks it holds in reserve and is Full(): the lines
// that end a calculation still fit, and nothing is lost. A change either happens whole or
// throws std::bad_alloc and leaves the lines as they were.
class LineStore {
 public:
  LineStore();
  ~LineStore();
  LineStore(const LineStore&) = delete;
  LineStore& operator=(const LineStore&) = delete;

  std::size_t Size() const { return size_; }
  // Valid until the next change or the next Line().
  std::string_view Line(std::size_t index) const {
    const std::uint64_t address = Start(index);
    if (address & kSolutionBit) return SolutionText(address & ~kSolutionBit);
    return LineAt(chunks_, address);
  }
  // The size of Line(index) in bytes, without building a solution's text.
  std::size_t LineBytes(std::size_t index) const;
  // The size of Line(index) in UTF-16 code units where the store knows it without building
  // the text (a solution line), else -1.
  std::int64_t KnownUtf16Size(std::size_t index) const;
  // `line` holds no '\n'.
  void Append(std::string_view line);
  // A line whose text is SolutionLine(counts, termOrder, decimal), of `textBytes` bytes (a
  // solution's text is at most a few hundred).
  void AppendSolution(const CountVector& counts, SearchOrder termOrder, char decimal,
                      std::size_t textBytes);
  // Lines [first, first + count) become `lines` (none holding a '\n').
  void Replace(std::size_t first, std::size_t count, std::span<const std::string> lines);
  void Clear();
  // Bytes of the lines' text, each with its line break.
  std::uint64_t LiveBytes() const { return live_; }

  // A chunk was refused and the store lives on its reserve.
  bool Full() const { return full_ || size_ >= maxLines_ - kLinesAfterFull; }
  // Takes the reserve back where memory allows again; Full() says whether it did.
  void Refill();
  // Bytes the process may still take for anything else (a copy), within the same limits.
  std::uint64_t Available() const;

  // For tests: at most `bytes` of chunks besides the reserve, and mappings that fail.
  void SetLimit(std::uint64_t bytes);
  void SetFailingAllocations(bool failing);
  // For tests: fewer lines than the view can count.
  void SetMaxLines(std::size_t lines) { maxLines_ = lines; }

  // The size of a huge page on x86-64 and arm64 Linux.
  static constexpr std::uint64_t kChunkBytes = 2 << 20;

  using Words = std::unique_ptr<std::uint64_t[], ChunkDeleter>;

 private:
  static constexpr std::size_t kStartsPerChunk = kChunkBytes / sizeof(std::uint64_t);
  // Marks the address of a line kept as a solution.
  static constexpr std::uint64_t kSolutionBit = std::uint64_t{1} << 63;
  // Four bytes, then eight counts of at most 4 bytes.
  static constexpr std::size_t kMaxSolutionBytes = 4 + 4 * kCoinCount;
  static constexpr std::size_t kReserveChunks = 2;

  struct Chunk {
    Words words;  // the bytes; null for the further chunk numbers of an oversized line
    std::uint64_t size = 0;
    char* Bytes() const { return reinterpret_cast<char*>(words.get()); }
  };

  std::uint64_t& Start(std::size_t index) const {
    return starts_[index / kStartsPerChunk][index % kStartsPerChunk];
  }
  // A fresh chunk: granted, or else from the reserve (which makes the store full).
  Words TakeChunk();
  // Room for `size` addresses; the size itself is unchanged.
  void ReserveStarts(std::size_t size);
  void Resize(std::size_t size);
  // Room for `needed` bytes (all in one chunk unless over a chunk): returns where they go
  // and sets their address.
  char* Place(std::uint64_t needed, std::uint64_t& address);
  // Stores the bytes and returns their address; LiveBytes() is the caller's.
  std::uint64_t Store(std::string_view line);
  static std::string_view LineAt(const std::vector<Chunk>& chunks, std::uint64_t address);
  static const char* BytesAt(const std::vector<Chunk>& chunks, std::uint64_t address);
  std::string_view SolutionText(std::uint64_t address) const;
  // What line `index` takes in the chunks.
  std::uint64_t StoredBytes(std::size_t index) const;
  std::uint64_t StoredBytes(const std::vector<Chunk>& chunks, std::uint64_t address) const;
  void ReclaimIfWasteful();

  std::unique_ptr<ChunkSupply> supply_;
  std::vector<Words> reserve_;
  std::vector<Chunk> chunks_;
  // The address of each line (chunk number × kChunkBytes + offset), kStartsPerChunk to a chunk.
  std::vector<Words> starts_;
  std::size_t size_ = 0;
  std::uint64_t end_ = 0;                             // address after the last stored byte
  std::uint64_t live_ = 0;                            // bytes of the lines' text
  std::uint64_t stored_ = 0;                          // bytes the lines take in the chunks
  std::uint64_t wasted_ = 0;                          // bytes replaced lines left in the chunks
  mutable std::optional<SolutionLineBuilder> lines_;  // builds the solutions' text
  bool full_ = false;
  // The view's scroll bars count lines in int: at 20 bytes a line, a machine with 48 GB could
  // store more. Once Full() the lines that end a calculation still fit.
  static constexpr std::size_t kLinesAfterFull = 1024;
  std::size_t maxLines_ = std::numeric_limits<int>::max();
  bool reclaiming_ = false;  // a reclaim may not touch the reserve
};

}  // namespace ravelind
