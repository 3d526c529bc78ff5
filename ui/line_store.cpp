// SPDX-License-Identifier: MIT
#include "line_store.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <stop_token>
#include <thread>

#include "engine/result_line.h"

#ifdef __linux__
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace ravelind {
namespace {

constexpr std::size_t kWordsPerChunk = LineStore::kChunkBytes / sizeof(std::uint64_t);
// Chunks kept mapped ahead of use.
constexpr std::size_t kChunksAhead = 4;
constexpr std::size_t kPageWords = 4096 / sizeof(std::uint64_t);
// Replaced lines' bytes are reclaimed once they are this many and half of all.
constexpr std::uint64_t kReclaimBytes = 1 << 20;
constexpr std::uint64_t kMiB = 1 << 20;
// A control group v1 without a limit reports about 2^63.
constexpr std::uint64_t kNoGroupLimit = std::uint64_t{1} << 62;

std::uint64_t WholeChunks(std::uint64_t bytes) {
  return (bytes + LineStore::kChunkBytes - 1) / LineStore::kChunkBytes * LineStore::kChunkBytes;
}

void Touch(std::uint64_t* words) {
  volatile std::uint64_t* pages = words;
  for (std::size_t i = 0; i < kWordsPerChunk; i += kPageWords) pages[i] = 0;
}

// Grows a vector's capacity by doubling, so that the push_back after it cannot throw.
template <typename T>
void MakeRoom(std::vector<T>& items, std::size_t more) {
  if (items.capacity() - items.size() < more)
    items.reserve(std::max(items.size() + more, 2 * items.capacity()));
}

std::optional<std::uint64_t> LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  return value;
}

#ifdef __linux__
// A small file of /proc or /sys, as much of it as fits `buffer`; empty when unreadable.
// Inlined where the buffer is declared, so that _FORTIFY_SOURCE sees its size and checks the
// read against it.
[[gnu::always_inline]] inline std::string_view ReadInto(const char* path, std::span<char> buffer) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::size_t size = 0;
  while (size < buffer.size()) {
    const ssize_t got = read(fd, buffer.data() + size, buffer.size() - size);
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  close(fd);
  return {buffer.data(), size};
}

// A /proc/meminfo field in bytes.
std::optional<std::uint64_t> MeminfoBytes(std::string_view meminfo, std::string_view field) {
  const std::size_t at = meminfo.find(field);
  if (at == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint64_t> kilobytes = LeadingNumber(meminfo.substr(at + field.size()));
  if (!kilobytes) return std::nullopt;
  return *kilobytes * 1024;
}

// memory.max, memory.high or memory.limit_in_bytes; "max", absent or unreadable: none.
std::uint64_t GroupLimit(const std::string& path) {
  std::array<char, 64> buffer;
  const std::optional<std::uint64_t> limit = LeadingNumber(ReadInto(path.c_str(), buffer));
  return limit && *limit < kNoGroupLimit ? *limit : MemoryLimit::kUnlimited;
}

bool HasItem(std::string_view list, std::string_view item) {
  for (std::size_t begin = 0; begin <= list.size();) {
    std::size_t end = list.find(',', begin);
    if (end == std::string_view::npos) end = list.size();
    if (list.substr(begin, end - begin) == item) return true;
    begin = end + 1;
  }
  return false;
}
#endif

// A solution: flags (term order, width of the counts), separator, the text's size, then the
// counts in the narrowest of 1, 2 or 4 bytes that holds them all. A calculation's counts
// mostly fit one byte each, and a fixed width costs a few instructions to write and read.
struct SolutionRecord {
  bool smallFirst = false;
  char decimal = '.';
  std::uint16_t textBytes = 0;
  CountVector counts{};
};

constexpr std::size_t kRecordHead = 4;

template <typename T>
char* PutCounts(char* out, const CountVector& counts) {
  T narrow[kCoinCount];
  for (int k = 0; k < kCoinCount; ++k) narrow[k] = static_cast<T>(counts[k]);
  std::memcpy(out, narrow, sizeof narrow);
  return out + sizeof narrow;
}

template <typename T>
const char* GetCounts(const char* in, CountVector& counts) {
  T narrow[kCoinCount];
  std::memcpy(narrow, in, sizeof narrow);
  for (int k = 0; k < kCoinCount; ++k) counts[k] = static_cast<std::int32_t>(narrow[k]);
  return in + sizeof narrow;
}

// Returns the end of the record.
char* Encode(char* out, const CountVector& counts, bool smallFirst, char decimal,
             std::uint16_t textBytes) {
  std::uint32_t all = 0;  // a negative count sets the high bits and takes 4 bytes
  for (const std::int32_t n : counts) all |= static_cast<std::uint32_t>(n);
  const int width = all < 0x100 ? 0 : all < 0x10000 ? 1 : 2;
  out[0] = static_cast<char>((smallFirst ? 1 : 0) | width << 1);
  out[1] = decimal;
  std::memcpy(out + 2, &textBytes, sizeof textBytes);
  out += kRecordHead;
  if (width == 0) return PutCounts<std::uint8_t>(out, counts);
  if (width == 1) return PutCounts<std::uint16_t>(out, counts);
  return PutCounts<std::int32_t>(out, counts);
}

const char* Decode(const char* in, SolutionRecord& record) {
  const auto flags = static_cast<std::uint8_t>(in[0]);
  record.smallFirst = (flags & 1) != 0;
  record.decimal = in[1];
  std::memcpy(&record.textBytes, in + 2, sizeof record.textBytes);
  in += kRecordHead;
  const int width = flags >> 1;
  if (width == 0) return GetCounts<std::uint8_t>(in, record.counts);
  if (width == 1) return GetCounts<std::uint16_t>(in, record.counts);
  return GetCounts<std::int32_t>(in, record.counts);
}

std::uint64_t RecordBytes(const char* in) {
  return kRecordHead + (std::uint64_t{1} << (static_cast<std::uint8_t>(in[0]) >> 1)) * kCoinCount;
}

}  // namespace

MemoryLimit::MemoryLimit() {
#ifdef __linux__
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    addressSpace_ = limit.rlim_cur;
  if (getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    data_ = limit.rlim_cur;

  std::array<char, 512> buffer;
  const std::string_view meminfo = ReadInto("/proc/meminfo", buffer);
  const std::optional<std::uint64_t> physical = MeminfoBytes(meminfo, "MemTotal:");
  readsAvailable_ = physical && MeminfoBytes(meminfo, "MemAvailable:");
  if (readsAvailable_) systemReserve_ = SystemReserve(*physical);

  // Where the control group hierarchies are mounted, then the groups of this process: in v2
  // every enclosing group's limit holds too, in v1 the memory controller's group.
  std::string unified, memoryController;
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    const std::size_t separator = line.find(" - ");
    if (separator == std::string::npos) continue;
    std::istringstream rest(line.substr(separator + 3));
    std::string type, source, options;
    rest >> type >> source >> options;
    if (type == "cgroup2" && unified.empty()) unified = point;
    if (type == "cgroup" && memoryController.empty() && HasItem(options, "memory"))
      memoryController = point;
  }
  std::ifstream membership("/proc/self/cgroup");
  for (std::string line; std::getline(membership, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string_view controllers(line.data() + first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (path == "/") path.clear();
    if (controllers.empty() && !unified.empty()) {
      for (std::string group = unified + path;;) {
        const std::uint64_t groupLimit =
            std::min(GroupLimit(group + "/memory.max"), GroupLimit(group + "/memory.high"));
        if (groupLimit != kUnlimited) groups_.push_back({group + "/memory.current", groupLimit});
        const std::size_t slash = group.rfind('/');
        if (group.size() <= unified.size() || slash == std::string::npos || slash < unified.size())
          break;
        group.erase(slash);
      }
    } else if (HasItem(controllers, "memory") && !memoryController.empty()) {
      const std::string group = memoryController + path;
      const std::uint64_t groupLimit = GroupLimit(group + "/memory.limit_in_bytes");
      if (groupLimit != kUnlimited)
        groups_.push_back({group + "/memory.usage_in_bytes", groupLimit});
    }
  }
#endif
}

std::uint64_t MemoryLimit::ProcessReserve(std::uint64_t limit) {
  return std::max<std::uint64_t>(64 * kMiB, limit / 16);
}

std::uint64_t MemoryLimit::SystemReserve(std::uint64_t physical) {
  return std::max<std::uint64_t>(256 * kMiB, physical / 10);
}

std::uint64_t MemoryLimit::Headroom() const {
  std::uint64_t room = kUnlimited;
  const auto under = [&room](std::uint64_t limit, std::uint64_t used) {
    const std::uint64_t kept = used + ProcessReserve(limit);
    room = std::min(room, kept < limit ? limit - kept : 0);
  };
#ifdef __linux__
  std::array<char, 512> buffer;
  if (addressSpace_ != kUnlimited || data_ != kUnlimited) {
    // Pages: size resident shared text lib data dt; RLIMIT_DATA counts about "data".
    std::string_view statm = ReadInto("/proc/self/statm", buffer);
    std::array<std::uint64_t, 6> pages{};
    for (std::uint64_t& field : pages) {
      const std::size_t begin = statm.find_first_not_of(' ');
      if (begin == std::string_view::npos) break;
      statm.remove_prefix(begin);
      field = LeadingNumber(statm).value_or(0);
      const std::size_t end = statm.find(' ');
      statm.remove_prefix(end == std::string_view::npos ? statm.size() : end);
    }
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    if (addressSpace_ != kUnlimited) under(addressSpace_, pages[0] * page);
    if (data_ != kUnlimited) under(data_, pages[5] * page);
  }
  if (readsAvailable_) {
    const std::optional<std::uint64_t> available =
        MeminfoBytes(ReadInto("/proc/meminfo", buffer), "MemAvailable:");
    if (available)
      room = std::min(room, *available > systemReserve_ ? *available - systemReserve_ : 0);
  }
  for (const Group& group : groups_)
    if (const std::optional<std::uint64_t> used =
            LeadingNumber(ReadInto(group.usage.c_str(), buffer)))
      under(group.limit, *used);
#endif
  return room;
}

// Hands out chunks whose pages are mapped already: the page faults are taken on another core
// while the calculation goes on. When the consumer is faster, it gets an untouched chunk and
// takes the faults itself, as it would without the supply. Every chunk, ahead or not, is
// counted and granted against the limits first.
class ChunkSupply {
 public:
  using Words = LineStore::Words;

  ChunkSupply() : thread_([this](std::stop_token stop) { Run(stop); }) {}

  // A chunk of kChunkBytes, or null when the limits refuse it or mapping fails.
  Words Take() {
    {
      std::lock_guard lock(mutex_);
      if (readyCount_ > 0) {
        Words chunk = std::move(ready_[--readyCount_]);
        wake_.notify_all();
        return chunk;
      }
      refused_ = false;  // a new question: the thread may try again too
    }
    wake_.notify_all();
    if (Words words = Allocate(LineStore::kChunkBytes)) return words;
    // Refused, perhaps only because the thread has counted a chunk it is still mapping: that
    // chunk is the room the limits left, and refusing it here would make the store full now
    // and hand the chunk to whichever line comes next, a click later.
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !allocating_; });
    if (readyCount_ == 0) return nullptr;
    Words chunk = std::move(ready_[--readyCount_]);
    wake_.notify_all();
    return chunk;
  }

  // Whole chunks for `bytes`, or null as for Take().
  Words Allocate(std::uint64_t bytes) {
    const std::uint64_t size = WholeChunks(bytes);
    if (failing_) return nullptr;
    // Counted before it is granted, so that two threads never both take the last room.
    const std::uint64_t before = mapped_.fetch_add(size);
    if (before + size > limit_.load() || machine_.Headroom() < size) {
      mapped_.fetch_sub(size);
      return nullptr;
    }
    Words words = Map(size, &mapped_);
    if (!words) mapped_.fetch_sub(size);
    return words;
  }

  std::uint64_t Available() const {
    const std::uint64_t mapped = mapped_.load();
    const std::uint64_t limit = limit_.load();
    return std::min(mapped < limit ? limit - mapped : 0, machine_.Headroom());
  }

  void SetLimit(std::uint64_t bytes) { limit_ = bytes; }
  void SetFailing(bool failing) { failing_ = failing; }

  // A huge page needs a chunk aligned to its size. `size` is whole chunks; `mapped` (if any)
  // counts them already and is told when they go.
  static Words Map(std::uint64_t size, std::atomic<std::uint64_t>* mapped) {
#ifdef __linux__
    const std::uint64_t span = size + LineStore::kChunkBytes;
    void* memory = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t aligned =
        (begin + LineStore::kChunkBytes - 1) & ~std::uintptr_t{LineStore::kChunkBytes - 1};
    if (aligned > begin) munmap(memory, aligned - begin);
    const std::uintptr_t end = begin + span;
    if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
    // Only a request: where huge pages are off, the chunk gets ordinary pages.
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return Words(reinterpret_cast<std::uint64_t*>(aligned), ChunkDeleter{size, mapped});
#else
    void* memory = std::aligned_alloc(LineStore::kChunkBytes, size);
    if (memory == nullptr) return nullptr;
    return Words(static_cast<std::uint64_t*>(memory), ChunkDeleter{size, mapped});
#endif
  }

 private:
  void Run(std::stop_token stop) {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        if (!wake_.wait(lock, stop, [this] { return readyCount_ < kChunksAhead && !refused_; }))
          return;
        allocating_ = true;
      }
      Words chunk = Allocate(LineStore::kChunkBytes);
      if (chunk) Touch(chunk.get());
      {
        std::lock_guard lock(mutex_);
        if (chunk)
          ready_[readyCount_++] = std::move(chunk);
        else
          refused_ = true;
        allocating_ = false;
      }
      wake_.notify_all();
    }
  }

  const MemoryLimit machine_;
  std::atomic<std::uint64_t> mapped_{0};  // before the chunks that count on it
  std::atomic<std::uint64_t> limit_{MemoryLimit::kUnlimited};
  std::atomic<bool> failing_{false};
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::array<Words, kChunksAhead> ready_;  // a fixed array: the thread never allocates
  std::size_t readyCount_ = 0;
  bool refused_ = false;
  bool allocating_ = false;  // the thread has counted a chunk and not yet put it in ready_
  std::jthread thread_;      // last: it stops and joins before the members it uses go
};

void ChunkDeleter::operator()(std::uint64_t* words) const {
#ifdef __linux__
  munmap(words, bytes);
#else
  std::free(words);
#endif
  if (mapped != nullptr) mapped->fetch_sub(bytes);
}

LineStore::LineStore() : supply_(std::make_unique<ChunkSupply>()) {
  reserve_.reserve(kReserveChunks);
  // Outside the limits, and touched: when memory runs out, these pages are there.
  for (std::size_t i = 0; i < kReserveChunks; ++i) {
    Words chunk = ChunkSupply::Map(kChunkBytes, nullptr);
    if (!chunk) break;
    Touch(chunk.get());
    reserve_.push_back(std::move(chunk));
  }
}

LineStore::~LineStore() = default;

void LineStore::Append(std::string_view line) {
  if (size_ >= maxLines_) throw std::bad_alloc();
  if (size_ == starts_.size() * kStartsPerChunk) ReserveStarts(size_ + 1);
  const std::uint64_t address = Store(line);
  live_ += line.size() + 1;
  stored_ += line.size() + 1;
  Start(size_++) = address;
}

void LineStore::AppendSolution(const CountVector& counts, SearchOrder termOrder, char decimal,
                               std::size_t textBytes) {
  if (size_ >= maxLines_) throw std::bad_alloc();
  if (size_ == starts_.size() * kStartsPerChunk) ReserveStarts(size_ + 1);
  char record[kMaxSolutionBytes];
  const auto size =
      static_cast<std::uint64_t>(Encode(record, counts, termOrder == SearchOrder::SmallFirst,
                                        decimal, static_cast<std::uint16_t>(textBytes)) -
                                 record);
  std::uint64_t address = 0;
  std::memcpy(Place(size, address), record, size);
  live_ += textBytes + 1;
  stored_ += size;
  Start(size_++) = address | kSolutionBit;
}

std::size_t LineStore::LineBytes(std::size_t index) const {
  const std::uint64_t address = Start(index);
  if ((address & kSolutionBit) == 0) return LineAt(chunks_, address).size();
  std::uint16_t textBytes = 0;
  std::memcpy(&textBytes, BytesAt(chunks_, address & ~kSolutionBit) + 2, sizeof textBytes);
  return textBytes;
}

std::int64_t LineStore::KnownUtf16Size(std::size_t index) const {
  const std::uint64_t address = Start(index);
  if ((address & kSolutionBit) == 0) return -1;
  const char* record = BytesAt(chunks_, address & ~kSolutionBit);
  // A solution's text is ASCII but for the 'ü' of „Münzen“ (two bytes, one unit), and a
  // separator outside ASCII would not be UTF-8.
  if (static_cast<unsigned char>(record[1]) >= 0x80) return -1;
  std::uint16_t textBytes = 0;
  std::memcpy(&textBytes, record + 2, sizeof textBytes);
  return static_cast<std::int64_t>(textBytes) - 1;
}

std::string_view LineStore::SolutionText(std::uint64_t address) const {
  SolutionRecord record;
  Decode(BytesAt(chunks_, address), record);
  // Lines are mostly read in runs (drawn, copied, read out), and neighbours share most of
  // their text, as in the pass that wrote them.
  if (!lines_ || lines_->Decimal() != record.decimal) lines_.emplace(record.decimal);
  return lines_->Build(record.counts, MassTotal(record.counts),
                       record.smallFirst ? SearchOrder::SmallFirst : SearchOrder::LargeFirst);
}

std::uint64_t LineStore::StoredBytes(std::size_t index) const {
  return StoredBytes(chunks_, Start(index));
}

std::uint64_t LineStore::StoredBytes(const std::vector<Chunk>& chunks,
                                     std::uint64_t address) const {
  if ((address & kSolutionBit) == 0) return LineAt(chunks, address).size() + 1;
  return RecordBytes(BytesAt(chunks, address & ~kSolutionBit));
}

void LineStore::Replace(std::size_t first, std::size_t count, std::span<const std::string> lines) {
  if (lines.size() > count && size_ + (lines.size() - count) > maxLines_) throw std::bad_alloc();
  // All that may fail comes first: storing the new lines and room for their addresses. A
  // failure leaves their bytes behind as waste.
  std::vector<std::uint64_t> addresses;
  addresses.reserve(lines.size());
  std::uint64_t stored = 0;
  try {
    for (const std::string& line : lines) {
      addresses.push_back(Store(line));
      stored += line.size() + 1;  // text lines take their text's bytes
    }
    if (lines.size() > count) ReserveStarts(size_ + lines.size() - count);
  } catch (...) {
    wasted_ += stored;
    throw;
  }

  if (first == 0 && count == size_) {
    wasted_ += stored_;  // all of them, without a walk over millions of lines
    stored_ = 0;
    live_ = 0;
  } else {
    for (std::size_t i = first; i < first + count; ++i) {
      const std::uint64_t bytes = StoredBytes(i);
      wasted_ += bytes;
      stored_ -= bytes;
      live_ -= LineBytes(i) + 1;
    }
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
  for (std::size_t i = 0; i < lines.size(); ++i) Start(first + i) = addresses[i];
  live_ += stored;
  stored_ += stored;
  ReclaimIfWasteful();
  if (reserve_.size() < kReserveChunks) Refill();
}

void LineStore::Clear() {
  chunks_.clear();
  starts_.clear();
  size_ = 0;
  end_ = 0;
  live_ = 0;
  stored_ = 0;
  wasted_ = 0;
}

void LineStore::Refill() {
  while (reserve_.size() < kReserveChunks) {
    Words chunk = supply_->Take();
    if (!chunk) break;
    reserve_.push_back(std::move(chunk));
  }
  full_ = reserve_.size() < kReserveChunks;
}

std::uint64_t LineStore::Available() const {
  return supply_->Available();
}

void LineStore::SetLimit(std::uint64_t bytes) {
  supply_->SetLimit(bytes);
}

void LineStore::SetFailingAllocations(bool failing) {
  supply_->SetFailing(failing);
}

LineStore::Words LineStore::TakeChunk() {
  if (Words chunk = supply_->Take()) return chunk;
  if (reclaiming_ || reserve_.empty()) throw std::bad_alloc();
  full_ = true;
  Words chunk = std::move(reserve_.back());
  reserve_.pop_back();
  return chunk;
}

void LineStore::ReserveStarts(std::size_t size) {
  const std::size_t chunks = (size + kStartsPerChunk - 1) / kStartsPerChunk;
  if (starts_.size() >= chunks) return;
  MakeRoom(starts_, chunks - starts_.size());
  while (starts_.size() < chunks) starts_.push_back(TakeChunk());
}

// Only after ReserveStarts(size) when growing: it allocates nothing.
void LineStore::Resize(std::size_t size) {
  const std::size_t chunks = (size + kStartsPerChunk - 1) / kStartsPerChunk;
  // One spare chunk, so that a line count going to and fro at a boundary allocates nothing.
  if (starts_.size() > chunks + 1) starts_.resize(chunks + 1);
  size_ = size;
}

char* LineStore::Place(std::uint64_t needed, std::uint64_t& address) {
  if (needed > kChunkBytes) {
    // A chunk of its own, taking as many chunk numbers as it spans.
    const std::size_t numbers = WholeChunks(needed) / kChunkBytes;
    MakeRoom(chunks_, numbers);
    Words words = supply_->Allocate(needed);
    if (!words) throw std::bad_alloc();
    address = chunks_.size() * kChunkBytes;
    chunks_.push_back({std::move(words), needed});
    chunks_.resize(chunks_.size() + numbers - 1);
    end_ = chunks_.size() * kChunkBytes;
    return chunks_[address / kChunkBytes].Bytes();
  }
  if (end_ + needed > chunks_.size() * kChunkBytes) {
    MakeRoom(chunks_, 1);
    Words words = TakeChunk();
    end_ = chunks_.size() * kChunkBytes;
    chunks_.push_back({std::move(words), kChunkBytes});
  }
  address = end_;
  end_ += needed;
  return chunks_.back().Bytes() + address % kChunkBytes;
}

std::uint64_t LineStore::Store(std::string_view line) {
  std::uint64_t address = 0;
  char* const target = Place(line.size() + 1, address);
  if (!line.empty()) std::memcpy(target, line.data(), line.size());  // data() may be null
  target[line.size()] = '\n';
  return address;
}

std::string_view LineStore::LineAt(const std::vector<Chunk>& chunks, std::uint64_t address) {
  const Chunk& chunk = chunks[address / kChunkBytes];
  const std::uint64_t offset = address % kChunkBytes;
  const char* begin = chunk.Bytes() + offset;
  const auto* end = static_cast<const char*>(std::memchr(begin, '\n', chunk.size - offset));
  return {begin, static_cast<std::size_t>(end - begin)};
}

const char* LineStore::BytesAt(const std::vector<Chunk>& chunks, std::uint64_t address) {
  return chunks[address / kChunkBytes].Bytes() + address % kChunkBytes;
}

void LineStore::ReclaimIfWasteful() {
  if (wasted_ < kReclaimBytes || wasted_ < stored_) return;
  // The live lines are copied before the old chunks go: without room for that, the waste
  // stays until there is.
  if (Available() < stored_ + size_ * sizeof(std::uint64_t) + 2 * kChunkBytes) return;
  std::vector<Chunk> old = std::move(chunks_);
  const std::uint64_t oldEnd = end_;
  chunks_.clear();
  end_ = 0;
  reclaiming_ = true;
  try {
    std::vector<std::uint64_t> addresses(size_);
    for (std::size_t i = 0; i < size_; ++i) {
      const std::uint64_t from = Start(i);
      if (from & kSolutionBit) {
        const std::uint64_t bytes = StoredBytes(old, from);
        std::memcpy(Place(bytes, addresses[i]), BytesAt(old, from & ~kSolutionBit), bytes);
        addresses[i] |= kSolutionBit;
      } else {
        addresses[i] = Store(LineAt(old, from));
      }
    }
    for (std::size_t i = 0; i < size_; ++i) Start(i) = addresses[i];
    wasted_ = 0;
  } catch (const std::bad_alloc&) {
    chunks_ = std::move(old);
    end_ = oldEnd;
  }
  reclaiming_ = false;
}

}  // namespace ravelind
