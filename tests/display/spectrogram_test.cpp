#include "display/spectrogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/support/wavfixture.h"

namespace sonavix {
namespace {

using test::toneblock;

int peakbin(const levelrow& r) {
  int best = 1;
  for (int k = 1; k < specsize; ++k)
    if (r[static_cast<std::size_t>(k)] > r[static_cast<std::size_t>(best)]) best = k;
  return best;
}

// Each block becomes one row per channel, in order: a tone reads at its bin and its level, each
// channel its own, and silence far below it.
TEST(Spectrogram, EveryBlockIsOneRowWithTheTonesAtTheirBinsAndLevels) {
  spectrogram s;
  levelrow in{}, out{};
  EXPECT_FALSE(s.nextrow(in, out));
  const auto silent = std::array<std::int16_t, blocksize>{};
  s.tapblock(toneblock(1000.0, 8000.0, 0), silent);
  EXPECT_FALSE(s.nextrow(in, out)) << "queued while off";

  s.seton(true);
  const struct {
    double inhz, outhz;
  } blocks[] = {{1000.0, 3000.0}, {430.7, 5000.0}, {2500.0, 150.0}};
  long k = 0;
  for (const auto& b : blocks) {
    s.tapblock(toneblock(b.inhz, 8000.0, k), toneblock(b.outhz, 800.0, k));
    ++k;
  }
  for (const auto& b : blocks) {
    ASSERT_TRUE(s.nextrow(in, out));
    EXPECT_NEAR(peakbin(in) * binwidth, b.inhz, binwidth / 2 + 0.01);
    EXPECT_NEAR(peakbin(out) * binwidth, b.outhz, binwidth / 2 + 0.01);
    // 20 log10 8000 = 78 dB and 20 log10 800 = 58 dB, less at most the window's 1.4 dB between
    // bins.
    EXPECT_NEAR(in[static_cast<std::size_t>(peakbin(in))], 78.06, 1.6);
    EXPECT_NEAR(out[static_cast<std::size_t>(peakbin(out))], 58.06, 1.6);
  }
  EXPECT_FALSE(s.nextrow(in, out));
  s.tapblock(silent, silent);
  ASSERT_TRUE(s.nextrow(in, out));
  EXPECT_LT(in[100], -50.0f);
  EXPECT_EQ(s.queued(), 4);
}

TEST(Spectrogram, AFullQueueDropsAndCountsAndSwitchingOffEmptiesIt) {
  spectrogram s;
  s.seton(true);
  const auto b = toneblock(700.0, 5000.0, 0);
  for (std::size_t i = 0; i < spectrogram::queueblocks + 5; ++i) s.tapblock(b, b);
  EXPECT_EQ(s.dropped(), 5);
  s.seton(false);
  s.seton(true);
  levelrow in{}, out{};
  EXPECT_FALSE(s.nextrow(in, out)) << "rows of before the switch";
}

}  // namespace
}  // namespace sonavix
