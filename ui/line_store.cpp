// SPDX-License-Identifier: MIT
#include "line_store.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <stop_token>
#include <thread>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace ravelind {
namespace {

constexpr std::size_t kWordsPerChunk = LineStore::kChunkBytes / sizeof(std::uint64_t);
// Chunks kept mapped ahead of use.
constexpr std::size_t kChunksAhead = 4;
constexpr std::size_t kPageWords = 4096 / sizeof(std::uint64_t);
// Replaced lines' bytes are reclaimed once they are this many and half of all.
constexpr std::uint64_t kReclaimBytes = 1 << 20;

}  // namespace

// Hands out chunks whose pages are mapped already: the page faults are taken on another core
// while the calculation goes on. When the consumer is faster, it gets an untouched chunk and
// takes the faults itself, as it would without the supply.
class ChunkSupply {
 public:
  using Words = LineStore::Words;

  ChunkSupply() : thread_([this](std::stop_token stop) { Run(stop); }) {}

  Words Take() {
    {
      std::lock_guard lock(mutex_);
      if (!ready_.empty()) {
        Words chunk = std::move(ready_.front());
        ready_.pop_front();
        wake_.notify_one();
        return chunk;
      }
    }
    wake_.notify_one();
    return LineStore::Allocate(LineStore::kChunkBytes);
  }

 private:
  void Run(std::stop_token stop) {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        if (!wake_.wait(lock, stop, [this] { return ready_.size() < kChunksAhead; })) return;
      }
      Words chunk = LineStore::Allocate(LineStore::kChunkBytes);
      volatile std::uint64_t* pages = chunk.get();
      for (std::size_t i = 0; i < kWordsPerChunk; i += kPageWords) pages[i] = 0;
      std::lock_guard lock(mutex_);
      ready_.push_back(std::move(chunk));
    }
  }

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Words> ready_;
  std::jthread thread_;  // last: it stops and joins before the members it uses go
};

void ChunkDeleter::operator()(std::uint64_t* words) const {
#ifdef __linux__
  munmap(words, bytes);
#else
  std::free(words);
#endif
}

// A huge page needs a chunk aligned to its size.
LineStore::Words LineStore::Allocate(std::uint64_t bytes) {
  const std::uint64_t size = (bytes + kChunkBytes - 1) / kChunkBytes * kChunkBytes;
#ifdef __linux__
  const std::uint64_t span = size + kChunkBytes;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (begin + kChunkBytes - 1) & ~std::uintptr_t{kChunkBytes - 1};
  if (aligned > begin) munmap(mapped, aligned - begin);
  const std::uintptr_t end = begin + span;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  // Only a request: where huge pages are off, the chunk gets ordinary pages.
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return Words(reinterpret_cast<std::uint64_t*>(aligned), ChunkDeleter{size});
#else
  void* memory = std::aligned_alloc(kChunkBytes, size);
  if (memory == nullptr) throw std::bad_alloc();
  return Words(static_cast<std::uint64_t*>(memory), ChunkDeleter{size});
#endif
}

LineStore::LineStore() : supply_(std::make_unique<ChunkSupply>()) {}

LineStore::~LineStore() = default;

void LineStore::Append(std::string_view line) {
  const std::uint64_t address = Store(line);
  Resize(size_ + 1);
  Start(size_ - 1) = address;
}

void LineStore::Replace(std::size_t first, std::size_t count, std::span<const std::string> lines) {
  for (std::size_t i = first; i < first + count; ++i) {
    const std::uint64_t bytes = Line(i).size() + 1;
    wasted_ += bytes;
    live_ -= bytes;
  }
  const std::size_t oldSize = size_;
  if (lines.size() > count) {
    const std::size_t added = lines.size() - count;
    Resize(size_ + added);
    for (std::size_t i = oldSize; i-- > first + count;) Start(i + added) = Start(i);
  } else if (lines.size() < count) {
    const std::size_t removed = count - lines.size();
    for (std::size_t i = first + count; i < oldSize; ++i) Start(i - removed) = Start(i);
    Resize(size_ - removed);
  }
  for (std::size_t i = 0; i < lines.size(); ++i) Start(first + i) = Store(lines[i]);
  ReclaimIfWasteful();
}

void LineStore::Clear() {
  chunks_.clear();
  starts_.clear();
  size_ = 0;
  end_ = 0;
  live_ = 0;
  wasted_ = 0;
}

void LineStore::Resize(std::size_t size) {
  const std::size_t chunks = (size + kStartsPerChunk - 1) / kStartsPerChunk;
  while (starts_.size() < chunks) starts_.push_back(supply_->Take());
  // One spare chunk, so that a line count going to and fro at a boundary allocates nothing.
  if (starts_.size() > chunks + 1) starts_.resize(chunks + 1);
  size_ = size;
}

std::uint64_t LineStore::Store(std::string_view line) {
  const std::uint64_t needed = line.size() + 1;
  char* target = nullptr;
  std::uint64_t address = 0;
  if (needed > kChunkBytes) {
    // A chunk of its own, taking as many chunk numbers as it spans.
    address = chunks_.size() * kChunkBytes;
    chunks_.push_back({Allocate(needed), needed});
    chunks_.resize(chunks_.size() + (needed - 1) / kChunkBytes);
    target = chunks_[address / kChunkBytes].Bytes();
    end_ = chunks_.size() * kChunkBytes;
  } else {
    if (end_ + needed > chunks_.size() * kChunkBytes) {
      end_ = chunks_.size() * kChunkBytes;
      chunks_.push_back({supply_->Take(), kChunkBytes});
    }
    address = end_;
    target = chunks_.back().Bytes() + address % kChunkBytes;
    end_ += needed;
  }
  if (!line.empty()) std::memcpy(target, line.data(), line.size());  // data() may be null
  target[line.size()] = '\n';
  live_ += needed;
  return address;
}

std::string_view LineStore::LineAt(const std::vector<Chunk>& chunks, std::uint64_t address) {
  const Chunk& chunk = chunks[address / kChunkBytes];
  const std::uint64_t offset = address % kChunkBytes;
  const char* begin = chunk.Bytes() + offset;
  const auto* end = static_cast<const char*>(std::memchr(begin, '\n', chunk.size - offset));
  return {begin, static_cast<std::size_t>(end - begin)};
}

void LineStore::ReclaimIfWasteful() {
  if (wasted_ < kReclaimBytes || wasted_ < live_) return;
  std::vector<Chunk> old = std::move(chunks_);
  chunks_.clear();
  end_ = 0;
  live_ = 0;
  wasted_ = 0;
  for (std::size_t i = 0; i < size_; ++i) Start(i) = Store(LineAt(old, Start(i)));
}

}  // namespace ravelind
