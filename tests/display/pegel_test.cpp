#include "display/pegel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "audio/engine.h"
#include "tests/support/engineaccess.h"

namespace sonavix {
namespace {

using block = std::array<double, blocksize>;

block constant(double value) {
  block b;
  b.fill(value);
  return b;
}

block impulse(int at, double value) {
  block b{};
  b[at] = value;
  return b;
}

// x multiplied by f, n times, one rounding per step as the meter does it.
double decayed(double x, double f, int n) {
  for (int i = 0; i < n; ++i) x *= f;
  return x;
}

class levelmeter : public ::testing::Test {
 protected:
  void mode(int item) { v.set(ctl::Radiolevel, item); }
  void run(const block& in, const block& out, int blocks = 1) {
    for (int i = 0; i < blocks; ++i) meter.levelblock(in, out, v);
  }
  double in() const { return meter.inlevel.load(); }
  double out() const { return meter.outlevel.load(); }

  published_values v;
  pegel meter;
};

TEST_F(levelmeter, PeakReadingHoldsTheLargestSampleAndFallsByPointNineNineNinePerSample) {
  mode(0);
  struct {
    int inat;
    int outat;
  } const cases[] = {{0, 1023}, {1023, 0}, {500, 17}};
  for (const auto& c : cases) {
    pegel fresh;
    fresh.inlevel = 1234.0;  // below the peak: the peak takes over
    fresh.levelblock(impulse(c.inat, 20000.0), impulse(c.outat, -20000.0), v);
    EXPECT_NEAR(fresh.inlevel.load(), decayed(20000.0, 0.999, 1023 - c.inat), 1e-9) << c.inat;
    EXPECT_NEAR(fresh.outlevel.load(), decayed(20000.0, 0.999, 1023 - c.outat), 1e-9) << c.outat;
  }
}

TEST_F(levelmeter, PeakReadingAboveTheBlockOnlyDecays) {
  mode(0);
  meter.inlevel = 30000.0;
  meter.outlevel = 25000.0;
  run(impulse(10, 20000.0), constant(0.0));
  // 30000 * 0.999^10 is still above 20000, so the impulse never takes over.
  EXPECT_NEAR(in(), decayed(30000.0, 0.999, 1024), 1e-9);
  EXPECT_NEAR(out(), decayed(25000.0, 0.999, 1024), 1e-9);
}

TEST_F(levelmeter, RmsReadingApproachesTheConstantAmplitude) {
  mode(1);
  const double a = 8000.0;
  const double b = 300.0;
  run(constant(a), constant(-b));
  // Each sample moves the squared reading 1 % of the way to A^2: r^2 = A^2 (1 - 0.99^n).
  const double left = std::pow(0.99, 1024);
  EXPECT_NEAR(in(), a * std::sqrt(1.0 - left), 1e-6);
  EXPECT_NEAR(out(), b * std::sqrt(1.0 - left), 1e-6);
  run(constant(a), constant(-b), 4);
  EXPECT_NEAR(in(), a, 1e-6);
  EXPECT_NEAR(out(), b, 1e-6);
  // Silence: the squared reading falls by 0.99 per sample, the reading by its square root.
  run(constant(0.0), constant(0.0));
  EXPECT_NEAR(in(), a * std::sqrt(left), 1e-6);
}

TEST_F(levelmeter, EnvelopeAlternatesAndTheFloorClimbsToIt) {
  mode(0);
  run(constant(1000.0), constant(-1000.0));
  // The test is strictly greater: an equal sample lets the envelope fall once.
  for (int i = 0; i < blocksize; ++i) {
    const double expected = i % 2 == 0 ? 1000.0 : 979.0;
    ASSERT_NEAR(meter.inenv[i], expected, 1e-9) << i;
    ASSERT_NEAR(meter.outenv[i], expected, 1e-9) << i;
  }
  // The floor starts at 1 and climbs by 1.0021 per sample.
  EXPECT_NEAR(meter.infloors[0], 1.0021, 1e-12);
  EXPECT_NEAR(meter.infloors[99], decayed(1.0, 1.0021, 100), 1e-9);
  EXPECT_NEAR(meter.outfloors[99], decayed(1.0, 1.0021, 100), 1e-9);

  // ln 979 / ln 1.0021 is about 3280 samples: after four blocks the floor sits on the envelope's
  // low points and rises by one step above them in between.
  run(constant(1000.0), constant(-1000.0), 4);
  for (int i = 0; i < blocksize; ++i) {
    const double expected = i % 2 == 0 ? 979.0 * 1.0021 : 979.0;
    ASSERT_NEAR(meter.infloors[i], expected, 1e-9) << i;
    ASSERT_NEAR(meter.outfloors[i], expected, 1e-9) << i;
    ASSERT_LE(meter.infloors[i], meter.inenv[i] * 1.0021 + 1e-9);
  }
}

TEST_F(levelmeter, DynamicsReadingTakesTheFirstRatioAndDecaysSlowly) {
  mode(2);
  run(constant(1000.0), constant(-1000.0));
  const double first = 1000.0 / 1.0021;
  EXPECT_NEAR(first, 997.904, 1e-3);
  EXPECT_NEAR(in(), decayed(first, 0.99999, 1023), 1e-9);
  EXPECT_NEAR(out(), decayed(first, 0.99999, 1023), 1e-9);
  run(constant(1000.0), constant(-1000.0));
  EXPECT_NEAR(in(), decayed(first, 0.99999, 2047), 1e-9);
}

TEST_F(levelmeter, DynamicsReadingOfADroppedSignalFollowsTheFloor) {
  mode(2);
  // Loud, then a quiet passage: the envelope falls far below its floor at once, the floor follows
  // it down, and the ratio stays near 1; the held reading from the loud start only decays.
  run(constant(10000.0), constant(10000.0));
  const double held = in();
  run(constant(10.0), constant(10.0));
  EXPECT_NEAR(in(), decayed(held, 0.99999, 1024), 1e-9);
  EXPECT_LE(meter.infloors[1023], meter.inenv[1023] * 1.0021 + 1e-9);
}

TEST_F(levelmeter, DynamicsReadingOfSilenceStaysAtItsMinimum) {
  mode(2);
  run(constant(0.0), constant(0.0), 3);
  EXPECT_EQ(in(), 0.001);
  EXPECT_EQ(out(), 0.001);
  EXPECT_FALSE(std::isnan(in()));
  EXPECT_EQ(meter.inenv[1023], 0.0);
  EXPECT_EQ(meter.infloors[1023], 0.0);

  // A held reading above the minimum only decays through samples that give no ratio.
  meter.inlevel = 500.0;
  run(constant(0.0), constant(0.0));
  EXPECT_NEAR(in(), decayed(500.0, 0.99999, 1024), 1e-9);
  EXPECT_EQ(out(), 0.001);
}

TEST_F(levelmeter, SwitchingModesContinuesFromTheLastReading) {
  mode(0);
  run(impulse(1023, 20000.0), impulse(1023, 20000.0));
  ASSERT_EQ(in(), 20000.0);
  mode(2);  // ratios near 1 are far below the held peak: it only decays
  run(constant(5.0), constant(5.0));
  EXPECT_NEAR(in(), decayed(20000.0, 0.99999, 1024), 1e-9);
}

TEST_F(levelmeter, OtherItemIndexKeepsReadingsButTracksEnvelopes) {
  mode(0);
  run(impulse(1023, 20000.0), impulse(1023, 15000.0));
  for (const int item : {-1, 3, 7}) {
    // Peaks above the readings at the very end of the block: any mode 0 would show them.
    const double peak = 25000.0 + item;
    mode(item);
    run(impulse(1023, peak), impulse(1023, -peak));
    EXPECT_EQ(in(), 20000.0) << item;
    EXPECT_EQ(out(), 15000.0) << item;
    EXPECT_EQ(meter.inenv[1023], peak) << item;
    EXPECT_EQ(meter.outenv[1023], peak) << item;
  }
}

TEST_F(levelmeter, DisplayRaisesTinyReadingsAndStoresThemBack) {
  std::atomic<double> level{0.0};
  EXPECT_EQ(pegel::displaylevel(level), 0.0001);
  EXPECT_EQ(level.load(), 0.0001);
  level = 12.5;
  EXPECT_EQ(pegel::displaylevel(level), 12.5);
  EXPECT_EQ(level.load(), 12.5);

  // The meter continues from the raised value: 0.0001 then falls by 0.999 per sample.
  mode(0);
  EXPECT_EQ(pegel::displaylevel(meter.inlevel), 0.0001);
  run(constant(0.0), constant(0.0));
  EXPECT_NEAR(in(), decayed(0.0001, 0.999, 1024), 1e-18);
}

TEST(levelmeterchain, ReadingsStayWhileTheChainIsBypassed) {
  const auto owned = std::make_unique<engine>();  // kept off the stack: it holds all stage storage
  engine& e = *owned;
  e.options.settingsready = true;
  e.filtmodusupdate(ctl::Radiolevel);  // the stages designed as at start-up
  const auto slot = e.sig.inslot(0);
  std::fill(slot.begin(), slot.end(), std::int16_t{0});
  slot[1000] = 20000;

  e.sig.dspoff = true;
  e.processblock(0);
  EXPECT_EQ(engineaccess::level(e).inlevel.load(), 0.0);
  EXPECT_EQ(engineaccess::level(e).outlevel.load(), 0.0);

  e.sig.dspoff = false;
  e.processblock(0);
  EXPECT_NEAR(engineaccess::level(e).inlevel.load(), decayed(20000.0, 0.999, 23), 1e-9);
  EXPECT_GT(engineaccess::level(e).outlevel.load(), 0.0);

  const double in = engineaccess::level(e).inlevel.load();
  const double out = engineaccess::level(e).outlevel.load();
  e.sig.dspoff = true;
  slot[1000] = 30000;
  e.processblock(0);
  EXPECT_EQ(engineaccess::level(e).inlevel.load(), in);
  EXPECT_EQ(engineaccess::level(e).outlevel.load(), out);
}

}  // namespace
}  // namespace sonavix
