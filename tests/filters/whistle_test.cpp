// The whistle remover: one to three steady whistles under speech are taken out deeply within two
// seconds; keyed CW at any usual speed, speech with a moving pitch and tones in the spared CW
// range pass bit for bit; a whistle that ends is let go without a trace; silence and full-scale
// input stay finite; the stage follows its controls. That the chain is bit for bit as it was
// while the stage is off is tested with our other stages' in tests/audio/engine_test.
#include "filters/whistle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/adaptivesignals.h"
#include "tests/support/wavfixture.h"

namespace sonavix {
namespace {

constexpr double pi = std::numbers::pi;
constexpr int length = 8 * samplerate / blocksize * blocksize;

std::vector<double> sum(const std::vector<double>& a, const std::vector<double>& b, double sb) {
  std::vector<double> x(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) x[i] = a[i] + sb * b[i];
  return x;
}

std::vector<double> run(whistletracker& w, std::vector<double> x) {
  for (std::size_t b = 0; b + blocksize <= x.size(); b += blocksize)
    w.block(blockspan(x.data() + b, blocksize));
  return x;
}

// Speech as the whistles' company: a voice and gliding partials, their strongest harmonics about
// as loud as the whistles.
std::vector<double> speech(int n, unsigned seed) {
  return sum(test::voicelike(n, seed, 1500.0), test::speechlike(n, seed + 1, 1500.0), 1.0);
}

// Morse keying of "CQ TEST" over and over at `wpm` words a minute: the key's state per sample,
// with 3 ms raised-cosine edges.
std::vector<double> keying(double wpm, int n) {
  const std::string code = "-.-. --.-  - . ... -    ";
  std::vector<int> dots;
  for (char c : code) {
    if (c == '.') dots.insert(dots.end(), {1, 0});
    if (c == '-') dots.insert(dots.end(), {1, 1, 1, 0});
    if (c == ' ') dots.insert(dots.end(), {0, 0});
  }
  const int dot = static_cast<int>(1.2 / wpm * samplerate);
  const int edge = static_cast<int>(0.003 * samplerate);
  std::vector<double> key(n, 0.0);
  double level = 0.0;
  for (int i = 0; i < n; ++i) {
    const double target = dots[(i / dot) % dots.size()];
    level = std::clamp(level + (target > level ? 1.0 : -1.0) / edge, 0.0, 1.0);
    key[i] = 0.5 - 0.5 * std::cos(pi * level);
  }
  return key;
}

struct whistleset {
  std::vector<double> hz;
  std::vector<double> amp;
};

class Removing : public ::testing::TestWithParam<whistleset> {};

// Half the difference of the outputs for speech + whistles and speech - whistles is what the
// remover left of the whistles.
TEST_P(Removing, TakesSteadyWhistlesUnderSpeechOutWithinTwoSeconds) {
  const whistleset set = GetParam();
  std::vector<double> tones(length, 0.0);
  for (std::size_t j = 0; j < set.hz.size(); ++j)
    for (int i = 0; i < length; ++i)
      tones[i] += set.amp[j] * std::sin(2 * pi * set.hz[j] * i / samplerate + j);
  const std::vector<double> s = speech(length, 7);
  whistletracker plus, minus;
  plus.setup(false, 0, 0);
  minus.setup(false, 0, 0);
  const std::vector<double> p = run(plus, sum(s, tones, 1.0));
  const std::vector<double> m = run(minus, sum(s, tones, -1.0));
  EXPECT_EQ(plus.active(), static_cast<int>(set.hz.size()));
  std::vector<double> left(length);
  for (int i = 0; i < length; ++i) left[i] = 0.5 * (p[i] - m[i]);
  for (std::size_t j = 0; j < set.hz.size(); ++j) {
    const double residual = test::amplitudeat(left, set.hz[j], samplerate, 2 * samplerate);
    EXPECT_LT(20.0 * std::log10(residual / set.amp[j]), -50.0) << set.hz[j] << " Hz";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Whistles, Removing,
    ::testing::Values(whistleset{{1000.0}, {1500.0}}, whistleset{{612.3, 2750.0}, {1500.0, 2000.0}},
                      whistleset{{450.0, 1270.5, 3333.3}, {2000.0, 700.0, 1000.0}}));

TEST(Whistle, LeavesKeyedCwAloneBitForBit) {
  for (const double wpm : {8.0, 15.0, 25.0, 40.0}) {
    const std::vector<double> key = keying(wpm, length);
    std::vector<double> x = test::whitenoise(300.0, length, 3);
    for (int i = 0; i < length; ++i)
      x[i] += 6000.0 * key[i] * std::sin(2 * pi * 700.0 * i / samplerate);
    whistletracker w;
    w.setup(false, 0, 0);
    EXPECT_EQ(run(w, x), x) << wpm << " wpm";
  }
}

TEST(Whistle, LeavesSpeechWithAMovingPitchAloneBitForBit) {
  const std::vector<double> x = speech(2 * length, 11);
  whistletracker w;
  w.setup(false, 0, 0);
  EXPECT_EQ(run(w, x), x);
}

TEST(Whistle, SparesTonesInTheChosenCwRange) {
  const std::vector<double> s = speech(length, 5);
  const std::vector<double> cw = test::sinewave(700.0, 3000.0, length);
  const std::vector<double> x = sum(s, cw, 1.0);
  whistletracker spared;
  spared.setup(true, 400.0, 1000.0);
  EXPECT_EQ(run(spared, x), x);

  // Outside the range, or with the option off, the same tone goes (half the difference of the
  // outputs for speech + tone and speech - tone is what is left of it).
  for (const auto& [on, low, high] : {std::tuple{true, 800.0, 1500.0}, {false, 400.0, 1000.0}}) {
    whistletracker plus, minus;
    plus.setup(on, low, high);
    minus.setup(on, low, high);
    const std::vector<double> p = run(plus, x);
    const std::vector<double> m = run(minus, sum(s, cw, -1.0));
    EXPECT_EQ(plus.active(), 1);
    EXPECT_NEAR(plus.tonefreq(0), 700.0, 0.05);
    std::vector<double> left(length);
    for (int i = 0; i < length; ++i) left[i] = 0.5 * (p[i] - m[i]);
    EXPECT_LT(
        20.0 * std::log10(test::amplitudeat(left, 700.0, samplerate, 2 * samplerate) / 3000.0),
        -50.0);
  }
}

TEST(Whistle, LetsAWhistleGoWhenItEnds) {
  // A whistle for four seconds, then nothing but noise.
  std::vector<double> x = test::whitenoise(200.0, length, 8);
  for (int i = 0; i < 4 * samplerate; ++i)
    x[i] += 2000.0 * std::sin(2 * pi * 1500.0 * i / samplerate);
  whistletracker w;
  w.setup(false, 0, 0);
  std::vector<double> y = x;
  int during = 0;
  for (int b = 0; b + blocksize <= length; b += blocksize) {
    w.block(blockspan(y.data() + b, blocksize));
    if (b + blocksize <= 4 * samplerate) during = std::max(during, w.active());
  }
  EXPECT_EQ(during, 1);
  EXPECT_EQ(w.active(), 0);
  // Half a second after it ended, nothing of it is put back.
  const int from = 4 * samplerate + samplerate / 2;
  EXPECT_TRUE(std::equal(y.begin() + from, y.end(), x.begin() + from));
}

TEST(Whistle, StaysFiniteOnSilenceAndOnFullScaleInput) {
  std::mt19937 gen(4);
  std::uniform_real_distribution<double> full(-32768.0, 32767.0);
  std::vector<double> noise(length);
  for (double& v : noise) v = full(gen);
  const std::vector<std::vector<double>> inputs = {
      std::vector<double>(length, 0.0),        test::squarewave(32767.0, 37, length),
      test::sinewave(1000.0, 32767.0, length), noise,
      std::vector<double>(length, 32767.0),
  };
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    whistletracker w;
    w.setup(false, 0, 0);
    const std::vector<double> y = run(w, inputs[i]);
    EXPECT_TRUE(std::all_of(y.begin(), y.end(),
                            [](double v) { return std::isfinite(v) && std::abs(v) < 4 * 32768.0; }))
        << "input " << i;
  }
}

TEST(Whistle, FollowsItsControls) {
  toptions form;
  const published_values& v = form.published();
  chainmutex chain;
  whistleremover stage;
  stage.setup(v, chain);
  EXPECT_EQ(stage.remover, nullptr);  // off by default

  form.setvalue(ctl::whistle, 1);
  stage.setup(v, chain);
  ASSERT_NE(stage.remover, nullptr);
  // A whistle at 700 Hz is taken; sparing 400..1000 Hz lets it go again.
  std::vector<double> x = test::sinewave(700.0, 3000.0, 3 * samplerate / blocksize * blocksize);
  for (std::size_t b = 0; b < x.size(); b += blocksize)
    stage.block(blockspan(x.data() + b, blocksize), v);
  EXPECT_EQ(stage.count.load(), 1);
  form.setvalue(ctl::whistlespare, 1);
  stage.setup(v, chain);
  std::vector<double> more = test::sinewave(700.0, 3000.0, 2 * blocksize);
  for (std::size_t b = 0; b < more.size(); b += blocksize)
    stage.block(blockspan(more.data() + b, blocksize), v);
  EXPECT_EQ(stage.count.load(), 0);

  // Off with an instance still there: the block passes untouched.
  std::vector<double> y = test::sinewave(1500.0, 3000.0, blocksize);
  const std::vector<double> copy = y;
  form.setvalue(ctl::whistle, 0);
  stage.block(blockspan(y.data(), blocksize), v);
  EXPECT_EQ(y, copy);
  stage.setup(v, chain);
  EXPECT_EQ(stage.remover, nullptr);
}

}  // namespace
}  // namespace sonavix
