// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace ravelind {

// Writes filled buffers to a descriptor on a thread of its own, so that the calculation goes
// on while a reader (`| cat`) takes the bytes written before. Buffers are written in the
// order they are handed over. After a failed write the rest is dropped; the error stays.
class WriterThread {
 public:
  // `spare` are the empty buffers besides the one the caller fills; the thread starts here,
  // with the stop signals blocked, so that they reach the thread that reads stdin.
  WriterThread(int fd, std::vector<char*> spare);
  WriterThread(const WriterThread&) = delete;
  WriterThread& operator=(const WriterThread&) = delete;
  // Writes what is still queued, then ends the thread.
  ~WriterThread();

  // Queues the `size` bytes at `buffer` and returns an empty buffer to fill next, waiting
  // while the reader is behind by all buffers. `error` is the first write's errno so far.
  char* Hand(char* buffer, std::size_t size, int& error);
  // Waits until everything handed over is written; returns the first write's errno, or 0.
  int Drain();

 private:
  struct Filled {
    char* data;
    std::size_t size;
  };
  void Run();

  int fd_;
  std::mutex mutex_;
  std::condition_variable work_;  // the thread waits for buffers
  std::condition_variable done_;  // the caller waits for empty ones
  std::vector<Filled> queue_;     // a ring of as many slots as there are buffers
  std::size_t head_ = 0;          // next to write
  std::size_t queued_ = 0;
  bool writing_ = false;  // the thread holds a buffer outside the queue
  bool idle_ = false;     // the thread waits on work_
  bool waiting_ = false;  // the caller waits on done_
  bool closing_ = false;
  int error_ = 0;
  std::vector<char*> empty_;
  std::thread thread_;
};

}  // namespace ravelind
