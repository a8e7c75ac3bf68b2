#include "filters/firfilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "audio/engine.h"
#include "tests/support/engineaccess.h"
#include "tests/support/wavfixture.h"

// The C library's allocation functions, counted on a thread that marks itself: the filter's own
// arrays come from aligned_alloc and FFTW allocates with malloc and posix_memalign, which a
// replaced operator new would not see. Plain builds only: the sanitizers bring their own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SONAVIX_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SONAVIX_COUNT_MALLOC 0
#endif
#endif
#ifndef SONAVIX_COUNT_MALLOC
#define SONAVIX_COUNT_MALLOC 1
#endif

#if SONAVIX_COUNT_MALLOC
namespace {
std::atomic<long> markedallocations{0};
thread_local bool countallocations = false;
void counted() {
  if (countallocations) ++markedallocations;
}
}  // namespace

extern "C" {
void* __libc_malloc(std::size_t n);
void* __libc_calloc(std::size_t count, std::size_t n);
void* __libc_realloc(void* p, std::size_t n);
void* __libc_memalign(std::size_t alignment, std::size_t n);
void* malloc(std::size_t n) {
  counted();
  return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t n) {
  counted();
  return __libc_calloc(count, n);
}
void* realloc(void* p, std::size_t n) {
  counted();
  return __libc_realloc(p, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
  counted();
  return __libc_memalign(alignment, n);
}
void* memalign(std::size_t alignment, std::size_t n) {
  counted();
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** p, std::size_t alignment, std::size_t n) {
  counted();
  *p = __libc_memalign(alignment, n);
  return *p == nullptr ? ENOMEM : 0;
}
}
#endif

namespace sonavix {
namespace {

// The delay line exactly as a plain array that shifts every sample, newest first, and resized
// keeping its values: the reference for the ring buffer and the partial sums of tfirfilter.
class shiftline {
 public:
  void resize(std::size_t n) { delay_.resize(n, 0.0); }
  // Returns the output and, in `scale`, the sum of the magnitudes of the products (the size a
  // rounding error is measured against).
  double filter(double x, std::span<const double> h, double& scale) {
    delay_[0] = x;
    double y = 0.0;
    scale = 0.0;
    for (std::size_t t = 0; t < delay_.size(); ++t) {
      y += delay_[t] * h[t];
      scale += std::abs(delay_[t] * h[t]);
    }
    for (std::size_t t = delay_.size() - 1; t > 0; --t) delay_[t] = delay_[t - 1];
    return y;
  }

 private:
  std::vector<double> delay_;
};

// The stage over its own settings model, driven block by block as the chain drives it.
class firstage : public ::testing::Test {
 protected:
  void set(ctl c, int v) { form.setvalue(c, v); }
  void setup() { stage.firsetup(form.published(), chain); }

  void block(blockspan b) {
    const std::lock_guard<chainmutex> lock(chain);
    stage.firblock(b, form.published());
  }

  // Runs `input` through the stage; returns the output.
  std::vector<double> run(const std::vector<double>& input) {
    std::vector<double> out(input);
    for (std::size_t at = 0; at + blocksize <= out.size(); at += blocksize) {
      block(blockspan(out.data() + at, blocksize));
    }
    return out;
  }

  // The gain at `hz`, measured by running a sine through the stage: four blocks, the first two
  // (longer than the longest filter) left to settle, the rest fitted with a sine and a cosine at
  // `hz` by least squares. At 0 Hz a constant goes through.
  double gainat(double hz) {
    constexpr double amp = 1000.0;
    constexpr int n = 4 * blocksize;
    constexpr int from = 2 * blocksize;
    const double w = 2.0 * std::numbers::pi * hz / samplerate;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = hz == 0.0 ? amp : amp * std::sin(w * i + 0.3);
    const std::vector<double> y = run(x);
    if (hz == 0.0) return y[n - 1] / amp;
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (int i = from; i < n; ++i) {
      const double s = std::sin(w * i), c = std::cos(w * i);
      ss += s * s;
      sc += s * c;
      cc += c * c;
      ys += y[i] * s;
      yc += y[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    return std::hypot(a, b) / amp;
  }

  toptions form;
  firfilter stage;
  chainmutex chain;
};

std::vector<double> noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-20000.0, 20000.0);
  std::vector<double> x(n);
  for (double& v : x) v = u(rng);
  return x;
}

// How far the fast convolution may stray from the direct sums: 1e-9 of full scale (16-bit).
constexpr double fullscalebound = 1e-9 * 32768.0;

TEST_F(firstage, ExistsExactlyWhileOneOfTheFourFiltersIsOn) {
  setup();
  EXPECT_EQ(stage.fir, nullptr);
  for (ctl box : {ctl::CheckBox4, ctl::CheckBox8, ctl::CheckBox9, ctl::CheckBox12}) {
    set(box, 1);
    setup();
    EXPECT_NE(stage.fir, nullptr) << index(box);
    set(box, 0);
    setup();
    EXPECT_EQ(stage.fir, nullptr) << index(box);
  }
  // Without an instance, or with all four boxes off, a block passes unchanged.
  const std::vector<double> x = noise(blocksize, 1);
  EXPECT_EQ(run(x), x);
}

TEST_F(firstage, LengthGivesTapsAndDelay) {
  // The direct sums give exact zeros and an exactly symmetric response; the fast convolution's
  // are within its rounding (1e-9 of full scale).
  struct lengthcase {
    int position;
    int taps;
    int delay;
    firform form;
    double tolerance;
  };
  for (const lengthcase c : {lengthcase{4, 17, 8, firform::direct, 0.0},
                             lengthcase{9, 513, 256, firform::partitioned, fullscalebound}}) {
    set(ctl::CheckBox8, 0);
    setup();                 // gone: the next instance starts with an empty delay line
    set(ctl::CheckBox8, 1);  // the low-pass alone
    set(ctl::TrackBar7, c.position);
    setup();
    ASSERT_NE(stage.fir, nullptr);
    EXPECT_EQ(stage.fir->taps(), c.taps);
    EXPECT_EQ(stage.fir->form(), c.form);

    // An impulse comes out as the impulse response: N samples, symmetric around the delay,
    // largest at the delay.
    std::vector<double> x(blocksize, 0.0);
    x[0] = 1000.0;
    const std::vector<double> y = run(x);
    const auto peak = std::max_element(
        y.begin(), y.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
    EXPECT_EQ(peak - y.begin(), c.delay) << c.taps;
    for (int u = 1; u <= c.delay; ++u) {
      EXPECT_NEAR(y[c.delay - u], y[c.delay + u], c.tolerance) << c.taps << " " << u;
    }
    for (int t = 0; t < c.taps; ++t) {
      EXPECT_NEAR(y[t], 1000.0 * stage.fir->coefficients()[t], c.tolerance) << c.taps << " " << t;
    }
    for (int t = c.taps; t < blocksize; ++t) {
      EXPECT_NEAR(y[t], 0.0, c.tolerance) << c.taps << " " << t;
    }
  }
}

// Gains measured with sines. Tolerances: 0.005 where a figure is given to two places, otherwise
// "passes" is within 5 % of the band's gain and "blocked" below 0.01 (-40 dB).
struct gaincase {
  const char* name;
  std::vector<std::pair<ctl, int>> settings;
  std::vector<std::pair<double, double>> expect;  // Hz, gain
  double tolerance;
};

class firgains : public firstage, public ::testing::WithParamInterface<gaincase> {};

TEST_P(firgains, MeasuredWithSines) {
  const gaincase& c = GetParam();
  for (const auto& [control, value] : c.settings) {
    // An absolute width needs the slider's wider range first, as the form gives it.
    if (control == ctl::CheckBox18) firwidthcontrols(form, 1, value != 0);
    if (control == ctl::CheckBox19) firwidthcontrols(form, 2, value != 0);
    set(control, value);
  }
  setup();
  for (const auto& [hz, gain] : c.expect) {
    EXPECT_NEAR(gainat(hz), gain, c.tolerance) << c.name << " at " << hz << " Hz";
  }
}

INSTANTIATE_TEST_SUITE_P(
    firstage, firgains,
    ::testing::Values(
        // Band 1780..2220 Hz: the band gain lifts a short filter's loss on a narrow band.
        gaincase{"band-pass, 17 taps", {{ctl::CheckBox9, 1}}, {{2000, 1.09}}, 0.005},
        gaincase{"band-pass, 513 taps",
                 {{ctl::CheckBox9, 1}, {ctl::TrackBar7, 9}},
                 {{2000, 1.02}, {1000, 0.0}, {3000, 0.0}},
                 0.005},
        gaincase{"low-pass at 2500 Hz", {{ctl::CheckBox8, 1}}, {{0, 1.0}, {2500, 0.50}}, 0.005},
        gaincase{"band-stop alone, 513 taps",
                 {{ctl::CheckBox9, 1}, {ctl::CheckBox11, 1}, {ctl::TrackBar7, 9}},
                 {{0, 1.0}, {300, 1.0}, {1000, 1.0}, {3000, 1.0}, {4500, 1.0}, {2000, 0.0}},
                 0.01},
        // The high-pass makes pass the base value: the band does not narrow it, it is lifted.
        gaincase{"high-pass and band-pass, 65 taps",
                 {{ctl::CheckBox4, 1}, {ctl::CheckBox9, 1}, {ctl::TrackBar7, 6}},
                 {{2000, 1.35}, {3000, 1.0}, {0, 0.0}},
                 0.01},
        // Band 395..605 Hz below a high-pass at 1000 Hz still passes.
        gaincase{"band-pass below the high-pass cutoff",
                 {{ctl::CheckBox4, 1},
                  {ctl::TrackBar5, 1000},
                  {ctl::CheckBox9, 1},
                  {ctl::TrackBar4, 500},
                  {ctl::TrackBar3, 21},
                  {ctl::TrackBar7, 9}},
                 {{500, 1.04}, {250, 0.0}, {800, 0.0}, {2000, 1.0}},
                 0.01},
        gaincase{"two band-passes",
                 {{ctl::CheckBox9, 1},
                  {ctl::TrackBar4, 1000},
                  {ctl::CheckBox12, 1},
                  {ctl::TrackBar2, 3000},
                  {ctl::TrackBar7, 9}},
                 {{1000, 1.04}, {3000, 1.01}, {500, 0.0}, {2000, 0.0}, {4000, 0.0}},
                 0.01},
        // Pass band 1780..2220 Hz, stop band 1900..2100 Hz, in either band filter.
        gaincase{"band-stop 2 wins over band-pass 1",
                 {{ctl::CheckBox9, 1},
                  {ctl::CheckBox12, 1},
                  {ctl::CheckBox14, 1},
                  {ctl::TrackBar1, 5},
                  {ctl::TrackBar7, 9}},
                 {{2000, 0.0}, {1840, 1.02}, {2160, 1.02}},
                 0.01},
        gaincase{"band-stop 1 wins over band-pass 2",
                 {{ctl::CheckBox9, 1},
                  {ctl::CheckBox11, 1},
                  {ctl::TrackBar3, 5},
                  {ctl::CheckBox12, 1},
                  {ctl::TrackBar7, 9}},
                 {{2000, 0.0}, {1840, 1.02}, {2160, 1.02}},
                 0.01},
        // Centre 100 Hz, width 100 absolute: band -900..1100 Hz.
        gaincase{"absolute band around 100 Hz includes 0 Hz",
                 {{ctl::CheckBox9, 1},
                  {ctl::TrackBar4, 100},
                  {ctl::CheckBox18, 1},
                  {ctl::TrackBar3, 100},
                  {ctl::TrackBar7, 9}},
                 {{0, 1.0}, {500, 1.0}, {1500, 0.0}},
                 0.01},
        // The same centre with the widest relative band, 79..121 Hz, leaves 0 Hz out.
        gaincase{
            "relative band around 100 Hz leaves 0 Hz out",
            {{ctl::CheckBox9, 1}, {ctl::TrackBar4, 100}, {ctl::TrackBar3, 21}, {ctl::TrackBar7, 9}},
            {{0, 0.0}, {500, 0.0}},
            0.01}));

TEST_F(firstage, BandGainsMakeUpForShortFilters) {
  struct bandcase {
    int position;
    double g1;
  };
  set(ctl::CheckBox9, 1);  // band 1780..2220 Hz
  for (const bandcase c : {bandcase{4, 3.11}, bandcase{9, 1.02}}) {
    set(ctl::TrackBar7, c.position);
    tfirfilter f;
    const firbandgains g = firdesign(f, samplerate, form.published());
    EXPECT_NEAR(g.g1, c.g1, 0.005) << c.position;
    EXPECT_EQ(g.g2, 1.0);
  }
}

TEST_F(firstage, BandWithoutGridFrequencyGivesSilence) {
  // Band 99..101 Hz lies between two grid frequencies (10.76 Hz apart).
  set(ctl::CheckBox9, 1);
  set(ctl::TrackBar4, 100);
  set(ctl::TrackBar3, 1);
  tfirfilter f;
  EXPECT_EQ(firdesign(f, samplerate, form.published()).g1, 0.0);
  setup();
  for (double v : run(noise(2 * blocksize, 2))) ASSERT_EQ(v, 0.0);
}

TEST_F(firstage, MatchesAPlainShiftingDelayLine) {
  // Random input through the stage and through the reference, with redesigns between blocks that
  // change the coefficients and the length (up and down): the delay line keeps its values.
  set(ctl::CheckBox8, 1);
  set(ctl::CheckBox9, 1);
  set(ctl::TrackBar4, 1000);
  const std::vector<std::pair<ctl, int>> redesigns = {
      {ctl::TrackBar7, 4}, {ctl::TrackBar8, 1500}, {ctl::TrackBar7, 9}, {ctl::TrackBar4, 3000},
      {ctl::TrackBar7, 6}, {ctl::TrackBar7, 5},    {ctl::TrackBar7, 9}, {ctl::CheckBox12, 1}};
  const std::vector<double> x = noise(redesigns.size() * blocksize, 3);
  shiftline reference;
  std::size_t at = 0;
  for (const auto& [control, value] : redesigns) {
    set(control, value);
    setup();
    const std::span<const double> h = stage.fir->coefficients();
    reference.resize(h.size());

    std::array<double, blocksize> y{};
    std::copy_n(x.begin() + at, blocksize, y.begin());
    block(y);
    for (int i = 0; i < blocksize; ++i, ++at) {
      double scale = 0.0;
      const double want = reference.filter(x[at], h, scale);
      ASSERT_LE(std::abs(y[i] - want), 1e-9 * scale)
          << "taps " << h.size() << " sample " << at << ": " << y[i] << " vs " << want;
    }
  }
  // The instance's own view of its delay line is the shifting array's.
  EXPECT_EQ(stage.fir->delay(0), x.back());
  EXPECT_EQ(stage.fir->delay(1), x.back());
  EXPECT_EQ(stage.fir->delay(2), x[x.size() - 2]);
}

// The plain direct sums over the whole input: y[i] = sum over t of h[t] x[i - t], taps in order.
std::vector<double> directsums(const std::vector<double>& x, std::span<const double> h) {
  std::vector<double> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    double sum = 0.0;
    for (std::size_t t = 0; t < h.size() && t <= i; ++t) sum += x[i - t] * h[t];
    y[i] = sum;
  }
  return y;
}

// `x` through `f` block by block, each block in parts of `part` samples.
std::vector<double> inparts(tfirfilter& f, const std::vector<double>& x, int part) {
  std::vector<double> y(x);
  for (std::size_t at = 0; at + blocksize <= y.size(); at += blocksize)
    for (int from = 0; from < blocksize; from += part)
      f.filterpart({y.data() + at + from, static_cast<std::size_t>(part)});
  return y;
}

bool samebits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Both forms at every length against the plain sums, full-scale noise and a full-scale square wave
// (the largest sums): within 1e-9 of full scale, and in parts of every chunk size exactly the
// whole block's bits, with either vector version.
TEST(tfirfilter, BothFormsMatchThePlainSumsAtEveryLengthAndPartSize) {
  std::vector<double> x = noise(6 * blocksize, 7);
  for (double& v : x) v *= 32767.0 / 20000.0;
  for (std::size_t i = 3 * blocksize; i < 4 * blocksize; ++i)
    x[i] = (i / 37) % 2 ? 32767.0 : -32768.0;
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int length = 4; length <= 9; ++length) {
    const int n = (1 << length) + 1;
    // A design (low-pass and band-pass, the band gain lifting it) and random coefficients.
    firsettings s;
    s.length = length;
    s.tpon = true;
    s.band1 = {true, 1000, 21, false, false};
    tfirfilter designed;
    firdesign(designed, samplerate, s);
    std::vector<double> random(n);
    for (double& c : random) c = u(rng);
    const std::vector<double> designedh(designed.coefficients().begin(),
                                        designed.coefficients().end());
    for (const std::vector<double>& h : {designedh, random}) {
      const std::vector<double> want = directsums(x, h);
      for (const firform form : {firform::direct, firform::partitioned}) {
        std::vector<double> whole;
        for (const int part : {1024, 512, 256, 128, 64}) {
          for (const isa vectors : {fastestisa(), isa::baseline}) {
            tfirfilter f;
            f.vectors = vectors;
            f.resize(n, form);
            f.setcoefficients(h);
            ASSERT_EQ(f.form(), form);
            const std::vector<double> y = inparts(f, x, part);
            if (whole.empty()) {
              whole = y;
              double worst = 0.0;
              for (std::size_t i = 0; i < y.size(); ++i)
                worst = std::max(worst, std::abs(y[i] - want[i]));
              EXPECT_LE(worst, fullscalebound) << n << " taps, form " << static_cast<int>(form);
            } else {
              EXPECT_TRUE(samebits(y, whole))
                  << n << " taps, form " << static_cast<int>(form) << ", parts of " << part
                  << ", isa " << static_cast<int>(vectors);
            }
          }
        }
      }
    }
  }
}

// The audio thread's work allocates nothing: blocks whole and in parts in both forms, and the first
// part after a new design took over the delay line (which computes the input spectra again).
TEST(tfirfilter, FiltersWithoutAllocating) {
#if SONAVIX_COUNT_MALLOC
  {
    // The counter counts.
    const long before = markedallocations;
    countallocations = true;
    void* volatile p = std::malloc(16);
    countallocations = false;
    std::free(p);
    ASSERT_EQ(markedallocations - before, 1);
  }
  for (const int length : {5, 9}) {
    firsettings s;
    s.length = length;
    s.tpon = true;
    tfirfilter f, next;
    firdesign(f, samplerate, s);
    firdesign(next, samplerate, s);
    std::vector<double> x = noise(blocksize, 9);
    f.filterblock(blockspan(x.data(), blocksize));
    const long before = markedallocations;
    countallocations = true;
    f.filterblock(blockspan(x.data(), blocksize));
    for (int from = 0; from < blocksize; from += 64) f.filterpart({x.data() + from, 64});
    next.takedelay(f);
    next.filterpart({x.data(), 128});
    countallocations = false;
    EXPECT_EQ(markedallocations - before, 0) << "form " << static_cast<int>(f.form());
  }
#else
  GTEST_SKIP() << "the sanitizers replace the allocation functions themselves";
#endif
}

TEST(tfirfilter, TheFasterFormIsChosenByLength) {
  for (int length = 4; length <= 9; ++length) {
    const int n = (1 << length) + 1;
    tfirfilter f;
    f.resize(n);
    EXPECT_EQ(f.form(), n < 129 ? firform::direct : firform::partitioned) << n;
  }
}

// Redesigns between blocks (lengths up and down across both forms, new bands) with the blocks in
// parts of every chunk size: exactly the bits of whole blocks, the delay line taken over as the
// plain shifting array keeps it.
TEST_F(firstage, RedesignsInPartsGiveTheWholeBlocksBits) {
  set(ctl::CheckBox8, 1);
  set(ctl::CheckBox9, 1);
  set(ctl::TrackBar4, 1000);
  const std::vector<std::pair<ctl, int>> redesigns = {
      {ctl::TrackBar7, 9},    {ctl::TrackBar8, 1500}, {ctl::TrackBar7, 4}, {ctl::TrackBar7, 9},
      {ctl::TrackBar4, 3000}, {ctl::TrackBar7, 6},    {ctl::TrackBar7, 8}, {ctl::CheckBox12, 1}};
  const std::vector<double> x = noise(2 * redesigns.size() * blocksize, 4);
  std::vector<std::pair<ctl, int>> start;  // the settings each run starts from
  for (const auto& r : redesigns) start.emplace_back(r.first, form.value(r.first));
  const auto runwith = [&](int part) {
    for (const auto& [control, value] : start) set(control, value);
    stage = firfilter();  // no instance: an empty delay line
    std::vector<double> y(x);
    std::size_t at = 0;
    shiftline reference;
    for (const auto& [control, value] : redesigns) {
      set(control, value);
      setup();
      const std::span<const double> h = stage.fir->coefficients();
      reference.resize(h.size());
      for (int b = 0; b < 2; ++b, at += blocksize) {
        for (int from = 0; from < blocksize; from += part) {
          const std::lock_guard<chainmutex> lock(chain);
          stage.part(blockspan(y.data() + at, blocksize), form.published(), from, from + part);
        }
        for (std::size_t i = at; i < at + blocksize; ++i) {
          double scale = 0.0;
          const double want = reference.filter(x[i], h, scale);
          EXPECT_NEAR(y[i], want, fullscalebound) << "taps " << h.size() << " sample " << i;
        }
      }
    }
    return y;
  };
  const std::vector<double> whole = runwith(blocksize);
  // Parts of 32 (which the engine may give) end inside a partition every other time.
  for (const int part : {512, 256, 128, 64, 32})
    EXPECT_TRUE(samebits(runwith(part), whole)) << part;
}

// Through the engine as the programs run it: a redesign made between two blocks (a new cut-off,
// then a new length) takes effect with the first sample of the next block in block mode and in
// chunked mode alike, and every chunk size gives the block mode's bits.
TEST(firengine, ARedesignTakesEffectAtTheSameBlockInEveryChunkSize) {
  constexpr int blocks = 12;
  const std::vector<double> x = noise(blocks * blocksize, 5);
  const auto runwith = [&](int chunk, bool redesign) {
    auto e = std::make_unique<engine>();
    e->options.settingsready = true;
    e->options.setvalue(ctl::CheckBox8, 1);
    e->options.setvalue(ctl::TrackBar7, 9);
    e->firupdate(ctl::CheckBox8);
    e->setchunked(chunk < blocksize);
    std::vector<double> y;
    for (int b = 0; b < blocks; ++b) {
      if (redesign && b == 5) {
        e->options.setvalue(ctl::TrackBar8, 1200);
        e->firupdate(ctl::TrackBar8);
      }
      if (redesign && b == 8) {
        e->options.setvalue(ctl::TrackBar7, 5);
        e->firupdate(ctl::TrackBar7);
      }
      const int slot = b % buffercount;
      for (int i = 0; i < blocksize; ++i)
        e->sig.inslot(slot)[i] = static_cast<std::int16_t>(x[b * blocksize + i] / 2.0);
      for (int from = 0; from < blocksize; from += chunk) {
        // The FIR adds no delay in chunks: each one comes out whole (only a part of 32 that ends
        // inside a partition of the partitioned form waits for the next).
        const int to = from + chunk;
        const bool direct = engineaccess::fir(*e).fir->form() == firform::direct;
        EXPECT_EQ(e->processpart(slot, from, to), direct || to % 64 == 0 ? to : to - 32)
            << "chunk " << chunk << " from " << from;
      }
      y.insert(y.end(), e->sig.outblock.begin(), e->sig.outblock.end());
    }
    return y;
  };
  const std::vector<double> unchanged = runwith(blocksize, false);
  const std::vector<double> whole = runwith(blocksize, true);
  // The same up to the end of block 4, different from the first sample of block 5 on.
  EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 5 * blocksize, unchanged.begin()));
  EXPECT_NE(whole[5 * blocksize], unchanged[5 * blocksize]);
  for (const int chunk : {512, 256, 128, 64, 32})
    EXPECT_TRUE(samebits(runwith(chunk, true), whole)) << chunk;
}

TEST_F(firstage, ARedesignLandsBetweenTwoBlocks) {
  // A constant runs through a band-stop whose band is switched between one that holds 0 Hz
  // (-900..1100 Hz) and one that does not (2000..4000 Hz), designed on this thread while another
  // thread filters blocks. Every block must come out with one set of coefficients: all its
  // samples equal.
  set(ctl::CheckBox9, 1);
  set(ctl::CheckBox11, 1);
  firwidthcontrols(form, 1, true);
  set(ctl::CheckBox18, 1);
  set(ctl::TrackBar3, 100);
  set(ctl::TrackBar7, 9);
  set(ctl::TrackBar4, 100);
  setup();
  std::array<double, blocksize> y{};
  y.fill(1000.0);
  block(y);  // fills the delay line with the constant

  std::atomic<bool> done{false};
  std::atomic<int> blocks{0}, mixed{0}, passed{0}, stopped{0};
  std::thread audio([&] {
    std::array<double, blocksize> b{};
    while (!done.load()) {
      b.fill(1000.0);
      block(b);
      ++blocks;
      const auto [lo, hi] = std::minmax_element(b.begin(), b.end());
      if (*hi - *lo > 1e-9) ++mixed;
      if (*lo > 900.0) ++passed;
      if (*hi < 100.0) ++stopped;
      std::this_thread::sleep_for(std::chrono::microseconds(50));  // the sound card's pace
    }
  });
  for (int k = 0; k < 100; ++k) {
    set(ctl::TrackBar4, k % 2 == 0 ? 3000 : 100);
    setup();
    std::this_thread::yield();
  }
  done = true;
  audio.join();
  EXPECT_EQ(mixed.load(), 0);
  // With the delay line full of the constant, every block is wholly passed or wholly stopped.
  EXPECT_GT(blocks.load(), 0);
  EXPECT_EQ(passed.load() + stopped.load(), blocks.load());
}

// The handler of the "abs. Bandbreite" boxes, through the engine as a click on the form runs it.
TEST(firupdate, WidthSlidersFollowTheirBoxes) {
  struct widthcase {
    ctl box;
    ctl slider;
    ctl other;  // the other band filter's slider
    std::array<ctl, 3> labels;
  };
  for (const widthcase w : {widthcase{ctl::CheckBox18,
                                      ctl::TrackBar3,
                                      ctl::TrackBar1,
                                      {ctl::Label73, ctl::Label74, ctl::Label75}},
                            widthcase{ctl::CheckBox19,
                                      ctl::TrackBar1,
                                      ctl::TrackBar3,
                                      {ctl::Label55, ctl::Label59, ctl::Label60}}}) {
    engine e;
    e.options.settingsready = true;
    toptions& f = e.options;
    f.setvalue(ctl::CheckBox9, 1);
    f.setvalue(w.slider, 3);
    f.setvalue(w.other, 5);

    f.uservalue(w.box, 1);
    EXPECT_EQ(f.minimum(w.slider), 1);
    EXPECT_EQ(f.maximum(w.slider), 100);
    EXPECT_EQ(f.value(w.slider), 10);
    EXPECT_EQ(f.published().get(w.slider), 10);
    EXPECT_EQ(f.frequency(w.slider), 10);
    EXPECT_EQ(f.caption(w.labels[0]), "10");
    EXPECT_EQ(f.caption(w.labels[1]), "abs.");
    EXPECT_EQ(f.caption(w.labels[2]), "1000");
    // The other band filter's width is not the user's click: it stays.
    EXPECT_EQ(f.value(w.other), 5);
    EXPECT_EQ(f.maximum(w.other), 21);

    f.setvalue(w.slider, 77);
    f.uservalue(w.box, 0);
    EXPECT_EQ(f.minimum(w.slider), 1);
    EXPECT_EQ(f.maximum(w.slider), 21);
    EXPECT_EQ(f.value(w.slider), 10);
    EXPECT_EQ(f.frequency(w.slider), 2);
    EXPECT_EQ(f.caption(w.labels[0]), "0.01");
    EXPECT_EQ(f.caption(w.labels[1]), "rel.");
    EXPECT_EQ(f.caption(w.labels[2]), "0.2");
    EXPECT_EQ(f.value(w.other), 5);
    // The design follows: band filter 1 is on, so the stage exists.
    EXPECT_NE(engineaccess::fir(e).fir, nullptr);
  }
}

TEST(firupdate, DoesNothingWhileSettingsLoad) {
  engine e;
  e.options.setvalue(ctl::TrackBar3, 3);
  e.options.uservalue(ctl::CheckBox18, 1);
  EXPECT_EQ(e.options.maximum(ctl::TrackBar3), 21);
  EXPECT_EQ(e.options.value(ctl::TrackBar3), 3);
  EXPECT_EQ(e.options.caption(ctl::Label74), "rel.");
}

// Through the real tool: a 100 Hz tone, band filter 1 alone on 99..101 Hz, which catches no grid
// frequency, until the user ticks "abs. Bandbreite" at one second: the slider jumps to 10 (band
// 0..200 Hz) and the tone comes through.
TEST(firtool, AbsoluteWidthTickedWhilePlaying) {
  test::tempdir dir;
  const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
  constexpr double amp = 8000.0;
  test::writewav16(in, test::sine16(100.0, amp, 2 * samplerate));
  const test::runresult r = test::runtool(
      "sonavix-filter", {"--quiet", "--format", "double", "--set", "TrackBardigaus=1", "--set",
                         "CheckBox9=1", "--set", "TrackBar4=100", "--set", "TrackBar3=1", "--set",
                         "TrackBar7=9", "--at", "1", "CheckBox18=1", in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<double> y = test::readsound(out).samples;
  ASSERT_EQ(y.size(), 2u * samplerate);

  constexpr std::size_t click = 10 * blocksize;  // the block that holds second 1
  for (std::size_t i = 0; i < click; ++i) ASSERT_EQ(y[i], 0.0) << i;
  // 8820 samples are exactly 80 periods of 100 Hz.
  const std::vector<double> after(y.begin() + click + blocksize,
                                  y.begin() + click + blocksize + 8820);
  EXPECT_NEAR(test::amplitudeat(after, 100.0) * 32768.0 / amp, 1.0, 0.05);
}

}  // namespace
}  // namespace sonavix
