/*
 * Locks by polling, releasing the mutex before each sleep.
 */
#include "signal/chainmutex.h"

#include <chrono>
#include <thread>

namespace sonavix {

void chainmutex::lock() {
  for (int waited = 0;; ++waited) {
    mutex_.lock();
    // After 150 sleeps it returns locked even mid-block.
    if (!inblock_.load(std::memory_order_relaxed) || waited >= 150) return;
    mutex_.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace sonavix
