#include "filters/humfilter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "audio/engine.h"
#include "settings/optionen.h"
#include "tests/support/engineaccess.h"
#include "tests/support/wavfixture.h"

namespace sonavix {
namespace {

constexpr double pi = std::numbers::pi;

// The hum filter written out plainly over the whole input history (no ring): the reference the
// ring-based filter must match. It also records the deepest sample any average reaches back to.
struct plainhum {
  std::vector<double> past;  // every input so far, oldest first
  double eplus = 0, ecenter = 0, eminus = 0, period = 0, delta = 0, maxperiod = 0, minperiod = 0;
  int deepest = 0;

  double back(int n) const {  // the sample n steps before the newest, 0 before the start
    const int i = static_cast<int>(past.size()) - 1 - n;
    return i >= 0 ? past[i] : 0.0;
  }
  double combavg(double d) {
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
      const double t = i * d;
      const int n = static_cast<int>(t);
      deepest = std::max(deepest, n + 1);
      const double s1 = back(n), s2 = back(n + 1);
      sum += s2 + (s1 - s2) * ((n + 1) - t);
    }
    return sum / 4;
  }
  double filter(double x) {
    past.push_back(x);
    const double a = combavg(period - delta);
    eminus = a * a * 0.001 + 0.999 * eminus;
    const double b = combavg(period + delta);
    eplus = b * b * 0.001 + 0.999 * eplus;
    const double c = combavg(period);
    ecenter = c * c * 0.001 + 0.999 * ecenter;
    if (eminus < 1) eminus = 1;
    if (eplus < 1) eplus = 1;
    if (ecenter < 1) ecenter = 1;
    double r = eplus / eminus;
    const double q = eplus * eminus / ecenter / ecenter;
    double dir = 1;
    if (!(r > 1)) {
      dir = -1;
      r = 1 / r;
    }
    double g = r * r * r * r * r * r * r * r * r * r;
    if (g > 10) g = 10;
    const double step = dir * g * 0.0001 / 4;
    if (q < 0.5) {
      delta /= 2;
    } else if (q > 0.8) {
      delta *= 2;
    }
    if (delta < 0.1) delta = 0.1;
    if (delta > 10) delta = 10;
    period += step * 11025 / 1000;
    if (period > maxperiod) period = maxperiod;
    if (period < minperiod) period = minperiod;
    return x - c;
  }
};

// Mains hum: a fundamental with odd and even harmonics falling off, as a transformer couples it.
std::vector<double> mainshum(double f, double seconds, double amp = 4000.0) {
  const auto n = static_cast<std::size_t>(seconds * samplerate);
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / samplerate;
    double v = 0;
    for (int k = 1; k <= 9; ++k) v += amp / k * std::cos(2 * pi * k * f * t + 0.7 * k);
    x[i] = v;
  }
  return x;
}

void addsine(std::vector<double>& x, double hz, double amp) {
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] += amp * std::sin(2 * pi * hz * static_cast<double>(i) / samplerate);
}

std::vector<double> segment(const std::vector<double>& x, double from_s, double to_s) {
  return {x.begin() + static_cast<long>(from_s * samplerate),
          x.begin() + static_cast<long>(to_s * samplerate)};
}

// Runs a whole signal through the stage block by block, as the chain does.
std::vector<double> runstage(humfilter& stage, const published_values& v, std::vector<double> x) {
  for (std::size_t at = 0; at + blocksize <= x.size(); at += blocksize)
    stage.humblock(blockspan(x.data() + at, blocksize), v);
  return x;
}

// A hum stage with its own settings model and chain lock.
struct humfixture : ::testing::Test {
  toptions form;
  chainmutex chain;
  humfilter stage;

  void setmode(int mode, int freq = 10) {
    form.setvalue(ctl::TrackBar6, freq);
    form.setvalue(ctl::RadioGroup1, mode);
    stage.humsetup(form.published(), chain);
  }
  std::vector<double> run(std::vector<double> x) {
    return runstage(stage, form.published(), std::move(x));
  }
};

TEST_F(humfixture, mode0HasNoInstanceAndPassesTheBlock) {
  setmode(0);
  EXPECT_EQ(stage.hum, nullptr);
  const std::vector<double> x = mainshum(50, 0.5);
  EXPECT_EQ(run(x), x);

  setmode(1);
  ASSERT_NE(stage.hum, nullptr);
  setmode(0);
  EXPECT_EQ(stage.hum, nullptr);
  EXPECT_EQ(run(x), x);
}

TEST_F(humfixture, newInstanceReads100HzUntilItsFirstBlock) {
  setmode(1);
  EXPECT_EQ(stage.humfreq.load(), 100.0);
  run(std::vector<double>(blocksize, 0.0));
  EXPECT_NE(stage.humfreq.load(), 100.0);
}

TEST_F(humfixture, silenceInMode1SettlesAtTheBandsTopFrequency) {
  setmode(1);
  for (int block = 0; block < 5; ++block) {
    run(std::vector<double>(blocksize, 0.0));
    EXPECT_EQ(stage.hum->period, 210.0);
    EXPECT_EQ(stage.humfreq.load(), 52.5);
  }
  EXPECT_EQ(stage.hum->eminus, 1.0);
  EXPECT_EQ(stage.hum->eplus, 1.0);
  EXPECT_EQ(stage.hum->ecenter, 1.0);
}

struct bandcase {
  int mode, freq;
  double minperiod, maxperiod, period;  // period < 0: left as it was
};

TEST_F(humfixture, eachModeSetsItsBand) {
  const bandcase cases[] = {
      {1, 10, 210.0, 11025.0 / 47.5, -1},  {2, 10, 175.0, 193.42105263157896, -1},
      {3, 100, 105.0, 11025.0 / 95.0, -1}, {3, 10, 1050.0, 1160.5263157894738, -1},
      {4, 50, 11.025, 1102.5, 220.5},      {4, 1000, 11.025, 1102.5, 11.025},
  };
  for (const bandcase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.freq);
    setmode(0);
    setmode(c.mode, c.freq);
    EXPECT_DOUBLE_EQ(stage.hum->minperiod, c.minperiod);
    EXPECT_DOUBLE_EQ(stage.hum->maxperiod, c.maxperiod);
    EXPECT_DOUBLE_EQ(stage.hum->period, c.period < 0 ? 0.0 : c.period);
  }
}

TEST_F(humfixture, changingBetweenModesKeepsTheInstanceAndItsHistory) {
  setmode(1);
  const thumfilter* const first = stage.hum.get();
  run(mainshum(50, 0.5));
  const int writepos = stage.hum->writepos;
  const double sample = stage.hum->history[(writepos - 1) & thumfilter::histmask];
  ASSERT_NE(sample, 0.0);

  setmode(2);
  EXPECT_EQ(stage.hum.get(), first);
  EXPECT_EQ(stage.hum->writepos, writepos);
  EXPECT_EQ(stage.hum->history[(writepos - 1) & thumfilter::histmask], sample);
  EXPECT_DOUBLE_EQ(stage.hum->minperiod, 175.0);

  const double shown = stage.humfreq.load();
  setmode(4, 50);  // restarts the tracker in free run
  EXPECT_EQ(stage.hum.get(), first);
  EXPECT_EQ(stage.hum->period, 220.5);
  EXPECT_EQ(stage.humfreq.load(), shown);  // changes with the next block, not before
}

TEST(thumfilter, firstSampleOfANewInstanceIsZeroInModes1To3) {
  for (int mode : {1, 2, 3}) {
    for (double x : {12345.6, -32768.0, 0.5}) {
      thumfilter h;
      h.setband(mode, 200);
      EXPECT_EQ(h.filter(x), 0.0) << "mode " << mode << ", sample " << x;
    }
  }
}

// The tracker's two values stay in their ranges from the second sample on, whatever the signal:
// hum off the band's centre, hum outside the band, noise, a step, full-scale square waves.
TEST(thumfilter, deltaAndPeriodStayInTheirRanges) {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 3000.0);
  struct signalcase {
    int mode, freq;
    double hz;  // hum frequency, 0 for noise only
  };
  const signalcase cases[] = {{1, 10, 50.4},   {1, 10, 40},  {2, 10, 65},  {3, 10, 9},
                              {3, 1000, 1000}, {4, 50, 300}, {4, 1000, 0}, {4, 10, 5}};
  for (const signalcase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " hum " << c.hz);
    thumfilter h;
    h.setband(c.mode, c.freq);
    for (int i = 0; i < 3 * samplerate; ++i) {
      double x = noise(rng) * 0.1;
      if (c.hz > 0) x += 20000 * std::copysign(1.0, std::sin(2 * pi * c.hz * i / samplerate));
      if (c.hz == 0) x = noise(rng) + (i > samplerate ? 15000 : 0);
      h.filter(x);
      ASSERT_GE(h.delta, 0.1) << "sample " << i;
      ASSERT_LE(h.delta, 10.0) << "sample " << i;
      ASSERT_GE(h.period, h.minperiod) << "sample " << i;
      ASSERT_LE(h.period, h.maxperiod) << "sample " << i;
    }
  }
}

// Values that are not numbers, or infinite, from a faulty earlier stage must not push the tracker
// out of its band: its period decides which ring positions are read.
TEST(thumfilter, nonFiniteInputKeepsTheTrackerInItsBand) {
  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    thumfilter h;
    h.setband(1, 10);
    for (int i = 0; i < 2 * samplerate; ++i) {
      const double x = (i == 5000) ? bad : 1000 * std::sin(2 * pi * 50 * i / samplerate);
      h.filter(x);
      ASSERT_GE(h.period, h.minperiod) << "sample " << i;
      ASSERT_LE(h.period, h.maxperiod) << "sample " << i;
      ASSERT_GE(h.delta, 0.1);
      ASSERT_LE(h.delta, 10.0);
    }
    // Once the sample has left the ring, the output is a number again.
    EXPECT_TRUE(std::isfinite(h.filter(0.0))) << bad;
  }
}

// The ring filter against the plain one, sample for sample, in every mode; mode 3 at 10 Hz with a
// signal below the band drives the period to its top and the search offset wide, so that the
// averages reach back further than 3500 samples.
TEST(thumfilter, matchesThePlainFilterIncludingTheDeepestDelays) {
  struct runcase {
    int mode, freq;
    double hz, noiseamp;
    bool deep;  // reaches beyond 3500 samples
  };
  const runcase cases[] = {{1, 10, 50.3, 300, false}, {2, 10, 59.5, 300, false},
                           {3, 10, 8, 2000, true},    {3, 10, 10, 3000, false},
                           {3, 733, 760, 100, false}, {4, 120, 118, 200, false}};
  std::mt19937 rng(3);
  for (const runcase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.freq);
    std::normal_distribution<double> noise(0.0, c.noiseamp);
    thumfilter h;
    h.setband(c.mode, c.freq);
    plainhum ref;
    ref.period = h.period;
    ref.minperiod = h.minperiod;
    ref.maxperiod = h.maxperiod;
    double worst = 0;
    for (int i = 0; i < 6 * samplerate; ++i) {
      const double x = 5000 * std::sin(2 * pi * c.hz * i / samplerate) + noise(rng);
      const double y = h.filter(x);
      const double yref = ref.filter(x);
      worst = std::max(worst, std::abs(y - yref));
    }
    EXPECT_LE(worst, 1e-9 * 5000);
    EXPECT_DOUBLE_EQ(h.period, ref.period);
    if (c.deep) {
      EXPECT_GT(ref.deepest, 3500);  // the case the ring must serve
      EXPECT_LT(ref.deepest, thumfilter::histlen);
    }
  }
}

// What a listener hears: hum with its harmonics is removed once the tracker has settled, a tone
// between two harmonics passes. Measured with a direct DFT over four seconds after a settling time.
TEST_F(humfixture, humWithHarmonicsIsRemovedAndToneBetweenHarmonicsPasses) {
  struct humcase {
    int mode;
    double hz;  // the mains frequency as it really is, a little off nominal
    double tone;
  };
  // Each tone lies midway between two harmonics.
  const humcase cases[] = {{1, 50.0, 20.5 * 50.0},
                           {1, 49.8, 25.5 * 49.8},
                           {2, 60.0, 15.5 * 60.0},
                           {2, 60.2, 20.5 * 60.2}};
  for (const humcase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", hum " << c.hz << " Hz");
    setmode(0);
    setmode(c.mode);
    std::vector<double> x = mainshum(c.hz, 16.0);
    addsine(x, c.tone, 1000.0);
    // The tracker keeps hunting around the period by a few tenths of a sample: judge the reading
    // over the blocks of the measuring time.
    std::vector<double> y = x;
    std::vector<double> shown;
    for (std::size_t at = 0; at + blocksize <= y.size(); at += blocksize) {
      stage.humblock(blockspan(y.data() + at, blocksize), form.published());
      if (at >= 12 * samplerate) shown.push_back(stage.humfreq.load());
    }
    const std::vector<double> in = segment(x, 12, 16), out = segment(y, 12, 16);

    double humin = 0, humout = 0, worstharmonic = 1e9;
    for (int k = 1; k <= 9; ++k) {
      const double a = test::amplitudeat(in, k * c.hz), b = test::amplitudeat(out, k * c.hz);
      humin += a * a;
      humout += b * b;
      worstharmonic = std::min(worstharmonic, 20 * std::log10(a / b));
    }
    const double attenuation = 10 * std::log10(humin / humout);
    const double tonegain =
        20 * std::log10(test::amplitudeat(out, c.tone) / test::amplitudeat(in, c.tone));
    double mean = 0;
    for (double f : shown) mean += f / static_cast<double>(shown.size());
    std::printf(
        "hum %.1f Hz mode %d: attenuation %.1f dB (worst harmonic %.1f dB), tone %.1f Hz "
        "%+.2f dB, humfreq %.3f Hz on average\n",
        c.hz, c.mode, attenuation, worstharmonic, c.tone, tonegain, mean);
    EXPECT_GT(attenuation, 30.0);
    EXPECT_GT(worstharmonic, 20.0);
    EXPECT_NEAR(tonegain, 0.0, 0.5);
    EXPECT_NEAR(mean, c.hz, 0.1);
    for (double f : shown) EXPECT_NEAR(f, c.hz, 0.25);
  }
}

TEST_F(humfixture, freeRunningFindsHumAwayFromItsStart) {
  setmode(4, 50);
  EXPECT_EQ(stage.hum->period, 220.5);
  std::vector<double> x = mainshum(53.0, 20.0);
  const std::vector<double> y = run(x);
  EXPECT_NEAR(stage.humfreq.load(), 53.0, 0.1);
  const double a = test::amplitudeat(segment(x, 16, 20), 53.0);
  const double b = test::amplitudeat(segment(y, 16, 20), 53.0);
  EXPECT_GT(20 * std::log10(a / b), 20.0);
}

// The interface thread switches the filter on and off while the audio thread runs blocks under
// the chain lock, as the engine does; an instance must never vanish under a running block.
TEST(humfilter, switchingOnAndOffWhileBlocksRun) {
  toptions form;
  chainmutex chain;
  humfilter stage;
  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0};
  std::thread audio([&] {
    std::vector<double> x = mainshum(50, static_cast<double>(blocksize) / samplerate);
    while (!stop.load()) {
      {
        const std::lock_guard lock(chain);
        stage.humblock(blockspan(x.data(), blocksize), form.published());
      }
      blocks.fetch_add(1);
      std::this_thread::yield();  // the next buffer is not filled yet
    }
  });
  for (int i = 0; i < 400; ++i) {
    form.setvalue(ctl::RadioGroup1, i % 5);
    stage.humsetup(form.published(), chain);
    const long seen = blocks.load();
    while (blocks.load() < seen + 1) std::this_thread::yield();  // a block with this setting
  }
  stop.store(true);
  audio.join();
  EXPECT_GE(blocks.load(), 400);
  EXPECT_EQ(stage.hum == nullptr, form.value(ctl::RadioGroup1) == 0);
}

// Through the engine: the settings handler creates the instance, processblock filters.
TEST(humfilter, engineRemovesHumFromTheCapturedBlocks) {
  engine e;
  e.options.settingsready = true;
  e.options.uservalue(ctl::RadioGroup1, 1);
  ASSERT_NE(engineaccess::hum(e).hum, nullptr);
  const std::vector<double> x = mainshum(50, 12.0, 3000.0);
  std::vector<double> y;
  for (std::size_t at = 0; at + blocksize <= x.size(); at += blocksize) {
    for (int i = 0; i < blocksize; ++i)
      e.sig.inslot(0)[i] = static_cast<std::int16_t>(std::nearbyint(x[at + i]));
    e.processblock(0);
    y.insert(y.end(), e.sig.outblock.begin(), e.sig.outblock.end());
  }
  EXPECT_NEAR(engineaccess::hum(e).humfreq.load(), 50.0, 0.05);
  const double a = test::amplitudeat(segment(x, 9, 11), 50.0);
  const double b = test::amplitudeat(segment(y, 9, 11), 50.0);
  EXPECT_GT(20 * std::log10(a / b), 30.0);
  e.options.uservalue(ctl::RadioGroup1, 0);
  EXPECT_EQ(engineaccess::hum(e).hum, nullptr);
}

// The command-line tool end to end: a hum recording through real WAV files, the report's humfreq.
// The same recording with the hum filter off is the reference, so that the rest of the chain at
// its defaults does not enter the figures.
TEST(humfilter, toolRemovesHumAndReportsItsFrequency) {
  test::tempdir dir;
  const std::string in = dir.file("hum.wav"), on = dir.file("on.wav"), off = dir.file("off.wav");
  std::vector<double> x = mainshum(50.0, 14.0, 2500.0);
  addsine(x, 1125.0, 3000.0);
  std::vector<std::int16_t> pcm(x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    pcm[i] = static_cast<std::int16_t>(std::nearbyint(x[i]));
  test::writewav16(in, pcm);
  for (const auto& [mode, out] : {std::pair{"1", on}, std::pair{"0", off}}) {
    const test::runresult r =
        test::runtool("sonavix-filter", {"--quiet", "--set", std::string("RadioGroup1=") + mode,
                                         "--set", "TrackBardigaus=1", "--report", "-", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    if (std::string(mode) == "1") {
      EXPECT_NEAR(nlohmann::json::parse(r.out).at("humfreq").get<double>(), 50.0, 0.25);
    }
  }
  const test::sound a = test::readsound(off), b = test::readsound(on);
  ASSERT_EQ(b.samples.size(), x.size());
  const std::vector<double> ref = segment(a.samples, 10, 13.5), got = segment(b.samples, 10, 13.5);
  const auto db = [&](double hz) {
    return 20 * std::log10(test::amplitudeat(got, hz) / test::amplitudeat(ref, hz));
  };
  EXPECT_LT(db(50), -25.0);
  EXPECT_LT(db(150), -25.0);
  EXPECT_NEAR(db(1125), 0.0, 0.5);
}

}  // namespace
}  // namespace sonavix
