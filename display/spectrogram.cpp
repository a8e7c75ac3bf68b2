/*
 * Turns queued pairs of sample blocks into two rows of decibels. The on flag guards only the entry
 * to the queue, so nextrow still empties whatever is waiting, oldest first.
 */
#include "display/spectrogram.h"

#include <cmath>

namespace sonavix {

void spectrogram::seton(bool on) {
  on_.store(on, std::memory_order_relaxed);
  drain();
}

void spectrogram::drain() {
  while (!queue_.front().empty()) queue_.pop();
}

void spectrogram::tapblock(sampleblock in, sampleblock out) noexcept {
  if (!on_.load(std::memory_order_relaxed)) return;
  if (queue_.push(in, out))
    queued_.fetch_add(1, std::memory_order_relaxed);
  else
    dropped_.fetch_add(1, std::memory_order_relaxed);
}

bool spectrogram::nextrow(levelrow& in, levelrow& out) {
  const std::span<const std::int16_t> r = queue_.front();
  if (r.empty()) return false;
  // An entry holds the input block in its first half and the output block in its second.
  for (int n = 0; n < blocksize; ++n) {
    x_[static_cast<std::size_t>(n)] = r[static_cast<std::size_t>(n)];
    y_[static_cast<std::size_t>(n)] = r[static_cast<std::size_t>(blocksize + n)];
  }
  // r is a view into the queue, so the entry is released only after both halves are copied.
  queue_.pop();
  analysis_.fftcalc(x_, y_);
  for (int k = 0; k < specsize; ++k) {
    const std::size_t i = static_cast<std::size_t>(k);
    // Power needs no square root, since 10 log10 of it equals 20 log10 of the magnitude; zero
    // power reads -60 dB.
    const double a = analysis_.inre[i] * analysis_.inre[i] + analysis_.inim[i] * analysis_.inim[i];
    const double b =
        analysis_.outre[i] * analysis_.outre[i] + analysis_.outim[i] * analysis_.outim[i];
    // 10 log10 of the power, with a floor far below anything 16 bits carry.
    in[i] = static_cast<float>(10.0 * std::log10(a + 1e-6));
    out[i] = static_cast<float>(10.0 * std::log10(b + 1e-6));
  }
  return true;
}

}  // namespace sonavix
