/*
 * Decides at a block's start whether to blend it, applies the blend part by part, and keeps the
 * block's end for the next decision.
 */
#include "audio/bypassfade.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sonavix {

bypassfade::bypassfade() {
  for (int i = 0; i < fadelength; ++i)
    rise_[i] = 0.5 - 0.5 * std::cos(std::numbers::pi * (i + 0.5) / fadelength);
}

void bypassfade::join(signalstate& s, bool dspoff) {
  join(s, dspoff, s.outgain.load(std::memory_order_relaxed), 0, blocksize);
}

void bypassfade::join(signalstate& s, bool dspoff, double gain, int from, int to) {
  const int now = dspoff ? 1 : 0;
  // An empty part at 0 merely repeats the decision, since the remembered state changes only at the
  // block's end.
  if (from == 0) {
    joining_ = last_ >= 0 && now != last_ && gain > 0.0 && lastgain_ > 0.0;
    // The dry block continues what was played: the next sample the last two point at.
    if (joining_ && dspoff)
      offset_ = std::clamp(2.0 * y1_ - y2_, -32768.0, 32767.0) - s.outblock[0];
  }
  if (joining_) {
    if (dspoff) {
      // With y2_ 100, y1_ 110 and a first sample of 20, offset_ is 100, so the block starts near
      // 120.
      for (int i = from; i < to; ++i) s.outblock[i] += offset_ * (1.0 - rise_[i]);
    } else {
      for (int i = from; i < to; ++i)
        s.outblock[i] = s.inblock[i] + rise_[i] * (s.outblock[i] - s.inblock[i]);
    }
  }
  if (to < blocksize) return;
  last_ = now;
  lastgain_ = gain;
  // Taken after blending, so a switch in the next block continues the joined sound.
  y2_ = s.outblock[blocksize - 2];
  y1_ = s.outblock[blocksize - 1];
}

}  // namespace sonavix
