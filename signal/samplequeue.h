// 16-bit samples handed from one producer thread to one consumer thread without locks: neither
// side ever waits for the other, allocates or frees. Block-mode playback hands the blocks from the
// audio thread to the playback callback through it.
//
// The ring counts every sample ever pushed (head) and popped (tail). The producer writes samples
// into free places, then publishes the new head (release); the consumer reads the head (acquire),
// copies the samples out, then publishes the new tail (release), which the producer reads
// (acquire) before it reuses those places. A sample is thus never read before it is written, nor
// overwritten before it is read.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sonavix {

class samplequeue {
 public:
  // Room for `capacity` samples, allocated here once.
  explicit samplequeue(std::size_t capacity);

  // Samples waiting. Never more than are there on the producer's thread (the consumer may have
  // taken some since), never fewer on the consumer's (the producer may have added some).
  std::size_t size() const;
  std::size_t capacity() const { return buffer_.size(); }

  // Producer: `zeros` samples of silence, then `n` samples, published together. Silence first
  // takes what room there is; returns how many of the `n` found room after it.
  std::size_t push(std::size_t zeros, const std::int16_t* data, std::size_t n);

  // Consumer: up to `n` samples into `out`, oldest first; returns how many.
  std::size_t pop(std::int16_t* out, std::size_t n);

 private:
  std::vector<std::int16_t> buffer_;
  std::atomic<std::size_t> head_{0};  // samples ever pushed
  std::atomic<std::size_t> tail_{0};  // samples ever popped
};

}  // namespace sonavix
