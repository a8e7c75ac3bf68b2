#include "audio/bypassfade.h"

#include <cmath>
#include <numbers>

namespace sonavix {

bypassfade::bypassfade() {
  for (int i = 0; i < fadelength; ++i)
    rise_[i] = 0.5 - 0.5 * std::cos(std::numbers::pi * (i + 0.5) / fadelength);
}

void bypassfade::join(signalstate& s, bool dspoff, constblockspan background) {
  join(s, dspoff, background, s.outgain.load(std::memory_order_relaxed), 0, blocksize);
}

void bypassfade::join(signalstate& s, bool dspoff, constblockspan background, double gain, int from,
                      int to) {
  const int now = dspoff ? 1 : 0;
  if (from == 0) joining_ = last_ >= 0 && now != last_ && gain > 0.0 && lastgain_ > 0.0;
  if (joining_) {
    // From the path played before: the filtered one into DSP off, the dry one out of it.
    const double* before = dspoff ? background.data() : s.inblock.data();
    for (int i = from; i < to; ++i)
      s.outblock[i] = before[i] + rise_[i] * (s.outblock[i] - before[i]);
  }
  if (to < blocksize) return;
  last_ = now;
  lastgain_ = gain;
}

}  // namespace sonavix
