#include "filters/iirfilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sonavix {

namespace {

constexpr double fs = samplerate;
constexpr double pi = std::numbers::pi;
constexpr double twopi = 2.0 * std::numbers::pi;

using prototype = std::array<std::array<double, 5>, 5>;

// Prototype sections, one row per number of sections n = 1..5, entry k for section k. Rows are
// padded with 0.8 so that a section beyond n, should it ever run before the redesign for a raised
// order, is still a well-damped section rather than a division by zero.
constexpr prototype butterdamp{{
    {0.7071, 0.8, 0.8, 0.8, 0.8},
    {0.9239, 0.3827, 0.8, 0.8, 0.8},
    {0.966, 0.7071, 0.2588, 0.8, 0.8},
    {0.9808, 0.8315, 0.5555, 0.1951, 0.8},
    {0.9877, 0.891, 0.7071, 0.454, 0.1565},
}};

// Natural frequency of the Chebyshev (3 dB ripple) sections relative to the cutoff.
constexpr prototype chebfreq{{
    {0.7197, 0.8, 0.8, 0.8, 0.8},
    {0.4251, 0.9125, 0.8, 0.8, 0.8},
    {0.2926, 0.7094, 0.9595, 0.8, 0.8},
    {0.222, 0.5607, 0.8303, 0.9769, 0.8},
    {0.1785, 0.4595, 0.708, 0.8895, 0.9851},
}};

constexpr prototype chebdamp{{
    {0.3833, 0.8, 0.8, 0.8, 0.8},
    {0.4645, 0.0896, 0.8, 0.8, 0.8},
    {0.4788, 0.1446, 0.0391, 0.8, 0.8},
    {0.4837, 0.1624, 0.0733, 0.0219, 0.8},
    {0.486, 0.1703, 0.0878, 0.0448, 0.0139},
}};

// Damping of the one-section Butterworth prototype, shared by the band filters.
constexpr double banddamp = 0.7071;

double tangent(double x) { return std::sin(x) / std::cos(x); }

// Number of sections from an order control's position, kept to what the tables hold.
int sections(int position) { return std::clamp(position, 1, 5); }

// Low-pass section for K = 1 / (Omega tan(pi fc / fs)).
iirsection lowpass(double k, double zeta) {
  return {k * k + 2.0 * zeta * k + 1.0, 2.0 - 2.0 * k * k, k * k - 2.0 * zeta * k + 1.0};
}

// High-pass section for u = tan(pi fc / fs) / Omega.
iirsection highpass(double u, double zeta) {
  return {u * u + 2.0 * zeta * u + 1.0, 2.0 * u * u - 2.0, u * u - 2.0 * zeta * u + 1.0};
}

// Band-pass section at f Hz with q = p * 0.7071 / 200.
iirsection bandpass(double f, double q) {
  const double w = twopi * f;
  const double g = w / fs / 4.0 / q;
  const double h = fs / w / q;
  return {g + h + 1.0, 2.0 * g - 2.0 * h, g + h - 1.0};
}

// Designs one band filter's pair of sections; updates the centre it was designed with.
void designband(const iirfilter::bandinput& b, std::atomic<double>& rastfreq,
                std::array<iirsection, 2>& koeff) {
  double fc = rastfreq.load(std::memory_order_relaxed);
  if (!b.rast) fc = b.freq;
  if (fc < 80.0) fc = 100.0;
  rastfreq.store(fc, std::memory_order_relaxed);

  const double fw = tangent(pi * fc / fs) * fs / pi;
  const double p = b.breit;
  const double bandwidth = p * fw / 100.0;
  const double q = p * banddamp / 100.0 / 2.0;
  const double offset = std::sqrt(1.0 - banddamp * banddamp) * bandwidth / 2.0;
  koeff[0] = bandpass(fw + offset, q);
  koeff[1] = bandpass(fw - offset, q);
}

// One section in direct form I with numerator (1, b1, 1) or, for the band sections, (1, 0, -1).
template <int b1>
inline double section(const iirsection& c, iirhistory& h, double x) {
  double y;
  if constexpr (b1 == 0) {
    y = (x - h.x2 - c.a1 * h.y1 - c.a2 * h.y2) / c.a0;
  } else {
    y = (x + b1 * h.x1 + h.x2 - c.a1 * h.y1 - c.a2 * h.y2) / c.a0;
  }
  h.y2 = h.y1;
  h.y1 = y;
  h.x2 = h.x1;
  h.x1 = x;
  return y;
}

// The first n sections in series over the block, in place, each sample through all n in turn.
// With n fixed at compile time the sections' histories stay in registers, and the processor
// overlaps the sections' recursions (section k + 1 works on sample t while section k already
// works on sample t + 1), which a section-by-section pass over the block would serialise.
template <int b1, int n>
void cascaden(const std::array<iirsection, 5>& koeff, std::array<iirhistory, 5>& hist,
              blockspan block) {
  std::array<iirsection, n> c;
  std::array<iirhistory, n> h;
  for (int k = 0; k < n; ++k) c[k] = koeff[k], h[k] = hist[k];
  for (double& v : block) {
    double x = v;
    for (int k = 0; k < n; ++k) x = section<b1>(c[k], h[k], x);
    v = x;
  }
  for (int k = 0; k < n; ++k) hist[k] = h[k];
}

template <int b1>
void cascade(const std::array<iirsection, 5>& koeff, std::array<iirhistory, 5>& hist, int n,
             blockspan block) {
  switch (n) {
    case 1:
      return cascaden<b1, 1>(koeff, hist, block);
    case 2:
      return cascaden<b1, 2>(koeff, hist, block);
    case 3:
      return cascaden<b1, 3>(koeff, hist, block);
    case 4:
      return cascaden<b1, 4>(koeff, hist, block);
    default:
      return cascaden<b1, 5>(koeff, hist, block);
  }
}

// A band filter's band-pass output for the block: both sections in series, times 2.
void band(const std::array<iirsection, 2>& koeff, std::array<iirhistory, 2>& hist,
          constblockspan in, std::array<double, blocksize>& out) {
  const iirsection c0 = koeff[0];
  const iirsection c1 = koeff[1];
  iirhistory h0 = hist[0];
  iirhistory h1 = hist[1];
  for (int t = 0; t < blocksize; ++t) out[t] = 2.0 * section<0>(c1, h1, section<0>(c0, h0, in[t]));
  hist[0] = h0;
  hist[1] = h1;
}

bool designed(const iirsection& s) { return s.a0 != 0.0; }

}  // namespace

iirpll::loopfilter iirpll::loopfor(double f) {
  const double k = 1.0 / tangent(pi * f / (4.0 * fs));
  return {k * k + 1.4 * k + 1.0, 2.0 - 2.0 * k * k, k * k - 1.4 * k + 1.0};
}

double iirpll::step(double bandsample, double f, const loopfilter& lf) {
  // The phase is recomputed from the counter and the current factor, not accumulated.
  const double phase = twopi * factor * f * static_cast<double>(counter) / fs + phaseoffset;
  ++counter;
  if (phase > 7.0) {
    phaseoffset = phase - twopi;
    counter = 1;
  }
  const double s = std::sin(phase);
  const double d = bandsample >= 1.0 ? s : -s;
  const double y = (d + 2.0 * loop.x1 + loop.x2 - lf.d1 * loop.y1 - lf.d2 * loop.y2) / lf.d0;
  loop.y2 = loop.y1;
  loop.y1 = y;
  loop.x2 = loop.x1;
  loop.x1 = d;
  factor = 1.0 + 0.2 * y;
  return factor;
}

double iirpll::track(std::span<const double, blocksize> bandout, double f) {
  const loopfilter lf = loopfor(f);
  double sum = 0.0;
  for (double x : bandout) sum += step(x, f, lf);
  return sum / blocksize * f;
}

iirfilter::bandinput iirfilter::band1(const published_values& v) {
  return {std::max(v.get(ctl::bf1freq), 1), std::max(v.get(ctl::bf1breit), 1), v.on(ctl::bf1rast)};
}

iirfilter::bandinput iirfilter::band2(const published_values& v) {
  return {std::max(v.get(ctl::bf2freq), 1), std::max(v.get(ctl::bf2breit), 1), v.on(ctl::bf2rast)};
}

void iirfilter::iirsetup(const published_values& v, std::mutex& chain) {
  const int kind = v.get(ctl::filtercharackt);
  const bool cascades = kind == 0 || kind == 1;
  std::array<iirsection, 5> tp{};
  std::array<iirsection, 5> hp{};
  if (cascades) {
    const int nl = sections(v.get(ctl::tpord)) - 1;
    const int nh = sections(v.get(ctl::hpord)) - 1;
    const double tl = tangent(pi * v.get(ctl::tpfreq) / fs);
    const double th = tangent(pi * v.get(ctl::hpfreq) / fs);
    for (int k = 0; k < 5; ++k) {
      if (kind == 0) {
        tp[k] = lowpass(1.0 / tl, butterdamp[nl][k]);
        hp[k] = highpass(th, butterdamp[nh][k]);
      } else {
        tp[k] = lowpass(1.0 / (chebfreq[nl][k] * tl), chebdamp[nl][k]);
        hp[k] = highpass(th / chebfreq[nh][k], chebdamp[nh][k]);
      }
    }
  }
  const bandinput b1 = band1(v);
  const bandinput b2 = band2(v);

  const std::lock_guard lock(chain);
  if (cascades) {
    tpkoeff_ = tp;
    hpkoeff_ = hp;
  }
  banddesign(b1, b2);
}

void iirfilter::banddesign(const bandinput& b1, const bandinput& b2) {
  designband(b1, bf1rastfreq, bf1koeff_);
  designband(b2, bf2rastfreq, bf2koeff_);
}

void iirfilter::iirblock(blockspan block, const published_values& v) {
  // One snapshot of the switches for the whole block. A filter that has never been designed
  // (switched on before the first design, or before the first valid prototype choice) passes
  // the block unchanged instead of dividing by zero into its history.
  const bool tpein = v.on(ctl::Tpein) && designed(tpkoeff_[0]);
  const bool hpein = v.on(ctl::hpein) && designed(hpkoeff_[0]);
  const bool bf1ein = v.on(ctl::bf1ein) && designed(bf1koeff_[0]);
  const bool bf2ein = v.on(ctl::bf2ein) && designed(bf2koeff_[0]);
  const bool bf1sperr = v.on(ctl::bf1sperr);
  const bool bf2sperr = v.on(ctl::bf2sperr);
  const int tpord = sections(v.get(ctl::tpord));
  const int hpord = sections(v.get(ctl::hpord));
  const bandinput b1 = band1(v);
  const bandinput b2 = band2(v);

  bfparallel_ = bf1ein && !bf1sperr && bf2ein && !bf2sperr;

  if (tpein) cascade<2>(tpkoeff_, tphist_, tpord, block);
  if (hpein) cascade<-2>(hpkoeff_, hphist_, hpord, block);

  if (bf1ein) {
    band(bf1koeff_, bf1hist_, block, bf1out_);
    if (bf1sperr) {
      for (int t = 0; t < blocksize; ++t) block[t] -= bf1out_[t];
    } else if (!bfparallel_) {
      std::copy(bf1out_.begin(), bf1out_.end(), block.begin());
    }
  }
  if (bf2ein) {
    band(bf2koeff_, bf2hist_, block, bf2out_);
    if (bfparallel_) {
      for (int t = 0; t < blocksize; ++t) block[t] = bf1out_[t] + bf2out_[t];
    } else if (bf2sperr) {
      for (int t = 0; t < blocksize; ++t) block[t] -= bf2out_[t];
    } else {
      std::copy(bf2out_.begin(), bf2out_.end(), block.begin());
    }
  }

  if (b1.rast && b2.rast) {
    // The two loops are independent: run side by side, their sample-to-sample chains (a sine and
    // a division each) overlap.
    const iirpll::loopfilter lf1 = iirpll::loopfor(b1.freq);
    const iirpll::loopfilter lf2 = iirpll::loopfor(b2.freq);
    double sum1 = 0.0;
    double sum2 = 0.0;
    for (int t = 0; t < blocksize; ++t) {
      sum1 += bf1pll_.step(bf1out_[t], b1.freq, lf1);
      sum2 += bf2pll_.step(bf2out_[t], b2.freq, lf2);
    }
    bf1rastfreq.store(sum1 / blocksize * b1.freq, std::memory_order_relaxed);
    bf2rastfreq.store(sum2 / blocksize * b2.freq, std::memory_order_relaxed);
  } else if (b1.rast) {
    bf1rastfreq.store(bf1pll_.track(bf1out_, b1.freq), std::memory_order_relaxed);
  } else if (b2.rast) {
    bf2rastfreq.store(bf2pll_.track(bf2out_, b2.freq), std::memory_order_relaxed);
  }
  if (b1.rast || b2.rast) banddesign(b1, b2);
}

}  // namespace sonavix
