#include "filters/freqtune.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <random>
#include <vector>

#include "audio/engine.h"
#include "settings/optionen.h"
#include "tests/support/engineaccess.h"
#include "tests/support/wavfixture.h"

namespace sonavix {
namespace {

constexpr double pi = std::numbers::pi;

// The shifter written out plainly: a shifting 257-sample register summed tap by tap, the
// 129-sample delay ring, and an oscillator whose phase offset (radians) absorbs the counter's
// restarts and the changes of |shift|.
struct plainshift {
  double coeffs[257]{};
  double reg[257]{};  // newest at 0
  double ring[129]{};
  int writepos = 0;
  int phasecount = 0;
  double shift = 0;
  double phi0 = 0;

  plainshift() {
    for (int i = 0; i < 257; ++i) {
      const int k = i - 128;
      coeffs[i] = (k % 2 != 0) ? 2.0 / pi / k : 0.0;
    }
    for (int j = 1; j <= 257; ++j) coeffs[j - 1] *= (1 - std::cos(2 * pi * j / 258)) / 2;
  }
  void setshift(double s) {
    if (std::abs(s) != std::abs(shift))
      phi0 = std::fmod(
          phi0 + 2 * pi * (std::abs(shift) - std::abs(s)) * phasecount / 11025 + 4 * pi * 11025,
          2 * pi);
    shift = s;
  }
  double filter(double x) {
    const double sign = shift >= 0 ? 1 : -1;
    const double phi = 2 * pi * std::abs(shift) * phasecount / 11025 + phi0;
    if (++phasecount == 11025) {
      phasecount = 0;
      phi0 = std::fmod(phi0 + 2 * pi * std::abs(shift), 2 * pi);
    }
    reg[0] = x;
    double q = 0;
    for (int j = 0; j < 257; ++j) q += reg[j] * coeffs[j];
    for (int i = 255; i >= 0; --i) reg[i + 1] = reg[i];
    ring[writepos] = x;
    writepos = (writepos + 1) % 129;
    const double p = ring[writepos];
    return std::sin(phi) * q - sign * std::cos(phi) * p;
  }
};

// A shift stage with its own settings model and chain lock, switched on.
struct shiftfixture : ::testing::Test {
  toptions form;
  chainmutex chain;
  freqtune stage;

  void SetUp() override {
    form.setvalue(ctl::CheckBox6, 1);
    form.setvalue(ctl::CheckBox5, 0);
    stage.shiftsetup(form.published(), chain);
  }
  // Shifts a whole signal block by block, as the chain does (a last partial block is dropped).
  std::vector<double> run(std::vector<double> x) {
    x.resize(x.size() / blocksize * blocksize);
    for (std::size_t at = 0; at < x.size(); at += blocksize)
      stage.shiftblock(blockspan(x.data() + at, blocksize), form.published());
    return x;
  }
};

std::vector<double> sine(double hz, double amp, double seconds) {
  std::vector<double> x(static_cast<std::size_t>(seconds * samplerate));
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = amp * std::sin(2 * pi * hz * static_cast<double>(i) / samplerate);
  return x;
}

std::vector<double> noise(std::size_t n, unsigned seed, double sd = 5000) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> d(0, sd);
  std::vector<double> x(n);
  for (double& v : x) v = d(rng);
  return x;
}

TEST(thilbert, designIsAntisymmetricWithZerosAtEvenDistances) {
  thilbert h;
  h.design();
  EXPECT_EQ(h.coeffs[128], 0.0);
  EXPECT_DOUBLE_EQ(h.coeffs[127], -h.coeffs[129]);
  EXPECT_NEAR(h.coeffs[127], -2.0 / pi, 1e-3);  // the window is nearly 1 at the centre
  for (int k = 1; k <= 128; ++k) {
    SCOPED_TRACE(k);
    if (k % 2 == 0) {
      EXPECT_EQ(h.coeffs[128 + k], 0.0);
      EXPECT_EQ(h.coeffs[128 - k], 0.0);
    } else {
      EXPECT_NEAR(h.coeffs[128 + k], -h.coeffs[128 - k], 1e-16);
      EXPECT_GT(h.coeffs[128 + k], 0.0);
    }
  }
}

// Sines through the transformer: every frequency away from the band's ends comes out with the
// same amplitude, a quarter period late (plus 128 samples).
TEST(thilbert, turnsSinesIntoQuadratureAcrossTheBand) {
  for (double hz : {200.0, 500.0, 1000.0, 2500.0, 4000.0, 5200.0}) {
    SCOPED_TRACE(hz);
    thilbert h;
    h.design();
    double worst = 0;
    for (int n = 0; n < 4000; ++n) {
      const double y = h.filter(std::cos(2 * pi * hz * n / samplerate));
      if (n >= 256)
        worst = std::max(worst, std::abs(y - std::sin(2 * pi * hz * (n - 128) / samplerate)));
    }
    EXPECT_LT(worst, 0.01);
  }
}

// The block sums in every vector version against the one-sample transformer: the same bits, block
// after block (the history carried across), in place and into another block.
TEST(thilbert, blockSumsOfEveryVectorVersionAreThoseOfTheOneSamplePath) {
  for (const isa vectors : {isa::baseline, fastestisa()}) {
    SCOPED_TRACE(vectors == isa::baseline ? "baseline" : "fastest");
    thilbert blocked, onebyone;
    blocked.design();
    onebyone.design();
    blocked.vectors = vectors;
    std::vector<double> x = noise(5 * blocksize, 17);
    std::array<double, blocksize> out{};
    for (int b = 0; b < 5; ++b) {
      const blockspan block(x.data() + b * blocksize, blocksize);
      const std::vector<double> in(block.begin(), block.end());
      if (b % 2 == 0) {
        blocked.filterblock(block, block);
      } else {
        blocked.filterblock(block, out);
        std::copy(out.begin(), out.end(), block.begin());
      }
      for (int i = 0; i < blocksize; ++i)
        ASSERT_EQ(block[i], onebyone.filter(in[i])) << "block " << b << " sample " << i;
    }
  }
}

// Performance versions against the plain shifter: the block path, the one-sample path, over
// noise, with the shift changing between blocks (whole, fractional, negative, inverted) and the
// stage switched off now and then.
TEST_F(shiftfixture, blockPathMatchesThePlainShifter) {
  const double shifts[] = {0, 200, 200.1, -37.3, -5512.5, 3.7 - 5512.5, 4000, -4000, 1234.5};
  plainshift ref;
  tfreqtune onebyone;
  onebyone.hilbert.design();
  std::vector<double> x = noise(60 * blocksize, 11);
  double worst = 0;
  for (int b = 0; b < 60; ++b) {
    const blockspan block(x.data() + b * blocksize, blocksize);
    const std::vector<double> in(block.begin(), block.end());
    const bool on = b % 7 != 3;
    const double f = shifts[(b / 3) % std::size(shifts)];
    form.setvalue(ctl::CheckBox6, on ? 1 : 0);
    // shiftfreq 3.7 inverted is a shift of 3.7 - 5512.5; the others run plainly.
    const bool invert = f < -4000;
    form.setvalue(ctl::CheckBox5, invert ? 1 : 0);
    stage.shiftfreq.store(invert ? f + 5512.5 : f);
    stage.shiftblock(block, form.published());
    if (!on) {
      EXPECT_TRUE(std::equal(in.begin(), in.end(), block.begin())) << "block " << b;
      continue;
    }
    EXPECT_NEAR(stage.shifter->shift, f, 1e-9);
    ref.setshift(stage.shifter->shift);
    onebyone.setshift(stage.shifter->shift);
    for (int i = 0; i < blocksize; ++i) {
      const double y = ref.filter(in[i]);
      worst = std::max(worst, std::abs(block[i] - y));
      ASSERT_EQ(onebyone.filter(in[i]), block[i]) << "block " << b << " sample " << i;
    }
  }
  EXPECT_LT(worst, 1e-9 * 5000);
  std::printf("largest difference from the plain shifter: %.3g (noise of sd 5000)\n", worst);
}

TEST_F(shiftfixture, zeroShiftDelaysBy128AndReversesPolarity) {
  const std::vector<double> x = noise(4 * blocksize, 5);
  const std::vector<double> y = run(x);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(y[i], 0.0) << i;
  for (std::size_t i = 128; i < y.size(); ++i) ASSERT_EQ(y[i], -x[i - 128]) << i;
}

TEST_F(shiftfixture, offLeavesTheBlockAndFreezesTheState) {
  const std::vector<double> a = noise(blocksize, 1), b = noise(blocksize, 2),
                            c = noise(blocksize, 3);
  run(a);
  const int count = stage.shifter->phasecount;
  form.setvalue(ctl::CheckBox6, 0);
  EXPECT_EQ(run(b), b);
  EXPECT_EQ(stage.shifter->phasecount, count);
  form.setvalue(ctl::CheckBox6, 1);
  const std::vector<double> y = run(c);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(y[i], -a[blocksize - 128 + i]) << i;  // stored before
  for (int i = 128; i < blocksize; ++i) ASSERT_EQ(y[i], -c[i - 128]) << i;
}

// Where a 1000 Hz tone comes out, measured with a direct DFT over five seconds (five restarts of
// the oscillator's counter). A phase jump at each restart would smear the tone and cost several dB
// at its frequency; a sign flip (inverted, whole hertz) would cancel most of it.
TEST_F(shiftfixture, toneMovesWhereTheShiftSays) {
  struct shiftcase {
    double shiftfreq;
    bool invert;
    double expect;
  };
  const shiftcase cases[] = {{200, false, 1200},   {-200, false, 800},     {0, true, 4512.5},
                             {200, true, 4312.5},  {200.1, false, 1200.1}, {-0.3, false, 999.7},
                             {37.5, true, 4475.0}, {-500.2, true, 5012.7}, {3999.9, false, 4999.9},
                             {-3000, false, 2000}};
  // Where a frequency lands at 11025 Hz.
  const auto fold = [](double hz) {
    hz = std::fmod(std::abs(hz), 11025.0);
    return hz > 5512.5 ? 11025.0 - hz : hz;
  };
  for (const shiftcase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "shiftfreq " << c.shiftfreq << (c.invert ? " inverted" : ""));
    stage.shifter.reset();
    stage.shiftsetup(form.published(), chain);
    form.setvalue(ctl::CheckBox5, c.invert ? 1 : 0);
    stage.shiftfreq.store(c.shiftfreq);
    const std::vector<double> y = run(sine(1000, 8000, 6.5));
    const std::vector<double> out(y.begin() + samplerate / 2, y.begin() + samplerate * 11 / 2);
    const double at = test::amplitudeat(out, c.expect);
    const double left = test::amplitudeat(out, 1000);
    const double shift = stage.shifter->shift;
    ASSERT_NEAR(fold(1000 + shift), c.expect, 1e-9);
    const double other = fold(1000 - shift);  // the suppressed sideband
    const double mirror = test::amplitudeat(out, other);
    std::printf("shiftfreq %7.1f%s: %.1f Hz at %+.3f dB, 1000 Hz at %.1f dB, sideband at %.1f dB\n",
                c.shiftfreq, c.invert ? " inverted" : "", c.expect, 20 * std::log10(at / 8000),
                20 * std::log10(left / 8000), 20 * std::log10(mirror / 8000));
    EXPECT_NEAR(20 * std::log10(at / 8000), 0.0, 0.1);
    // Five seconds resolve 0.2 Hz: look for what is left only where it is apart from the tone.
    if (std::abs(c.expect - 1000) > 2) {
      EXPECT_LT(20 * std::log10(left / 8000), -50);
    }
    if (std::abs(other - c.expect) > 2) {
      EXPECT_LT(20 * std::log10(mirror / 8000), -50);
    }
  }
}

// The oscillator itself: its phase advances by 2 pi |shift| / 11025 from every sample to the next,
// across the restarts of its counter and across a change of the shift between blocks.
TEST(tfreqtune, oscillatorPhaseIsContinuous) {
  const double sequence[] = {200.1, -5512.5, 5312.5, 0.3, 200, -3.75, 3.75};
  tfreqtune t;
  t.hilbert.design();
  int restarts = 0;
  for (double s : sequence) {
    const double before = t.phase();
    t.setshift(s);
    EXPECT_NEAR(std::remainder(t.phase() - before, 2 * pi), 0, 1e-9) << "at the change to " << s;
    for (int i = 0; i < 25000; ++i) {
      const double last = t.phase();
      t.filter(0.0);
      if (t.phasecount == 0) ++restarts;
      ASSERT_NEAR(std::remainder(t.phase() - last - 2 * pi * std::abs(s) / 11025, 2 * pi), 0, 1e-9)
          << "shift " << s << " sample " << i;
    }
  }
  EXPECT_GE(restarts, 14);
}

// With a whole-hertz shift from the start, the oscillator is exactly 2 pi |shift| n / 11025.
TEST(tfreqtune, wholeHertzOscillatorRestartsExactlyWhereItWas) {
  for (double s : {200.0, -1000.0, 4000.0}) {
    tfreqtune t;
    t.hilbert.design();
    t.setshift(s);
    for (int i = 0; i < 3 * 11025 + 17; ++i) t.filter(0.0);
    EXPECT_EQ(t.phasecycles, 0.0);
    EXPECT_EQ(t.phase(), 2 * pi * std::abs(s) * t.phasecount / 11025);
  }
}

// The up-down controls through the settings model and the engine, as the form clicks them.
TEST(freqtune, upDownStepsRoundAndClamp) {
  struct clickcase {
    double start;
    ctl sender;
    int button, presses;
    double expect;
  };
  const clickcase cases[] = {
      {3500, ctl::UpDown1, +1, 3, 4000},  {0, ctl::UpDown3, -1, 1, -0.1},
      {0, ctl::UpDown2, +1, 2, 20},       {-3999.9, ctl::UpDown1, -1, 1, -4000},
      {4000, ctl::UpDown3, +1, 1, 4000},  {123.4, ctl::UpDown1, +1, 1, 1123.4},
      {0, ctl::UpDown3, +1, 10, 1.0},     {0, ctl::UpDown3, -1, 37, -3.7},
      {0.25, ctl::UpDown3, +1, 1, 0.4},   {0.75, ctl::UpDown3, +1, 1, 0.8},
      {-0.25, ctl::UpDown3, -1, 1, -0.4}, {1000.05, ctl::UpDown2, -1, 1, 990.0},
  };
  for (const clickcase& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.start << ", " << c.presses << " x " << c.button
                                    << " on tag " << components()[index(c.sender)].tag);
    engine e;
    engineaccess::shift(e).shiftfreq.store(c.start);
    for (int i = 0; i < c.presses; ++i) e.options.click(c.sender, c.button);
    EXPECT_EQ(engineaccess::shift(e).shiftfreq.load(), c.expect);
  }
}

TEST(freqtune, upDownRedesignsNothing) {
  engine e;
  e.options.setvalue(ctl::RadioGroup1, 1);  // held off: no hum filter yet
  e.options.settingsready = true;
  e.options.click(ctl::UpDown2, +1);
  EXPECT_EQ(engineaccess::shift(e).shiftfreq.load(), 10.0);
  EXPECT_EQ(engineaccess::hum(e).hum, nullptr);
  EXPECT_EQ(engineaccess::shift(e).shifter, nullptr);
}

// The command-line tool's --shift, end to end through real WAV files.
TEST(freqtune, toolShiftsARecording) {
  test::tempdir dir;
  const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
  test::writewav16(in, test::sine16(1000, 8000, 4 * samplerate));
  const test::runresult r =
      test::runtool("sonavix-filter", {"--quiet", "--set", "CheckBox6=1", "--set",
                                       "TrackBardigaus=1", "--shift", "-250.5", in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  const test::sound s = test::readsound(out);
  const std::vector<double> y(s.samples.begin() + samplerate / 2, s.samples.end() - blocksize);
  EXPECT_NEAR(test::amplitudeat(y, 749.5), 8000, 80);
  EXPECT_LT(test::amplitudeat(y, 1000), 30);
}

}  // namespace
}  // namespace sonavix
