#include "filters/whistle.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace sonavix {

namespace {

constexpr double twopi = 2.0 * std::numbers::pi;
constexpr double fftbin = static_cast<double>(samplerate) / whistletracker::fftsize;  // Hz
constexpr double lowest = 150.0;     // Hz; below this the hum canceller's business
constexpr double highest = 5000.0;   // Hz
constexpr double prominence = 10.0;  // a peak's power over its surroundings (10 dB)
constexpr double floorpower = 1e6;   // a peak of amplitude 2 on the sample scale
constexpr int maxpeaks = 16;
constexpr double matchhz = 3.0;       // a peak continues a candidate within this
constexpr double spreadhz = 2.0;      // ... and its spectral peak within this
constexpr double drifthz = 4.0;       // a whistle keeps within this of where it settled
constexpr double distincthz = 5.0;    // two whistles are at least this far apart
constexpr int maxmissed = 2;          // blocks in a row a candidate may lack its peak
constexpr int settled = 3;            // blocks before the candidate's frequency counts as settled
constexpr int persist = 11;           // blocks a candidate must last (1.0 s)
constexpr double levelstep = 0.3;     // a candidate's level, over about three blocks
constexpr double dropout = 0.3;       // an envelope this far below the level is a gap
constexpr double maxdropouts = 0.05;  // ... and a whistle has few of them
constexpr int quarters = 4;           // envelope values per block
constexpr int quarter = blocksize / quarters;
constexpr double mufast = 2.0 / (0.05 * samplerate);
constexpr double muslow = 2.0 / (0.3 * samplerate);
constexpr int fastblocks = 6;        // blocks with the fast step after a whistle is taken
constexpr double leavelevel = 0.25;  // input share below which a whistle is let go
constexpr int leaveblocks = 2;
constexpr double loopgain = 0.3;     // share of the measured frequency error corrected per block
constexpr double settledgain = 0.1;  // ... after fastblocks
constexpr double slopegain = 0.002;
constexpr double maxslope = 0.05;  // Hz per block

}  // namespace

whistletracker::whistletracker() {
  for (int n = 0; n < fftsize; ++n) window_[n] = 0.5 - 0.5 * std::cos(twopi * n / fftsize);
}

void whistletracker::setup(bool spare, double sparelow_hz, double sparehigh_hz) {
  spare_ = spare;
  sparelow_ = std::min(sparelow_hz, sparehigh_hz);
  sparehigh_ = std::max(sparelow_hz, sparehigh_hz);
  hist_.fill(0.0);
  cand_.fill(candidate{});
  tones_.fill(tone{});
}

void whistletracker::setspare(bool spare, double sparelow_hz, double sparehigh_hz) {
  spare_ = spare;
  sparelow_ = std::min(sparelow_hz, sparehigh_hz);
  sparehigh_ = std::max(sparelow_hz, sparehigh_hz);
  for (tone& t : tones_)
    if (t.used && spare_ && t.freq >= sparelow_ && t.freq <= sparehigh_) t.leaving = true;
}

int whistletracker::active() const {
  return static_cast<int>(
      std::count_if(tones_.begin(), tones_.end(), [](const tone& t) { return t.used; }));
}

double whistletracker::tonefreq(int i) const {
  return i >= 0 && i < maxtones && tones_[i].used ? tones_[i].freq : 0.0;
}

void whistletracker::follow(constblockspan input) {
  for (candidate& c : cand_) {
    if (!c.used) continue;
    const double w = twopi * c.freq / samplerate;
    const std::complex<double> turn(std::cos(w), -std::sin(w));
    std::complex<double> ref(std::cos(c.phase), -std::sin(c.phase));  // e^(-j phase)
    std::complex<double> all = 0.0;
    std::array<double, quarters> env{};
    for (int q = 0; q < quarters; ++q) {
      std::complex<double> acc = 0.0;
      for (int n = q * quarter; n < (q + 1) * quarter; ++n) {
        acc += input[n] * ref;
        ref *= turn;
      }
      env[q] = std::abs(acc) * 2.0 / quarter;
      all += acc;
    }
    all *= 2.0 / blocksize;
    if (c.age >= 1 && (c.lr != 0.0 || c.li != 0.0)) {
      // The lock-in turned by the frequency error over the block.
      const double d = std::arg(all * std::conj(std::complex<double>(c.lr, c.li)));
      const double error = d * samplerate / (twopi * blocksize);
      if (std::isfinite(error)) c.freq += 0.7 * error;
    }
    // Its level, and the quarter blocks where its envelope drops well below it (a keyed tone's
    // gaps; the block it was found in may hold its onset).
    c.level = c.age == 0 ? std::abs(all) : c.level + levelstep * (std::abs(all) - c.level);
    if (c.age >= 2) {
      for (double e : env) {
        ++c.quarters;
        if (e < dropout * c.level) ++c.dropouts;
      }
    }
    if (c.age == settled) c.start = c.freq;
    c.lr = all.real();
    c.li = all.imag();
    c.phase = std::fmod(c.phase + w * blocksize, twopi);
    ++c.age;
  }
}

void whistletracker::analyse() {
  for (int n = 0; n < fftsize; ++n) {
    re_[n] = hist_[n] * window_[n];
    im_[n] = 0.0;
  }
  fft_.forward(re_, im_);
  for (int m = 0; m < fftsize / 2; ++m) power_[m] = re_[m] * re_[m] + im_[m] * im_[m];

  // Narrow peaks over their surroundings.
  std::array<double, maxpeaks> peaks{};
  int npeaks = 0;
  const int mlo = std::max(14, static_cast<int>(lowest / fftbin));
  const int mhi = std::min(fftsize / 2 - 14, static_cast<int>(highest / fftbin));
  for (int m = mlo; m <= mhi && npeaks < maxpeaks; ++m) {
    const double p = power_[m];
    if (!(p > floorpower) || !(p > power_[m - 1]) || p < power_[m + 1] || p < power_[m - 2] ||
        p < power_[m + 2])
      continue;
    double around = 0.0;
    for (int j = 4; j <= 12; ++j) around += power_[m - j] + power_[m + j];
    around /= 18.0;
    if (!(p > prominence * around)) continue;
    const double a = std::log(power_[m - 1] + 1e-30), b = std::log(p),
                 c = std::log(power_[m + 1] + 1e-30);
    const double den = a - 2.0 * b + c;
    const double off = den < 0.0 ? std::clamp(0.5 * (a - c) / den, -0.5, 0.5) : 0.0;
    peaks[npeaks++] = (m + off) * fftbin;
  }

  // Peaks continue candidates; the rest start new ones.
  std::array<bool, maxpeaks> taken{};
  for (candidate& c : cand_) {
    if (!c.used) continue;
    int best = -1;
    for (int i = 0; i < npeaks; ++i)
      if (std::abs(peaks[i] - c.freq) < matchhz &&
          (best < 0 || std::abs(peaks[i] - c.freq) < std::abs(peaks[best] - c.freq)))
        best = i;
    if (best >= 0) {
      taken[best] = true;
      c.missed = 0;
      c.peakmin = std::min(c.peakmin, peaks[best]);
      c.peakmax = std::max(c.peakmax, peaks[best]);
    } else if (++c.missed > maxmissed) {
      c = candidate{};
    }
  }
  for (int i = 0; i < npeaks; ++i) {
    if (taken[i]) continue;
    for (candidate& c : cand_) {
      if (c.used) continue;
      c = candidate{};
      c.used = true;
      c.freq = c.peakmin = c.peakmax = peaks[i];
      break;
    }
  }
}

void whistletracker::take() {
  for (candidate& c : cand_) {
    if (!c.used || c.age < persist || c.missed != 0) continue;
    if (!(c.level > 0.0) || c.dropouts > maxdropouts * c.quarters) continue;
    if (std::abs(c.freq - c.start) > drifthz || c.peakmax - c.peakmin > spreadhz) continue;
    if (spare_ && c.freq >= sparelow_ && c.freq <= sparehigh_) continue;
    const bool known = std::any_of(tones_.begin(), tones_.end(), [&](const tone& t) {
      return t.used && std::abs(t.freq - c.freq) < distincthz;
    });
    if (known) continue;
    for (tone& t : tones_) {
      if (t.used) continue;
      t = tone{};
      t.used = true;
      t.freq = c.freq;
      t.phase = c.phase;
      t.wr = c.lr;
      t.wi = c.li;
      t.pr = c.lr;
      t.pi = c.li;
      t.level = std::hypot(c.lr, c.li);
      break;
    }
  }
}

void whistletracker::block(blockspan block) {
  std::array<double, blocksize> input;
  std::copy(block.begin(), block.end(), input.begin());

  // The whistles taken so far: subtracted sample by sample.
  struct run {
    double zr, zi, rr, ri, mu, g, dg, ar, ai;
  };
  std::array<run, maxtones> r{};
  int nrun = 0;
  std::array<int, maxtones> which{};
  for (int i = 0; i < maxtones; ++i) {
    const tone& t = tones_[i];
    if (!t.used) continue;
    const double w = twopi * t.freq / samplerate;
    run& u = r[nrun];
    u.zr = std::cos(t.phase);
    u.zi = std::sin(t.phase);
    u.rr = std::cos(w);
    u.ri = std::sin(w);
    u.mu = t.age < fastblocks ? mufast : muslow;
    u.g = t.gain;
    u.dg = ((t.leaving ? 0.0 : 1.0) - t.gain) / blocksize;
    u.ar = u.ai = 0.0;
    which[nrun++] = i;
  }
  if (nrun > 0) {
    for (int n = 0; n < blocksize; ++n) {
      const double x = block[n];
      double model = 0.0, out = 0.0;
      for (int j = 0; j < nrun; ++j) {
        const tone& t = tones_[which[j]];
        const double v = t.wr * r[j].zr - t.wi * r[j].zi;
        model += v;
        out += (r[j].g + r[j].dg * (n + 1)) * v;
      }
      const double e = x - model;
      block[n] = x - out;
      for (int j = 0; j < nrun; ++j) {
        tone& t = tones_[which[j]];
        run& u = r[j];
        const double m = u.mu * e;
        t.wr += m * u.zr;
        t.wi -= m * u.zi;
        u.ar += x * u.zr;
        u.ai -= x * u.zi;
        const double nzr = u.zr * u.rr - u.zi * u.ri;
        u.zi = u.zr * u.ri + u.zi * u.rr;
        u.zr = nzr;
      }
    }
    for (int j = 0; j < nrun; ++j) {
      tone& t = tones_[which[j]];
      const run& u = r[j];
      t.gain = std::clamp(u.g + u.dg * blocksize, 0.0, 1.0);
      t.phase = std::fmod(t.phase + twopi * t.freq / samplerate * blocksize, twopi);
      if (t.leaving || !std::isfinite(t.wr) || !std::isfinite(t.wi)) {
        t = tone{};
        continue;
      }
      // The weight's turn over the block steers the oscillator.
      const double d = std::atan2(t.wi * t.pr - t.wr * t.pi, t.wr * t.pr + t.wi * t.pi);
      const double error = d * samplerate / (twopi * blocksize);
      if (std::isfinite(error) && t.age >= 1) {
        t.slope = std::clamp(t.slope + slopegain * error, -maxslope, maxslope);
        t.freq += (t.age < fastblocks ? loopgain : settledgain) * error + t.slope;
      }
      t.pr = t.wr;
      t.pi = t.wi;
      const double level = std::hypot(u.ar, u.ai) * 2.0 / blocksize;
      t.low = level < leavelevel * t.level ? t.low + 1 : 0;
      if (t.low >= leaveblocks) t.leaving = true;
      ++t.age;
    }
  }

  // Finding, on the input as it came.
  std::copy(hist_.begin() + blocksize, hist_.end(), hist_.begin());
  std::copy(input.begin(), input.end(), hist_.end() - blocksize);
  follow(input);
  analyse();
  take();
}

void whistleremover::setup(const published_values& v, chainmutex& chain) {
  if (!v.on(ctl::whistle)) {
    std::unique_ptr<whistletracker> old;
    {
      const std::lock_guard lock(chain);
      old = std::move(remover);
    }
    count.store(0);
    for (std::atomic<double>& f : tonefreqs) f.store(0.0);
    return;  // `old` is freed here, with the chain running again
  }
  const bool spare = v.on(ctl::whistlespare);
  const int low = v.get(ctl::whistlesparelow), high = v.get(ctl::whistlesparehigh);
  if (remover == nullptr) {
    auto made = std::make_unique<whistletracker>();  // allocated outside the lock
    made->setup(spare, low, high);
    const std::lock_guard lock(chain);
    remover = std::move(made);
  } else if (spare != spare_ || low != sparelow_ || high != sparehigh_) {
    const std::lock_guard lock(chain);
    remover->setspare(spare, low, high);
  }
  spare_ = spare;
  sparelow_ = low;
  sparehigh_ = high;
}

void whistleremover::block(blockspan block, const published_values& v) {
  whistletracker* const r = v.on(ctl::whistle) ? remover.get() : nullptr;
  if (r == nullptr) return;
  r->block(block);
  count.store(r->active(), std::memory_order_relaxed);
  for (int i = 0; i < whistletracker::maxtones; ++i)
    tonefreqs[static_cast<std::size_t>(i)].store(r->tonefreq(i), std::memory_order_relaxed);
}

int whistleremover::part(blockspan whole, const published_values& v, int /*from*/, int to) {
  if (!v.on(ctl::whistle)) return to;
  if (to < blocksize) return 0;
  block(whole, v);
  return blocksize;
}

}  // namespace sonavix
