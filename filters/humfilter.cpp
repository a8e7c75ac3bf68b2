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

// The term for i = 0 (the newest sample, t = 0) is the same for every delay; `filter` forms it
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

double thumfilter::combavg(double d) const { return combavgfrom(combterm(0 * d), d); }

void thumfilter::track() {
  if (!(eminus >= 1.0)) eminus = 1.0;
  if (!(eplus >= 1.0)) eplus = 1.0;
  if (!(ecenter >= 1.0)) ecenter = 1.0;
  double r = eplus / eminus;
  const double q = eplus * eminus / ecenter / ecenter;
  double direction = 1.0;
  if (!(r > 1.0)) {
    direction = -1.0;
    r = 1.0 / r;
  }
  double g = r;
  for (int k = 1; k < 10; ++k) g *= r;
  if (g > 10.0) g = 10.0;
  const double step = direction * g * 0.0001 / 4.0;
  if (!(q >= 0.5)) {
    delta = delta / 2.0;
  } else if (q > 0.8) {
    delta = delta * 2.0;
  }
  // Written so that a value that is not a number lands on the lower limit as well: the period
  // decides ring positions and must stay a finite number inside the band.
  if (!(delta >= 0.1)) delta = 0.1;
  if (delta > 10.0) delta = 10.0;
  period = period + step * 11025.0 / 1000.0;
  if (period > maxperiod) period = maxperiod;
  if (!(period >= minperiod)) period = minperiod;
}

double thumfilter::filter(double x) {
  history[writepos] = x;
  const double first = combterm(0.0);
  const double a = combavgfrom(first, period - delta);
  eminus = a * a * 0.001 + smoothing * eminus;
  const double b = combavgfrom(first, period + delta);
  eplus = b * b * 0.001 + smoothing * eplus;
  const double c = combavgfrom(first, period);
  ecenter = c * c * 0.001 + smoothing * ecenter;
  track();
  writepos = (writepos + 1) & histmask;
  return x - c;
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
  thumfilter& h = *hum;
  for (double& x : block) x = h.filter(x);
  humfreq.store(11025.0 / h.period, std::memory_order_relaxed);
}

}  // namespace sonavix
