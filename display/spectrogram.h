// The waterfall's analysis: every block pair the engine hands on (captured and played, 16-bit) is
// queued lock-free on the audio thread, and on the interface thread each becomes one row of
// levels per channel, so that the waterfall moves at exactly the rate the blocks come (10.77 rows
// a second) and shows every block, whenever the display ticks.
//
// Levels are in dB on the sample scale, from the display's own spectrum analysis (a Hann window,
// 1024 points, bins 0..511 of 10.77 Hz from 0 to 5.5 kHz): a sine of amplitude A on a bin centre
// reads 20 log10 A (full scale about 90 dB).
//
// Threads: tapblock on the audio thread (never waits, never allocates); everything else on the
// interface thread.
#pragma once

#include <array>
#include <atomic>

#include "display/fft.h"
#include "signal/blockqueue.h"
#include "signal/blocktap.h"

namespace sonavix {

using levelrow = std::array<float, specsize>;

class spectrogram final : public blocktap {
 public:
  static constexpr std::size_t queueblocks = 48;  // about 4.5 s of blocks in hand

  // Blocks are queued only while on; switching it either way drops what waits.
  void seton(bool on);
  bool on() const { return on_.load(std::memory_order_relaxed); }

  // The oldest waiting block pair as levels of the input and the output; false when none waits.
  bool nextrow(levelrow& in, levelrow& out);
  // Blocks that found the queue full (the interface thread did not take them in time).
  long dropped() const { return dropped_.load(std::memory_order_relaxed); }
  // Blocks queued since the start.
  long queued() const { return queued_.load(std::memory_order_relaxed); }

  void tapblock(sampleblock in, sampleblock out) noexcept override;

 private:
  void drain();

  blockqueue queue_{queueblocks, 2 * blocksize};
  std::atomic<bool> on_{false};
  std::atomic<long> dropped_{0};
  std::atomic<long> queued_{0};
  fft analysis_;
  std::array<double, blocksize> x_{};
  std::array<double, blocksize> y_{};
};

}  // namespace sonavix
