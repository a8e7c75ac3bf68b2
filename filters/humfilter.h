// Hum filter: tracks and removes mains hum with its harmonics. The chain's fourth stage.
//
// A comb filter: the periodic part of the signal is estimated as the mean of the current sample and
// the samples one, two and three hum periods back, and subtracted, which puts a notch at every
// multiple of the hum frequency. The period is fractional (linear interpolation in the ring) and is
// tracked sample by sample: the energy of that four-period mean is compared at `period` - `delta`
// and `period` + `delta`, and the period climbs toward the stronger side, within a band set by the
// mode of RadioGroup1 (1: 50 Hz +-5 %, 2: 60 Hz +-5 %, 3: TrackBar6 +-5 %, 4: free-running from
// TrackBar6 over 10..1000 Hz).
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "settings/optionen.h"
#include "signal/chainmutex.h"
#include "signal/waveiounit.h"

namespace sonavix {

class thumfilter {
 public:
  // The ring is longer than the longest delay combavgfrom ever reads: 3 * (maxperiod + delta) + 1,
  // about 3512 samples in mode 3 at 10 Hz (maxperiod 1160.5, delta 10). A power of two makes
  // wrapping a position a mask.
  static constexpr int histlen = 4096;
  static constexpr int histmask = histlen - 1;

  // Audio thread: one sample in, the sample with the hum removed out.
  double filter(double x);
  // The block in place, the same as filter on each sample in turn.
  void filterblock(blockspan block);
  // The same on any part of a block.
  void filterpart(std::span<double> block);
  // Interface thread (with the instance not in use): the period band for `mode` 1..4 and the
  // frequency `freqpos` (TrackBar6, Hz) of modes 3 and 4; mode 4 also restarts the tracker there.
  void setband(int mode, int freqpos);

  std::array<double, histlen> history{};  // past input samples, newest at writepos
  double eplus = 0.0;      // smoothed energy of the four-period mean at period + delta
  double ecenter = 0.0;    // ... at period
  double eminus = 0.0;     // ... at period - delta
  double period = 0.0;     // tracked hum period, samples
  int writepos = 0;        // where the next sample goes, 0..histlen-1
  double delta = 0.0;      // search offset, samples, 0.1..10 once running
  double maxperiod = 0.0;  // band: lowest frequency
  double minperiod = 0.0;  // band: highest frequency

  // The tracker's state as one sample's step works on it: copied into locals for a whole block
  // (filterblock), so that from one sample to the next it stays in registers instead of going
  // through memory.
  struct tracker;
  // One sample of filter with the tracker's state in `t`.
  double step(tracker& t, double x);

 private:
  static constexpr double smoothing = 0.999;  // energy smoothing, a time constant of 1000 samples

  // The sample t back (fractional), interpolated between its two neighbours.
  double combterm(double t) const;
  // The mean of the newest sample (`first`, the same for every d) and the samples d, 2d and 3d
  // back (d in samples, fractional).
  double combavgfrom(double first, double d) const;
};

// The term for i = 0 (the newest sample, t = 0) is the same for every delay; `step` forms it
// once.
[[gnu::always_inline]] inline double thumfilter::combterm(double t) const {
  const int n = static_cast<int>(t);
  const double s1 = history[(writepos - n) & histmask];
  const double s2 = history[(writepos - n - 1) & histmask];
  return s2 + (s1 - s2) * ((n + 1) - t);
}

[[gnu::always_inline]] inline double thumfilter::combavgfrom(double first, double d) const {
  double sum = 0.0;
  sum += first;
  sum += combterm(1 * d);
  sum += combterm(2 * d);
  sum += combterm(3 * d);
  return sum / 4.0;
}

struct thumfilter::tracker {
  double eplus, ecenter, eminus, period, delta;
  const double maxperiod, minperiod;

  explicit tracker(const thumfilter& h)
      : eplus(h.eplus),
        ecenter(h.ecenter),
        eminus(h.eminus),
        period(h.period),
        delta(h.delta),
        maxperiod(h.maxperiod),
        minperiod(h.minperiod) {}
  void storeto(thumfilter& h) const {
    h.eplus = eplus;
    h.ecenter = ecenter;
    h.eminus = eminus;
    h.period = period;
    h.delta = delta;
  }

  [[gnu::always_inline]] void track() {
    if (!(eminus >= 1.0)) eminus = 1.0;
    if (!(eplus >= 1.0)) eplus = 1.0;
    if (!(ecenter >= 1.0)) ecenter = 1.0;
    double r = eplus / eminus;
    const double q = eplus * eminus / ecenter / ecenter;
    // Both directions are worked out and the right one taken without a branch. The direction
    // (+-1) multiplies exactly, so its sign is applied at the end: (-g) 0.0001 / 4 * 11025 / 1000
    // is -(g 0.0001 / 4 * 11025 / 1000) to the last bit, and p + (-s) is p - s; the division by 4
    // is exact, so g 0.0001 / 4 is g (0.0001 / 4) (g is never below 1).
    const bool up = r > 1.0;
    const double inverse = 1.0 / r;
    r = up ? r : inverse;
    double g = r;
    for (int k = 1; k < 10; ++k) g *= r;
    if (g > 10.0) g = 10.0;
    constexpr double quarter = 0.0001 / 4.0;
    const double change = g * quarter * 11025.0 / 1000.0;
    if (!(q >= 0.5)) {
      delta = delta / 2.0;
    } else if (q > 0.8) {
      delta = delta * 2.0;
    }
    // Written so that a value that is not a number lands on the lower limit as well: the period
    // decides ring positions and must stay a finite number inside the band.
    if (!(delta >= 0.1)) delta = 0.1;
    if (delta > 10.0) delta = 10.0;
    period = up ? period + change : period - change;
    if (period > maxperiod) period = maxperiod;
    if (!(period >= minperiod)) period = minperiod;
  }
};

[[gnu::always_inline]] inline double thumfilter::step(tracker& t, double x) {
  history[writepos] = x;
  const double first = combterm(0.0);
  const double a = combavgfrom(first, t.period - t.delta);
  t.eminus = a * a * 0.001 + smoothing * t.eminus;
  const double b = combavgfrom(first, t.period + t.delta);
  t.eplus = b * b * 0.001 + smoothing * t.eplus;
  const double c = combavgfrom(first, t.period);
  t.ecenter = c * c * 0.001 + smoothing * t.ecenter;
  t.track();
  writepos = (writepos + 1) & histmask;
  return x - c;
}

// The stage as the engine holds it: the `thumfilter` instance (made and taken out by the setup,
// none while the filter is off), run on each block, and the reading it publishes for the display.
class humfilter {
 public:
  // Interface thread: creates (RadioGroup1 > 0, humfreq then 100 Hz) or destroys (RadioGroup1 0)
  // `hum` and sets its band. Takes `chain` only to install, retune or take out the instance; a
  // removed instance is freed after the lock is released.
  void humsetup(const published_values& v, chainmutex& chain);
  // Audio thread, under the chain lock: filters the block in place while RadioGroup1 > 0 and an
  // instance exists, then publishes humfreq = 11025 / period. Allocates nothing.
  // Or the part from..to-1 of the block, the parts in turn; humfreq after the last. Returns `to`.
  void humblock(blockspan block, const published_values& v) { part(block, v, 0, blocksize); }
  int part(blockspan block, const published_values& v, int from, int to);
  std::unique_ptr<thumfilter> hum;
  std::atomic<double> humfreq{0.0};  // the hum frequency the filter holds, Hz

 private:
  // The instance that runs in this block (null: none).
  thumfilter* running(const published_values& v) const;
};

}  // namespace sonavix
