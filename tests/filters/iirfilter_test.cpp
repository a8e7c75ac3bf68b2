#include "filters/iirfilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine.h"
#include "settings/optionen.h"
#include "tests/support/plainchain.h"
#include "tests/support/wavfixture.h"

namespace sonavix {
namespace {

constexpr double fs = samplerate;
constexpr double twopi = 2.0 * std::numbers::pi;

double db(double gain) { return 20.0 * std::log10(gain); }

// Feeds a continuous tone through a bank block by block and measures what comes out.
class tonerun {
 public:
  tonerun(iirfilter& iir, const published_values& v) : iir_(iir), v_(v) {}

  // `blocks` blocks of amp * cos(2 pi hz t / fs), continuing from the previous call.
  void feed(double hz, int blocks, double amp = 1000.0) {
    hz_ = hz;
    amp_ = amp;
    for (int b = 0; b < blocks; ++b) {
      start_ = t_;
      for (double& x : block_) x = amp * std::cos(twopi * hz * static_cast<double>(t_++) / fs);
      iir_.iirblock(block_, v_);
    }
  }

  // Amplitude of the last block's output at the tone's frequency over the tone's amplitude: a
  // least-squares fit of a cosine and a sine, exact for a settled response whatever the number of
  // periods in the block. At 0 Hz and fs/2 only the cosine exists.
  double gain() const {
    double cc = 0, cs = 0, ss = 0, yc = 0, ys = 0;
    for (int i = 0; i < blocksize; ++i) {
      const double w = twopi * hz_ * static_cast<double>(start_ + i) / fs;
      const double c = std::cos(w), s = std::sin(w), y = block_[i];
      cc += c * c;
      cs += c * s;
      ss += s * s;
      yc += y * c;
      ys += y * s;
    }
    if (ss < 1e-6 * cc) return std::abs(yc / cc) / amp_;
    const double det = cc * ss - cs * cs;
    const double a = (yc * ss - ys * cs) / det;
    const double b = (ys * cc - yc * cs) / det;
    return std::hypot(a, b) / amp_;
  }

  const std::array<double, blocksize>& out() const { return block_; }

 private:
  iirfilter& iir_;
  const published_values& v_;
  std::array<double, blocksize> block_{};
  long t_ = 0;
  long start_ = 0;
  double hz_ = 0.0;
  double amp_ = 1.0;
};

// A settings form (at its defaults: every filter off) and the chain lock.
class iirbank : public ::testing::Test {
 protected:
  void set(ctl c, int v) { form.setvalue(c, v); }
  const published_values& v() const { return form.published(); }

  // The settled gain at hz of a fresh bank designed from the form.
  double gainat(double hz, int blocks = 12) {
    iirfilter iir;
    iir.iirsetup(v(), chain);
    tonerun run(iir, v());
    run.feed(hz, blocks);
    return run.gain();
  }

  // The frequency between lo and hi where the settled gain crosses `level` (bisection).
  double crossing(double lo, double hi, double level, int blocks = 16) {
    const bool lohigh = gainat(lo, blocks) > level;
    for (int i = 0; i < 30; ++i) {
      const double mid = 0.5 * (lo + hi);
      ((gainat(mid, blocks) > level) == lohigh ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
  }

  // The largest settled gain over `grid` and around it: every local maximum of the grid is refined
  // by a golden-section search between its neighbours.
  double peakgain(const std::vector<double>& grid, int blocks) {
    std::vector<double> g;
    for (double f : grid) g.push_back(gainat(f, blocks));
    double best = *std::max_element(g.begin(), g.end());
    const double r = (std::sqrt(5.0) - 1.0) / 2.0;
    for (std::size_t i = 1; i + 1 < g.size(); ++i) {
      if (g[i] < g[i - 1] || g[i] < g[i + 1]) continue;
      double a = grid[i - 1], b = grid[i + 1];
      double c = b - r * (b - a), d = a + r * (b - a);
      double gc = gainat(c, blocks), gd = gainat(d, blocks);
      for (int k = 0; k < 20; ++k) {
        if (gc > gd) {
          b = d, d = c, gd = gc;
          c = b - r * (b - a), gc = gainat(c, blocks);
        } else {
          a = c, c = d, gc = gd;
          d = a + r * (b - a), gd = gainat(d, blocks);
        }
      }
      best = std::max({best, gc, gd});
    }
    return best;
  }

  toptions form;
  chainmutex chain;
};

// --- high-pass and low-pass -------------------------------------------------------------------

struct cascadecase {
  bool lowpass;
  int cutoff;
};

class cascades : public iirbank, public ::testing::WithParamInterface<cascadecase> {};

TEST_P(cascades, ButterworthHasUnityPassGainAndIs3dBDownAtTheCutoffForEveryOrder) {
  const cascadecase c = GetParam();
  set(c.lowpass ? ctl::Tpein : ctl::hpein, 1);
  set(c.lowpass ? ctl::tpfreq : ctl::hpfreq, c.cutoff);
  set(ctl::filtercharackt, 0);
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(testing::Message() << "n = " << n);
    set(c.lowpass ? ctl::tpord : ctl::hpord, n);
    EXPECT_NEAR(gainat(c.lowpass ? 0.0 : fs / 2.0, 40), 1.0, 1e-9);
    EXPECT_NEAR(db(gainat(c.cutoff, 40)), -3.01, 0.01);
    // Well into the stop band the slope grows by 12 dB per octave and section.
    const double stop = c.lowpass ? c.cutoff * 1.4 : c.cutoff / 2.0;
    const double octaves = std::abs(std::log2(stop / c.cutoff));
    EXPECT_LT(db(gainat(stop, 40)), -3.0 - 6.0 * n * octaves);
  }
}

INSTANTIATE_TEST_SUITE_P(iir, cascades,
                         ::testing::Values(cascadecase{true, 2500}, cascadecase{true, 1000},
                                           cascadecase{true, 4000}, cascadecase{false, 500},
                                           cascadecase{false, 100}, cascadecase{false, 1000}));

class chebyshev : public cascades {};

TEST_P(chebyshev, RipplesUpTo3dBAndIs3dBDownAtTheCutoffForEveryOrder) {
  const cascadecase c = GetParam();
  set(c.lowpass ? ctl::Tpein : ctl::hpein, 1);
  set(c.lowpass ? ctl::tpfreq : ctl::hpfreq, c.cutoff);
  set(ctl::filtercharackt, 1);
  // The ripple's peaks are as narrow as a few per cent of their frequency (the last section's
  // damping is 0.0139): a grid 0.5 % of the cutoff apart over the low-pass's pass band, 1 % apart
  // over the high-pass's first decade, where its ripple lies.
  std::vector<double> grid;
  if (c.lowpass) {
    for (double f = 0.005 * c.cutoff; f <= c.cutoff; f += 0.005 * c.cutoff) grid.push_back(f);
  } else {
    for (double f = c.cutoff; f < std::min(10.0 * c.cutoff, fs / 2.0 - 10.0); f *= 1.01)
      grid.push_back(f);
  }
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(testing::Message() << "n = " << n);
    set(c.lowpass ? ctl::tpord : ctl::hpord, n);
    EXPECT_NEAR(gainat(c.lowpass ? 0.0 : fs / 2.0, 40), 1.0, 1e-9);
    EXPECT_NEAR(db(gainat(c.cutoff, 40)), -3.0, 0.05);
    EXPECT_NEAR(db(peakgain(grid, 10)), 3.0, 0.05);
  }
}

INSTANTIATE_TEST_SUITE_P(iir, chebyshev,
                         ::testing::Values(cascadecase{true, 2500}, cascadecase{true, 4000},
                                           cascadecase{false, 500}, cascadecase{false, 1000}));

TEST_F(iirbank, LowPassRunsBeforeHighPass) {
  // 3000 Hz passes a 1000 Hz high-pass but not a 1000 Hz low-pass: with both on, the result is the
  // product of both responses.
  set(ctl::tpfreq, 1000);
  set(ctl::hpfreq, 1000);
  set(ctl::Tpein, 1);
  const double lp = gainat(3000);
  set(ctl::Tpein, 0);
  set(ctl::hpein, 1);
  const double hp = gainat(3000);
  set(ctl::Tpein, 1);
  EXPECT_NEAR(gainat(3000), lp * hp, 1e-6 * lp * hp);
}

TEST_F(iirbank, AnotherPrototypeItemLeavesHighAndLowPassAsTheyAreButDesignsTheBandFilters) {
  set(ctl::Tpein, 1);
  set(ctl::tpfreq, 2500);
  set(ctl::bf1freq, 2000);
  iirfilter iir;
  iir.iirsetup(v(), chain);

  set(ctl::filtercharackt, 7);  // no such item: the radio group holds -1
  ASSERT_EQ(v().get(ctl::filtercharackt), -1);
  set(ctl::tpfreq, 1000);
  set(ctl::bf1freq, 1000);
  iir.iirsetup(v(), chain);
  EXPECT_EQ(iir.bf1rastfreq.load(), 1000.0);

  tonerun run(iir, v());
  run.feed(2500, 40);
  EXPECT_NEAR(db(run.gain()), -3.01, 0.01);  // still the 2500 Hz design

  set(ctl::Tpein, 0);
  set(ctl::bf1ein, 1);
  tonerun band(iir, v());
  band.feed(1000, 16);
  EXPECT_NEAR(band.gain(), 1.0, 1e-3);
}

TEST_F(iirbank, AFilterOnBeforeItsFirstDesignPassesTheBlockUnchanged) {
  set(ctl::filtercharackt, 7);  // the first design finds no prototype
  set(ctl::Tpein, 1);
  set(ctl::hpein, 1);
  iirfilter iir;
  iir.iirsetup(v(), chain);
  tonerun run(iir, v());
  run.feed(700, 3);
  for (int i = 0; i < blocksize; ++i)
    ASSERT_EQ(run.out()[i], 1000.0 * std::cos(twopi * 700 * (2 * blocksize + i) / fs));

  // Once a prototype is chosen the filters run, from clean histories.
  set(ctl::filtercharackt, 0);
  set(ctl::tpfreq, 1000);
  iir.iirsetup(v(), chain);
  run.feed(700, 12);
  EXPECT_TRUE(
      std::all_of(run.out().begin(), run.out().end(), [](double x) { return std::isfinite(x); }));
  EXPECT_LT(run.gain(), 0.99);
  EXPECT_GT(run.gain(), 0.5);
}

TEST_F(iirbank, SectionsLeftOutByALowerOrderResumeTheirHistory) {
  // A tone through five sections leaves every section ringing. With two sections only, silence
  // lets those two decay to nothing while the three idle ones keep their history; raising the order
  // again lets them ring out from where they stopped.
  set(ctl::Tpein, 1);
  set(ctl::tpord, 5);
  iirfilter iir;
  iir.iirsetup(v(), chain);
  tonerun run(iir, v());
  run.feed(2400, 4, 10000.0);

  set(ctl::tpord, 2);
  iir.iirsetup(v(), chain);
  run.feed(0.0, 40, 0.0);
  const double idle = *std::max_element(run.out().begin(), run.out().end(), [](double a, double b) {
    return std::abs(a) < std::abs(b);
  });
  EXPECT_LT(std::abs(idle), 1e-100);

  set(ctl::tpord, 5);
  iir.iirsetup(v(), chain);
  run.feed(0.0, 1, 0.0);
  double ring = 0.0;
  for (double x : run.out()) ring = std::max(ring, std::abs(x));
  EXPECT_GT(ring, 10.0);
}

TEST_F(iirbank, ARaisedOrderRunsDampedSectionsUntilTheRedesign) {
  // The audio thread may see a raised order one block before the interface thread's redesign: the
  // sections beyond the designed order still hold well-damped low-pass sections with gain 1 at 0
  // Hz.
  set(ctl::Tpein, 1);
  set(ctl::tpord, 1);
  iirfilter iir;
  iir.iirsetup(v(), chain);
  set(ctl::tpord, 5);  // published, not yet redesigned
  tonerun run(iir, v());
  run.feed(0.0, 8);
  EXPECT_NEAR(run.gain(), 1.0, 1e-9);
  run.feed(1000.0, 8);
  EXPECT_GT(run.gain(), 0.7);
  EXPECT_LT(run.gain(), 1.0);
}

// --- band filters -----------------------------------------------------------------------------

struct bandcase {
  int fc;
  int p;
  double gain;       // at fc
  double bandwidth;  // 3 dB, Hz
};

class bandexamples : public iirbank, public ::testing::WithParamInterface<bandcase> {};

TEST_P(bandexamples, GainAtTheCentreAndBandwidth) {
  const bandcase c = GetParam();
  set(ctl::bf1ein, 1);
  set(ctl::bf1freq, c.fc);
  set(ctl::bf1breit, c.p);
  const double centre = gainat(c.fc, 24);
  EXPECT_NEAR(centre, c.gain, 5e-4);
  const double edge = centre / std::sqrt(2.0);
  const double lower = crossing(c.fc * 0.7, c.fc, edge, 24);
  const double upper = crossing(c.fc, std::min(c.fc * 1.3, fs / 2 - 1), edge, 24);
  EXPECT_NEAR(upper - lower, c.bandwidth, 0.01 * c.bandwidth);
}

INSTANTIATE_TEST_SUITE_P(iir, bandexamples,
                         ::testing::Values(bandcase{1000, 1, 1.0000, 9.4},
                                           bandcase{2000, 11, 0.9992, 175},
                                           bandcase{3000, 21, 0.9972, 364},
                                           bandcase{4000, 21, 0.9972, 280}));

TEST_F(iirbank, BandStopAloneNotchesTheCentre) {
  // Input minus the band-pass output: the band-pass's gain at the centre is 1 to within 0.1 %, and
  // its phase there is close to zero, so the notch is about 34 dB deep.
  set(ctl::bf1ein, 1);
  set(ctl::bf1sperr, 1);
  set(ctl::bf1freq, 1500);
  EXPECT_LT(db(gainat(1500, 24)), -30.0);
  EXPECT_NEAR(gainat(700), 1.0, 0.01);
  EXPECT_NEAR(gainat(3000), 1.0, 0.01);
}

// Band filter 1 at 1000 Hz, band filter 2 at 3000 Hz, each 11 % wide.
struct combination {
  const char* name;
  bool ein1, sperr1, ein2, sperr2;
  double at1000, at3000;  // settled gains; < 0 means "below |value|"
};

class bandcombinations : public iirbank, public ::testing::WithParamInterface<combination> {};

TEST_P(bandcombinations, SeriesOrParallel) {
  const combination c = GetParam();
  set(ctl::bf1freq, 1000);
  set(ctl::bf2freq, 3000);
  set(ctl::bf1ein, c.ein1);
  set(ctl::bf1sperr, c.sperr1);
  set(ctl::bf2ein, c.ein2);
  set(ctl::bf2sperr, c.sperr2);
  const auto check = [](double measured, double expected) {
    if (expected < 0) {
      EXPECT_LT(measured, -expected);
    } else {
      EXPECT_NEAR(measured, expected, 0.01);
    }
  };
  {
    SCOPED_TRACE("1000 Hz");
    check(gainat(1000, 24), c.at1000);
  }
  {
    SCOPED_TRACE("3000 Hz");
    check(gainat(3000, 24), c.at3000);
  }
}

INSTANTIATE_TEST_SUITE_P(
    iir, bandcombinations,
    ::testing::Values(
        // Two band-passes filter the same input and add up: both tones pass. In series each would
        // block the other's tone.
        combination{"parallel", true, false, true, false, 1.0, 1.0},
        // A band-pass, then a band-stop cutting its band out of the band-pass's output: the
        // residue of 3000 Hz that the band-pass lets through is notched too.
        combination{"passthenstop", true, false, true, true, 1.0, -1e-3},
        // A band-stop, then a band-pass on its output: 1000 Hz is cut, 3000 Hz passes.
        combination{"stopthenpass", true, true, true, false, -0.03, 1.0},
        // Two band-stops in series: both tones cut.
        combination{"stopthenstop", true, true, true, true, -0.03, -0.03},
        combination{"secondalone", false, false, true, false, -0.05, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(iirbank, BothBandPassesSumTheirOutputsOfTheSameInput) {
  // Superposition: with both on, the output is what each alone makes of the same input, added.
  // A tone between the two centres, where in series each filter would attenuate the other's output.
  set(ctl::bf1freq, 1000);
  set(ctl::bf2freq, 1100);
  const auto output = [this](bool one, bool two) {
    set(ctl::bf1ein, one);
    set(ctl::bf2ein, two);
    iirfilter iir;
    iir.iirsetup(v(), chain);
    tonerun run(iir, v());
    run.feed(1040, 6);
    return run.out();
  };
  const auto first = output(true, false);
  const auto second = output(false, true);
  const auto both = output(true, true);
  double peak = 0.0;
  for (int i = 0; i < blocksize; ++i) {
    ASSERT_NEAR(both[i], first[i] + second[i], 1e-9);
    peak = std::max(peak, std::abs(both[i]));
  }
  EXPECT_GT(peak, 100.0);
}

// --- tracking loops ---------------------------------------------------------------------------

class tracking : public iirbank {
 protected:
  void SetUp() override {
    set(ctl::bf1ein, 1);
    set(ctl::bf1freq, 2000);
    set(ctl::bf1breit, 11);
    set(ctl::bf1rast, 1);
  }
};

TEST_F(tracking, ATonePullsTheBandFilterOntoItAndTheFilterFollows) {
  for (const double tone : {2100.0, 1900.0}) {
    SCOPED_TRACE(testing::Message() << tone << " Hz");
    iirfilter iir;
    iir.iirsetup(v(), chain);
    tonerun run(iir, v());
    // The loop settles within three blocks and then holds the tone to within a few hertz (the
    // residual offset depends on the tone's phase).
    run.feed(tone, 3, 3000.0);
    for (int b = 3; b < 30; ++b) {
      run.feed(tone, 1, 3000.0);
      ASSERT_NEAR(iir.bf1rastfreq.load(), tone, 5.0) << "block " << b;
    }
    // The filter now sits on the tone; held at the slider's 2000 Hz it would pass under 0.8.
    EXPECT_NEAR(run.gain(), 1.0, 0.01);
    set(ctl::bf1rast, 0);
    EXPECT_LT(gainat(tone, 24), 0.8);
    set(ctl::bf1rast, 1);
  }
}

TEST_F(tracking, WithoutSignalTheCentreStaysNearTheSlider) {
  // The band filter itself is off: the loop runs on the zeros of its never-filled output, the
  // block passes unchanged, and the band filter is still redesigned after every block.
  set(ctl::bf1ein, 0);
  iirfilter iir;
  iir.iirsetup(v(), chain);
  tonerun run(iir, v());
  std::vector<double> centres;
  for (int b = 0; b < 50; ++b) {
    run.feed(0.0, 1, 0.0);
    centres.push_back(iir.bf1rastfreq.load());
    ASSERT_NEAR(centres.back(), 2000.0, 10.0);
  }
  EXPECT_GT(*std::max_element(centres.begin(), centres.end()),
            *std::min_element(centres.begin(), centres.end()));
  EXPECT_TRUE(
      std::all_of(iir.bf1out().begin(), iir.bf1out().end(), [](double x) { return x == 0; }));
}

TEST_F(tracking, AToneBelowOneStepOfTheSampleScaleDoesNotPullTheLoop) {
  for (const double amp : {0.9, 3000.0}) {
    iirfilter iir;
    iir.iirsetup(v(), chain);
    tonerun run(iir, v());
    run.feed(2100.0, 10, amp);
    if (amp < 1.0) {
      EXPECT_NEAR(iir.bf1rastfreq.load(), 2000.0, 10.0);
    } else {
      EXPECT_NEAR(iir.bf1rastfreq.load(), 2100.0, 5.0);
    }
  }
}

TEST_F(tracking, TheFirstDesignWithTrackingOnPutsTheFilterAt100Hz) {
  iirfilter iir;
  iir.iirsetup(v(), chain);
  EXPECT_EQ(iir.bf1rastfreq.load(), 100.0);
  EXPECT_EQ(iir.bf2rastfreq.load(), 2000.0);  // not tracking: the slider

  // The first block is filtered at 100 Hz: a 100 Hz tone comes through, 2000 Hz does not.
  double passed[2];
  for (int i = 0; i < 2; ++i) {
    iirfilter fresh;
    fresh.iirsetup(v(), chain);
    tonerun run(fresh, v());
    run.feed(i == 0 ? 100.0 : 2000.0, 1);
    double energy = 0;
    for (double x : run.out()) energy += x * x;
    passed[i] = energy;
    EXPECT_NEAR(fresh.bf1rastfreq.load(), 2000.0, 10.0);  // the loop starts from the slider
  }
  EXPECT_GT(passed[0], 100.0 * passed[1]);
}

TEST_F(tracking, SwitchingTrackingOnLaterStartsFromTheSlider) {
  set(ctl::bf1rast, 0);
  set(ctl::bf1freq, 1500);
  iirfilter iir;
  iir.iirsetup(v(), chain);
  set(ctl::bf1rast, 1);
  iir.iirsetup(v(), chain);
  EXPECT_EQ(iir.bf1rastfreq.load(), 1500.0);
}

TEST_F(tracking, MovingTheSliderLeavesTheTrackedCentreUntilTheNextBlock) {
  iirfilter iir;
  iir.iirsetup(v(), chain);
  tonerun run(iir, v());
  run.feed(2100, 20, 3000.0);
  const double tracked = iir.bf1rastfreq.load();
  ASSERT_NEAR(tracked, 2100.0, 5.0);
  set(ctl::bf1freq, 3000);
  iir.iirsetup(v(), chain);
  EXPECT_EQ(iir.bf1rastfreq.load(), tracked);
  run.feed(0.0, 1, 0.0);  // silence: the loop now starts from 3000 Hz
  EXPECT_NEAR(iir.bf1rastfreq.load(), 3000.0, 100.0);
}

TEST_F(tracking, TheOtherBandFilterIsRedesignedFromItsSliderAfterEveryBlock) {
  set(ctl::bf1rast, 0);
  set(ctl::bf2rast, 1);
  iirfilter iir;
  iir.iirsetup(v(), chain);
  set(ctl::bf1freq, 1234);  // published, but no redesign asked for
  tonerun run(iir, v());
  run.feed(0.0, 1, 0.0);
  EXPECT_EQ(iir.bf1rastfreq.load(), 1234.0);
}

TEST_F(tracking, TheCentreFloorIs80Hz) {
  struct {
    double held, designed;
  } const cases[] = {{80.0, 80.0}, {79.9, 100.0}, {0.0, 100.0}, {85.5, 85.5}};
  for (const auto& c : cases) {
    iirfilter iir;
    iir.bf1rastfreq.store(c.held);
    iir.banddesign(iirfilter::band1(v()), iirfilter::band2(v()));
    EXPECT_EQ(iir.bf1rastfreq.load(), c.designed) << c.held;
  }
}

// --- the pipeline against the plain form -----------------------------------------------------

struct bankset {
  const char* name;
  int tp, hp, bf1, bf2, stop1, stop2, rast1, rast2, kind, tpord, hpord;
};

class pipeline : public iirbank, public ::testing::WithParamInterface<bankset> {};

// Every layout of the pipeline (no band filter, one, both side by side, both in series) with every
// lane count, the tracking loops and the Chebyshev cascades: iirblock gives every bit the plain
// bank (tests/support/plainchain) gives, for the block, the band outputs and the tracked centres,
// block after block.
TEST_P(pipeline, GivesThePlainFormsBits) {
  const bankset& c = GetParam();
  set(ctl::Tpein, c.tp);
  set(ctl::hpein, c.hp);
  set(ctl::bf1ein, c.bf1);
  set(ctl::bf2ein, c.bf2);
  set(ctl::bf1sperr, c.stop1);
  set(ctl::bf2sperr, c.stop2);
  set(ctl::bf1rast, c.rast1);
  set(ctl::bf2rast, c.rast2);
  set(ctl::filtercharackt, c.kind);
  set(ctl::tpord, c.tpord);
  set(ctl::hpord, c.hpord);
  set(ctl::tpfreq, 2800);
  set(ctl::hpfreq, 300);
  set(ctl::bf1freq, 900);
  set(ctl::bf2freq, 1700);
  iirfilter tuned;
  test::plainiir plain;
  tuned.iirsetup(v(), chain);
  plain.setup(v());
  std::array<double, blocksize> a{}, b{};
  long t = 0;
  for (int block = 0; block < 12; ++block) {
    for (int i = 0; i < blocksize; ++i, ++t) {
      const double x = static_cast<double>(t);
      a[i] = b[i] = 3000.0 * std::sin(twopi * 950.0 * x / fs) +
                    2000.0 * std::sin(twopi * 1650.0 * x / fs) + ((t * 7919) % 601) - 300.0;
    }
    tuned.iirblock(a, v());
    plain.block(b, v());
    for (int i = 0; i < blocksize; ++i) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i]))
          << "block " << block << " sample " << i;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(tuned.bf1out()[i]),
                std::bit_cast<std::uint64_t>(plain.bf1out()[i]));
      ASSERT_EQ(std::bit_cast<std::uint64_t>(tuned.bf2out()[i]),
                std::bit_cast<std::uint64_t>(plain.bf2out()[i]));
    }
    ASSERT_EQ(tuned.bf1rastfreq.load(), plain.bf1rastfreq()) << block;
    ASSERT_EQ(tuned.bf2rastfreq.load(), plain.bf2rastfreq()) << block;
  }
}

INSTANTIATE_TEST_SUITE_P(layouts, pipeline,
                         ::testing::Values(bankset{"cascadesonly", 1, 1, 0, 0, 0, 0, 0, 0, 0, 5, 5},
                                           bankset{"oddlanes", 1, 1, 0, 0, 0, 0, 0, 0, 1, 3, 4},
                                           bankset{"onelane", 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1},
                                           bankset{"bandalone", 0, 0, 1, 0, 0, 0, 1, 0, 0, 2, 2},
                                           bankset{"bandstopalone", 0, 0, 0, 1, 0, 1, 0, 1, 0, 2,
                                                   2},
                                           bankset{"sidebyside", 1, 1, 1, 1, 0, 0, 1, 1, 0, 5, 5},
                                           bankset{"series", 1, 1, 1, 1, 1, 0, 1, 1, 1, 4, 2},
                                           bankset{"seriesstops", 0, 1, 1, 1, 1, 1, 0, 1, 0, 2, 3},
                                           bankset{"trackingoff", 0, 0, 0, 0, 0, 0, 1, 1, 0, 2, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(iirpll, ThePhaseWrapsAbove7Radians) {
  const iirpll::loopfilter lf = iirpll::loopfor(2000.0);
  iirpll below;
  below.counter = 3;
  below.phaseoffset = 6.9;  // factor 0: the phase is the offset
  below.step(0.0, 2000.0, lf);
  EXPECT_EQ(below.counter, 4);
  EXPECT_EQ(below.phaseoffset, 6.9);

  iirpll above;
  above.counter = 3;
  above.phaseoffset = 7.01;
  above.step(0.0, 2000.0, lf);
  EXPECT_EQ(above.counter, 1);
  EXPECT_DOUBLE_EQ(above.phaseoffset, 7.01 - twopi);
}

// The loop's sine (glibc's vector sine on processors with AVX2 and FMA) over every phase the loop
// reaches (the wrap keeps it between about 0.7 and 7.1 radians, and it starts at 0): within a few
// units in the last place of std::sin, so the tracking loops' arithmetic stays that of the plain
// loop's to rounding.
TEST(iirpll, TheLoopsSineIsTheSineToRounding) {
  for (int i = 0; i <= 1'000'000; ++i) {
    const double phase = -0.5 + 8.0 * i / 1'000'000.0;
    const double exact = std::sin(phase);
    ASSERT_LE(std::fabs(iirpll::sine(phase) - exact), 8.0 * 0x1p-52 * std::fabs(exact)) << phase;
  }
  EXPECT_EQ(iirpll::sine(0.0), 0.0);
}

TEST(iirthreads, RedesignsWhileBlocksRunLeaveEveryBlockWhole) {
  // The interface thread redesigns while the audio thread filters under the chain lock; every block
  // comes out finite and the tracked centres stay near their sliders.
  toptions form;
  form.setvalue(ctl::Tpein, 1);
  form.setvalue(ctl::hpein, 1);
  form.setvalue(ctl::bf1ein, 1);
  form.setvalue(ctl::bf1rast, 1);
  form.setvalue(ctl::bf2rast, 1);
  chainmutex chain;
  iirfilter iir;
  iir.iirsetup(form.published(), chain);
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread audio([&] {
    std::array<double, blocksize> block{};
    for (int b = 0; b < 300; ++b) {
      for (int i = 0; i < blocksize; ++i)
        block[i] = 5000.0 * std::sin(twopi * 2000.0 * (b * blocksize + i) / fs);
      const std::lock_guard lock(chain);
      iir.iirblock(block, form.published());
      if (!std::all_of(block.begin(), block.end(), [](double x) { return std::isfinite(x); }))
        ++bad;
    }
    done = true;
  });
  for (int k = 0; !done; ++k) {
    form.setvalue(ctl::tpfreq, k % 2 ? 1000 : 4000);
    form.setvalue(ctl::filtercharackt, k % 3 == 0 ? 1 : 0);
    form.setvalue(ctl::tpord, 1 + k % 5);
    iir.iirsetup(form.published(), chain);
  }
  audio.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_NEAR(iir.bf1rastfreq.load(), 2000.0, 100.0);
  EXPECT_NEAR(iir.bf2rastfreq.load(), 2000.0, 100.0);
}

// --- through the engine and the command-line tool ---------------------------------------------

TEST(iirengine, TheChainRunsTheBankWithTheFormsSettings) {
  engine e;
  e.options.settingsready = true;
  e.options.setvalue(ctl::tpfreq, 1000);
  e.options.setvalue(ctl::Tpein, 1);
  e.filtmodusupdate(ctl::Tpein);
  std::vector<double> out;
  for (int b = 0; b < 12; ++b) {
    auto in = e.sig.inslot(b % buffercount);
    for (int i = 0; i < blocksize; ++i)
      in[i] = static_cast<std::int16_t>(
          std::lrint(8000.0 * std::sin(twopi * 1000.0 * (b * blocksize + i) / fs)));
    e.processblock(b % buffercount);
    if (b >= 8) out.insert(out.end(), e.sig.outblock.begin(), e.sig.outblock.end());
  }
  EXPECT_NEAR(db(test::amplitudeat(out, 1000.0) / 8000.0), -3.01, 0.05);
}

TEST(iirtool, ReportsTheTrackedCentres) {
  test::tempdir dir;
  test::writewav16(dir.file("in.wav"), test::sine16(2100.0, 3000.0, 20 * blocksize));
  const test::runresult r = test::runtool(
      "sonavix-filter", {"--quiet", "--set", "bf1ein=1", "--set", "bf1rast=1", "--set",
                         "bf2freq=1500", "--report", "-", dir.file("in.wav"), dir.file("out.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto report = nlohmann::json::parse(r.out);
  EXPECT_NEAR(report.at("bf1rastfreq").get<double>(), 2100.0, 5.0);
  EXPECT_EQ(report.at("bf2rastfreq").get<double>(), 1500.0);
}

}  // namespace
}  // namespace sonavix
