#include "signal/waveiounit.h"

#include <cmath>
#include <numbers>

namespace sonavix {

void fillbeeptable(std::span<std::int32_t, blocksize> table) {
  for (int k = 0; k < blocksize; ++k) {
    const int d = (k % 4) - 2;
    const double s = d > 0 ? 1.0 : (d < 0 ? -1.0 : 0.0);
    table[k] = static_cast<std::int32_t>(
        std::nearbyint(std::sin(std::numbers::pi * k / blocksize) * (10000.0 * s)));
  }
}

void convertin(signalstate& s, int slot) { convertin(s, slot, 0, blocksize); }

void convertin(signalstate& s, int slot, int from, int to) {
  const auto in = s.inslot(slot);
  for (int i = from; i < to; ++i) {
    const double x = in[i];
    s.inblock[i] = x;
    s.outblock[i] = x;
  }
}

std::int16_t outputsample(double y) {
  if (y > 32767.0) y = 32767.0;
  if (!(y >= -32768.0)) y = -32768.0;  // also catches a value that is not a number
  // Rounded to the nearest integer, halves to even, as std::nearbyint rounds (the default rounding
  // mode): adding and taking away 1.5 * 2^52 leaves no fraction bits, and |y| <= 32768 is far
  // inside the range where that is exact. Inline, where nearbyint is a library call per sample.
  constexpr double shifter = 6755399441055744.0;
  return static_cast<std::int16_t>((y + shifter) - shifter);
}

outputgains takegains(signalstate& s) {
  const bool beep = s.beepon.exchange(false);
  return {s.outgain.load(std::memory_order_relaxed), s.beepgain.load(std::memory_order_relaxed),
          beep};
}

void convertout(signalstate& s, int slot) { convertout(s, slot, 0, blocksize, takegains(s)); }

void convertout(signalstate& s, int slot, int from, int to, const outputgains& g) {
  const auto out = s.outslot(slot);
  if (!g.beep) {  // the usual case, in a loop of its own without the beep's test
    for (int i = from; i < to; ++i) out[i] = outputsample(g.gain * s.outblock[i]);
    return;
  }
  for (int i = from; i < to; ++i) {
    double y = g.gain * s.outblock[i];
    y += s.beeptable[i] * g.beepgain;
    out[i] = outputsample(y);
  }
}

double outgainfor(int position, bool muteon, bool dspoff) {
  if (muteon || dspoff) return 0.0;
  return std::ldexp(1.0, 1 - position);
}

double beepgainfor(int position) {
  if (position == 10) return 0.0;
  return std::exp(-position / 2.0);
}

}  // namespace sonavix
