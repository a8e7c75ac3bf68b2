/*
 * Moves samples through a ring whose places are running counts modulo the capacity. Push and pop
 * shorten a request to what fits or waits, so the returned count can be less than asked.
 */
#include "signal/samplequeue.h"

#include <algorithm>

namespace sonavix {

samplequeue::samplequeue(std::size_t capacity) : buffer_(capacity) {}

std::size_t samplequeue::size() const {
  return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
}

std::size_t samplequeue::push(std::size_t zeros, const std::int16_t* data, std::size_t n) {
  const std::size_t head = head_.load(std::memory_order_relaxed);
  const std::size_t room = buffer_.size() - (head - tail_.load(std::memory_order_acquire));
  // With room 5, a push of 3 zeros and 4 samples stores 3 zeros and 2 samples, and returns 2.
  zeros = std::min(zeros, room);
  n = std::min(n, room - zeros);
  std::size_t at = head;
  for (std::size_t i = 0; i < zeros; ++i) buffer_[at++ % buffer_.size()] = 0;
  for (std::size_t i = 0; i < n; ++i) buffer_[at++ % buffer_.size()] = data[i];
  head_.store(at, std::memory_order_release);
  return n;
}

std::size_t samplequeue::pop(std::int16_t* out, std::size_t n) {
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  n = std::min(n, head_.load(std::memory_order_acquire) - tail);
  // With zero capacity n is 0 here, so the modulo is never evaluated.
  for (std::size_t i = 0; i < n; ++i) out[i] = buffer_[(tail + i) % buffer_.size()];
  tail_.store(tail + n, std::memory_order_release);
  return n;
}

}  // namespace sonavix
