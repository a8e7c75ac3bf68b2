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
  const double gain = s.outgain.load(std::memory_order_relaxed);
  const int now = dspoff ? 1 : 0;
  if (last_ >= 0 && now != last_ && gain > 0.0 && lastgain_ > 0.0) {
    if (dspoff) {
      // The dry block continues what was played: the next sample the last two point at.
      const double predicted = std::clamp(2.0 * y1_ - y2_, -32768.0, 32767.0);
      const double offset = predicted - s.outblock[0];
      for (int i = 0; i < fadelength; ++i) s.outblock[i] += offset * (1.0 - rise_[i]);
    } else {
      for (int i = 0; i < fadelength; ++i)
        s.outblock[i] = s.inblock[i] + rise_[i] * (s.outblock[i] - s.inblock[i]);
    }
  }
  last_ = now;
  lastgain_ = gain;
  y2_ = s.outblock[blocksize - 2];
  y1_ = s.outblock[blocksize - 1];
}

}  // namespace sonavix
