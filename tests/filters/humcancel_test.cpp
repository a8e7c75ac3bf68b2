// The hum canceller: it locks onto mains hum anywhere in its band under speech and takes every
// harmonic out deeply (also while the mains wanders), leaves voiced speech with a moving pitch
// alone bit for bit, finds either mains frequency by itself, stays finite on silence and
// full-scale input and follows its controls. That the chain is bit for bit as it was while the
// stage is off is tested with our other stages' in tests/audio/engine_test.
#include "filters/humcancel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <random>
#include <vector>

#include "tests/support/adaptivesignals.h"
#include "tests/support/wavfixture.h"

namespace sonavix {
namespace {

constexpr double pi = std::numbers::pi;
constexpr int seconds = 8;
constexpr int length = seconds * samplerate / blocksize * blocksize;

// Mains hum at `hz` with `harmonics` harmonics of 2000 / k, each at its own phase.
std::vector<double> hum(double hz, int harmonics, int n) {
  std::vector<double> x(n, 0.0);
  for (int k = 1; k <= harmonics; ++k)
    for (int i = 0; i < n; ++i) x[i] += 2000.0 / k * std::cos(2 * pi * k * hz * i / samplerate + k);
  return x;
}

std::vector<double> sum(const std::vector<double>& a, const std::vector<double>& b, double sb) {
  std::vector<double> x(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) x[i] = a[i] + sb * b[i];
  return x;
}

// The canceller over x, block by block.
std::vector<double> run(mainscanceller& c, std::vector<double> x) {
  for (std::size_t b = 0; b + blocksize <= x.size(); b += blocksize)
    c.block(blockspan(x.data() + b, blocksize));
  return x;
}

struct mainscase {
  double hz;       // the hum
  double nominal;  // the canceller's mode
};

class Locking : public ::testing::TestWithParam<mainscase> {};

// Speech beside the hum: the canceller runs on speech + hum and on speech - hum; half the
// difference of its outputs is what it left of the hum.
TEST_P(Locking, TakesEveryHarmonicOutUnderSpeechWithinItsBand) {
  const mainscase c = GetParam();
  const std::vector<double> speech =
      sum(test::voicelike(length, 5, 1500.0), test::whitenoise(100.0, length, 6), 1.0);
  const std::vector<double> h = hum(c.hz, 8, length);
  mainscanceller plus, minus;
  plus.setup(c.nominal);
  minus.setup(c.nominal);
  const std::vector<double> p = run(plus, sum(speech, h, 1.0));
  const std::vector<double> m = run(minus, sum(speech, h, -1.0));
  std::vector<double> left(length);
  for (int i = 0; i < length; ++i) left[i] = 0.5 * (p[i] - m[i]);

  EXPECT_NEAR(plus.frequency(), c.hz, 0.01);
  EXPECT_NEAR(minus.frequency(), c.hz, 0.01);
  for (int k = 1; k <= 8; ++k) {
    const double residual = test::amplitudeat(left, k * c.hz, samplerate, 3 * samplerate);
    EXPECT_LT(20.0 * std::log10(residual / (2000.0 / k)), -40.0) << "harmonic " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Hum, Locking,
                         ::testing::Values(mainscase{49.8, 50.0}, mainscase{50.0, 50.0},
                                           mainscase{50.2, 50.0}, mainscase{59.8, 60.0},
                                           mainscase{60.2, 60.0}));

// Either mains frequency found by itself under speech: hum at 50 or 60 Hz, up to 0.2 Hz off and
// drifting by up to 0.2 Hz over the recording, is gone at its first eight harmonics from two
// seconds after it began (both frequencies are listened for at once from the start).
struct driftcase {
  double from, to;  // the hum's frequency at the start and at the end of the recording, Hz
};

class Automatic : public ::testing::TestWithParam<driftcase> {};

TEST_P(Automatic, TakesTheHumOutWithinTwoSeconds) {
  const driftcase c = GetParam();
  std::vector<double> phase(length);  // the fundamental's, radians
  double ph = 0.0;
  for (int i = 0; i < length; ++i) {
    phase[i] = ph;
    ph += 2 * pi * (c.from + (c.to - c.from) * i / length) / samplerate;
  }
  std::vector<double> h(length, 0.0);
  for (int i = 0; i < length; ++i)
    for (int k = 1; k <= 8; ++k) h[i] += 2000.0 / k * std::cos(k * phase[i] + k);
  const std::vector<double> speech =
      sum(test::speechlike(length, 7, 3000.0), test::whitenoise(100.0, length, 6), 1.0);
  mainscanceller plus, minus;
  plus.setup(50.0, true);
  minus.setup(50.0, true);
  const std::vector<double> p = run(plus, sum(speech, h, 1.0));
  const std::vector<double> m = run(minus, sum(speech, h, -1.0));

  EXPECT_NEAR(plus.frequency(), c.to, 0.02);
  const int from = 2 * samplerate;
  for (int k = 1; k <= 8; ++k) {
    double re = 0.0, im = 0.0;
    for (int i = from; i < length; ++i) {
      const double left = 0.5 * (p[i] - m[i]);
      re += left * std::cos(k * phase[i] + k);
      im += left * std::sin(k * phase[i] + k);
    }
    const double residual = 2.0 * std::hypot(re, im) / (length - from);
    EXPECT_LT(20.0 * std::log10(residual / (2000.0 / k)), -40.0) << "harmonic " << k;
  }
}

// A mains that wanders, as a generator or a strained grid gives it: +-0.2 Hz around the nominal
// frequency once in 25 s, up to 0.05 Hz/s, under speech. Every harmonic to the tenth is 45 dB down
// from two seconds on, wherever in its swing the recording starts (measured 48 to 59 dB; a
// canceller that lags behind the swing, as one whose drift may change only slowly, left 42 dB
// at the tenth).
struct wandercase {
  double nominal;  // Hz
  double start;    // where in the swing the recording starts, radians (0: rising fastest)
};

class Wandering : public ::testing::TestWithParam<wandercase> {};

// The harmonics fall off as a mains transformer's do, the tenth 14 dB below the first.
double amplitude(int k) { return 1200.0 * std::pow(k, -0.7); }

// The residual of each of the ten harmonics (dB against its amplitude) under speech from two
// seconds on, with the fundamental's phase `phase` (radians per sample, 30 s).
std::vector<double> residuals(double nominal, const std::vector<double>& phase) {
  const int n = static_cast<int>(phase.size());
  std::vector<double> h(n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int k = 1; k <= 10; ++k) h[i] += amplitude(k) * std::cos(k * phase[i] + k);
  const std::vector<double> speech =
      sum(test::speechlike(n, 7, 3000.0), test::whitenoise(100.0, n, 6), 1.0);
  mainscanceller plus, minus;
  plus.setup(nominal);
  minus.setup(nominal);
  const std::vector<double> p = run(plus, sum(speech, h, 1.0));
  const std::vector<double> m = run(minus, sum(speech, h, -1.0));
  const int from = 2 * samplerate;
  std::vector<double> db;
  for (int k = 1; k <= 10; ++k) {
    double re = 0.0, im = 0.0;
    for (int i = from; i < n; ++i) {
      const double left = 0.5 * (p[i] - m[i]);
      re += left * std::cos(k * phase[i] + k);
      im += left * std::sin(k * phase[i] + k);
    }
    const double residual = 2.0 * std::hypot(re, im) / (n - from);
    db.push_back(20.0 * std::log10(residual / amplitude(k)));
  }
  return db;
}

constexpr int wanderlength = 30 * samplerate / blocksize * blocksize;

TEST_P(Wandering, FollowsAMainsWanderingAtUpTo005HzASecond) {
  const wandercase c = GetParam();
  std::vector<double> phase(wanderlength);  // the fundamental's, radians
  double ph = 0.0;
  for (int i = 0; i < wanderlength; ++i) {
    phase[i] = ph;
    const double t = static_cast<double>(i) / samplerate;
    ph += 2 * pi * (c.nominal + 0.2 * std::sin(2 * pi * t / 25.0 + c.start)) / samplerate;
  }
  const std::vector<double> db = residuals(c.nominal, phase);
  for (int k = 1; k <= 10; ++k) {
    EXPECT_LT(db[k - 1], -45.0) << "harmonic " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Hum, Wandering,
                         ::testing::Values(wandercase{50.0, 0.0}, wandercase{50.0, pi / 2},
                                           wandercase{60.0, pi / 2}, wandercase{60.0, 1.5 * pi}));

// A mains drifting slowly (0.2 Hz over the 30 s, from the nominal frequency, or across it) under
// speech: every harmonic to the tenth is 48 dB down from two seconds on (measured 52.5 to 55.2 dB
// at the worst harmonic; one drift model that expects the drift to change ten times as fast, 1e-6
// (Hz per block)^2, left 39 dB).
class Drifting : public ::testing::TestWithParam<driftcase> {};

TEST_P(Drifting, HoldsASlowDriftDeeperThanAWanderingMains) {
  const driftcase c = GetParam();
  std::vector<double> phase(wanderlength);
  double ph = 0.0;
  for (int i = 0; i < wanderlength; ++i) {
    phase[i] = ph;
    ph += 2 * pi * (c.from + (c.to - c.from) * i / wanderlength) / samplerate;
  }
  const std::vector<double> db = residuals(std::round(c.from / 10.0) * 10.0, phase);
  for (int k = 1; k <= 10; ++k) {
    EXPECT_LT(db[k - 1], -48.0) << "harmonic " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Hum, Drifting,
                         ::testing::Values(driftcase{50.0, 50.2}, driftcase{50.1, 49.9},
                                           driftcase{60.0, 59.8}, driftcase{59.9, 60.1}));

INSTANTIATE_TEST_SUITE_P(Hum, Automatic,
                         ::testing::Values(driftcase{50.0, 50.0}, driftcase{49.8, 49.9},
                                           driftcase{50.2, 50.1}, driftcase{49.9, 50.1},
                                           driftcase{60.0, 60.0}, driftcase{59.8, 59.9},
                                           driftcase{60.2, 60.1}, driftcase{60.1, 59.9}));

TEST(Humcancel, LeavesAVoiceWithAMovingPitchAloneBitForBit) {
  const std::vector<double> x =
      sum(test::voicelike(2 * length, 9), test::speechlike(2 * length, 10), 0.5);
  for (const double nominal : {50.0, 60.0}) {
    for (const bool automains : {false, true}) {
      mainscanceller c;
      c.setup(nominal, automains);
      EXPECT_EQ(run(c, x), x) << nominal << " Hz" << (automains ? ", either mains" : "");
      EXPECT_EQ(c.held(), 0);
    }
  }
}

TEST(Humcancel, FindsEitherMainsFrequencyByItself) {
  const int n = 2 * length;
  const std::vector<double> speech = test::voicelike(n, 3), h = hum(60.1, 6, n);
  mainscanceller plus, minus;
  plus.setup(50.0, true);
  minus.setup(50.0, true);
  const std::vector<double> p = run(plus, sum(speech, h, 1.0));
  const std::vector<double> m = run(minus, sum(speech, h, -1.0));
  EXPECT_NEAR(plus.frequency(), 60.1, 0.01);
  EXPECT_GT(plus.held(), 0);
  // The last four seconds: the hum is gone.
  std::vector<double> left(n);
  for (int i = 0; i < n; ++i) left[i] = 0.5 * (p[i] - m[i]);
  for (int k = 1; k <= 6; ++k) {
    const double residual = test::amplitudeat(left, k * 60.1, samplerate, n - 4 * samplerate);
    EXPECT_LT(20.0 * std::log10(residual / (2000.0 / k)), -40.0) << "harmonic " << k;
  }
}

TEST(Humcancel, StaysFiniteOnSilenceAndOnFullScaleInput) {
  std::mt19937 gen(4);
  std::uniform_real_distribution<double> full(-32768.0, 32767.0);
  std::vector<double> noise(length);
  for (double& v : noise) v = full(gen);
  std::vector<double> nyquist(length);
  for (int i = 0; i < length; ++i) nyquist[i] = i % 2 == 0 ? 32767.0 : -32768.0;
  const std::vector<std::vector<double>> inputs = {
      std::vector<double>(length, 0.0),
      test::squarewave(32767.0, 37, length),
      test::sinewave(50.0, 32767.0, length),
      test::squarewave(32767.0, 5000, length),
      noise,
      nyquist,
      std::vector<double>(length, 32767.0),
  };
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    mainscanceller c;
    c.setup(50.0);
    const std::vector<double> y = run(c, inputs[i]);
    EXPECT_TRUE(std::all_of(y.begin(), y.end(),
                            [](double v) { return std::isfinite(v) && std::abs(v) < 4 * 32768.0; }))
        << "input " << i;
    EXPECT_TRUE(std::isfinite(c.frequency()) && std::abs(c.frequency() - 50.0) <= 1.2);
  }
}

TEST(Humcancel, FollowsItsControls) {
  toptions form;
  const published_values& v = form.published();
  chainmutex chain;
  humcancel stage;
  stage.setup(v, chain);
  EXPECT_EQ(stage.canceller, nullptr);  // off by default

  form.setvalue(ctl::humcancel, 1);
  form.setvalue(ctl::humcancelmode, 3);
  form.setvalue(ctl::humcancelfreq, 100);
  stage.setup(v, chain);
  ASSERT_NE(stage.canceller, nullptr);
  EXPECT_EQ(stage.canceller->frequency(), 100.0);
  EXPECT_EQ(stage.canceller->harmonics(), 50);  // up to 5 kHz
  form.setvalue(ctl::humcancelmode, 1);
  stage.setup(v, chain);
  EXPECT_EQ(stage.canceller->frequency(), 60.0);

  // Off with an instance still there: the block passes untouched.
  std::vector<double> x = sum(hum(60.0, 5, blocksize), test::whitenoise(50.0, blocksize, 2), 1.0);
  const std::vector<double> copy = x;
  form.setvalue(ctl::humcancel, 0);
  stage.block(blockspan(x.data(), blocksize), v);
  EXPECT_EQ(x, copy);
  stage.setup(v, chain);
  EXPECT_EQ(stage.canceller, nullptr);
  EXPECT_EQ(stage.frequency.load(), 0.0);
}

}  // namespace
}  // namespace sonavix
