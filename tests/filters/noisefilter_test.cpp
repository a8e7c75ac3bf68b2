#include "filters/noisefilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "settings/optionen.h"
#include "tests/support/adaptiveplain.h"
#include "tests/support/adaptivesignals.h"
#include "tests/support/plainchain.h"
#include "tests/support/wavfixture.h"

namespace sonavix {
namespace {

using test::amplitudeat;
using test::mix;
using test::rms;
using test::run;
using test::sinewave;
using test::speechlike;
using test::squarewave;
using test::whitenoise;

// |a - b| relative to b, with one step of the 16-bit scale as the smallest denominator.
double relativegap(const std::vector<double>& a, const std::vector<double>& b) {
  double worst = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i)
    worst = std::max(worst, std::abs(a[i] - b[i]) / std::max(1.0, std::abs(b[i])));
  return worst;
}

// Blocks of `x` through the noise reduction's block routine; the tone filter beside it.
struct blockrunner {
  tonefilter tf;
  noisefilter nf;
  published_values v;
  chainmutex chain;

  blockrunner() {
    tf.tonesetup(v, chain);
    nf.noisesetup(v, chain);
  }
  template <class routine>
  std::vector<double> run(const std::vector<double>& x, routine r) {
    std::vector<double> y = x;
    for (std::size_t b = 0; b + blocksize <= y.size(); b += blocksize)
      (nf.*r)(blockspan(y.data() + b, blocksize), v);
    return y;
  }
};

// ---- Tone filter ----

TEST(ToneFilter, FirstSamplePassesUnchanged) {
  for (const double s : {1234.5, -32768.0, 1e-3, 0.0}) {
    ttone t;
    EXPECT_EQ(t.filter(s), s);
  }
}

TEST(ToneFilter, ZeroInputStaysZeroAndLeavesTheWeightsAtZero) {
  ttone t;
  const std::vector<double> y = run(t, std::vector<double>(5000, 0.0));
  EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](double v) { return v == 0.0; }));
  EXPECT_TRUE(std::all_of(t.weights.begin(), t.weights.end(), [](double w) { return w == 0.0; }));
  EXPECT_EQ(t.power, 0.9999);  // raised to its floor 1 at every use, decayed once after
}

// A steady tone of 10000 anywhere in the band is down by more than 40 dB a quarter of a second
// after the filter was created (measured over the 256 samples before sample 2756).
TEST(ToneFilter, SteadyToneFallsByMoreThan40dBWithinAQuarterSecond) {
  for (const double hz : {150.0, 300.0, 1000.0, 2500.0, 5000.0}) {
    ttone t;
    const std::vector<double> x = sinewave(hz, 10000, 2756);
    const std::vector<double> y = run(t, x);
    const double db = 20 * std::log10(rms(y, 2500, 2756) / rms(x, 2500, 2756));
    EXPECT_LT(db, -40.0) << hz << " Hz";
  }
}

// A whistle over speech-like material: the whistle goes, the speech mostly stays.
TEST(ToneFilter, RemovesAWhistleAndLetsSpeechLikeMaterialPass) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    const std::vector<double> speech = speechlike(3 * 11025, seed);
    const std::vector<double> whistle = sinewave(1234, 5000, 3 * 11025);
    ttone t;
    const std::vector<double> y = run(t, mix(speech, whistle));
    const std::size_t settled = 11025;
    // What is left at the whistle's frequency, next to what the speech alone has there.
    EXPECT_LT(amplitudeat(y, 1234, samplerate, settled), 0.1 * 5000) << seed;
    const double speechdb =
        20 * std::log10(rms(y, settled, y.size()) / rms(speech, settled, speech.size()));
    EXPECT_GT(speechdb, -3.0) << seed;

    ttone alone;
    const std::vector<double> ys = run(alone, speech);
    EXPECT_GT(20 * std::log10(rms(ys, 0, ys.size()) / rms(speech, 0, speech.size())), -4.0) << seed;
  }
}

TEST(ToneFilter, MatchesThePlainOneByOneSumsOverThirtySeconds) {
  const int n = 30 * 11025;
  const std::vector<double> x =
      mix(mix(speechlike(n, 11), whitenoise(300, n, 12)), sinewave(2345, 3000, n));
  ttone t;
  test::plaintone plain;
  const std::vector<double> y = run(t, x);
  const std::vector<double> ref = run(plain, x);
  EXPECT_LT(relativegap(y, ref), 1e-9);
  for (int j = 0; j < 32; ++j) {
    EXPECT_NEAR(t.weights[j], plain.weights[j], 1e-9 * std::abs(plain.weights[j]) + 1e-15);
    EXPECT_EQ(t.history[j], plain.history[j]);
  }
  EXPECT_EQ(t.power, plain.power);
}

TEST(ToneBlock, OffLeavesTheBlockAloneAndFreezesTheFilter) {
  const std::vector<double> x =
      mix(speechlike(6 * blocksize, 4), sinewave(800, 4000, 6 * blocksize));
  blockrunner r;
  test::plaintone plain;
  std::vector<double> y = x;
  for (int b = 0; b < 6; ++b) {
    const bool on = b != 2 && b != 3;
    r.v.set(ctl::CheckBox16, on ? 1 : 0);
    const blockspan block(y.data() + b * blocksize, blocksize);
    r.tf.toneblock(block, r.v);
    for (int i = 0; i < blocksize; ++i) {
      const double in = x[b * blocksize + i];
      // While off: the input itself. When on again: as if the off blocks had never been.
      const double expected = on ? plain.filter(in) : in;
      if (on) {
        ASSERT_NEAR(block[i], expected, 1e-9 * std::max(1.0, std::abs(expected))) << b << " " << i;
      } else {
        ASSERT_EQ(block[i], expected) << b << " " << i;
      }
    }
  }
}

// The block routine of both predictors, in every vector version, against their one-sample steps:
// the same outputs, weights, history and power to the last bit.
template <class stage>
void expectblockequalssteps(isa vectors) {
  const int n = 8 * blocksize;
  const std::vector<double> x =
      mix(mix(speechlike(n, 21), whitenoise(500, n, 22)), sinewave(1234, 2000, n));
  stage stepped, blocked;
  blocked.vectors = vectors;
  std::vector<double> y = x;
  for (int b = 0; b < n / blocksize; ++b) {
    blocked.filterblock(blockspan(y.data() + b * blocksize, blocksize));
    for (int i = b * blocksize; i < (b + 1) * blocksize; ++i)
      ASSERT_EQ(y[i], stepped.filter(x[i])) << "sample " << i;
    ASSERT_EQ(blocked.weights, stepped.weights) << "block " << b;
    ASSERT_EQ(blocked.power, stepped.power) << "block " << b;
  }
}

TEST(PredictorBlock, EveryVectorVersionGivesTheBitsOfTheSampleSteps) {
  for (const isa vectors : {isa::baseline, fastestisa()}) {
    SCOPED_TRACE(vectors == isa::baseline ? "baseline" : "fastest");
    expectblockequalssteps<ttone>(vectors);
    expectblockequalssteps<tlms>(vectors);
    ttone t;
    tlms l;
    std::vector<double> y(blocksize, 700.0);
    t.vectors = l.vectors = vectors;
    t.filterblock(blockspan(y.data(), blocksize));
    l.filterblock(blockspan(y.data(), blocksize));
    ttone ts;
    tlms ls;
    for (int i = 0; i < blocksize; ++i) ls.filter(ts.filter(700.0));
    EXPECT_EQ(t.history, ts.history);
    for (int k = 0; k < lmsstep::taps; ++k) EXPECT_EQ(l.history.slot(k), ls.history.slot(k)) << k;
    EXPECT_EQ(l.writepos, ls.writepos);
  }
}

// ---- Noise reduction: predictor ----

TEST(NoisePredictor, ZeroInputKeepsThePowerAtOneAndTheWeightsAtZero) {
  blockrunner r;
  r.v.set(ctl::CheckBox3, 1);
  const std::vector<double> y =
      r.run(std::vector<double>(4 * blocksize, 0.0), &noisefilter::noiseblock);
  EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](double v) { return v == 0.0; }));
  EXPECT_EQ(r.nf.lms->power, 0.9999);  // raised to its floor 1 at every use, decayed once after
  EXPECT_TRUE(std::all_of(r.nf.lms->weights.begin(), r.nf.lms->weights.end(),
                          [](double w) { return w == 0.0; }));
}

TEST(NoisePredictor, FirstPredictionIsZeroThenTheRingSuppliesThePastSamples) {
  tlms l;
  EXPECT_EQ(l.filter(5000.0), 0.0);
  EXPECT_EQ(l.writepos, 1);
  EXPECT_EQ(l.history.slot(1), 5000.0);
  EXPECT_EQ(l.history.window(1)[0], 5000.0);  // weight 0 pairs with the previous input
  EXPECT_EQ(l.history.window(1)[31], l.history.slot(2));
}

TEST(NoisePredictor, MatchesThePlainOneByOneSumsOverThirtySeconds) {
  const int n = 30 * 11025;
  const std::vector<double> x = mix(speechlike(n, 21), whitenoise(1500, n, 22));
  tlms l;
  test::plainlms plain;
  const std::vector<double> y = run(l, x);
  const std::vector<double> ref = run(plain, x);
  EXPECT_LT(relativegap(y, ref), 1e-9);
  for (int j = 0; j < 32; ++j) {
    EXPECT_NEAR(l.weights[j], plain.weights[j], 1e-9 * std::abs(plain.weights[j]) + 1e-15);
    EXPECT_EQ(l.history.slot(j), plain.history[j]);
  }
  EXPECT_EQ(l.writepos, plain.writepos);
  EXPECT_EQ(l.power, plain.power);
}

// Dynamic filtering: the prediction of a tone in white noise is much closer to the clean tone than
// the noisy input was.
TEST(NoisePredictor, KeepsAToneAndSuppressesWhiteNoise) {
  const int n = 3 * 11025;
  const std::vector<double> tone = sinewave(500, 5000, n);
  const std::vector<double> noise = whitenoise(1000, n, 7);
  tlms l;
  const std::vector<double> y = run(l, mix(tone, noise));
  std::vector<double> error(n);
  for (int i = 0; i < n; ++i) error[i] = y[i] - tone[i];
  EXPECT_LT(20 * std::log10(rms(error, 11025, n) / rms(noise, 11025, n)), -8.0);
  EXPECT_NEAR(amplitudeat(y, 500, samplerate, 11025), 5000, 500);
}

// ---- Noise reduction: floor and gain ----

TEST(NoiseGain, SilenceSettlesAtTheSmoothersFloor) {
  blockrunner r;
  r.v.set(ctl::rauschein, 1);
  for (const int automatic : {0, 1}) {
    r.v.set(ctl::rauschauto, automatic);
    r.run(std::vector<double>(4 * blocksize, 0.0), &noisefilter::noiseblock);
    EXPECT_EQ(r.nf.gainhold, 1.0);
    EXPECT_NEAR(r.nf.gain[blocksize - 1], 0.010090977, 1e-9);
    // Steady state of g = k + g d with k = 200 / 11025, d = e^-k.
    const double k = 200.0 / 11025;
    EXPECT_NEAR(r.nf.gain[blocksize - 1], k / (1 - std::exp(-k)) / 100, 1e-15);
  }
}

// Manual mode: a square wave's gain settles at its level over the threshold, and at 1 from the
// threshold up. rauschpegel 40 puts the threshold at full scale. (On a square wave the hold
// alternates between the ratio and 0.999 of it, hence the tolerance of a thousandth.)
TEST(NoiseGain, ManualGainFollowsTheLevelOverTheThreshold) {
  struct row {
    int rauschpegel;
    double amplitude;
    double gain;
  };
  const double floorgain = 200.0 / 11025 / (1 - std::exp(-200.0 / 11025));  // 1.0090977
  for (const row c : {row{40, 32767.0, 1.0}, row{40, 3276.7, 0.1 * floorgain},
                      row{20, 1000.0, 1000.0 / 3276.7 * floorgain}, row{0, 1000.0, 1.0},
                      row{0, 163.835, 0.5 * floorgain}}) {
    blockrunner r;
    r.v.set(ctl::rauschein, 1);
    r.v.set(ctl::rauschpegel, c.rauschpegel);
    const std::vector<double> x = squarewave(c.amplitude, 25, 4 * blocksize);
    const std::vector<double> y = r.run(x, &noisefilter::noiseblock);
    for (int i = 3 * blocksize; i < 4 * blocksize; ++i) {
      ASSERT_NEAR(y[i] / x[i], c.gain, c.gain < 1 ? 1e-3 * c.gain : 0.0)
          << c.rauschpegel << " " << c.amplitude << " " << i;
    }
  }
}

TEST(NoiseGain, AutomaticFloorStaysWithinItsLimits) {
  blockrunner r;
  r.v.set(ctl::rauschauto, 1);
  r.v.set(ctl::rauschein, 1);
  const int n = blocksize * 170;  // the floor needs about 15 s to climb from one limit to the other
  const std::vector<std::vector<double>> inputs = {
      std::vector<double>(n, 0.0), whitenoise(20000, n, 1), std::vector<double>(n, 1e7),
      whitenoise(1, n, 2),         sinewave(300, 1e9, n),   std::vector<double>(n, 1e-300),
  };
  bool first = true;  // the smoother starts from 0, so the very first gains are lower
  for (std::size_t s = 0; s < inputs.size(); ++s) {
    std::vector<double> y = inputs[s];
    for (int b = 0; b < n; b += blocksize) {
      r.nf.noiseblock(blockspan(y.data() + b, blocksize), r.v);
      ASSERT_GE(r.nf.floorlevel, 1000.0) << s;
      ASSERT_LE(r.nf.floorlevel, 200000.0) << s;
      for (const double l : r.nf.noiselevel) {
        ASSERT_GE(l, 50.0);
        ASSERT_LE(l, 10000.0);
      }
      for (const double g : r.nf.gain) {
        ASSERT_GT(g, first ? 0.0 : 0.0099);
        ASSERT_LE(g, 1.0);
      }
      first = false;
    }
  }
}

// Automatic mode after a loud burst: the floor climbs by no more than 1.000033 a sample (about
// 3.16 dB a second), and falls with the envelope at once when the burst is over. Before and after
// the burst a steady tone, on whose envelope the floor has settled.
TEST(NoiseGain, FloorRisesOnlySlowlyAfterABurstAndFallsAtOnce) {
  const int quiet = 86 * blocksize, loud = 5 * blocksize;
  std::vector<double> x = sinewave(200, 3000, quiet);
  const std::vector<double> burst = whitenoise(20000, loud, 4);
  const std::vector<double> after = sinewave(200, 3000, 10 * blocksize);
  x.insert(x.end(), burst.begin(), burst.end());
  x.insert(x.end(), after.begin(), after.end());

  blockrunner r;
  r.v.set(ctl::rauschauto, 1);
  std::vector<double> level;  // the floor, sample by sample
  std::vector<double> envelope;
  for (std::size_t b = 0; b < x.size(); b += blocksize) {
    std::vector<double> block(x.begin() + b, x.begin() + b + blocksize);
    r.nf.noiseblock(blockspan(block.data(), blocksize), r.v);
    for (const double l : r.nf.noiselevel) level.push_back(l * 20);
  }
  double peak = 0.0;
  for (const double v : x) {
    peak = std::abs(v) > peak ? std::abs(v) : peak * 0.999;
    envelope.push_back(peak);
  }
  for (std::size_t i = 1; i < level.size(); ++i) {
    ASSERT_LE(level[i], level[i - 1] * 1.000033 * (1 + 1e-12)) << i;
    // Never above the envelope unless held up by the lower limit.
    ASSERT_LE(level[i], std::max(1000.0, envelope[i] * 1.000033) * (1 + 1e-12)) << i;
  }
  const double before = level[quiet - 1];
  const double atend = level[quiet + loud - 1];
  EXPECT_LE(atend, before * std::pow(1.000033, loud) * (1 + 1e-9));
  EXPECT_GT(atend, before);  // it did climb during the burst
  // Once the envelope has fallen below the floor after the burst, the floor is the envelope.
  int followed = 0;
  for (std::size_t i = quiet + loud; i < level.size(); ++i) {
    if (envelope[i] < level[i - 1] && envelope[i] > 1000.0) {
      ASSERT_NEAR(level[i], envelope[i], 1e-9 * envelope[i]) << i;
      ++followed;
    }
  }
  EXPECT_GT(followed, 100);
}

// Automatic mode: a signal well above the floor opens the gain fully, the noise between does not.
TEST(NoiseGain, AutomaticModeOpensForSignalWellAboveTheFloor) {
  std::vector<double> x = whitenoise(400, 10 * blocksize, 6);
  const std::vector<double> tone =
      mix(sinewave(700, 20000, 4 * blocksize), whitenoise(400, 4 * blocksize, 8));
  x.insert(x.end(), tone.begin(), tone.end());
  blockrunner r;
  r.v.set(ctl::rauschauto, 1);
  r.v.set(ctl::rauschein, 1);
  std::vector<double> gain;
  for (std::size_t b = 0; b < x.size(); b += blocksize) {
    std::vector<double> block(x.begin() + b, x.begin() + b + blocksize);
    r.nf.noiseblock(blockspan(block.data(), blocksize), r.v);
    gain.insert(gain.end(), r.nf.gain.begin(), r.nf.gain.end());
  }
  EXPECT_LT(*std::max_element(gain.begin() + 5 * blocksize, gain.begin() + 10 * blocksize), 0.5);
  EXPECT_EQ(*std::min_element(gain.begin() + 11 * blocksize, gain.end()), 1.0);
}

// Each switch selects its own treatment; floor and gain are tracked whatever the switches. While
// the predictor runs they follow each prediction inside its loop: every switch setting, both
// threshold modes and every vector version against the straightforward floor and gain passes over
// the samples the stage saw, to the last bit.
TEST(NoiseBlock, SwitchesSelectTheTreatments) {
  const std::vector<double> x =
      mix(speechlike(6 * blocksize, 9), whitenoise(500, 6 * blocksize, 10));
  tlms plainpredictor;
  const std::vector<double> predicted = run(plainpredictor, x);
  for (const isa vectors : {isa::baseline, fastestisa()}) {
    for (const int automatic : {1, 0}) {
      SCOPED_TRACE(::testing::Message()
                   << "vectors " << static_cast<int>(vectors) << ", automatic " << automatic);
      blockrunner always;  // both on, for the floor and gain every setting must agree on
      always.v.set(ctl::CheckBox3, 1);
      always.v.set(ctl::rauschein, 1);
      always.v.set(ctl::rauschauto, automatic);
      always.v.set(ctl::rauschpegel, 35);
      always.nf.lms->vectors = vectors;
      std::vector<double> both = always.run(x, &noisefilter::noiseblock);

      for (const int filteron : {0, 1}) {
        for (const int gainon : {0, 1}) {
          blockrunner r;
          r.nf.lms->vectors = vectors;
          r.v.set(ctl::CheckBox3, filteron);
          r.v.set(ctl::rauschein, gainon);
          r.v.set(ctl::rauschauto, automatic);
          r.v.set(ctl::rauschpegel, 35);
          std::vector<double> y = x;
          test::plainnoise reference;  // floor and gain over the same samples the stage saw
          for (int b = 0; b < 6; ++b) {
            const blockspan block(y.data() + b * blocksize, blocksize);
            r.nf.noiseblock(block, r.v);
            std::vector<double> seen(blocksize);
            for (int i = 0; i < blocksize; ++i)
              seen[i] = filteron ? predicted[b * blocksize + i] : x[b * blocksize + i];
            reference.trackfloor(constblockspan(seen.data(), blocksize));
            reference.computegain(constblockspan(seen.data(), blocksize), r.v);
            ASSERT_EQ(r.nf.floorlevel, reference.floorlevel);
            ASSERT_EQ(r.nf.envpeak, reference.envpeak);
            ASSERT_EQ(r.nf.gainhold, reference.gainhold);
            ASSERT_EQ(r.nf.gainsmooth, reference.gainsmooth);
            ASSERT_EQ(r.nf.noiselevel, reference.noiselevel);
            ASSERT_EQ(r.nf.gain, reference.gain);
            for (int i = 0; i < blocksize; ++i) {
              const double expected = gainon ? seen[i] * reference.gain[i] : seen[i];
              ASSERT_EQ(block[i], expected) << filteron << gainon << " " << b << " " << i;
            }
          }
          if (filteron) {
            EXPECT_EQ(r.nf.floorlevel, always.nf.floorlevel);
          }
          if (filteron && gainon) {
            EXPECT_EQ(y, both);
          }
          if (!filteron && !gainon) {
            EXPECT_EQ(y, x);
          }
        }
      }
    }
  }
}

TEST(NoiseSetup, CreatesEachInstanceOnceAndKeepsItsState) {
  tonefilter tf;
  noisefilter nf;
  published_values v;
  chainmutex chain;
  std::vector<double> y(blocksize, 100.0);
  tf.toneblock(blockspan(y.data(), blocksize), v);  // no instance yet: nothing happens
  EXPECT_EQ(y, std::vector<double>(blocksize, 100.0));

  tf.tonesetup(v, chain);
  nf.noisesetup(v, chain);
  ASSERT_TRUE(tf.tone && nf.lms);
  ttone* t = tf.tone.get();
  tlms* l = nf.lms.get();
  t->filter(1000.0);
  l->filter(1000.0);
  tf.tonesetup(v, chain);
  nf.noisesetup(v, chain);
  EXPECT_EQ(tf.tone.get(), t);
  EXPECT_EQ(nf.lms.get(), l);
  EXPECT_EQ(t->history[0], 1000.0);
  EXPECT_EQ(l->history.slot(l->writepos), 1000.0);
}

}  // namespace
}  // namespace sonavix
