#include "audio/bypassfade.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace sonavix {
namespace {

constexpr double twopi = 2.0 * std::numbers::pi;

// A tone's block `k` as the dry input, and the same tone as a filter would leave it: another level
// and another phase.
struct paths {
  double hz;
  double amp;
  double filteredgain;
  double filteredphase;  // radians
  double dry(long n) const { return amp * std::sin(twopi * hz * n / samplerate); }
  double filtered(long n) const {
    return filteredgain * amp * std::sin(twopi * hz * n / samplerate + filteredphase);
  }
};

// Runs blocks through the fade as processblock does: inblock the dry tone, outblock the dry tone
// with DSP off and the filtered one with DSP on, and the stages' own block the filtered tone while
// DSP is off. Returns the working samples in a row.
std::vector<double> runblocks(bypassfade& f, signalstate& s, const paths& p,
                              const std::vector<bool>& dspoff) {
  std::vector<double> played;
  std::array<double, blocksize> background{};
  for (std::size_t k = 0; k < dspoff.size(); ++k) {
    for (int i = 0; i < blocksize; ++i) {
      const long n = static_cast<long>(k) * blocksize + i;
      s.inblock[i] = p.dry(n);
      s.outblock[i] = dspoff[k] ? p.dry(n) : p.filtered(n);
      background[i] = dspoff[k] ? p.filtered(n) : 0.0;
    }
    f.join(s, dspoff[k], background);
    played.insert(played.end(), s.outblock.begin(), s.outblock.end());
  }
  return played;
}

double maxstep(const std::vector<double>& y, std::size_t from, std::size_t to) {
  double worst = 0.0;
  for (std::size_t n = from + 1; n < to; ++n) worst = std::max(worst, std::abs(y[n] - y[n - 1]));
  return worst;
}

// The largest step a tone of this frequency and amplitude makes between two samples.
double ownstep(double hz, double amp) {
  return 2.0 * amp * std::sin(std::numbers::pi * hz / samplerate);
}

// The largest bend (second difference): a kink, a sudden change of slope, shows here even where
// no step is large, and a sound server's resampler rings on it.
double maxbend(const std::vector<double>& y, std::size_t from, std::size_t to) {
  double worst = 0.0;
  for (std::size_t n = from + 1; n + 1 < to; ++n)
    worst = std::max(worst, std::abs(y[n + 1] - 2.0 * y[n] + y[n - 1]));
  return worst;
}
double ownbend(double hz, double amp) {
  const double s = std::sin(std::numbers::pi * hz / samplerate);
  return 4.0 * amp * s * s;
}

TEST(bypassfade, aSwitchMakesNoLargerStepThanTheSignalItself) {
  // Filtered paths that differ from the dry one as the stages make them differ: in phase (a
  // low-pass, the peak filter's delay) and in level, down to almost nothing (a band-stop).
  const paths cases[] = {
      {500.0, 8000.0, 1.0, 0.0},   {500.0, 8000.0, 1.0, std::numbers::pi},
      {500.0, 8000.0, 0.9, 1.9},   {120.0, 20000.0, 1.0, 2.5},
      {1000.0, 8000.0, 0.05, 0.0}, {2000.0, 6000.0, 1.0, -2.0},
  };
  for (const paths& p : cases) {
    for (const bool into : {true, false}) {
      signalstate s;
      s.outgain = 1.0;
      bypassfade f;
      const std::vector<double> y = runblocks(f, s, p, {!into, !into, into, into});
      // Around the switch at sample 2048, as against the larger of the two paths' own steps.
      const double own = ownstep(p.hz, p.amp * std::max(1.0, p.filteredgain));
      EXPECT_LE(maxstep(y, 2048 - 64, 2048 + bypassfade::fadelength + 64), own * 1.05)
          << p.hz << " Hz, phase " << p.filteredphase << (into ? ", into DSP off" : ", out");
      const double bend = ownbend(p.hz, p.amp * std::max(1.0, p.filteredgain));
      EXPECT_LE(maxbend(y, 2048 - 64, 2048 + bypassfade::fadelength + 64), bend * 1.15)
          << p.hz << " Hz, phase " << p.filteredphase << (into ? ", into DSP off" : ", out");
      // Before the switch and after the fade the blocks are the paths, exactly.
      for (long n = 0; n < static_cast<long>(y.size()); ++n) {
        if (n >= 2048 && n < 2048 + bypassfade::fadelength) continue;
        ASSERT_EQ(y[n], (n >= 2048) == into ? p.dry(n) : p.filtered(n)) << n;
      }
    }
  }
}

// Without the join the same switch would click: the check above can fail.
TEST(bypassfade, theSwitchWouldClickWithoutIt) {
  const paths p{500.0, 8000.0, 1.0, std::numbers::pi};
  std::vector<double> y;
  for (long n = 0; n < 4096; ++n) y.push_back(n < 2048 ? p.filtered(n) : p.dry(n));
  EXPECT_GT(maxstep(y, 2048 - 64, 2048 + 64), 2.0 * ownstep(p.hz, p.amp));
}

TEST(bypassfade, blocksWithoutASwitchPassBitForBit) {
  const paths p{700.0, 9000.0, 0.7, 1.0};
  for (const bool dspoff : {false, true}) {
    signalstate s;
    s.outgain = 0.0625;
    bypassfade f;
    const std::vector<double> y = runblocks(f, s, p, std::vector<bool>(6, dspoff));
    for (long n = 0; n < static_cast<long>(y.size()); ++n)
      ASSERT_EQ(y[n], dspoff ? p.dry(n) : p.filtered(n)) << n;
  }
}

// A hardware bypass silences the program's output at the switch (outgain 0 on one side): the
// blocks stay exactly as the chain left them, as does the very first block an engine processes.
TEST(bypassfade, silentSidesAndTheFirstBlockAreLeftAlone) {
  const paths p{500.0, 8000.0, 1.0, 2.0};
  struct {
    double before;
    double after;
    std::vector<bool> dspoff;
  } const cases[] = {
      {1.0, 0.0, {false, true}},  // into a hardware bypass
      {0.0, 1.0, {true, false}},  // out of it
      {0.0, 0.0, {false, true}},  // muted
      {1.0, 1.0, {true}},         // the first block
  };
  for (const auto& c : cases) {
    signalstate s;
    bypassfade f;
    std::vector<double> y;
    for (std::size_t k = 0; k < c.dspoff.size(); ++k) {
      s.outgain = k + 1 == c.dspoff.size() ? c.after : c.before;
      const std::vector<double> b = runblocks(f, s, p, {c.dspoff[k]});
      y.insert(y.end(), b.begin(), b.end());
    }
    const std::size_t last = (c.dspoff.size() - 1) * blocksize;
    for (int i = 0; i < blocksize; ++i)
      ASSERT_EQ(y[last + i], c.dspoff.back() ? p.dry(i) : p.filtered(i)) << i;
  }
}

}  // namespace
}  // namespace sonavix
