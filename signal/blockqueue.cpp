/*
 * Keeps records in a ring addressed by two running counts, whose difference is the number waiting.
 * Push fills a slot before advancing head; the consumer reads through front, then gives the slot
 * back with pop.
 */
#include "signal/blockqueue.h"

#include <algorithm>

namespace sonavix {

// At least one slot, so the modulo never divides by zero.
blockqueue::blockqueue(std::size_t slots, std::size_t length)
    : slots_(std::max<std::size_t>(slots, 1)), length_(length), storage_(slots_ * length_) {}

std::size_t blockqueue::size() const {
  // Tail is read first: head never falls behind an earlier tail, so the difference cannot drop
  // below zero.
  const std::size_t tail = tail_.load(std::memory_order_acquire);
  return head_.load(std::memory_order_acquire) - tail;
}

bool blockqueue::push(std::span<const std::int16_t> first, std::span<const std::int16_t> second) {
  if (first.size() + second.size() > length_) return false;
  const std::size_t head = head_.load(std::memory_order_relaxed);
  if (head - tail_.load(std::memory_order_acquire) >= slots_) return false;
  // With 4 slots, head 6 writes slot 2.
  std::int16_t* record = storage_.data() + (head % slots_) * length_;
  std::int16_t* at = std::copy(first.begin(), first.end(), record);
  at = std::copy(second.begin(), second.end(), at);
  std::fill(at, record + length_, std::int16_t{0});
  head_.store(head + 1, std::memory_order_release);
  return true;
}

std::span<const std::int16_t> blockqueue::front() const {
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  if (head_.load(std::memory_order_acquire) == tail) return {};
  return {storage_.data() + (tail % slots_) * length_, length_};
}

void blockqueue::pop() {
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  if (head_.load(std::memory_order_acquire) == tail) return;
  tail_.store(tail + 1, std::memory_order_release);
}

}  // namespace sonavix
