// Fixed-size records of 16-bit samples handed from one producer thread to one consumer thread
// without locks: the producer (the audio thread) never waits and never allocates; a record that
// finds the queue full is refused whole, never cut. Storage is sized once, at construction.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sonavix {

class blockqueue {
 public:
  // `slots` records of `length` samples each.
  blockqueue(std::size_t slots, std::size_t length);
  blockqueue(const blockqueue&) = delete;
  blockqueue& operator=(const blockqueue&) = delete;

  std::size_t capacity() const { return slots_; }
  std::size_t length() const { return length_; }
  // Records waiting; either thread (a moment's view from the other one).
  std::size_t size() const;

  // Producer: `first` then `second` into the next free record (together at most length()
  // samples; the rest of the record is zero), published at once. False, with nothing copied, when
  // every slot is taken or the parts are too long. Never blocks, never allocates.
  bool push(std::span<const std::int16_t> first, std::span<const std::int16_t> second = {});

  // Consumer: the oldest record (length() samples), or an empty span when none waits. It stays
  // valid and unchanged until pop().
  std::span<const std::int16_t> front() const;
  // Consumer: frees the oldest record; does nothing when none waits.
  void pop();

 private:
  std::size_t slots_;
  std::size_t length_;
  std::vector<std::int16_t> storage_;
  // Records ever pushed and ever popped, each written by one side only; apart so that the two
  // threads do not share a cache line.
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace sonavix
