// The static-crash remover: crashes in noise are turned down to the floor and the noise beside
// them passes bit for bit, crashes on speech in noise are turned down towards it; speech, its
// plosives and onsets, and keyed CW pass bit for bit (only delayed); parts of a block give the
// block's bits; it stays finite on silence, full scale and DC. (That the chain is bit for bit as
// it was while the stage is off is tested with our other stages' in tests/audio/engine_test.)
#include "filters/crashfilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "settings/optionen.h"
#include "tests/support/adaptivesignals.h"

namespace sonavix {
namespace {

constexpr int delay = crashremover::delay_samples;

// x through a fresh remover at `threshold` dB, sample by sample; the output moved back by the
// delay (the last `delay` samples are lost).
std::vector<double> through(const std::vector<double>& x, double threshold, int* found = nullptr) {
  crashremover t;
  t.setthreshold(threshold);
  std::vector<double> y(x.size(), 0.0);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double v = t.filter(x[i]);
    if (i >= static_cast<std::size_t>(delay)) y[i - delay] = v;
  }
  if (found != nullptr) *found = t.found;
  return y;
}

struct crash {
  std::size_t start, length;
};

// White noise of `sigma` with crashes about 3 a second: 2 to 20 ms long, a steep rise and a decay
// to a tenth, their mean power 10 to 20 dB over the noise's.
std::vector<double> crashing(std::size_t n, double sigma, unsigned seed, std::vector<crash>& at) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::exponential_distribution<double> gap(3.0);
  std::vector<double> x(n);
  for (double& v : x) v = sigma * g(rng);
  for (double t = 0.5 + gap(rng); (t + 0.1) * samplerate < static_cast<double>(n); t += gap(rng)) {
    const auto start = static_cast<std::size_t>(t * samplerate);
    const auto length = static_cast<std::size_t>((0.002 + 0.018 * u(rng)) * samplerate);
    const double level = std::pow(10.0, (10.0 + 10.0 * u(rng)) / 20.0);
    const double tau = static_cast<double>(length) / std::log(10.0);
    double meanpower = 0.0;
    for (std::size_t i = 0; i < length; ++i)
      meanpower += std::pow(std::min(i / 3.3, 1.0) * std::exp(-static_cast<double>(i) / tau), 2);
    const double k = level * sigma / std::sqrt(meanpower / static_cast<double>(length));
    for (std::size_t i = 0; i < length; ++i)
      x[start + i] += k * std::min(i / 3.3, 1.0) * std::exp(-static_cast<double>(i) / tau) * g(rng);
    at.push_back({start, length});
  }
  return x;
}

TEST(Crashfilter, TurnsCrashesDownToTheFloorAndLeavesTheNoiseBesideThem) {
  const std::size_t n = 30 * samplerate;
  std::vector<crash> at;
  const std::vector<double> x = crashing(n, 300.0, 5, at);
  int found = 0;
  const std::vector<double> y = through(x, 8.0, &found);
  // Over the crashes: their power against what is left of them.
  double pin = 0.0, pout = 0.0, noise = 0.0;
  std::vector<bool> near(n, false);
  for (const crash& c : at) {
    for (std::size_t i = c.start; i < c.start + c.length; ++i) {
      pin += x[i] * x[i];
      pout += y[i] * y[i];
      noise += 300.0 * 300.0;
    }
    for (std::size_t i = c.start - samplerate / 50; i < c.start + c.length + samplerate / 50; ++i)
      near[i] = true;
  }
  const double down = 10.0 * std::log10(pin / pout), overfloor = 10.0 * std::log10(pout / noise);
  std::printf("%zu crashes, %d taken out; %.1f dB down, left %.1f dB over the noise\n", at.size(),
              found, down, overfloor);
  EXPECT_GT(down, 12.0);
  EXPECT_LT(overfloor, 1.0);
  EXPECT_GE(found, static_cast<int>(at.size()) * 95 / 100);
  EXPECT_LE(found, static_cast<int>(at.size()) * 105 / 100);
  // More than 20 ms from every crash the noise passes bit for bit.
  std::size_t changed = 0;
  for (std::size_t i = 0; i + delay < n; ++i)
    if (!near[i] && y[i] != x[i]) ++changed;
  EXPECT_EQ(changed, 0u);
}

// Crashes on gliding syllables in noise at 0 dB SNR (in the middle of the syllables, their mean
// power 15 dB over the syllables'): turned down towards the level around them (measured 27 of 27
// taken, 9.3 dB down); the rest passes bit for bit but for what the noise itself now and then
// makes look like a crash (measured 51 samples, one take). On a voice of strong pitch pulses the
// pulses hide most crashes from this rule (24 of 42 taken, 2.8 dB down).
TEST(Crashfilter, TakesCrashesOffSpeechInNoise) {
  const std::size_t n = 20 * samplerate;
  const std::vector<double> voice = test::speechlike(n, 12, 3000.0);
  const double level = test::rms(voice, 0, n);
  std::vector<double> x = test::mix(voice, test::whitenoise(level, n, 13));
  std::mt19937 rng(14);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<crash> at;
  std::vector<bool> near(n, false);
  for (std::size_t start = samplerate / 2; start + samplerate / 2 < n; start += samplerate / 3) {
    // Only where the voice sounds, 30 ms in from either side.
    bool sounding = true;
    for (std::size_t i = start - samplerate * 3 / 100; i < start + samplerate * 5 / 100; ++i)
      sounding = sounding && voice[i] != 0.0;
    if (!sounding) continue;
    const std::size_t length = samplerate * 8 / 1000;
    for (std::size_t i = 0; i < length; ++i)
      x[start + i] += level * std::pow(10.0, 15.0 / 20.0) * 1.6 *
                      std::exp(-2.3 * static_cast<double>(i) / length) * g(rng);
    at.push_back({start, length});
    for (std::size_t i = start - samplerate / 50; i < start + length + samplerate / 50; ++i)
      near[i] = true;
  }
  ASSERT_GT(at.size(), 15u);
  int found = 0;
  const std::vector<double> y = through(x, 8.0, &found);
  double pin = 0.0, pout = 0.0;
  for (const crash& c : at) {
    for (std::size_t i = c.start; i < c.start + c.length; ++i) {
      pin += x[i] * x[i];
      pout += y[i] * y[i];
    }
  }
  const double down = 10.0 * std::log10(pin / pout);
  std::size_t changed = 0;
  for (std::size_t i = 0; i + delay < n; ++i)
    if (!near[i] && y[i] != x[i]) ++changed;
  std::printf("%zu crashes on the syllables, %d taken out, %.1f dB down; %zu samples beside\n",
              at.size(), found, down, changed);
  EXPECT_GE(found, static_cast<int>(at.size()) * 9 / 10);
  EXPECT_GT(down, 6.0);
  EXPECT_LT(changed, 200u);
}

// Crashes close on each other on syllables in noise: an 18 ms crash 15 dB over the syllables, and
// 8 ms after it a short one (5 ms) a little weaker, as a burst of static gives. The second came
// within the 15 ms after the first in which the sound must come back to its level, and the first
// was spared (measured 15 and 13 of 19 taken, 4.4 and 3.6 dB down over the first crashes); the
// sound's power over 4 ms now shows it back between them (18 of 19 both, 6.6 dB down). The rest
// passes bit for bit.
TEST(Crashfilter, TakesACrashOffSpeechThatAnotherFollowsClosely) {
  for (const double seconddb : {14.0, 15.0}) {
    const std::size_t n = 20 * samplerate;
    const std::vector<double> voice = test::speechlike(n, 12, 3000.0);
    const double level = test::rms(voice, 0, n);
    std::vector<double> x = test::mix(voice, test::whitenoise(level, n, 13));
    std::mt19937 rng(15);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<crash> first;
    std::vector<bool> near(n, false);
    const std::size_t length = samplerate * 18 / 1000, apart = samplerate * 8 / 1000;
    const std::size_t second = samplerate * 5 / 1000, end = length + apart + second;
    for (std::size_t start = samplerate / 2; start + samplerate / 2 < n; start += samplerate / 3) {
      bool sounding = true;
      for (std::size_t i = start - samplerate * 3 / 100; i < start + samplerate * 7 / 100; ++i)
        sounding = sounding && voice[i] != 0.0;
      if (!sounding) continue;
      const auto add = [&](std::size_t at, std::size_t len, double db) {
        for (std::size_t i = 0; i < len; ++i)
          x[at + i] += level * std::pow(10.0, db / 20.0) * 1.6 *
                       std::exp(-2.3 * static_cast<double>(i) / len) * g(rng);
      };
      add(start, length, 15.0);
      add(start + length + apart, second, seconddb);
      first.push_back({start, length});
      for (std::size_t i = start - samplerate / 50; i < start + end + samplerate / 50; ++i)
        near[i] = true;
    }
    ASSERT_GT(first.size(), 15u);
    const std::vector<double> y = through(x, 8.0);
    double pin = 0.0, pout = 0.0;
    int taken = 0;
    for (const crash& c : first) {
      double cin = 0.0, cout = 0.0;
      for (std::size_t i = c.start; i < c.start + c.length; ++i) {
        cin += x[i] * x[i];
        cout += y[i] * y[i];
      }
      pin += cin;
      pout += cout;
      if (cout < 0.5 * cin) ++taken;
    }
    const double down = 10.0 * std::log10(pin / pout);
    std::size_t changed = 0;
    for (std::size_t i = 0; i + delay < n; ++i)
      if (!near[i] && y[i] != x[i]) ++changed;
    std::printf("second %.0f dB: %d of %zu first crashes taken, %.1f dB down; %zu samples beside\n",
                seconddb, taken, first.size(), down, changed);
    EXPECT_GE(taken, static_cast<int>(first.size()) * 9 / 10) << seconddb;
    EXPECT_GT(down, 6.0) << seconddb;
    EXPECT_EQ(changed, 0u) << seconddb;
  }
}

// A keyed 700 Hz tone with 5 ms raised-cosine edges: `dot` samples a dot, Morse of "CQ TEST".
std::vector<double> keyed(std::size_t n, int dot, double amplitude) {
  const char* code = "-.-. --.- / - . ... - / ";
  std::vector<int> key;
  for (const char* c = code; *c != 0; ++c) {
    if (*c == '.') key.insert(key.end(), {1, 0});
    if (*c == '-') key.insert(key.end(), {1, 1, 1, 0});
    if (*c == ' ' || *c == '/') key.insert(key.end(), {0, 0});
  }
  std::vector<double> x(n);
  double envelope = 0.0;
  const double edge = samplerate * 0.005;
  for (std::size_t i = 0; i < n; ++i) {
    envelope = std::clamp(envelope + (key[(i / dot) % key.size()] ? 1.0 : -1.0) / edge, 0.0, 1.0);
    x[i] = amplitude * (0.5 - 0.5 * std::cos(std::numbers::pi * envelope)) *
           std::sin(2.0 * std::numbers::pi * 700.0 * i / samplerate);
  }
  return x;
}

// A vowel (a voice's harmonics) of `length` samples at `at`, rising and falling over 10 ms.
void vowel(std::vector<double>& x, std::size_t at, std::size_t length, double amplitude) {
  for (std::size_t i = 0; i < length; ++i) {
    const double ramp = std::min({1.0, i / 110.0, (length - i) / 110.0});
    double v = 0.0;
    for (int k = 1; k <= 20; ++k)
      v += std::sin(2.0 * std::numbers::pi * 120.0 * k * i / samplerate) / k;
    x[at + i] += amplitude * ramp * v;
  }
}

// A plosive's burst: `length` samples of noise decaying to a third.
void burst(std::vector<double>& x, std::size_t at, std::size_t length, double amplitude,
           unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  for (std::size_t i = 0; i < length; ++i)
    x[at + i] += amplitude * std::exp(-1.1 * static_cast<double>(i) / length) * g(rng);
}

struct soundcase {
  const char* what;
  std::vector<double> (*make)();
};

class Sounds : public ::testing::TestWithParam<soundcase> {};

TEST_P(Sounds, PassBitForBitOnlyDelayed) {
  const std::vector<double> x = GetParam().make();
  for (double threshold : {5.0, 8.0, 20.0}) {
    int found = 0;
    const std::vector<double> y = through(x, threshold, &found);
    EXPECT_EQ(found, 0) << threshold;
    std::size_t changed = 0;
    for (std::size_t i = 0; i + delay < x.size(); ++i)
      if (y[i] != x[i]) ++changed;
    EXPECT_EQ(changed, 0u) << threshold;
  }
}

constexpr std::size_t soundlength = 12 * samplerate;

INSTANTIATE_TEST_SUITE_P(
    Crashfilter, Sounds,
    ::testing::Values(soundcase{"a voice in digital silence",
                                [] { return test::voicelike(soundlength, 3, 3000.0); }},
                      soundcase{"a voice over a floor 40 dB down",
                                [] {
                                  std::vector<double> x = test::voicelike(soundlength, 3, 3000.0);
                                  const double floor = test::rms(x, 0, x.size()) / 100.0;
                                  return test::mix(x, test::whitenoise(floor, soundlength, 4));
                                }},
                      soundcase{"gliding syllables over a floor 40 dB down",
                                [] {
                                  std::vector<double> x = test::speechlike(soundlength, 5, 8000.0);
                                  const double floor = test::rms(x, 0, x.size()) / 100.0;
                                  return test::mix(x, test::whitenoise(floor, soundlength, 6));
                                }},
                      soundcase{"plosives before vowels, and after them at the end of a word",
                                [] {
                                  std::vector<double> x = test::whitenoise(20.0, soundlength, 7);
                                  for (std::size_t at = samplerate; at + samplerate < soundlength;
                                       at += samplerate * 3 / 4) {
                                    burst(x, at, samplerate / 100, 6000.0,
                                          static_cast<unsigned>(at));
                                    vowel(x, at + samplerate * 18 / 1000, samplerate / 5, 3000.0);
                                    // "...t": the closure, then a burst 13 dB below the vowel.
                                    burst(x, at + samplerate * 300 / 1000, samplerate * 15 / 1000,
                                          900.0, static_cast<unsigned>(at + 1));
                                  }
                                  return x;
                                }},
                      soundcase{"keyed CW at 20 words a minute, 20 dB over the noise",
                                [] {
                                  return test::mix(
                                      keyed(soundlength, samplerate * 60 / 1000, 3000.0),
                                      test::whitenoise(212.0, soundlength, 8));
                                }},
                      soundcase{"keyed CW at 30 words a minute, clean",
                                [] { return keyed(soundlength, samplerate * 40 / 1000, 8000.0); }}),
    [](const ::testing::TestParamInfo<soundcase>& info) {
      std::string name;
      for (const char* c = info.param.what; *c != 0; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

// Parts of every size give the bits of whole blocks.
TEST(Crashfilter, PartsOfABlockGiveTheBlocksBits) {
  std::vector<crash> at;
  const std::vector<double> x = crashing(40 * blocksize, 500.0, 9, at);
  published_values v;
  v.set(ctl::crash, 1);
  v.set(ctl::crashthreshold, 8);
  chainmutex chain;
  crashfilter whole, parts;
  whole.setup(v, chain);
  parts.setup(v, chain);
  std::vector<double> a(x), b(x);
  std::mt19937 rng(10);
  std::uniform_int_distribution<int> size(1, 300);
  for (std::size_t blk = 0; blk < 40; ++blk) {
    const blockspan wa(a.data() + blk * blocksize, blocksize);
    const blockspan wb(b.data() + blk * blocksize, blocksize);
    whole.block(wa, v);
    for (int from = 0; from < blocksize;) {
      const int to = std::min(blocksize, from + size(rng));
      ASSERT_EQ(parts.part(wb, v, from, to), to);
      from = to;
    }
  }
  EXPECT_EQ(a, b);
  EXPECT_GT(whole.found.load(), 0);
  EXPECT_EQ(whole.found.load(), parts.found.load());
}

TEST(Crashfilter, StaysFiniteOnSilenceFullScaleAndDc) {
  struct row {
    const char* what;
    double (*sample)(std::size_t);
  };
  const row rows[] = {
      {"silence", [](std::size_t) { return 0.0; }},
      {"full-scale square, 2 samples", [](std::size_t i) { return i % 2 ? 32767.0 : -32768.0; }},
      {"full-scale square, 100 samples",
       [](std::size_t i) { return (i / 50) % 2 ? 32767.0 : -32768.0; }},
      {"DC offset", [](std::size_t) { return 20000.0; }},
      {"full-scale clicks in silence", [](std::size_t i) { return i % 3000 < 20 ? 32767.0 : 0.0; }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<double> x(6 * samplerate);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = r.sample(i);
    const std::vector<double> y = through(x, 8.0);
    for (double v : y) ASSERT_TRUE(std::isfinite(v) && std::abs(v) <= 32768.0) << v;
  }
}

}  // namespace
}  // namespace sonavix
