/*
 * Runs a comb filter over audio blocks in place and keeps it matched to its controls. humsetup
 * installs, retunes or removes the instance under the chain lock; part reads hum without locking,
 * so its caller must hold that lock.
 */
#include "filters/humfilter.h"

#include <algorithm>
#include <utility>

namespace sonavix {

void thumfilter::setband(int mode, int freqpos) {
  // The track bar holds 10..1000; keep the divisions finite whatever arrives.
  const double pos = std::clamp(freqpos, 10, 1000);
  if (mode == 4) {
    period = 11025.0 / pos;
    minperiod = 11.025;
    maxperiod = 1102.5;
    return;
  }
  // Modes 1 to 3 set only the band; track() pulls period into it on the next sample, even from a
  // new instance's 0. Mode 1 gives 11025 / 52.5 = 210 up to about 232.1 samples.
  const double f = mode == 1 ? 50.0 : mode == 2 ? 60.0 : pos;
  minperiod = 11025.0 / (f + 0.05 * f);
  maxperiod = 11025.0 / (f - 0.05 * f);
}

double thumfilter::filter(double x) {
  tracker t(*this);
  const double y = step(t, x);
  t.storeto(*this);
  return y;
}

void thumfilter::filterblock(blockspan block) { filterpart(block); }

void thumfilter::filterpart(std::span<double> block) {
  // The tracker omits history and writepos, which step updates directly in the object.
  tracker t(*this);
  for (double& x : block) x = step(t, x);
  t.storeto(*this);
}

void humfilter::humsetup(const published_values& v, chainmutex& chain) {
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

thumfilter* humfilter::running(const published_values& v) const {
  return v.get(ctl::RadioGroup1) > 0 ? hum.get() : nullptr;
}

int humfilter::part(blockspan block, const published_values& v, int from, int to) {
  thumfilter* const h = running(v);
  if (h == nullptr) return to;
  h->filterpart(block.subspan(from, to - from));
  // After a step, period is at least minperiod, so this division stays finite.
  if (to == blocksize) humfreq.store(11025.0 / h->period, std::memory_order_relaxed);
  return to;
}

}  // namespace sonavix
