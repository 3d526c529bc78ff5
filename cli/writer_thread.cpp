// SPDX-License-Identifier: MIT
#include "writer_thread.h"

#include <pthread.h>

#include <csignal>

#include "output.h"

namespace ravelind {

WriterThread::WriterThread(int fd, std::vector<char*> spare)
    : fd_(fd), queue_(spare.size() + 1), empty_(std::move(spare)) {
  sigset_t stops, previous;
  sigemptyset(&stops);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
  // The new thread inherits the mask in force when it is created; the caller's own mask is
  // restored right after.
  pthread_sigmask(SIG_BLOCK, &stops, &previous);
  thread_ = std::thread([this] { Run(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

WriterThread::~WriterThread() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the lock, so Run cannot miss it between its check and its wait. Run leaves only
    // with the queue empty.
    closing_ = true;
  }
  work_.notify_one();
  thread_.join();
}

char* WriterThread::Hand(char* buffer, std::size_t size, int& error) {
  std::unique_lock lock(mutex_);
  queue_[(head_ + queued_++) % queue_.size()] = {buffer, size};
  // Only an idle thread needs waking; a busy one takes the new buffer in its inner loop.
  if (idle_) work_.notify_one();
  waiting_ = true;
  done_.wait(lock, [this] { return !empty_.empty(); });
  waiting_ = false;
  char* const next = empty_.back();
  empty_.pop_back();
  error = error_;
  return next;
}

int WriterThread::Drain() {
  std::unique_lock lock(mutex_);
  waiting_ = true;
  done_.wait(lock, [this] { return queued_ == 0 && !writing_; });
  waiting_ = false;
  return error_;
}

void WriterThread::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    idle_ = true;
    work_.wait(lock, [this] { return queued_ != 0 || closing_; });
    idle_ = false;
    if (queued_ == 0) return;
    // Everything queued, without waiting in between.
    while (queued_ != 0) {
      const Filled filled = queue_[head_];
      head_ = (head_ + 1) % queue_.size();
      --queued_;
      writing_ = true;
      // After the first error, buffers go back unwritten, so Hand still gets empty ones.
      const bool failed = error_ != 0;
      // Unlocked during the write so that Hand can queue meanwhile.
      lock.unlock();
      const int error = failed ? 0 : WriteAll(fd_, {filled.data, filled.size});
      lock.lock();
      writing_ = false;
      if (error != 0) error_ = error;
      empty_.push_back(filled.data);
      if (waiting_) done_.notify_one();
    }
  }
}

}  // namespace ravelind
