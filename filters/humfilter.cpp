#include "filters/humfilter.h"

#include <algorithm>
#include <utility>

namespace sonavix {

namespace {

constexpr double smoothing = 0.999;  // energy smoothing, a time constant of 1000 samples

}  // namespace

void thumfilter::setband(int mode, int freqpos) {
  // The track bar holds 10..1000; keep the divisions finite whatever arrives.
  const double pos = std::clamp(freqpos, 10, 1000);
  if (mode == 4) {
    period = 11025.0 / pos;
    minperiod = 11.025;
    maxperiod = 1102.5;
    return;
  }
  const double f = mode == 1 ? 50.0 : mode == 2 ? 60.0 : pos;
  minperiod = 11025.0 / (f + 0.05 * f);
  maxperiod = 11025.0 / (f - 0.05 * f);
}

// The term for i = 0 (the newest sample, t = 0) is the same for every delay; `step` forms it
// once.
inline double thumfilter::combterm(double t) const {
  const int n = static_cast<int>(t);
  const double s1 = history[(writepos - n) & histmask];
  const double s2 = history[(writepos - n - 1) & histmask];
  return s2 + (s1 - s2) * ((n + 1) - t);
}

inline double thumfilter::combavgfrom(double first, double d) const {
  double sum = 0.0;
  sum += first;
  sum += combterm(1 * d);
  sum += combterm(2 * d);
  sum += combterm(3 * d);
  return sum / 4.0;
}

// The tracker's state as one sample's step works on it: copied into locals for a whole block, so
// that from one sample to the next it stays in registers instead of going through memory.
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

  inline void track() {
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

inline double thumfilter::step(tracker& t, double x) {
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

double thumfilter::filter(double x) {
  tracker t(*this);
  const double y = step(t, x);
  t.storeto(*this);
  return y;
}

void thumfilter::filterblock(blockspan block) {
  tracker t(*this);
  for (double& x : block) x = step(t, x);
  t.storeto(*this);
}

void humfilter::humsetup(const published_values& v, std::mutex& chain) {
  const int mode = v.get(ctl::RadioGroup1);
  const int freqpos = v.get(ctl::TrackBar6);
  if (mode > 0) {
    if (hum == nullptr) {
      auto fresh = std::make_unique<thumfilter>();  // allocated outside the lock
      fresh->setband(mode, freqpos);
      const std::lock_guard lock(chain);
      hum = std::move(fresh);
      humfreq.store(100.0);
    } else {
      const std::lock_guard lock(chain);
      hum->setband(mode, freqpos);
    }
    return;
  }
  std::unique_ptr<thumfilter> old;
  {
    const std::lock_guard lock(chain);
    old = std::move(hum);
  }
  // `old` is freed here, with the chain running again.
}

void humfilter::humblock(blockspan block, const published_values& v) {
  if (v.get(ctl::RadioGroup1) <= 0 || hum == nullptr) return;
  hum->filterblock(block);
  humfreq.store(11025.0 / hum->period, std::memory_order_relaxed);
}

}  // namespace sonavix
