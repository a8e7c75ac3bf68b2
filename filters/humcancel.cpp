#include "filters/humcancel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sonavix {

namespace {

constexpr double twopi = 2.0 * std::numbers::pi;
constexpr double blocktime = static_cast<double>(blocksize) / samplerate;  // s
constexpr double perhz = twopi * blocksize / samplerate;  // a block's turn at 1 Hz, radians

// The weights' time constant (2 / mu samples): short enough that a frequency error of a
// thousandth of a hertz costs the tenth harmonic no more than -40 dB, long enough that the notch
// each held harmonic puts into speech stays about 2 Hz wide.
constexpr double weighttime = 0.15;  // s
constexpr double mu = 2.0 / (weighttime * samplerate);
constexpr double memoryblocks = weighttime / blocktime;

constexpr double ratestep = 1.0 / 4.0;  // a weight's mean turn, over about four blocks
constexpr double meanstep = 1.0 / 8.0;  // the coherence's mean, over about eight blocks
constexpr double lockon = 0.7;          // coherence at which a harmonic is taken out
constexpr double lockonknown = 0.5;     // ... once three harmonics are
constexpr double lockoff = 0.2;         // ... and below which it no longer is
constexpr int steadyblocks = 4;         // ... for this many blocks in a row, until three are held
constexpr double agreehz = 0.05;        // ... and within this of the common frequency
constexpr double minpower = 1.0;        // a steady weight below amplitude 1 is no hum
constexpr int holdblocks = 22;          // ... for this many blocks (2 s) in a row
constexpr double acquiring = 0.5;       // ... and to pull it in before any is held
constexpr double homestep = 0.05;       // the estimate's way home while nothing is steady
constexpr double measuring = 0.7;       // coherence a harmonic needs to steer the frequency
constexpr double gainstep = 0.25;       // a harmonic fades in or out over four blocks
constexpr int autoblocks = 16;          // blocks (1.5 s) the chosen mains frequency may idle
constexpr int lowchosen = 2;            // ... holding this many of its lowest four harmonics
constexpr double drift = mainscanceller::drift;
constexpr double topfreq = mainscanceller::topfreq;
constexpr int maxharmonics = humcancelsize;

// The Kalman filters: how far the frequency and its drift may wander per block, and how much
// less a harmonic's measurement scatters than its coherence alone suggests. Two filters run on
// the same measurements: a steady one, whose drift may change by about 3e-5 Hz per block in a
// block (a slow drift scatters least in it), and a wandering one, about 3e-4 Hz per block (a
// mains wandering +-0.2 Hz once in 25 s, up to 0.05 Hz/s, is followed within a thousandth of a
// hertz, which the tenth harmonic needs to stay 40 dB down). The canceller follows the one
// whose recent innovations are smaller (their square, smoothed over about 20 blocks).
constexpr double qfreq = 1e-8;                          // Hz^2
constexpr std::array<double, 2> qdrift = {1e-9, 1e-7};  // (Hz per block)^2: steady, wandering
constexpr double scatter = 0.2;
constexpr double innovationsmoothing = 0.95;
constexpr double maxdrift = 0.01;     // Hz per block
constexpr double relockfreq = 1e-3;   // Hz^2, once the first harmonic is held
constexpr double relockdrift = 1e-6;  // (Hz per block)^2

// x wrapped into -pi..pi.
double wrap(double x) { return std::remainder(x, twopi); }

}  // namespace

void humbank::setup(double nominal_hz) {
  nominal_ = std::clamp(std::isfinite(nominal_hz) ? nominal_hz : 50.0, 16.0, 400.0);
  freq_ = nominal_;
  est_ = nominal_;
  driftest_ = 0.0;
  followed_ = nominal_;
  washeld_ = false;
  pff_ = drift * drift;
  for (track& t : tracks_) t = track{nominal_, 0.0, drift * drift, 0.0, 1e-6, 0.0};
  rate_.fill(0.0);
  phase_ = 0.0;
  count_ = std::min(maxharmonics, static_cast<int>(topfreq / nominal_));
  wr_.fill(0.0);
  wi_.fill(0.0);
  pr_.fill(0.0);
  pi_.fill(0.0);
  mr_.fill(0.0);
  mi_.fill(0.0);
  mp_.fill(0.0);
  gain_.fill(0.0);
  mu_.fill(0.0);
  locked_.fill(false);
  low_.fill(0);
  high_.fill(0);
  std::fill_n(mu_.begin(), count_, mu);
}

double humbank::amplitude(int k) const {
  if (k < 1 || k > count_) return 0.0;
  return std::hypot(wr_[k - 1], wi_[k - 1]);
}

bool humbank::subtracting(int k) const { return k >= 1 && k <= count_ && gain_[k - 1] > 0.0; }

int humbank::held() const {
  return static_cast<int>(std::count(locked_.begin(), locked_.begin() + count_, true));
}

int humbank::lowheld() const {
  return static_cast<int>(std::count(locked_.begin(), locked_.begin() + std::min(count_, 4), true));
}

void humbank::block(blockspan block, bool take) {
  // The loops below run over whole groups of four; weights and steps past count_ stay zero.
  const int n4 = (count_ + 3) / 4 * 4;
  if (count_ == 0) return;

  // Each harmonic's phasor at the first sample and its turn per sample, from the phase and the
  // frequency (exact once per block, so that rounding never builds up).
  const double w = twopi * freq_ / samplerate;
  {
    const double c1 = std::cos(phase_), s1 = std::sin(phase_);
    const double cw = std::cos(w), sw = std::sin(w);
    double zr = 1.0, zi = 0.0, rr = 1.0, ri = 0.0;
    for (int k = 0; k < n4; ++k) {
      const double nzr = zr * c1 - zi * s1;
      zi = zr * s1 + zi * c1;
      zr = nzr;
      const double nrr = rr * cw - ri * sw;
      ri = rr * sw + ri * cw;
      rr = nrr;
      zr_[k] = zr;
      zi_[k] = zi;
      rr_[k] = rr;
      ri_[k] = ri;
    }
  }

  // The subtracted share ramps over the block from gain_ toward 1 (locked and taking) or 0.
  std::array<double, maxharmonics> ramp{};
  for (int k = 0; k < count_; ++k)
    ramp[k] =
        std::clamp((take && locked_[k] ? 1.0 : 0.0) - gain_[k], -gainstep, gainstep) / blocksize;

  for (int n = 0; n < blocksize; ++n) {
    const double x = block[n];
    // The hum model (every harmonic, for the weights' residual) and what is taken out.
    std::array<double, 4> h{}, g{}, d{};
    for (int k = 0; k < n4; k += 4) {
      for (int l = 0; l < 4; ++l) {
        const double t = wr_[k + l] * zr_[k + l] - wi_[k + l] * zi_[k + l];
        h[l] += t;
        g[l] += gain_[k + l] * t;
        d[l] += ramp[k + l] * t;
      }
    }
    const double model = (h[0] + h[1]) + (h[2] + h[3]);
    const double taken = (g[0] + g[1]) + (g[2] + g[3]) + ((d[0] + d[1]) + (d[2] + d[3])) * (n + 1);
    const double e = x - model;
    block[n] = x - taken;
    for (int k = 0; k < n4; ++k) {
      const double m = mu_[k] * e;
      wr_[k] += m * zr_[k];
      wi_[k] -= m * zi_[k];
      const double nzr = zr_[k] * rr_[k] - zi_[k] * ri_[k];
      zi_[k] = zr_[k] * ri_[k] + zi_[k] * rr_[k];
      zr_[k] = nzr;
    }
  }
  for (int k = 0; k < count_; ++k) gain_[k] += ramp[k] * blocksize;
  phase_ = std::fmod(phase_ + w * blocksize, twopi);

  // A weight that is not a finite number (an input that was not) restarts the canceller.
  for (int k = 0; k < count_; ++k) {
    if (!std::isfinite(wr_[k]) || !std::isfinite(wi_[k])) {
      setup(nominal_);
      return;
    }
  }

  // Each harmonic's turn over the block, its mean turn, and its coherence: the weight's mean,
  // turned along at that mean turn, against its mean power. A weight that follows speech wanders
  // and has little; a harmonic of the hum, at whatever offset, nearly 1.
  std::array<double, maxharmonics> coherence{}, turn{};
  for (int k = 0; k < count_; ++k) {
    const double tr = wr_[k] * pr_[k] + wi_[k] * pi_[k];
    const double ti = wi_[k] * pr_[k] - wr_[k] * pi_[k];
    turn[k] = tr == 0.0 && ti == 0.0 ? 0.0 : std::atan2(ti, tr);
    rate_[k] += ratestep * wrap(turn[k] - rate_[k]);
    const double c = std::cos(rate_[k]), s = std::sin(rate_[k]);
    const double ar = mr_[k] * c - mi_[k] * s;
    const double ai = mr_[k] * s + mi_[k] * c;
    mr_[k] = ar + meanstep * (wr_[k] - ar);
    mi_[k] = ai + meanstep * (wi_[k] - ai);
    mp_[k] += meanstep * (wr_[k] * wr_[k] + wi_[k] * wi_[k] - mp_[k]);
    coherence[k] = mp_[k] > 0.0 ? std::min((mr_[k] * mr_[k] + mi_[k] * mi_[k]) / mp_[k], 1.0) : 0.0;
  }

  // Each harmonic measures the frequency: the oscillator's frequency as its weight has followed
  // it (smoothed with the weight's own time constant) plus its weight's turn over the block,
  // divided by k, unwrapped against the turn the current estimate predicts (harmonics high
  // enough for that to be ambiguous wait until the estimate is close). Its weight in the mean is
  // the inverse of its variance: the phase of a weight whose noise is `nsr` times its steady
  // power scatters by nsr / 2 radians squared.
  followed_ += (1.0 - std::exp(-1.0 / memoryblocks)) * (freq_ - followed_);
  double sz = 0.0, sq = 0.0;
  const double spread = std::sqrt(std::max(pff_, 0.0)) * perhz;  // radians per harmonic
  const bool anylocked =
      std::find(locked_.begin(), locked_.begin() + count_, true) != locked_.begin() + count_;
  for (int k = 0; k < count_; ++k) {
    const double kk = k + 1.0;
    // Only the harmonics held as hum measure, each unwrapped against the estimate once that is
    // close enough; until one is held, the lowest five by their own turns (unambiguous within
    // 5.4 Hz of the nominal harmonic), so that hum without its fundamental is found too.
    if (anylocked ? !(locked_[k] && coherence[k] > measuring) || (k >= 3 && kk * spread > 1.0)
                  : k >= 5 || coherence[k] <= acquiring)
      continue;
    if (turn[k] == 0.0 && wr_[k] == 0.0 && wi_[k] == 0.0) continue;  // silence
    // A weight turns as the frequency offset was its own time constant ago.
    const double lag = memoryblocks * driftest_;
    const double predicted = kk * perhz * (est_ - lag - followed_);
    const double z = followed_ + lag + (predicted + wrap(turn[k] - predicted)) / (kk * perhz);
    const double nsr = std::max(1.0 - coherence[k], 1e-6) / std::max(coherence[k], 1e-6);
    const double q = 2.0 * (kk * perhz) * (kk * perhz) / nsr;
    if (!std::isfinite(z) || !std::isfinite(q)) continue;
    sz += q * z;
    sq += q;
  }

  // A Kalman filter over frequency and drift per block takes the harmonics' measurement with the
  // variance their coherences give (scaled by the blocks a weight remembers, as successive
  // measurements are not independent). The oscillator runs at the predicted frequency.
  // The first harmonic held: the estimate so far came from the fast weights; let the held ones
  // correct it quickly.
  const bool relock = anylocked && !washeld_;
  washeld_ = anylocked;
  for (std::size_t m = 0; m < tracks_.size(); ++m) {
    track& t = tracks_[m];
    if (relock) {
      t.pff = std::max(t.pff, relockfreq);
      t.pfd = 0.0;
      t.pdd = std::max(t.pdd, relockdrift);
    }
    // Until then there is no drift to speak of (pulling in is not drifting), and without steady
    // harmonics the estimate goes back to the nominal frequency.
    if (!anylocked) {
      t.drift = 0.0;
      t.pfd = 0.0;
      t.pdd = 0.0;
      if (sq == 0.0) t.est += homestep * (nominal_ - t.est);
    }
    t.est += t.drift;
    t.pff += 2.0 * t.pfd + t.pdd + qfreq;
    t.pfd += t.pdd;
    t.pdd += qdrift[m];
    if (sq > 0.0) {
      const double z = sz / sq;
      const double r = scatter * memoryblocks / sq;
      const double innovation = z - t.est;
      const double kf = t.pff / (t.pff + r), kd = t.pfd / (t.pff + r);
      if (std::isfinite(innovation) && std::isfinite(kf) && std::isfinite(kd)) {
        if (anylocked)
          t.score =
              innovationsmoothing * t.score + (1.0 - innovationsmoothing) * innovation * innovation;
        t.est += kf * innovation;
        t.drift += kd * innovation;
        const double ff = t.pff, fd = t.pfd;
        t.pff -= kf * ff;
        t.pfd -= kf * fd;
        t.pdd -= kd * fd;
      }
    }
    t.est = std::clamp(t.est, nominal_ - drift, nominal_ + drift);
    t.drift = std::clamp(t.drift, -maxdrift, maxdrift);
  }
  const track& chosen = tracks_[1].score < tracks_[0].score ? tracks_[1] : tracks_[0];
  est_ = chosen.est;
  driftest_ = chosen.drift;
  pff_ = chosen.pff;
  freq_ = std::clamp(est_ + driftest_, nominal_ - drift, nominal_ + drift);

  // A harmonic is taken once it is steady, audible and turns as the common frequency says (a
  // voice's harmonic gliding past may hold still for a moment but turns its own way); once the
  // hum is known by a few of its harmonics, the others are taken at less coherence.
  const int held = this->held();
  const double on = held >= 3 ? lockonknown : lockon;
  for (int k = 0; k < count_; ++k) {
    const double kk = k + 1.0;
    const double lag = memoryblocks * driftest_;
    const double predicted = kk * perhz * (est_ - lag - followed_);
    const double own = followed_ + lag + (predicted + wrap(rate_[k] - predicted)) / (kk * perhz);
    const bool agrees = std::abs(own - est_) < agreehz;
    const bool audible = mr_[k] * mr_[k] + mi_[k] * mi_[k] >= minpower;
    high_[k] = coherence[k] > on && audible && agrees ? high_[k] + 1 : 0;
    if (!locked_[k] && high_[k] >= (held >= 3 ? 1 : steadyblocks)) locked_[k] = true;
    low_[k] = coherence[k] < lockoff ? low_[k] + 1 : 0;
    if (locked_[k] && low_[k] >= holdblocks) locked_[k] = false;
    pr_[k] = wr_[k];
    pi_[k] = wi_[k];
  }
}

void mainscanceller::setup(double nominal_hz, bool automains) {
  automains_ = automains;
  idle_ = 0;
  banks_[0].setup(nominal_hz);
  if (automains) banks_[1].setup(banks_[0].nominal() == 60.0 ? 50.0 : 60.0);
  chosen_ = automains ? -1 : 0;
}

const humbank& mainscanceller::shown() const {
  if (chosen_ >= 0) return banks_[chosen_];
  return banks_[1].lowheld() > banks_[0].lowheld() ? banks_[1] : banks_[0];
}

void mainscanceller::block(blockspan block) {
  if (chosen_ >= 0) {
    humbank& bank = banks_[chosen_];
    bank.block(block, true);
    if (!automains_) return;
    // The chosen frequency has lost its hum: both listen again, the other one from scratch.
    idle_ = bank.lowheld() >= lowchosen ? 0 : idle_ + 1;
    if (idle_ >= autoblocks) {
      banks_[1 - chosen_].setup(bank.nominal() == 60.0 ? 50.0 : 60.0);
      chosen_ = -1;
      idle_ = 0;
    }
    return;
  }
  // Both listen (nothing is taken out, the block passes as it came); the first whose lowest
  // harmonics are held takes over, from the next block on.
  banks_[0].block(block, false);
  banks_[1].block(block, false);
  const int low0 = banks_[0].lowheld(), low1 = banks_[1].lowheld();
  if (std::max(low0, low1) >= lowchosen) chosen_ = low1 > low0 ? 1 : 0;
}

void humcancel::setup(const published_values& v, chainmutex& chain) {
  if (!v.on(ctl::humcancel)) {
    std::unique_ptr<mainscanceller> old;
    {
      const std::lock_guard lock(chain);
      old = std::move(canceller);
    }
    nominal_ = 0.0;
    frequency.store(0.0);
    harmonics.store(0);
    return;  // `old` is freed here, with the chain running again
  }
  const int mode = v.get(ctl::humcancelmode);
  const bool automains = mode == 2;
  const double nominal = mode == 1 ? 60.0 : mode == 3 ? v.get(ctl::humcancelfreq) : 50.0;
  if (canceller == nullptr) {
    auto made = std::make_unique<mainscanceller>();  // allocated outside the lock
    made->setup(nominal, automains);
    const std::lock_guard lock(chain);
    canceller = std::move(made);
  } else if (nominal != nominal_ || automains != automains_) {
    const std::lock_guard lock(chain);
    canceller->setup(nominal, automains);
  }
  nominal_ = nominal;
  automains_ = automains;
}

void humcancel::block(blockspan block, const published_values& v) {
  mainscanceller* const c = v.on(ctl::humcancel) ? canceller.get() : nullptr;
  if (c == nullptr) return;
  c->block(block);
  frequency.store(c->frequency(), std::memory_order_relaxed);
  harmonics.store(c->held(), std::memory_order_relaxed);
}

int humcancel::part(blockspan whole, const published_values& v, int /*from*/, int to) {
  if (!v.on(ctl::humcancel)) return to;
  if (to < blocksize) return 0;
  block(whole, v);
  return blocksize;
}

}  // namespace sonavix
