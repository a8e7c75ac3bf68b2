// The spectral noise reduction: exact reconstruction with every gain at 1 after the stated delay,
// the noise estimate after a step of the noise, finite output on signals that corner the
// estimators, learning, and what it does to noise and to a tone. (That the chain is bit for bit
// as it was while the stage is off is tested with our other stages' in tests/audio/engine_test.)
#include "filters/spectralnr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <random>
#include <vector>

#include "tests/support/adaptivesignals.h"

namespace sonavix {
namespace {

std::vector<double> gaussian(std::size_t n, double sigma, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> g(0.0, sigma);
  std::vector<double> x(n);
  for (auto& v : x) v = g(rng);
  return x;
}

// The stage's blocks over x (a whole number of blocks), with the gain floor `floorgain`.
std::vector<double> runstage(spectralfilter& t, const std::vector<double>& x, double floorgain,
                             bool learned = false) {
  std::vector<double> y(x);
  for (std::size_t b = 0; b + blocksize <= y.size(); b += blocksize)
    t.filterblock(blockspan(y.data() + b, blocksize), floorgain, learned);
  return y;
}

// A 700 Hz tone of peak `amplitude` keyed into x from sample `from` on: marks of `on` samples every
// `period` with 5 ms edges. Its envelope.
std::vector<double> keyedtone(std::vector<double>& x, double amplitude, int period, int on,
                              int from) {
  const int edge = samplerate / 200;
  std::vector<double> envelope(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const int p = static_cast<int>(i % period);
    envelope[i] = p >= on || i < static_cast<std::size_t>(from)
                      ? 0.0
                      : std::min({1.0, (p + 1.0) / edge, (on - p) / double(edge)});
    x[i] += amplitude * envelope[i] * std::sin(2.0 * std::numbers::pi * 700.0 * i / samplerate);
  }
  return envelope;
}

// The amplitude of the marks in the stage's output y from sample `from` on: the 700 Hz component
// weighted by the envelope, delayed as the stage delays.
double markamplitude(const std::vector<double>& y, const std::vector<double>& envelope,
                     std::size_t from) {
  std::complex<double> a = 0.0;
  double weight = 0.0;
  for (std::size_t i = from; i < y.size(); ++i) {
    const double e = envelope[i - spectralfilter::delay_samples];
    a += y[i] * e * std::polar(1.0, -2.0 * std::numbers::pi * 700.0 * (i - 256.0) / samplerate);
    weight += e * e;
  }
  return 2.0 * std::abs(a) / weight;
}

// Pink noise from white (Paul Kellet's filter: within 0.05 dB of 1/f from about 30 Hz up at this
// rate; much of its power lies in slow swings below 50 Hz).
std::vector<double> pink(const std::vector<double>& white) {
  double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
  std::vector<double> x(white.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double w = white[i];
    b0 = 0.99886 * b0 + w * 0.0555179;
    b1 = 0.99332 * b1 + w * 0.0750759;
    b2 = 0.96900 * b2 + w * 0.1538520;
    b3 = 0.86650 * b3 + w * 0.3104856;
    b4 = 0.55000 * b4 + w * 0.5329522;
    b5 = -0.7616 * b5 - w * 0.0168980;
    x[i] = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
    b6 = w * 0.115926;
  }
  return x;
}

// The mean tracked noise of bins 4..(bins - 4) as the variance of white noise, in dB.
double noisedb(const spectralfilter& t) {
  double s = 0.0;
  int n = 0;
  for (int k = 4; k < spectralfilter::bins - 4; ++k, ++n) s += t.noise[k];
  return 10.0 * std::log10(s / n / spectralfilter::binpower);
}

TEST(Spectralnr, ReconstructsTheInputExactlyWithEveryGainAtOne) {
  EXPECT_EQ(spectralfilter::delay_samples, 256);
  EXPECT_NEAR(spectralnr::delay_ms, 23.22, 0.01);
  const std::vector<double> tone = [] {
    std::vector<double> x(20 * blocksize);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 20000.0 * std::sin(0.05 * i * i / 1e4);
    return x;
  }();
  for (const std::vector<double>& x : {gaussian(20 * blocksize, 8000.0, 3), tone}) {
    spectralfilter t;
    const std::vector<double> y = runstage(t, x, 1.0);
    for (int i = 0; i < spectralfilter::delay_samples; ++i) ASSERT_LT(std::abs(y[i]), 1e-9) << i;
    double worst = 0.0;
    for (std::size_t i = spectralfilter::delay_samples; i < y.size(); ++i)
      worst = std::max(worst, std::abs(y[i] - x[i - spectralfilter::delay_samples]));
    EXPECT_LT(worst, 1e-9);
  }
}

// A step of the noise by 20 dB, up and then down: where the estimate stands before it and how long
// it takes to come within 3 dB of the new level.
TEST(Spectralnr, TheNoiseEstimateFollowsAStepOfTheNoise) {
  constexpr int blocksper = 8 * samplerate / blocksize;  // eight seconds at each level
  const std::vector<double> quiet1 = gaussian(blocksper * blocksize, 300.0, 5);
  const std::vector<double> loud = gaussian(blocksper * blocksize, 3000.0, 6);
  const std::vector<double> quiet2 = gaussian(blocksper * blocksize, 300.0, 7);
  spectralfilter t;
  std::vector<double> track;  // the estimate after each block, dB
  for (const std::vector<double>* part : {&quiet1, &loud, &quiet2}) {
    std::vector<double> y(*part);
    for (int b = 0; b < blocksper; ++b) {
      t.filterblock(blockspan(y.data() + b * blocksize, blocksize), 0.1, false);
      track.push_back(noisedb(t));
    }
  }
  const double low = 20.0 * std::log10(300.0), high = 20.0 * std::log10(3000.0);
  EXPECT_NEAR(track[blocksper - 1], low, 1.5);
  EXPECT_NEAR(track[2 * blocksper - 1], high, 1.5);
  EXPECT_NEAR(track[3 * blocksper - 1], low, 1.5);
  // Blocks from the step until within 3 dB.
  const auto settle = [&](int from, double level) {
    int b = from;
    while (b < static_cast<int>(track.size()) && std::abs(track[b] - level) > 3.0) ++b;
    return (b - from + 1) * static_cast<double>(blocksize) / samplerate;
  };
  const double up = settle(blocksper, high), down = settle(2 * blocksper, low);
  EXPECT_LT(up, 7.0);
  EXPECT_LT(down, 1.5);
  RecordProperty("rise_seconds", std::to_string(up));
  RecordProperty("fall_seconds", std::to_string(down));
  std::printf("20 dB rise followed in %.2f s, fall in %.2f s\n", up, down);
}

TEST(Spectralnr, StaysFiniteOnSilenceSquareWavesAndDc) {
  struct row {
    const char* what;
    double (*sample)(std::size_t);
  };
  const row rows[] = {
      {"silence", [](std::size_t) { return 0.0; }},
      {"full-scale square, 2 samples", [](std::size_t i) { return i % 2 ? 32767.0 : -32768.0; }},
      {"full-scale square, 50 samples",
       [](std::size_t i) { return (i / 25) % 2 ? 32767.0 : -32768.0; }},
      {"full-scale square, 3000 samples",
       [](std::size_t i) { return (i / 1500) % 2 ? 32767.0 : -32768.0; }},
      {"DC offset", [](std::size_t) { return 20000.0; }},
      {"negative full scale", [](std::size_t) { return -32768.0; }},
      {"DC under a faint tone", [](std::size_t i) { return -12000.0 + 0.5 * std::sin(0.3 * i); }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    for (double floorgain : {1.0, 0.0316, 0.01}) {
      spectralfilter t;
      // The signal for 5 s, then silence for 2 s: the estimators must come back from it too.
      std::vector<double> x(7 * samplerate / blocksize * blocksize, 0.0);
      for (std::size_t i = 0; i < static_cast<std::size_t>(5 * samplerate); ++i) x[i] = r.sample(i);
      const std::vector<double> y = runstage(t, x, floorgain);
      for (double v : y) ASSERT_TRUE(std::isfinite(v) && std::abs(v) < 70000.0) << v;
      for (double n : t.noise) ASSERT_TRUE(std::isfinite(n) && n > 0.0);
      ASSERT_EQ(y.back(), 0.0);  // the silence at the end comes out as silence
    }
  }
}

TEST(Spectralnr, LowersNoiseByTheStrengthAndKeepsATone) {
  // White noise alone: down by about the strength once the estimate has settled.
  const std::vector<double> noise = gaussian(40 * blocksize, 1000.0, 9);
  for (int strength : {10, 20, 30}) {
    spectralfilter t;
    const double floorgain = std::pow(10.0, -strength / 20.0);
    const std::vector<double> y = runstage(t, noise, floorgain);
    double pin = 0.0, pout = 0.0;
    for (std::size_t i = 20 * blocksize; i < y.size(); ++i) {
      pin += noise[i - spectralfilter::delay_samples] * noise[i - spectralfilter::delay_samples];
      pout += y[i] * y[i];
    }
    // Where the spectrum holds no speech every bin gets the floor: the noise comes down by the
    // strength itself (measured 29.9 dB at 30; before the spectrum's speech absence was weighed,
    // the estimator's own floor and the presence weighting stopped it near 18 dB).
    const double change = 10.0 * std::log10(pout / pin);
    std::printf("noise alone at strength %d: %.2f dB\n", strength, change);
    EXPECT_LT(change, -strength + 1.0) << strength;
    EXPECT_GT(change, -strength - 1.0) << strength;
  }
  // A keyed 700 Hz tone (180 ms on, 120 ms off, 5 ms edges) 20 dB above the noise in its bin,
  // after a second of noise alone: the marks keep their level within 0.5 dB. (Started on the
  // tone, the tracker takes the tone for the noise it starts from.)
  std::vector<double> x = gaussian(60 * blocksize, 300.0, 10);
  const std::vector<double> envelope =
      keyedtone(x, 4000.0, samplerate * 3 / 10, samplerate * 18 / 100, samplerate);
  spectralfilter t;
  const std::vector<double> y = runstage(t, x, 0.0316);
  EXPECT_NEAR(20.0 * std::log10(markamplitude(y, envelope, 20 * blocksize) / 4000.0), 0.0, 0.5);
}

// A voice in white noise at 5 dB SNR: in its pauses (the longer ones, 90 ms and more, without
// 20 ms at either end where the voice's own frames reach) the noise comes down by 26.0 dB at the
// strength of 30 (19.4 before the spectrum's speech absence was weighed), and the voice keeps its
// level beside it as before (the least-squares gain of the output on the clean voice over the
// syllables, -1.2 dB both).
TEST(Spectralnr, TakesThePausesDownToTheFloorAndKeepsTheVoice) {
  constexpr int n = 30 * samplerate / blocksize * blocksize;
  const std::vector<double> voice = test::voicelike(n, 21, 3000.0);
  double voicepower = 0.0;
  for (double v : voice) voicepower += v * v / n;
  const std::vector<double> noise = gaussian(n, std::sqrt(voicepower / std::pow(10.0, 0.5)), 22);
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) x[i] = voice[i] + noise[i];
  spectralfilter t;
  const std::vector<double> y = runstage(t, x, std::pow(10.0, -30.0 / 20.0));
  const int delay = spectralfilter::delay_samples;
  double pin = 0.0, pout = 0.0, cross = 0.0, self = 0.0;
  const int from = 3 * samplerate, edge = samplerate / 50;
  int i = from;
  while (i + delay < n) {
    if (voice[i] != 0.0) {
      cross += voice[i] * y[i + delay];
      self += voice[i] * voice[i];
      ++i;
      continue;
    }
    int j = i;
    while (j + delay < n && voice[j] == 0.0) ++j;
    if (j - i >= samplerate * 9 / 100 && j + delay < n) {
      for (int k = i + edge; k < j - edge; ++k) {
        pin += x[k] * x[k];
        pout += y[k + delay] * y[k + delay];
      }
    }
    i = j;
  }
  const double pauses = 10.0 * std::log10(pin / pout), gain = 20.0 * std::log10(cross / self);
  std::printf("pauses %.2f dB down, the voice's gain %.2f dB\n", pauses, gain);
  EXPECT_GT(pauses, 24.0);
  EXPECT_GT(gain, -1.5);
}

// The silence right beside the syllables: a spectrum of 46 ms that holds the end of a syllable
// lets the noise in the syllable's bins through over all of its length. Over every silent sample
// of a voice (pauses of 18 to 136 ms, up to the syllables' edges), the gate on short stretches of
// the output takes the noise 29.8 / 30.4 dB down in white noise at 0 / 5 dB and 30.8 / 31.4 in
// pink (the spectra alone: 25.6 / 23.4 and 20.2 / 19.2), and the voice comes out cleaner too
// (the error against it at the output's least-squares gain over its syllables, 6.8 / 11.7 dB
// below it in white noise and 8.7 / 13.5 in pink; 5.7 / 10.4 and 6.8 / 11.6 before). Pink noise
// swings slowly below 50 Hz, where the estimate is least sure: without the lowest bins held to
// the gain of the one above, its pauses come down only 16.5 / 16.4 dB.
TEST(Spectralnr, TakesTheNoiseDownRightUpToTheSyllables) {
  struct testcase {
    bool pinknoise;
    double snrdb, pauses, snr;
  };
  for (const testcase c : {testcase{false, 0.0, 28.0, 6.3}, testcase{false, 5.0, 28.0, 11.1},
                           testcase{true, 0.0, 28.0, 8.0}, testcase{true, 5.0, 28.0, 13.0}}) {
    constexpr int n = 30 * samplerate / blocksize * blocksize;
    const std::vector<double> voice = test::voicelike(n, 21, 3000.0);
    double voicepower = 0.0;
    for (double v : voice) voicepower += v * v / n;
    std::vector<double> noise = gaussian(n, 1.0, 23);
    if (c.pinknoise) noise = pink(noise);
    double noisepower = 0.0;
    for (double v : noise) noisepower += v * v / n;
    for (double& v : noise)
      v *= std::sqrt(voicepower / noisepower / std::pow(10.0, c.snrdb / 10.0));
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = voice[i] + noise[i];
    spectralfilter t;
    const std::vector<double> y = runstage(t, x, std::pow(10.0, -30.0 / 20.0));
    const int delay = spectralfilter::delay_samples;
    double pin = 0.0, pout = 0.0, cross = 0.0, self = 0.0;
    for (int i = 3 * samplerate; i + delay < n; ++i) {
      if (voice[i] == 0.0) {
        pin += x[i] * x[i];
        pout += y[i + delay] * y[i + delay];
      } else {
        cross += voice[i] * y[i + delay];
        self += voice[i] * voice[i];
      }
    }
    const double gain = cross / self;
    double error = 0.0;
    for (int i = 3 * samplerate; i + delay < n; ++i) {
      if (voice[i] == 0.0) continue;
      const double e = y[i + delay] - gain * voice[i];
      error += e * e;
    }
    const double pauses = 10.0 * std::log10(pin / pout);
    const double snr = 10.0 * std::log10(gain * gain * self / error);
    std::printf("%s %.0f dB: the pauses %.2f dB down, the voice %.2f dB over its error\n",
                c.pinknoise ? "pink" : "white", c.snrdb, pauses, snr);
    EXPECT_GT(pauses, c.pauses) << c.snrdb;
    EXPECT_GT(snr, c.snr) << c.snrdb;
  }
}

// Switched on while a keyed tone is already sounding: the tracker starts from spectra that hold
// the tone, and keyed evenly (300 ms marks, 250 ms spaces, 5 ms edges; the spaces too short for
// the tracker's fall) the tracker alone kept the tone as noise, about 20 dB down. Once the window
// of the least power (2.2 s) has seen the spaces, the marks keep their level, at 20 and at 10 dB
// above the noise in the tone's bin.
TEST(Spectralnr, KeepsAToneThatIsSoundingWhenItIsSwitchedOn) {
  for (double amplitude : {4000.0, 1265.0}) {
    std::vector<double> x = gaussian(90 * blocksize, 300.0, 13);
    const std::vector<double> envelope =
        keyedtone(x, amplitude, samplerate * 55 / 100, samplerate * 30 / 100, 0);
    spectralfilter t;
    const std::vector<double> y = runstage(t, x, 0.0316);
    // The marks' amplitude over blocks 40..89 (from 3.7 s on).
    EXPECT_NEAR(20.0 * std::log10(markamplitude(y, envelope, 40 * blocksize) / amplitude), 0.0, 1.0)
        << amplitude;
  }
}

TEST(Spectralnr, LearnsTheNoiseFromTheNextSeconds) {
  published_values v;
  v.set(ctl::spectralnr, 1);
  v.set(ctl::spectralstrength, 30);
  v.set(ctl::spectrallearnsec, 2);
  v.set(ctl::spectralmode, 1);
  chainmutex chain;
  spectralnr s;
  s.setup(v, chain);  // switched on in the learned mode: learning starts
  ASSERT_NE(s.nr, nullptr);
  EXPECT_TRUE(s.learning.load());
  const std::vector<double> x = gaussian(40 * blocksize, 1000.0, 11);
  std::vector<double> y(x);
  int learnedafter = -1;
  for (int b = 0; b < 40; ++b) {
    s.block(blockspan(y.data() + b * blocksize, blocksize), v);
    if (learnedafter < 0 && s.learned.load()) learnedafter = b + 1;
  }
  // Two seconds: 86 spectra of 256 new samples, 21.5 blocks.
  EXPECT_EQ(learnedafter, 22);
  EXPECT_FALSE(s.learning.load());
  double mean = 0.0;
  for (int k = 4; k < spectralfilter::bins - 4; ++k) mean += s.nr->profile[k];
  mean /= spectralfilter::bins - 8;
  EXPECT_NEAR(10.0 * std::log10(mean / spectralfilter::binpower), 60.0, 0.5);  // sigma 1000
  EXPECT_NEAR(s.noisedb.load(), 20.0 * std::log10(1000.0 / 32768.0), 1.5);

  // The stage switched off is taken out; the block is left alone.
  v.set(ctl::spectralnr, 0);
  s.setup(v, chain);
  EXPECT_EQ(s.nr, nullptr);
  std::vector<double> z(x.begin(), x.begin() + blocksize);
  s.block(blockspan(z.data(), blocksize), v);
  EXPECT_TRUE(std::equal(z.begin(), z.end(), x.begin()));
}

}  // namespace
}  // namespace sonavix
