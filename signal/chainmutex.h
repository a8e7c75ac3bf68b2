#pragma once

#include <atomic>
#include <mutex>

namespace sonavix {

// The processing chain's lock. The audio thread holds the mutex itself while it runs a block, or
// one part of a block in chunked mode, and marks a block begun in parts as in progress until its
// last part. A setup on the interface thread takes the lock with lock(), which waits there, on the
// interface thread, while a block is in progress, so that a design is installed only between two
// blocks and every part of a block runs the same filters; the audio thread itself never waits for
// more than an install. A block left unfinished (a capture that stopped) holds a setup up for at
// most about a block and a half.
class chainmutex {
 public:
  void lock();
  void unlock() { mutex_.unlock(); }
  // Audio thread.
  std::mutex& audio() { return mutex_; }
  void setinblock(bool on) { inblock_.store(on, std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::atomic<bool> inblock_{false};
};

}  // namespace sonavix
