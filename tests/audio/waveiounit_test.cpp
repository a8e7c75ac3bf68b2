/*
 * Checks the conversions between 16-bit slots and the double blocks, with the gains and the key
 * click that go into the output. Samples enter through convertin and leave through convertout,
 * which applies outgain, mixes in a pending click and rounds and clips as outputsample does.
 */
#include "signal/waveiounit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sonavix {
namespace {

// 32767.5 would round to 32768, which does not fit, so it must end at 32767. NaN fails every
// ordered comparison and has no defined integer conversion in C++, so its result is pinned too.
TEST(Outputsample, ClipsAndRoundsHalvesToEven) {
  const struct {
    double y;
    std::int16_t want;
  } cases[] = {
      {40000.0, 32767},
      {-40000.0, -32768},
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {-3.5, -4},
      {0.49999, 0},
      {32767.4, 32767},
      {32767.5, 32767},
      {-32768.5, -32768},
      {std::numeric_limits<double>::quiet_NaN(), -32768},
      {std::numeric_limits<double>::infinity(), 32767},
      {-std::numeric_limits<double>::infinity(), -32768},
  };
  for (const auto& c : cases) EXPECT_EQ(outputsample(c.y), c.want) << "y = " << c.y;
}

TEST(Beeptable, KeyClickToneValues) {
  signalstate s;
  fillbeeptable(s.beeptable);
  const std::int32_t head[] = {0, -31, 0, 92, -123, -153, 0, 215};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(s.beeptable[k], head[k]) << k;
  const std::int32_t middle[] = {0, 10000, -10000, -10000, 0, 10000};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(s.beeptable[510 + k], middle[k]) << 510 + k;
  for (std::int32_t v : s.beeptable) EXPECT_LE(std::abs(v), 10000);
}

TEST(Gainrule, OutputAndKeyClickVolumes) {
  // Each position halves the gain: 2.0 at 0, 1/16 at 5, 1/512 at 10. The output is thus still
  // audible at 10, whereas the click's gain is exactly 0 there.
  EXPECT_EQ(outgainfor(0, false, false), 2.0);
  EXPECT_EQ(outgainfor(1, false, false), 1.0);
  EXPECT_EQ(outgainfor(5, false, false), 1.0 / 16);
  EXPECT_EQ(outgainfor(10, false, false), 0.001953125);
  for (int p = 0; p <= 10; ++p) {
    EXPECT_EQ(outgainfor(p, true, false), 0.0);
    EXPECT_EQ(outgainfor(p, false, true), 0.0);
  }
  EXPECT_EQ(beepgainfor(0), 1.0);
  EXPECT_NEAR(beepgainfor(5), 0.0821, 1e-4);
  EXPECT_EQ(beepgainfor(10), 0.0);
  EXPECT_GT(beepgainfor(9), 0.0);
}

TEST(Conversions, FullScaleNegativeSampleIsKeptUnscaled) {
  signalstate s;
  // -32768 has no positive counterpart in 16 bits; both blocks must hold it exactly.
  s.inslot(3)[7] = -32768;
  s.inslot(3)[8] = 32767;
  convertin(s, 3);
  EXPECT_EQ(s.inblock[7], -32768.0);
  EXPECT_EQ(s.outblock[7], -32768.0);
  EXPECT_EQ(s.outblock[8], 32767.0);
}

TEST(Conversions, PendingKeyClickSoundsInExactlyOneBlock) {
  signalstate s;
  fillbeeptable(s.beeptable);
  // With the output gain at 0 and the click's at 1, the slot holds the bare table.
  s.outgain = 0.0;
  s.beepgain = 1.0;
  s.beepon = true;
  convertout(s, 2);
  EXPECT_FALSE(s.beepon.load());
  for (int i = 0; i < blocksize; ++i) ASSERT_EQ(s.outslot(2)[i], s.beeptable[i]) << i;
  convertout(s, 3);
  for (int i = 0; i < blocksize; ++i) ASSERT_EQ(s.outslot(3)[i], 0) << i;
}

TEST(Conversions, UnityGainGivesTheRoundedClippedBlock) {
  signalstate s;
  s.outgain = outgainfor(1, false, false);
  s.beepgain = 0.0;
  s.beepon = true;  // a click at volume 0 adds nothing
  // The ends overshoot the range (-41088 and 41007.75) and so clip, while the quarter steps also
  // produce halves: i = 514 gives 160.5, which rounds to 160.
  for (int i = 0; i < blocksize; ++i) s.outblock[i] = (i - 512) * 80.25;
  convertout(s, 0);
  for (int i = 0; i < blocksize; ++i)
    ASSERT_EQ(s.outslot(0)[i], outputsample((i - 512) * 80.25)) << i;
  EXPECT_EQ(s.outslot(0)[0], -32768);
  EXPECT_EQ(s.outslot(0)[1023], 32767);
}

}  // namespace
}  // namespace sonavix
