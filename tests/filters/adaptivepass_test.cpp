// The adaptive stages run side by side in one loop against the same stages run one after the other:
// every output bit, every state kept for the next block and every published value the same, for
// every set of stages switched on, with the fastest vector instructions and the baseline ones.
#include "filters/adaptivepass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "tests/support/adaptivesignals.h"
#include "tests/support/allstages.h"

namespace sonavix {
namespace {

// Speech with hum (and its harmonics), a whistle and clicks: every stage has something to do.
std::vector<double> material(int n) {
  std::vector<double> x = test::speechlike(n, 7);
  const std::vector<double> noise = test::whitenoise(600.0, n, 8);
  const std::vector<double> whistle = test::sinewave(1750.0, 3000.0, n);
  for (int k = 1; k <= 4; ++k) {
    const std::vector<double> hum = test::sinewave(50.1 * k, 2000.0 / k, n);
    for (int i = 0; i < n; ++i) x[i] += hum[i];
  }
  for (int i = 0; i < n; ++i) x[i] += noise[i] + whistle[i];
  return test::withclicks(x, 9);
}

bool samebits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct stageset {
  bool tone, hum, peak, lms, gain, automatic;
};

void configure(engine& e, const stageset& s, isa vectors) {
  test::allstageson(e);
  auto& f = e.options;
  f.setvalue(ctl::CheckBox16, s.tone ? 1 : 0);
  f.setvalue(ctl::RadioGroup1, s.hum ? 2 : 0);
  f.setvalue(ctl::CheckBox7, s.peak ? 1 : 0);
  f.setvalue(ctl::CheckBox3, s.lms ? 1 : 0);
  f.setvalue(ctl::rauschein, s.gain ? 1 : 0);
  f.setvalue(ctl::rauschauto, s.automatic ? 1 : 0);
  e.filtmodusupdate(ctl::PageControl1);
  if (e.noise.tone) e.noise.tone->vectors = vectors;
  if (e.noise.lms) e.noise.lms->vectors = vectors;
  if (e.peak.peak) e.peak.peak->vectors = vectors;
}

TEST(AdaptivePass, SameAsTheStagesOneAfterTheOther) {
  constexpr int blocks = 24;
  const std::vector<double> input = material(blocks * blocksize);
  std::vector<isa> versions{isa::baseline};
  if (fastestisa() != isa::baseline) versions.push_back(fastestisa());
  for (const isa vectors : versions) {
    for (int set = 0; set < 64; ++set) {
      const stageset s{(set & 1) != 0, (set & 2) != 0,  (set & 4) != 0,
                       (set & 8) != 0, (set & 16) != 0, (set & 32) != 0};
      SCOPED_TRACE("set " + std::to_string(set) + (vectors == isa::baseline ? " baseline" : ""));
      engine apart, together;
      configure(apart, s, vectors);
      configure(together, s, vectors);
      const published_values& va = apart.options.published();
      const published_values& vt = together.options.published();
      int differing = 0;
      for (int b = 0; b < blocks; ++b) {
        std::array<double, blocksize> x, y;
        std::copy_n(input.begin() + b * blocksize, blocksize, x.begin());
        y = x;
        apart.noise.toneblock(x, va);
        apart.hum.humblock(x, va);
        apart.peak.peakblock(x, va);
        apart.noise.noiseblock(x, va);
        adaptiveblock(y, vt, together.noise, together.hum, together.peak);
        for (int i = 0; i < blocksize; ++i) differing += samebits(x[i], y[i]) ? 0 : 1;
        ASSERT_EQ(differing, 0) << "block " << b;
        ASSERT_EQ(apart.peak.peakcount.load(), together.peak.peakcount.load());
        ASSERT_TRUE(samebits(apart.hum.humfreq.load(), together.hum.humfreq.load()));
        ASSERT_TRUE(samebits(apart.noise.gainsmooth, together.noise.gainsmooth));
        ASSERT_TRUE(samebits(apart.noise.floorlevel, together.noise.floorlevel));
      }
      if (s.peak) {
        EXPECT_GT(together.peak.peakcount.load(), 0);  // the clicks were found
      }
    }
  }
}

}  // namespace
}  // namespace sonavix
