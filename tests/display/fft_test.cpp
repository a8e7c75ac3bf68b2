#include "display/fft.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <nlohmann/json.hpp>
#include <numbers>
#include <random>

#include "tests/support/wavfixture.h"

namespace sonavix {
namespace {

using block = std::array<double, blocksize>;
using cplx = std::complex<long double>;

constexpr long double pi = std::numbers::pi_v<long double>;

block constant(double value) {
  block b;
  b.fill(value);
  return b;
}

block sine(int bin, double amp) {
  block b;
  for (int n = 0; n < blocksize; ++n) {
    b[n] = amp * std::sin(2.0 * std::numbers::pi * bin * n / blocksize);
  }
  return b;
}

block noise(unsigned seed, double amp) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-amp, amp);
  block b;
  for (double& x : b) x = dist(gen);
  return b;
}

// The direct DFT of the Hann-windowed block scaled by 2/N, in long double, angles reduced exactly.
std::array<cplx, blocksize> directdft(const block& d) {
  std::array<long double, blocksize> x;
  for (int n = 0; n < blocksize; ++n) {
    x[n] = (1.0L - std::cos(2.0L * pi * n / blocksize)) * d[n] * 2.0L / blocksize;
  }
  std::array<cplx, blocksize> turn;  // e^(-2 pi i m / N)
  for (int m = 0; m < blocksize; ++m) {
    const long double angle = -2.0L * pi * m / blocksize;
    turn[m] = cplx(std::cos(angle), std::sin(angle));
  }
  std::array<cplx, blocksize> out;
  for (int k = 0; k < blocksize; ++k) {
    cplx sum = 0;
    for (int n = 0; n < blocksize; ++n) sum += x[n] * turn[(n * k) % blocksize];
    out[k] = sum;
  }
  return out;
}

TEST(fft, BitReversalOfTenBits) {
  fft f;
  f.fftinit();
  EXPECT_EQ(f.bitrev[0], 0);
  EXPECT_EQ(f.bitrev[1], 512);
  EXPECT_EQ(f.bitrev[2], 256);
  EXPECT_EQ(f.bitrev[3], 768);
  EXPECT_EQ(f.bitrev[5], 640);
  EXPECT_EQ(f.bitrev[512], 1);
  EXPECT_EQ(f.bitrev[1023], 1023);
  for (int n = 0; n < blocksize; ++n) ASSERT_EQ(f.bitrev[f.bitrev[n]], n) << n;
}

TEST(fft, TransformMatchesADirectDftOfTheWindowedSamplesOnBothChannels) {
  struct {
    const char* name;
    block in;
    block out;
  } const cases[] = {
      {"noise", noise(1, 30000.0), noise(2, 500.0)},
      {"sines off bin centres", sine(37, 12000.0), sine(301, 700.0)},
      {"full scale and silence", constant(32767.0), constant(0.0)},
  };
  for (const auto& c : cases) {
    fft f;
    f.fftcalc(c.in, c.out);
    const auto xin = directdft(c.in);
    const auto xout = directdft(c.out);
    for (int k = 0; k < blocksize; ++k) {
      ASSERT_NEAR(f.inre[k], static_cast<double>(xin[k].real()), 1e-9) << c.name << " bin " << k;
      ASSERT_NEAR(f.inim[k], static_cast<double>(xin[k].imag()), 1e-9) << c.name << " bin " << k;
      ASSERT_NEAR(f.outre[k], static_cast<double>(xout[k].real()), 1e-9) << c.name << " bin " << k;
      ASSERT_NEAR(f.outim[k], static_cast<double>(xout[k].imag()), 1e-9) << c.name << " bin " << k;
    }
  }
}

TEST(fft, SineOnABinCentreGivesItsAmplitudeThereAndHalfInTheNeighbours) {
  fft f;
  f.fftcalc(sine(93, 10000.0), sine(200, 3000.0));
  f.magplain();
  EXPECT_NEAR(f.specin[93], 10000.0, 1e-6);
  EXPECT_NEAR(f.specin[92], 5000.0, 1e-6);
  EXPECT_NEAR(f.specin[94], 5000.0, 1e-6);
  EXPECT_NEAR(f.specout[200], 3000.0, 1e-6);
  EXPECT_NEAR(f.specout[199], 1500.0, 1e-6);
  EXPECT_NEAR(f.specout[201], 1500.0, 1e-6);
  for (int k = 0; k < specsize; ++k) {
    if (std::abs(k - 93) > 1) {
      ASSERT_LT(f.specin[k], 1e-6) << k;
    }
    if (std::abs(k - 200) > 1) {
      ASSERT_LT(f.specout[k], 1e-6) << k;
    }
  }
}

TEST(fft, LevelPageFindsTheStrongestFrequencyOfEachChannel) {
  fft f;
  for (int tick = 0; tick < 3; ++tick) {
    f.fftcalc(sine(93, 10000.0), sine(200, 3000.0));
    f.magmedium();
    f.snrcalc();
    EXPECT_DOUBLE_EQ(f.peakfreqin, 1001.2939453125) << tick;  // 93 * 11025 / 1024
    EXPECT_DOUBLE_EQ(f.peakfreqout, 200 * 11025.0 / 1024) << tick;
  }
}

TEST(fft, ConstantBlockFillsBinsZeroAndOneAndThePeakIgnoresDc) {
  fft f;
  f.fftcalc(constant(1000.0), constant(-250.0));
  f.magplain();
  EXPECT_NEAR(f.specin[0], 2000.0, 1e-9);
  EXPECT_NEAR(f.specin[1], 1000.0, 1e-9);
  EXPECT_NEAR(f.specout[0], 500.0, 1e-9);
  EXPECT_NEAR(f.specout[1], 250.0, 1e-9);
  for (int k = 2; k < specsize; ++k) ASSERT_LE(f.specin[k], 0.1) << k;  // 0.1 where exactly zero
  f.snrcalc();
  EXPECT_DOUBLE_EQ(f.peakfreqin, binwidth);
  EXPECT_DOUBLE_EQ(f.peakfreqout, binwidth);
}

// Steady values of each smoothing: silence (every term is the floor 0.1) and a steady sine of
// 10000 on bin 93.
TEST(fft, SmoothingsSettleWhereExpected) {
  struct {
    int item;
    int ticks;
    double silence;
    double sine93;
  } const cases[] = {
      {0, 1, 0.1, 10000.0},                         // "Keine"
      {1, 300, 0.1 / 0.26, 10000.0 * 0.25 / 0.26},  // "Mittel"
      {2, 500, 1.0, 10000.0},                       // "Hoch"
  };
  const block silence = constant(0.0);
  const block line = sine(93, 10000.0);
  for (const auto& c : cases) {
    fft quiet;
    fft tone;
    for (int i = 0; i < c.ticks; ++i) {
      quiet.fftcalc(silence, silence);
      quiet.magselect(c.item);
      tone.fftcalc(line, line);
      tone.magselect(c.item);
    }
    for (int k = 0; k < specsize; ++k) {
      ASSERT_NEAR(quiet.specin[k], c.silence, 1e-12) << c.item << " bin " << k;
      ASSERT_NEAR(quiet.specout[k], c.silence, 1e-12) << c.item << " bin " << k;
    }
    EXPECT_NEAR(tone.specin[93], c.sine93, 1e-6) << c.item;
    EXPECT_NEAR(tone.specout[93], c.sine93, 1e-6) << c.item;
  }
}

TEST(fft, FirstTickOfSilenceGivesThePointOneFloorTerm) {
  fft medium;
  medium.fftcalc(constant(0.0), constant(0.0));
  medium.magmedium();
  fft high;
  high.fftcalc(constant(0.0), constant(0.0));
  high.maghigh();
  EXPECT_EQ(medium.specin[7], 0.1);
  EXPECT_EQ(high.specout[7], 0.1);
}

TEST(fft, PeakHoldTakesANewPeakAtOnceAndFallsByPointEightPerTick) {
  fft f;
  f.fftcalc(sine(93, 10000.0), sine(93, 4000.0));
  f.magpeak();
  const double peak = f.specin[93];
  ASSERT_NEAR(peak, 10000.0, 1e-6);
  double expected = peak;
  for (int tick = 0; tick < 10; ++tick) {
    f.fftcalc(constant(0.0), constant(0.0));
    f.magpeak();
    expected *= 0.8;
  }
  EXPECT_NEAR(f.specin[93], expected, 1e-9);
  EXPECT_NEAR(f.specin[93] / peak, 0.107, 1e-3);  // 0.8^10 after 1.5 s
  EXPECT_NEAR(f.specout[93], 4000.0 * std::pow(0.8, 10), 1e-6);

  // A peak above what is held replaces it, one below does not.
  f.fftcalc(sine(93, 2000.0), sine(93, 100.0));
  f.magpeak();
  EXPECT_NEAR(f.specin[93], 2000.0, 1e-6);
  EXPECT_NEAR(f.specout[93], 0.8 * 4000.0 * std::pow(0.8, 10), 1e-6);
}

TEST(fft, SelectionRunsTheChosenSmoothingOrNone) {
  auto primed = [] {
    fft f;
    f.fftcalc(sine(93, 10000.0), noise(3, 1000.0));
    f.magmedium();
    f.fftcalc(sine(40, 5000.0), sine(41, 800.0));  // the next tick, not yet smoothed in
    return f;
  };
  void (fft::*const routines[])() = {&fft::magplain, &fft::magmedium, &fft::maghigh, &fft::magpeak};
  for (int item = 0; item < 4; ++item) {
    fft chosen = primed();
    chosen.magselect(item);
    fft direct = primed();
    (direct.*routines[item])();
    EXPECT_EQ(chosen.specin, direct.specin) << item;
    EXPECT_EQ(chosen.specout, direct.specout) << item;
    EXPECT_NE(chosen.specin, primed().specin) << item;
  }
  for (const int item : {-1, 4}) {
    fft none = primed();
    none.magselect(item);
    EXPECT_EQ(none.specin, primed().specin) << item;
    EXPECT_EQ(none.specout, primed().specout) << item;
  }
}

class snr : public ::testing::Test {
 protected:
  void flat(double in, double out) {
    f.specin.fill(in);
    f.specout.fill(out);
  }
  fft f;
};

TEST_F(snr, TiesKeepTheLowerBin) {
  flat(1.0, 1.0);
  f.specin[300] = 7.0;
  f.specin[50] = 7.0;
  f.specout[400] = 3.0;
  f.specout[401] = 3.0;
  f.specin[0] = 99.0;  // DC is never the peak
  f.snrcalc();
  EXPECT_DOUBLE_EQ(f.peakfreqin, 50 * binwidth);
  EXPECT_DOUBLE_EQ(f.peakfreqout, 400 * binwidth);
}

TEST_F(snr, RatioOfAllEnergyToTheInputsQuietBins) {
  // Input: 510 bins at 1 and a line of 100. Output: the noise lowered to 0.1, the line kept, and a
  // line of 50 where the input is quiet. The quiet bins are chosen on the input, so the output's
  // extra line counts as noise.
  flat(1.0, 0.1);
  f.specin[100] = 100.0;
  f.specout[100] = 100.0;
  f.specout[200] = 50.0;
  f.snrcalc();
  const double x = std::sqrt((510.0 + 100.0 * 100.0) / 510.0) - 1.0;
  const double y =
      std::sqrt((509 * 0.01 + 100.0 * 100.0 + 50.0 * 50.0) / (509 * 0.01 + 2500.0)) - 1.0;
  EXPECT_NEAR(f.snrin, 0.1 * x, 1e-12);
  EXPECT_NEAR(f.snrout, 0.1 * y, 1e-12);
  f.snrcalc();  // smoothed: 0.1 of the new ratio plus 0.9 of the old
  EXPECT_NEAR(f.snrin, 0.19 * x, 1e-12);
  EXPECT_NEAR(f.snrout, 0.19 * y, 1e-12);
}

TEST_F(snr, FlatSpectraGiveTheRatioFloor) {
  flat(3.0, 0.5);
  f.snrcalc();
  EXPECT_DOUBLE_EQ(f.snrin, 0.001);
  EXPECT_DOUBLE_EQ(f.snrout, 0.001);
}

TEST_F(snr, SpectraNeverUpdatedGiveDefinedValues) {
  // Before any smoothing the spectra are all zero: no noise bin, no peak. The ratios stay numbers
  // and the frequencies are not rescaled from the previous call.
  for (int call = 0; call < 3; ++call) {
    f.snrcalc();
    EXPECT_FALSE(std::isnan(f.snrin));
    EXPECT_FALSE(std::isnan(f.snrout));
    EXPECT_EQ(f.peakfreqin, 0.0);
    EXPECT_EQ(f.peakfreqout, 0.0);
  }
  EXPECT_NEAR(f.snrin, 0.01 * (1.0 - std::pow(0.9, 3)), 1e-15);

  // Then real spectra: the smoothing continues from the defined values.
  f.fftcalc(sine(93, 10000.0), sine(93, 10000.0));
  f.magmedium();
  f.snrcalc();
  EXPECT_GT(f.snrin, 0.01);
  EXPECT_DOUBLE_EQ(f.peakfreqin, 93 * binwidth);
}

// The level page's values as sonavix-filter reports them after the last block: 32 whole blocks of
// a tone on bin 93, clean and in white noise, read with the peak and the RMS meter.
TEST(fftreport, ToolReportsTheLevelPageOfARecording) {
  test::tempdir dir;
  const std::string out = dir.file("out.wav");
  std::vector<std::int16_t> clean = test::sine16(93 * binwidth, 10000.0, 32 * blocksize);
  std::vector<std::int16_t> noisy = clean;
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> dist(-3000, 3000);
  for (auto& x : noisy) x = static_cast<std::int16_t>(x + dist(gen));
  test::writewav16(dir.file("clean.wav"), clean);
  test::writewav16(dir.file("noisy.wav"), noisy);

  auto report = [&](const std::string& name, const std::string& meter) {
    const test::runresult r = test::runtool(
        "sonavix-filter",
        {"--quiet", "--set", "Radiolevel=" + meter, "--report", "-", dir.file(name), out});
    EXPECT_EQ(r.status, 0) << r.err;
    return nlohmann::json::parse(r.out);
  };
  const auto peak = report("clean.wav", "0");
  const auto rms = report("clean.wav", "1");
  const auto noise = report("noisy.wav", "0");

  EXPECT_DOUBLE_EQ(peak["peakfreqin"].get<double>(), 1001.2939453125);
  EXPECT_DOUBLE_EQ(noise["peakfreqin"].get<double>(), 1001.2939453125);
  // One period is under 11 samples: a sample lies within half a sample of the crest (cos(pi f / fs)
  // of the amplitude) at least once a period, and the held peak falls by 0.999 per sample after it.
  const double lowest = 10000.0 * std::cos(std::numbers::pi * 93 / blocksize) * std::pow(0.999, 11);
  EXPECT_LE(peak["inlevel"].get<double>(), 10000.5);
  EXPECT_GE(peak["inlevel"].get<double>(), lowest);
  EXPECT_NEAR(rms["inlevel"].get<double>(), 10000.0 / std::sqrt(2.0), 0.01 * 7071.0);
  // The noise lowers the signal-to-noise estimate by orders of magnitude.
  EXPECT_GT(peak["snrin"].get<double>(), 100.0 * noise["snrin"].get<double>());
  EXPECT_GT(noise["snrin"].get<double>(), 1.0);
}

}  // namespace
}  // namespace sonavix
