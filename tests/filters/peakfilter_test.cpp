#include "filters/peakfilter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "settings/optionen.h"
#include "tests/support/adaptiveplain.h"
#include "tests/support/adaptivesignals.h"
#include "tests/support/wavfixture.h"

namespace sonavix {
namespace {

using test::mix;
using test::run;
using test::sinewave;
using test::speechlike;
using test::squarewave;
using test::whitenoise;

constexpr int delay = 55;

// Speech-like material in noise with sharp clicks of both signs.
std::vector<double> crackle(int n, unsigned seed) {
  return test::withclicks(mix(speechlike(n, seed), whitenoise(300, n, seed + 100)), seed);
}

// Silence with isolated impulses whose sizes repeat (ties among the errors) and whose density
// changes, so that windows hold anywhere from none to more than thirty nonzero errors.
std::vector<double> sparseimpulses(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  const double sizes[] = {1.0, -1.0, 2.0, 3.0, -3.0, 40.0, 1000.0};
  std::uniform_int_distribution<int> pick(0, 6);
  std::vector<double> x(n, 0.0);
  for (int i = 0; i < n; ++i) {
    const double density = 0.5 * (1 + std::sin(i / 700.0)) * 0.6;
    if (chance(gen) < density) x[i] = sizes[pick(gen)];
  }
  return x;
}

// Integers from a small set: many equal errors while the predictor is still near zero.
std::vector<double> quantised(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> v(-2, 2);
  std::vector<double> x(n, 0.0);
  for (int i = n / 4; i < n; ++i) x[i] = v(gen);  // silence first, then the onset
  return x;
}

// Silence for the first half.
std::vector<double> onset(std::vector<double> x) {
  std::fill(x.begin(), x.begin() + x.size() / 2, 0.0);
  return x;
}

// One sample through the filter; when the sample starts a group of ten (the filter analyses its
// window first), the thirty plain scans of the same window beside it: what they decide.
struct analysisstep {
  bool analysed = false;
  std::array<double, 10> expected{};  // the group's outputs
  double reference = 0.0;
  int count = 0;     // samples replaced
  int replaced = 0;  // the filter's own count for the analysis
};

analysisstep stepbeside(tpeakfilter& p, double a) {
  analysisstep s;
  s.analysed = p.outpos == 0;
  if (s.analysed)
    s.count =
        test::plainanalyse(p.rawring, p.predring, p.ringpos, p.threshold, s.expected, s.reference);
  const int before = p.replaced;
  p.filter(a);
  s.replaced = p.replaced - before;
  return s;
}

// ---- The filter itself ----

TEST(PeakFilter, FreshInstanceGives55ZerosThenTheInputUnchangedWhenNothingIsAPeak) {
  tpeakfilter p;
  p.threshold = 1e300;
  const std::vector<double> x = crackle(10 * blocksize, 1);
  const std::vector<double> y = run(p, x);
  for (std::size_t i = 0; i < y.size(); ++i) ASSERT_EQ(y[i], i < delay ? 0.0 : x[i - delay]) << i;
  EXPECT_EQ(p.replaced, 0);
}

TEST(PeakFilter, FreshInstanceGives55ZerosWhateverTheThreshold) {
  for (const double threshold : {1.0, 10.0, 1000.0}) {
    tpeakfilter p;
    p.threshold = threshold;
    const std::vector<double> x = crackle(200, 2);
    const std::vector<double> y = run(p, x);
    EXPECT_TRUE(std::all_of(y.begin(), y.begin() + delay, [](double v) { return v == 0.0; }))
        << threshold;
    EXPECT_TRUE(y[delay] == x[0] || y[delay] == 0.0);  // the first input, or its prediction 0
  }
}

TEST(PeakFilter, SilenceReplacesNothing) {
  for (const double threshold : {1e-6, 1.0, 10.0}) {
    tpeakfilter p;
    p.threshold = threshold;
    const std::vector<double> y = run(p, std::vector<double>(5 * blocksize, 0.0));
    EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](double v) { return v == 0.0; }));
    EXPECT_EQ(p.replaced, 0);
  }
}

// A lone impulse in silence is the window's only nonzero error: the first of the thirty passes
// takes it, the second takes the oldest (zero) entry and the other 28 take that removed entry
// again, leaving a reference of 0.28 rather than 0. So the impulse is a peak only if its square
// exceeds 0.28 times the threshold; it is replaced by its prediction, 0.
TEST(PeakFilter, LoneImpulseInSilenceIsJudgedAgainstTheRaisedReference) {
  struct row {
    double threshold;
    double amplitude;
    bool peak;
  };
  for (const row c :
       {row{10, 1.0, false}, row{10, 1.6, false}, row{10, 1.7, true}, row{10, -2.0, true},
        row{100, 5.2, false}, row{100, 5.4, true}, row{1000, 16.5, false}, row{1000, 17.0, true}}) {
    tpeakfilter p;
    p.threshold = c.threshold;
    std::vector<double> x(400, 0.0);
    x[150] = c.amplitude;
    const std::vector<double> y = run(p, x);
    EXPECT_EQ(y[150 + delay], c.peak ? 0.0 : c.amplitude) << c.threshold << " " << c.amplitude;
    EXPECT_EQ(p.replaced, c.peak ? 1 : 0) << c.threshold << " " << c.amplitude;
    for (std::size_t i = 0; i < y.size(); ++i)
      if (i != 150 + delay) {
        ASSERT_EQ(y[i], 0.0) << i;
      }
  }
}

// The use the filter is for: a click on a steady tone comes out as (nearly) the undisturbed tone.
TEST(PeakFilter, ReplacesASpikeOnASteadySineByItsPrediction) {
  const int n = 2 * 11025;
  std::vector<double> clean = sinewave(440, 10000, n);
  for (double& v : clean) v = std::nearbyint(v);  // as the sound card delivers it
  for (const double spike : {15000.0, -8000.0, 30000.0}) {
    for (const int at : {11025 + 123, 11025 + 5000}) {
      std::vector<double> x = clean;
      x[at] += spike;
      tpeakfilter quiet, clicked;
      run(quiet, clean);
      const std::vector<double> y = run(clicked, x);
      EXPECT_NEAR(y[at + delay], clean[at], 20.0) << spike << " at " << at;
      EXPECT_GE(clicked.replaced, quiet.replaced + 1) << spike << " at " << at;
      // Away from the click the output is the tone, 55 samples late.
      for (int i = 11025; i < n; ++i) {
        if (std::abs(i - delay - at) > 40) {
          ASSERT_NEAR(y[i], clean[i - delay], 3.0) << i;
        }
      }
    }
  }
}

// The stage against the plain steps (one-by-one sums, thirty scans) over thirty seconds: the same
// peaks, outputs within 1e-9.
TEST(PeakFilter, MatchesThePlainStepsOverThirtySeconds) {
  for (const double threshold : {10.0, 100.0}) {
    const std::vector<double> x = crackle(30 * 11025, 3);
    tpeakfilter p;
    test::plainpeak plain;
    p.threshold = plain.threshold = threshold;
    const std::vector<double> y = run(p, x);
    const std::vector<double> ref = run(plain, x);
    EXPECT_EQ(p.replaced, plain.peaks) << threshold;
    EXPECT_GT(plain.peaks, 0);
    double worst = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i)
      worst = std::max(worst, std::abs(y[i] - ref[i]) / std::max(1.0, std::abs(ref[i])));
    EXPECT_LT(worst, 1e-9) << threshold;
  }
}

// Every analysis of the stage against thirty plain scans of the very same window: the same
// reference to the last bit (the same errors taken in the same order) and identical decisions, on
// material chosen for ties, windows with fewer than thirty nonzero errors, onsets after silence and
// a spread of thresholds.
TEST(PeakAnalysis, RankingDecidesExactlyAsThirtyScansDo) {
  const int n = 20 * blocksize;
  const std::vector<std::vector<double>> inputs = {
      crackle(n, 4),          sparseimpulses(n, 5),          quantised(n, 6),
      squarewave(3000, 7, n), onset(whitenoise(1000, n, 7)), whitenoise(1e6, n, 8)};
  for (std::size_t s = 0; s < inputs.size(); ++s) {
    for (const double threshold : {1.0, 2.5, 10.0, 100.0}) {
      tpeakfilter p;
      p.threshold = threshold;
      int analyses = 0, peaks = 0;
      for (const double a : inputs[s]) {
        const analysisstep step = stepbeside(p, a);
        if (!step.analysed) continue;
        ASSERT_EQ(p.outbuf, step.expected)
            << "input " << s << ", threshold " << threshold << ", analysis " << analyses;
        ASSERT_EQ(step.replaced, step.count);
        ASSERT_EQ(std::isnan(p.reference) ? 0.0 : p.reference,
                  std::isnan(step.reference) ? 0.0 : step.reference)
            << "input " << s << ", threshold " << threshold << ", analysis " << analyses;
        ++analyses;
        peaks += step.count;
      }
      EXPECT_EQ(analyses, n / 10);
      if (threshold < 100.0) {
        EXPECT_GT(peaks, 0) << s;
      }
    }
  }
}

// Stretches of 5 to 300 samples, each of one kind: silence, a constant, a constant of alternating
// sign, impulses of a few repeated sizes on silence, small integers, or samples so large that their
// squares overflow. So the windows hold every count of positive errors from none to a hundred,
// equal errors from several groups, zero errors, infinite ones and (once the predictor has taken
// such a sample) ones that are not a number.
std::vector<double> stretches(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> length(5, 300), kind(0, 5), small(-2, 2), pick(0, 3);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  const double sizes[] = {1.0, -3.0, 500.0, 1e160};
  std::vector<double> x;
  while (static_cast<int>(x.size()) < n) {
    const int len = length(gen), k = kind(gen);
    const double size = sizes[pick(gen)], density = chance(gen);
    for (int i = 0; i < len; ++i) {
      switch (k) {
        case 0:
          x.push_back(0.0);
          break;
        case 1:
          x.push_back(size);
          break;
        case 2:
          x.push_back(i % 2 == 0 ? size : -size);
          break;
        case 3:
          x.push_back(chance(gen) < density ? sizes[pick(gen)] : 0.0);
          break;
        case 4:
          x.push_back(small(gen));
          break;
        default:
          x.push_back(chance(gen) < 0.05 ? 1e160 : 0.0);
          break;
      }
    }
  }
  x.resize(n);
  return x;
}

// The ranking (lists of the largest errors merged group by group) in each vector version against
// thirty plain scans of the same window, analysis by analysis: the same reference bits, the same
// decisions. Without the overflowing stretches the filter recovers from none, so each seed runs
// once with them and once with silence in their place.
TEST(PeakAnalysis, EveryVectorVersionRanksAsThirtyScansDo) {
  struct row {
    unsigned seed;
    bool overflow;
    double threshold;
  };
  const int n = 12 * blocksize;
  for (const isa vectors : {isa::baseline, fastestisa()}) {
    // The last two thresholds are of no use, but the field takes them: with a threshold of
    // negative sign the decisions are made by both divisions, as written.
    for (const row c : {row{21, false, 1.0}, row{22, false, 10.0}, row{23, true, 2.5},
                        row{24, true, 10.0}, row{25, false, -0.0}, row{26, true, -3.0}}) {
      std::vector<double> x = stretches(n, c.seed);
      if (!c.overflow) {
        std::replace_if(
            x.begin(), x.end(), [](double v) { return std::abs(v) == 1e160; }, 0.0);
      }
      tpeakfilter p;
      p.vectors = vectors;
      p.threshold = c.threshold;
      int analyses = 0, peaks = 0, undefined = 0;
      for (const double a : x) {
        const analysisstep step = stepbeside(p, a);
        if (!step.analysed) continue;
        const std::string where = "seed " + std::to_string(c.seed) + ", vectors " +
                                  std::to_string(static_cast<int>(vectors)) + ", analysis " +
                                  std::to_string(analyses);
        ASSERT_EQ(p.outbuf, step.expected) << where;
        ASSERT_EQ(step.replaced, step.count) << where;
        if (std::isnan(step.reference)) {
          ASSERT_TRUE(std::isnan(p.reference)) << where;
          ++undefined;
        } else {
          ASSERT_EQ(p.reference, step.reference) << where;
        }
        ++analyses;
        peaks += step.count;
      }
      EXPECT_EQ(analyses, (n + 9) / 10);                  // one at the start of every group of ten
      EXPECT_EQ(peaks > 0, c.threshold > 0.0) << c.seed;  // no use indeed
      EXPECT_EQ(undefined > 0, c.overflow) << c.seed;
    }
  }
}

// The block routine, in every vector version, against the one-sample steps: the same outputs,
// decisions, weights and predictor history to the last bit.
TEST(PeakFilter, BlockRoutineGivesTheBitsOfTheSampleStepsInEveryVectorVersion) {
  const int n = 12 * blocksize;
  const std::vector<double> x = crackle(n, 9);
  for (const isa vectors : {isa::baseline, fastestisa()}) {
    tpeakfilter stepped, blocked;
    blocked.vectors = vectors;
    std::vector<double> y = x;
    for (int b = 0; b < n / blocksize; ++b) {
      blocked.filterblock(blockspan(y.data() + b * blocksize, blocksize));
      for (int i = b * blocksize; i < (b + 1) * blocksize; ++i)
        ASSERT_EQ(y[i], stepped.filter(x[i])) << "sample " << i;
      ASSERT_EQ(blocked.replaced, stepped.replaced) << "block " << b;
      ASSERT_EQ(blocked.weights, stepped.weights) << "block " << b;
      ASSERT_EQ(blocked.power, stepped.power) << "block " << b;
      ASSERT_EQ(blocked.lmspos, stepped.lmspos);
      for (int k = 0; k < tpeakfilter::taps; ++k)
        ASSERT_EQ(blocked.history.slot(k), stepped.history.slot(k)) << k;
    }
    EXPECT_GT(stepped.replaced, 0);
  }
}

// ---- Setup and block ----

TEST(PeakSetup, TrackBar9GivesTheDetectionFactor) {
  peakfilter pf;
  published_values v;
  chainmutex chain;
  for (const auto& [position, factor] :
       {std::pair{10, 10.0}, {20, 100.0}, {30, 1000.0}, {15, 31.622776601683793}}) {
    v.set(ctl::TrackBar9, position);
    pf.peaksetup(v, chain);
    ASSERT_TRUE(pf.peak);
    EXPECT_DOUBLE_EQ(pf.peak->threshold, factor) << position;
  }
}

TEST(PeakSetup, CreatesTheInstanceOnceAndChangesOnlyTheThreshold) {
  peakfilter pf;
  published_values v;
  chainmutex chain;
  v.set(ctl::TrackBar9, 10);
  pf.peaksetup(v, chain);
  tpeakfilter* first = pf.peak.get();
  for (int i = 0; i < 500; ++i) first->filter(1000.0 * std::sin(i * 0.3));
  const std::array<double, 100> raw = first->rawring;
  const lmsstep::taparray weights = first->weights;
  v.set(ctl::TrackBar9, 30);
  pf.peaksetup(v, chain);
  EXPECT_EQ(pf.peak.get(), first);
  EXPECT_EQ(first->rawring, raw);
  EXPECT_EQ(first->weights, weights);
  EXPECT_EQ(first->threshold, 1000.0);
}

struct peakblockrun : ::testing::Test {
  peakfilter pf;
  published_values v;
  chainmutex chain;
  void SetUp() override {
    v.set(ctl::TrackBar9, 10);
    pf.peaksetup(v, chain);
  }
};

TEST_F(peakblockrun, OffLeavesTheBlockAloneFreezesTheFilterAndStillReducesTheCount) {
  const std::vector<double> x = crackle(6 * blocksize, 9);
  tpeakfilter alone;  // sees only the blocks processed while on
  pf.peakcount.store(12345);
  std::vector<double> y = x;
  for (int b = 0; b < 6; ++b) {
    const bool on = b != 2 && b != 3;
    v.set(ctl::CheckBox7, on ? 1 : 0);
    const blockspan block(y.data() + b * blocksize, blocksize);
    const int countbefore = pf.peakcount.load();
    const int alonebefore = alone.replaced;
    pf.peakblock(block, v);
    for (int i = 0; i < blocksize; ++i) {
      const double in = x[b * blocksize + i];
      ASSERT_EQ(block[i], on ? alone.filter(in) : in) << b << " " << i;
    }
    EXPECT_EQ(pf.peakcount.load(), (countbefore + alone.replaced - alonebefore) % 10000) << b;
  }
  EXPECT_EQ(pf.peakcount.load() % 10000, pf.peakcount.load());
}

TEST_F(peakblockrun, CountsReplacedSamplesModulo10000) {
  v.set(ctl::CheckBox7, 1);
  // White noise has a steady share of samples far above its trimmed mean.
  const std::vector<double> x = whitenoise(3000, 120 * blocksize, 10);
  tpeakfilter alone;
  alone.threshold = 10.0;
  run(alone, x);
  ASSERT_GT(alone.replaced, 10000);
  std::vector<double> y = x;
  for (std::size_t b = 0; b < y.size(); b += blocksize) {
    pf.peakblock(blockspan(y.data() + b, blocksize), v);
    ASSERT_GE(pf.peakcount.load(), 0);
    ASSERT_LT(pf.peakcount.load(), 10000);
  }
  EXPECT_EQ(pf.peakcount.load(), alone.replaced % 10000);
}

TEST(PeakBlock, WithoutSetupLeavesTheBlockAlone) {
  peakfilter pf;
  published_values v;
  v.set(ctl::CheckBox7, 1);
  std::vector<double> y(blocksize, 5.0);
  pf.peakblock(blockspan(y.data(), blocksize), v);
  EXPECT_EQ(y, std::vector<double>(blocksize, 5.0));
  EXPECT_EQ(pf.peakcount.load(), 0);
}

// The interface thread moving the slider while the audio thread filters: the threshold is set
// under the chain lock, between blocks (the thread sanitizer build checks the hand-over).
TEST(PeakSetup, ThresholdChangesWhileBlocksRun) {
  peakfilter pf;
  published_values v;
  chainmutex chain;
  v.set(ctl::CheckBox7, 1);
  v.set(ctl::TrackBar9, 10);
  pf.peaksetup(v, chain);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<double> block = crackle(blocksize, 11);
    while (!stop.load()) {
      const std::lock_guard<chainmutex> lock(chain);
      pf.peakblock(blockspan(block.data(), blocksize), v);
    }
  });
  for (int i = 0; i < 300; ++i) {
    v.set(ctl::TrackBar9, 10 + i % 21);
    pf.peaksetup(v, chain);
  }
  v.set(ctl::TrackBar9, 20);
  pf.peaksetup(v, chain);
  stop.store(true);
  audio.join();
  EXPECT_EQ(pf.peak->threshold, 100.0);
  EXPECT_LT(pf.peakcount.load(), 10000);
}

// ---- Through the command-line tool ----

TEST(PeakFilterTool, RemovesClicksFromARecordingAndReportsTheirCount) {
  test::tempdir dir;
  const std::string in = dir.file("clicks.wav"), out = dir.file("out.wav"),
                    report = dir.file("report.json");
  std::vector<std::int16_t> samples = test::sine16(440, 8000, 3 * 11025);
  for (int c = 0; c < 20; ++c) samples[11025 + c * 900 + c * 7] = 30000;
  test::writewav16(in, samples);

  for (const int on : {0, 1}) {
    const test::runresult r =
        test::runtool("sonavix-filter", {"--quiet", "--set", "TrackBardigaus=1", "--set",
                                         "CheckBox7=" + std::to_string(on), "--set", "TrackBar9=20",
                                         "--report", report, in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream f(report);
    const nlohmann::json j = nlohmann::json::parse(f);
    const int count = j.at("peakcount");
    const test::sound s = test::readsound(out);
    double loudest = 0.0;
    for (const double v : s.samples) loudest = std::max(loudest, std::abs(v));
    if (on) {
      EXPECT_GE(count, 20);
      EXPECT_LT(count, 200);
      EXPECT_LT(loudest, 8500.0);  // the clicks are gone
    } else {
      EXPECT_EQ(count, 0);
      EXPECT_GT(loudest, 29000.0);
    }
  }
}

}  // namespace
}  // namespace sonavix
