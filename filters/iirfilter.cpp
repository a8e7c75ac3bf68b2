#include "filters/iirfilter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <utility>

#include "filters/vectors.h"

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

// One section in direct form I, (x + b1 x1 + x2 - a1 y1 - a2 y2) / a0 for the cascades
// (b1 = 2 low-pass, -2 high-pass) and (x - x2 - a1 y1 - a2 y2) / a0 for the band sections, on one
// double or on two side by side. The lanes hold 1 / a0 (`inva0`, computed once per block) and the
// step multiplies by it: a division on every section's sample-to-sample chain would make the
// divider the bank's bottleneck.
template <typename T>
inline T cascadestep(T x, T b1, T inva0, T a1, T a2, T& x1, T& x2, T& y1, T& y2) {
  const T y = ((((x + b1 * x1) + x2) - a1 * y1) - a2 * y2) * inva0;
  y2 = y1;
  y1 = y;
  x2 = x1;
  x1 = x;
  return y;
}

template <typename T>
inline T bandstep(T x, T inva0, T a1, T a2, T& x1, T& x2, T& y1, T& y2) {
  const T y = (((x - x2) - a1 * y1) - a2 * y2) * inva0;
  y2 = y1;
  y1 = y;
  x2 = x1;
  x1 = x;
  return y;
}

// The whole bank runs as one pipeline over the block. Its stages are the sections switched on:
// the low-pass sections, then the high-pass sections (the cascade lanes), then the two sections of
// each band filter (the band lanes). A sample enters stage k one step after stage k - 1 has
// finished it, so at every step all the stages work on different samples at once and no stage
// waits for another: the time per sample is that of one section's own recursion, not the sum over
// the sections. Each section still sees its samples in order and computes exactly what a pass of
// its own over the block would.
//
// Cascade lane L lives in element L / h of vector L % h (h = vectors in use): the lower elements
// hold the first half of the cascade, the upper ones the second half, so every lane's input is its
// predecessor's last output in the same element of the previous vector, except that vector 0's
// upper element takes the last lower lane's output. An odd lane count leaves one spare lane at the
// end, which runs on but is never stored back.
//
// Band lanes: vector 0 holds the first sections of band filters 1 (lower) and 2 (upper), vector 1
// their second sections. Both band filters take the cascade output of the same sample when they
// run side by side (or only one of them runs); in series band filter 2 works two steps behind
// band filter 1, on what band filter 1 left in the block. The block itself carries the samples
// between the parts: the cascade writes its output into the block, the band filters read it there
// and write what follows them back.
enum class bandlayout { none, parallel, series };

struct bankflags {
  bool on1 = false;
  bool on2 = false;
  bool stop1 = false;
  bool stop2 = false;
};

template <int lanes>
struct cascadelanes {
  static constexpr int h = (lanes + 1) / 2;
  std::array<double2, h> b1{}, inva0{}, a1{}, a2{}, x1{}, x2{}, y1{}, y2{};
};

struct bandlanes {
  std::array<double2, 2> inva0{}, a1{}, a2{}, x1{}, x2{}, y1{}, y2{};
};

// One lane of a section held in vectors, stepped on its own as a lone double (at the edges of the
// block, where the other lanes have no sample): the lane's state taken out, the step, the state
// put back. Vector `j`, element `e` of the cascade lanes; section `sec` of band filter `band`.
template <int lanes>
double cascadelanestep(cascadelanes<lanes>& c, int j, int e, double x) {
  double x1 = c.x1[j][e], x2 = c.x2[j][e], y1 = c.y1[j][e], y2 = c.y2[j][e];
  const double y =
      cascadestep(x, c.b1[j][e], c.inva0[j][e], c.a1[j][e], c.a2[j][e], x1, x2, y1, y2);
  c.x1[j][e] = x1;
  c.x2[j][e] = x2;
  c.y1[j][e] = y1;
  c.y2[j][e] = y2;
  return y;
}

inline double bandlanestep(bandlanes& b, int sec, int band, double x) {
  double x1 = b.x1[sec][band], x2 = b.x2[sec][band], y1 = b.y1[sec][band], y2 = b.y2[sec][band];
  const double y =
      bandstep(x, b.inva0[sec][band], b.a1[sec][band], b.a2[sec][band], x1, x2, y1, y2);
  b.x1[sec][band] = x1;
  b.x2[sec][band] = x2;
  b.y1[sec][band] = y1;
  b.y2[sec][band] = y2;
  return y;
}

template <bandlayout layout>
constexpr int banddepth() {
  return layout == bandlayout::none ? 0 : layout == bandlayout::parallel ? 2 : 4;
}

// Depth (steps behind the cascade's first lane) of band lane `sec` (0, 1) of band filter `band`
// (0, 1), counted from the first band step.
template <bandlayout layout>
constexpr int bandlanedepth(int band, int sec) {
  return sec + (layout == bandlayout::series && band == 1 ? 2 : 0);
}

// What follows a band filter's second section for sample u: its output into bf1out or bf2out, and
// the block sample that the layout makes of it.
template <bandlayout layout>
inline void bandoutputs(const bankflags& f, int band, int u, double out, double other,
                        std::span<double> block, double* bf1out, double* bf2out) {
  if (band == 0) {
    bf1out[u] = out;
    if constexpr (layout == bandlayout::parallel) {
      if (f.on2) return;  // both side by side: the sum is written with band filter 2's output
    }
    block[u] = f.stop1 ? block[u] - out : out;
  } else {
    bf2out[u] = out;
    if constexpr (layout == bandlayout::parallel) {
      if (f.on1) {
        block[u] = other + out;
        return;
      }
    }
    block[u] = f.stop2 ? block[u] - out : out;
  }
}

// c ? a : b, and c ? x : -x, by their bits (the sign flipped in a vector register, where x is).
double choose(bool c, double a, double b) {
  const std::uint64_t mask = -static_cast<std::uint64_t>(c);
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & mask) |
                               (std::bit_cast<std::uint64_t>(b) & ~mask));
}

inline double negateunless(bool c, double x) {
  const int64x2 sign = {static_cast<long long>(static_cast<std::uint64_t>(!c) << 63), 0};
  const double2 r = reinterpret_cast<double2>(reinterpret_cast<int64x2>(double2{x, 0.0}) ^ sign);
  return r[0];
}

#ifdef SONAVIX_HAVE_AVX2
// glibc's vector sine (libmvec), four doubles at a time in AVX2 registers.
extern "C" __attribute__((target("avx2"))) double4 _ZGVdN4v_sin(double4);

// The sines of two phases, in the first two lanes.
__attribute__((target("avx2"))) double2 vectorsines(double2 phase) {
  const double4 s = _ZGVdN4v_sin(double4{phase[0], phase[1], 0.0, 0.0});
  return double2{s[0], s[1]};
}
#endif

struct bandtracking;
#ifdef SONAVIX_HAVE_AVX2
__attribute__((target("avx2"))) void runvectorsine(bandtracking& t, int from, int to);
#endif

// Whether the tracking loops take their sines from glibc's vector sine (processors with AVX2 and
// FMA) or from std::sin; one choice for the whole process (iirpll::sine).
bool vectorsine() {
#ifdef SONAVIX_HAVE_AVX2
  static const bool vector = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return vector;
#else
  return false;
#endif
}

template <bool vector>
inline double2 sines(double2 phase) {
#ifdef SONAVIX_HAVE_AVX2
  if constexpr (vector) return vectorsines(phase);
#endif
  return double2{std::sin(phase[0]), std::sin(phase[1])};
}

template <bool vector>
inline double sine(double phase) {
#ifdef SONAVIX_HAVE_AVX2
  if constexpr (vector) return vectorsines(double2{phase, 0.0})[0];
#endif
  return std::sin(phase);
}

// One step of a tracking loop (iirpll::step) in two halves, for the block's loop to inline on its
// own copy of the loop's state, which then stays in registers from sample to sample: the phase,
// then, with its sine, the rest. The block's loop takes both loops' sines in one call.
//
// The loop's steps depend on one another through the factor: factor, phase, sine, loop filter,
// factor. The arithmetic is arranged to keep that chain short around the sine: the phase is the
// factor times the counter's phase at the set centre (computed beside the chain) plus the offset;
// the loop filter adds the sine to the sum of its history (computed beside the chain) and
// multiplies by 1/d0, and the next factor is 1 plus that sum times 0.2/d0.
[[gnu::always_inline]] inline double pllphase(iirpll& p, double f) {
  // The phase is recomputed from the counter and the current factor, not accumulated.
  const double w = twopi * f / fs;
  const double phase = p.factor * (w * static_cast<double>(p.counter)) + p.phaseoffset;
  // The wrap (every few samples, at irregular intervals) is chosen without branches: a
  // mispredicted branch would stall the loop's sample-to-sample chain.
  const bool wrap = phase > 7.0;
  p.phaseoffset = choose(wrap, phase - twopi, p.phaseoffset);
  p.counter = wrap ? 1 : p.counter + 1;
  return phase;
}

[[gnu::always_inline]] inline double pllfinish(iirpll& p, double s, double bandsample,
                                               const iirpll::loopfilter& loopcoeffs) {
  // The sign follows the band's signal, chosen without a branch as well.
  const double d = negateunless(bandsample >= 1.0, s);
  iirhistory& h = p.loop;
  const double history = ((2.0 * h.x1 + h.x2) - loopcoeffs.d1 * h.y1) - loopcoeffs.d2 * h.y2;
  const double sum = d + history;
  h.y2 = h.y1;
  h.y1 = sum * loopcoeffs.inverse;
  h.x2 = h.x1;
  h.x1 = d;
  p.factor = 1.0 + sum * loopcoeffs.gain;
  return p.factor;
}

// The tracking loops that run in this block. Each loop's steps depend on one another through a
// sine, a long chain with little work on it. They run after the bank, in a loop of their own where
// the two chains run side by side: inside the bank's loop, its sections' work behind them would
// fill the processor's window of instructions in flight and wait with them.
struct bandtracking {
  std::array<bool, 2> on{};     // the loops that run
  std::array<iirpll, 2> pll{};  // their state, copied in for the block and back after it
  std::array<double, 2> f{};    // set centre, Hz
  std::array<iirpll::loopfilter, 2> loopcoeffs{};
  std::array<double, 2> sum{};  // of the factors, sample by sample
  std::array<const std::array<double, blocksize>*, 2> out{};

  template <bool vector>
  [[gnu::always_inline]] void step(int u) {
    double2 phase{0.0, 0.0};
    if (on[0]) phase[0] = pllphase(pll[0], f[0]);
    if (on[1]) phase[1] = pllphase(pll[1], f[1]);
    const double2 s = sines<vector>(phase);
    if (on[0]) sum[0] += pllfinish(pll[0], s[0], (*out[0])[u], loopcoeffs[0]);
    if (on[1]) sum[1] += pllfinish(pll[1], s[1], (*out[1])[u], loopcoeffs[1]);
  }
  template <bool vector>
  [[gnu::always_inline]] void runwith(int from, int to) {
    bandtracking t = *this;  // in registers for the loop
    for (int u = from; u < to; ++u) t.step<vector>(u);
    *this = t;
  }
  // Samples from..to-1 of the block: the parts of a block in turn sum what one pass would.
  void run(int from, int to);
};

#ifdef SONAVIX_HAVE_AVX2
// The loop with the vector sine, compiled for AVX2 so that the sine's call is made in the loop
// itself (the scalar arithmetic around it is the same in either instruction set).
__attribute__((target("avx2"))) void runvectorsine(bandtracking& t, int from, int to) {
  t.runwith<true>(from, to);
}
#endif

void bandtracking::run(int from, int to) {
#ifdef SONAVIX_HAVE_AVX2
  if (vectorsine()) return runvectorsine(*this, from, to);
#endif
  runwith<false>(from, to);
}

template <int lanes, bandlayout layout>
class bankpipeline {
 public:
  static constexpr int h = cascadelanes<lanes>::h;
  // Steps by which the last stage trails the first.
  static constexpr int depth = lanes + banddepth<layout>() - 1;

  cascadelanes<lanes> c;
  bandlanes b;
  bankflags f;

  // Runs the block, or a part of it (the pipeline fills at its start and drains at its end, so
  // every section still computes each sample as a pass of its own would).
  void run(std::span<double> block, double* bf1out, double* bf2out) {
    n_ = static_cast<int>(block.size());
    int s = 0;
    for (; s < std::min(depth, n_); ++s) edgestep(s, block, bf1out, bf2out);
    fullsteps(s, n_, block, bf1out, bf2out);
    s = std::max(s, n_);
    for (; s < n_ + depth; ++s) edgestep(s, block, bf1out, bf2out);
  }

 private:
  int n_ = blocksize;  // samples in the part being run
  bool inblock(int u) const { return u >= 0 && u < n_; }

  // The steps in which every stage has a sample of this block: all lanes at once. The lanes are
  // copied into locals for the loop, which the compiler keeps in registers as far as they go.
  void fullsteps(int from, int to, std::span<double> block, double* bf1out, double* bf2out) {
    cascadelanes<lanes> cascade = c;
    bandlanes bands = b;
    const bankflags flags = f;
    for (int s = from; s < to; ++s) {
      if constexpr (lanes > 0) {
        std::array<double2, h> x;
        x[0] = double2{block[s], cascade.y1[h - 1][0]};
#pragma GCC unroll 8
        for (int j = 1; j < h; ++j) x[j] = cascade.y1[j - 1];
#pragma GCC unroll 8
        for (int j = 0; j < h; ++j) {
          cascadestep(x[j], cascade.b1[j], cascade.inva0[j], cascade.a1[j], cascade.a2[j],
                      cascade.x1[j], cascade.x2[j], cascade.y1[j], cascade.y2[j]);
        }
        block[s - (lanes - 1)] = cascade.y1[(lanes - 1) % h][(lanes - 1) / h];
      }
      if constexpr (layout != bandlayout::none) {
        const int u = s - lanes;  // the sample entering band filter 1's first section
        const double2 in0 = layout == bandlayout::parallel ? double2{block[u], block[u]}
                                                           : double2{block[u], block[u - 2]};
        const double2 in1 = bands.y1[0];
        bandstep(in0, bands.inva0[0], bands.a1[0], bands.a2[0], bands.x1[0], bands.x2[0],
                 bands.y1[0], bands.y2[0]);
        const double2 out = 2.0 * bandstep(in1, bands.inva0[1], bands.a1[1], bands.a2[1],
                                           bands.x1[1], bands.x2[1], bands.y1[1], bands.y2[1]);
        if (flags.on1) bandoutputs<layout>(flags, 0, u - 1, out[0], 0.0, block, bf1out, bf2out);
        if (flags.on2) {
          bandoutputs<layout>(flags, 1, u - bandlanedepth<layout>(1, 1), out[1], out[0], block,
                              bf1out, bf2out);
        }
      }
    }
    c = cascade;
    b = bands;
  }

  // A step at the start or the end of the block, where some stages have no sample: the stages
  // that have one, one at a time with the same arithmetic, the deepest first so that each reads
  // its predecessor's output of the previous step.
  void edgestep(int s, std::span<double> block, double* bf1out, double* bf2out) {
    if constexpr (layout != bandlayout::none) {
      const int u0 = s - lanes;  // the sample band filter 1's first section takes in this step
      const bool on[2] = {f.on1, f.on2};
      // Second sections (they read the first sections' outputs of the previous step).
      std::array<double, 2> out{};
      std::array<bool, 2> ran{};
      for (int band = 0; band < 2; ++band) {
        if (!on[band] || !inblock(u0 - bandlanedepth<layout>(band, 1))) continue;
        out[band] = 2.0 * bandlanestep(b, 1, band, b.y1[0][band]);
        ran[band] = true;
      }
      for (int band = 0; band < 2; ++band) {
        const int u = u0 - bandlanedepth<layout>(band, 1);
        if (ran[band] && inblock(u))
          bandoutputs<layout>(f, band, u, out[band], out[0], block, bf1out, bf2out);
      }
      // First sections.
      for (int band = 0; band < 2; ++band) {
        const int u = u0 - bandlanedepth<layout>(band, 0);
        if (!on[band] || !inblock(u)) continue;
        bandlanestep(b, 0, band, block[u]);
      }
    }
    if constexpr (lanes > 0) {
      for (int lane = lanes - 1; lane >= 0; --lane) {
        const int u = s - lane;
        if (!inblock(u)) continue;
        const int j = lane % h;
        const int e = lane / h;
        const double x = lane == 0 ? block[s] : c.y1[(lane - 1) % h][(lane - 1) / h];
        const double y = cascadelanestep(c, j, e, x);
        if (lane == lanes - 1) block[u] = y;
      }
    }
  }
};

// The bank's sections for this block, in pipeline order, and where their histories live.
struct banksections {
  std::array<const iirsection*, 10> koeff{};
  std::array<iirhistory*, 10> hist{};
  std::array<double, 10> b1{};
  int lanes = 0;
  void add(const iirsection& k, iirhistory& h, double numerator) {
    koeff[lanes] = &k;
    hist[lanes] = &h;
    b1[lanes] = numerator;
    ++lanes;
  }
};

template <int lanes, bandlayout layout>
void runbank(const banksections& bank, const bankflags& f,
             const std::array<iirsection, 2>& bf1koeff, std::array<iirhistory, 2>& bf1hist,
             const std::array<iirsection, 2>& bf2koeff, std::array<iirhistory, 2>& bf2hist,
             std::span<double> block, double* bf1out, double* bf2out) {
  bankpipeline<lanes, layout> p;
  constexpr int h = bankpipeline<lanes, layout>::h;
  constexpr int hdivisor = h > 0 ? h : 1;  // for the lane loops below, which run only with lanes
  p.f = f;
  // A spare lane divides by 1 and stays finite.
  for (int j = 0; j < h; ++j) p.c.inva0[j] = double2{1.0, 1.0};
  for (int lane = 0; lane < lanes; ++lane) {
    const int j = lane % hdivisor;
    const int e = lane / hdivisor;
    const iirsection& k = *bank.koeff[lane];
    const iirhistory& history = *bank.hist[lane];
    p.c.b1[j][e] = bank.b1[lane];
    p.c.inva0[j][e] = 1.0 / k.a0;
    p.c.a1[j][e] = k.a1;
    p.c.a2[j][e] = k.a2;
    p.c.x1[j][e] = history.x1;
    p.c.x2[j][e] = history.x2;
    p.c.y1[j][e] = history.y1;
    p.c.y2[j][e] = history.y2;
  }
  p.b.inva0 = {double2{1.0, 1.0}, double2{1.0, 1.0}};
  auto loadband = [&](int e, const std::array<iirsection, 2>& k,
                      const std::array<iirhistory, 2>& history) {
    for (int sec = 0; sec < 2; ++sec) {
      p.b.inva0[sec][e] = 1.0 / k[sec].a0;
      p.b.a1[sec][e] = k[sec].a1;
      p.b.a2[sec][e] = k[sec].a2;
      p.b.x1[sec][e] = history[sec].x1;
      p.b.x2[sec][e] = history[sec].x2;
      p.b.y1[sec][e] = history[sec].y1;
      p.b.y2[sec][e] = history[sec].y2;
    }
  };
  if (f.on1) loadband(0, bf1koeff, bf1hist);
  if (f.on2) loadband(1, bf2koeff, bf2hist);

  p.run(block, bf1out, bf2out);

  for (int lane = 0; lane < lanes; ++lane) {
    const int j = lane % hdivisor;
    const int e = lane / hdivisor;
    *bank.hist[lane] = {p.c.x1[j][e], p.c.x2[j][e], p.c.y1[j][e], p.c.y2[j][e]};
  }
  auto storeband = [&](int e, std::array<iirhistory, 2>& history) {
    for (int sec = 0; sec < 2; ++sec)
      history[sec] = {p.b.x1[sec][e], p.b.x2[sec][e], p.b.y1[sec][e], p.b.y2[sec][e]};
  };
  if (f.on1) storeband(0, bf1hist);
  if (f.on2) storeband(1, bf2hist);
}

template <bandlayout layout, int... n>
void runbankfor(std::integer_sequence<int, n...>, int lanes, const banksections& bank,
                const bankflags& f, const std::array<iirsection, 2>& bf1koeff,
                std::array<iirhistory, 2>& bf1hist, const std::array<iirsection, 2>& bf2koeff,
                std::array<iirhistory, 2>& bf2hist, std::span<double> block, double* bf1out,
                double* bf2out) {
  ((lanes == n
        ? runbank<n, layout>(bank, f, bf1koeff, bf1hist, bf2koeff, bf2hist, block, bf1out, bf2out)
        : void()),
   ...);
}

bool designed(const iirsection& s) { return s.a0 != 0.0; }

}  // namespace

iirpll::loopfilter iirpll::loopfor(double f) {
  const double k = 1.0 / tangent(pi * f / (4.0 * fs));
  const double d0 = k * k + 1.4 * k + 1.0;
  return {d0, 2.0 - 2.0 * k * k, k * k - 1.4 * k + 1.0, 1.0 / d0, 0.2 / d0};
}

double iirpll::step(double bandsample, double f, const loopfilter& loopcoeffs) {
  const double phase = pllphase(*this, f);
  return pllfinish(*this, sine(phase), bandsample, loopcoeffs);
}

double iirpll::sine(double phase) {
  return vectorsine() ? sonavix::sine<true>(phase) : sonavix::sine<false>(phase);
}

iirfilter::bandinput iirfilter::band1(const published_values& v) {
  return {std::max(v.get(ctl::bf1freq), 1), std::max(v.get(ctl::bf1breit), 1), v.on(ctl::bf1rast)};
}

iirfilter::bandinput iirfilter::band2(const published_values& v) {
  return {std::max(v.get(ctl::bf2freq), 1), std::max(v.get(ctl::bf2breit), 1), v.on(ctl::bf2rast)};
}

void iirfilter::iirsetup(const published_values& v, chainmutex& chain) {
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

int iirfilter::part(blockspan whole, const published_values& v, int from, int to) {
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

  banksections bank;
  if (tpein)
    for (int k = 0; k < tpord; ++k) bank.add(tpkoeff_[k], tphist_[k], 2.0);
  if (hpein)
    for (int k = 0; k < hpord; ++k) bank.add(hpkoeff_[k], hphist_[k], -2.0);
  const bankflags flags{bf1ein, bf2ein, bf1sperr, bf2sperr};

  const std::span<double> block = whole.subspan(from, to - from);
  double* const out1 = bf1out_.data() + from;
  double* const out2 = bf2out_.data() + from;
  constexpr auto lanecounts = std::make_integer_sequence<int, 11>{};
  // Both band filters on: side by side when both are band-passes, else in series.
  if (bf1ein && bf2ein && (bf1sperr || bf2sperr)) {
    runbankfor<bandlayout::series>(lanecounts, bank.lanes, bank, flags, bf1koeff_, bf1hist_,
                                   bf2koeff_, bf2hist_, block, out1, out2);
  } else if (bf1ein || bf2ein) {
    runbankfor<bandlayout::parallel>(lanecounts, bank.lanes, bank, flags, bf1koeff_, bf1hist_,
                                     bf2koeff_, bf2hist_, block, out1, out2);
  } else if (bank.lanes > 0) {
    runbankfor<bandlayout::none>(lanecounts, bank.lanes, bank, flags, bf1koeff_, bf1hist_,
                                 bf2koeff_, bf2hist_, block, out1, out2);
  }

  // The tracking loops, on this block's band outputs (or on the last block's while the band filter
  // is off), part by part; after the block's last part the band filters are designed for the
  // centres they found.
  if (!b1.rast && !b2.rast) return to;
  if (from == 0) tracksum_ = {};
  bandtracking tracking;
  tracking.on = {b1.rast, b2.rast};
  tracking.pll = {bf1pll_, bf2pll_};
  tracking.sum = tracksum_;
  if (b1.rast) tracking.f[0] = b1.freq, tracking.loopcoeffs[0] = iirpll::loopfor(b1.freq);
  if (b2.rast) tracking.f[1] = b2.freq, tracking.loopcoeffs[1] = iirpll::loopfor(b2.freq);
  tracking.out = {&bf1out_, &bf2out_};
  tracking.run(from, to);
  if (b1.rast) bf1pll_ = tracking.pll[0];
  if (b2.rast) bf2pll_ = tracking.pll[1];
  tracksum_ = tracking.sum;
  if (to < blocksize) return to;
  if (b1.rast) bf1rastfreq.store(tracking.sum[0] / blocksize * b1.freq, std::memory_order_relaxed);
  if (b2.rast) bf2rastfreq.store(tracking.sum[1] / blocksize * b2.freq, std::memory_order_relaxed);
  banddesign(b1, b2);
  return to;
}

}  // namespace sonavix
