// The tuned chain against the straightforward one (tests/support/plainchain): a minute of seeded
// noise with tones, mains hum and clicks, every stage on.
//
// Stage by stage, each fed the same block: the stages whose loops were restructured without
// touching their arithmetic (IIR bank, hum filter, level meter) give the same bits; the stages
// whose sums run in another order (the three adaptive predictors, the FIR by fast convolution) or
// whose sines come from another library function (the frequency shift's oscillator) stay within
// 1e-9 of the straightforward result. Then the whole chain, each side on its own output: within
// 1e-9 in every block, with the peak filter replacing the same samples. Both with the fastest
// vector instructions of this processor and with the baseline ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "tests/support/allstages.h"
#include "tests/support/engineaccess.h"
#include "tests/support/plainchain.h"

namespace sonavix {
namespace {

constexpr int seconds = 60;
constexpr int blocks = seconds * samplerate / blocksize;

// Noise, a whistle that wanders around band filter 1's centre, a tone near band filter 2's, hum
// with harmonics and now and then a click, clipped to the 16-bit range.
std::vector<std::int16_t> recording() {
  std::mt19937 rng(20240611);
  std::normal_distribution<double> noise(0.0, 1500.0);
  std::uniform_int_distribution<int> clickgap(200, 3000);
  std::vector<std::int16_t> x(static_cast<std::size_t>(blocks) * blocksize);
  const double w = 2.0 * std::numbers::pi / samplerate;
  double whistle = 0.0;
  int nextclick = clickgap(rng);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i);
    whistle += w * (2000.0 + 150.0 * std::sin(w * 0.2 * t));
    double v = noise(rng) + 3000.0 * std::sin(whistle) + 2500.0 * std::sin(w * 1230.0 * t);
    for (int k = 1; k <= 5; ++k) v += 1200.0 / k * std::cos(w * 49.8 * k * t);
    if (--nextclick == 0) {
      v += 20000.0;
      nextclick = clickgap(rng);
    }
    x[i] = static_cast<std::int16_t>(std::clamp(std::nearbyint(v), -32768.0, 32767.0));
  }
  return x;
}

// |a - b| within 1e-9 of |b|.
::testing::AssertionResult within(double a, double b) {
  if (std::abs(a - b) <= 1e-9 * std::abs(b)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " vs " << b << " (difference " << a - b << ")";
}

// The largest difference in a block within 1e-9 of the block's largest value: a sum taken in
// another order differs by a few roundings of its terms, whose size is the signal's, so a sample
// near zero is held to the block's scale rather than to its own.
double blockerror(std::span<const double> a, std::span<const double> b) {
  double difference = 0.0;
  double scale = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = std::max(difference, std::abs(a[i] - b[i]));
    scale = std::max(scale, std::abs(b[i]));
  }
  return scale > 0.0 ? difference / scale : difference;
}

// Every stage with vector versions takes `vectors`.
void usevectors(engine& e, isa vectors) {
  if (engineaccess::fir(e).fir) engineaccess::fir(e).fir->vectors = vectors;
  if (engineaccess::tone(e).tone) engineaccess::tone(e).tone->vectors = vectors;
  if (engineaccess::noise(e).lms) engineaccess::noise(e).lms->vectors = vectors;
  if (engineaccess::peak(e).peak) engineaccess::peak(e).peak->vectors = vectors;
  if (engineaccess::shift(e).shifter) engineaccess::shift(e).shifter->hilbert.vectors = vectors;
}

class chainorder : public ::testing::TestWithParam<isa> {
 protected:
  void SetUp() override {
    test::allstageson(*e, 100.3);
    usevectors(*e, GetParam());
    plain.setup(e->options.published());
  }

  const published_values& v() { return e->options.published(); }

  std::unique_ptr<engine> e = std::make_unique<engine>();
  test::plainchain plain;
  const std::vector<std::int16_t> input = recording();
};

TEST_P(chainorder, EveryStageAgreesWithItsStraightforwardLoops) {
  std::array<double, blocksize> tuned{};
  std::array<double, blocksize> straight{};
  std::array<double, blocksize> dry{};
  int mismatches = 0;
  auto compare = [&](const char* stage, int b, bool exact) {
    if (exact) {
      for (int i = 0; i < blocksize && mismatches < 10; ++i) {
        if (tuned[i] != straight[i]) {
          ++mismatches;
          ADD_FAILURE() << stage << ", block " << b << ", sample " << i << ": " << tuned[i]
                        << " vs " << straight[i];
        }
      }
    } else if (const double error = blockerror(tuned, straight); !(error <= 1e-9)) {
      ++mismatches;
      ADD_FAILURE() << stage << ", block " << b << ": relative difference " << error;
    }
    straight = tuned;  // both go on from the same block
  };
  for (int b = 0; b < blocks; ++b) {
    for (int i = 0; i < blocksize; ++i) dry[i] = input[b * blocksize + i];
    tuned = dry;
    straight = dry;
    engineaccess::iir(*e).iirblock(tuned, v());
    plain.iir.block(straight, v());
    compare("iir", b, true);
    ASSERT_EQ(engineaccess::iir(*e).bf1rastfreq.load(), plain.iir.bf1rastfreq()) << "block " << b;
    ASSERT_EQ(engineaccess::iir(*e).bf2rastfreq.load(), plain.iir.bf2rastfreq()) << "block " << b;

    engineaccess::fir(*e).firblock(tuned, v());
    plain.fir.block(straight, v());
    compare("fir", b, false);  // the fast convolution sums in another order

    engineaccess::tone(*e).toneblock(tuned, v());
    for (double& s : straight) s = plain.tone.filter(s);
    compare("tone", b, false);

    engineaccess::hum(*e).humblock(tuned, v());
    plain.hum.block(straight, v());
    compare("hum", b, true);

    const int before = plain.peak.peaks;
    const int count = engineaccess::peak(*e).peakcount.load();
    engineaccess::peak(*e).peakblock(tuned, v());
    for (double& s : straight) s = plain.peak.filter(s);
    ASSERT_EQ((count + plain.peak.peaks - before) % 10000, engineaccess::peak(*e).peakcount.load())
        << "block " << b;
    compare("peak", b, false);

    engineaccess::noise(*e).noiseblock(tuned, v());
    plain.noise.block(straight, v());
    compare("noise", b, false);

    engineaccess::level(*e).levelblock(dry, tuned, v());
    plain.level.block(dry, straight, v());
    ASSERT_EQ(engineaccess::level(*e).inlevel.load(), plain.level.inlevel) << "block " << b;
    ASSERT_EQ(engineaccess::level(*e).outlevel.load(), plain.level.outlevel) << "block " << b;

    engineaccess::shift(*e).shiftblock(tuned, v());
    plain.shift.block(straight, v(), engineaccess::shift(*e).shiftfreq.load());
    compare("shift", b, false);
    if (mismatches >= 10) return;
  }
  EXPECT_GT(plain.peak.peaks, 0);  // the clicks were there to be decided on
}

TEST(iirorder, EveryLayoutOfTheBankGivesTheSameBitsAsItsStraightforwardLoops) {
  // Random settings for every block (filters on and off, orders, band-pass or band-stop, tracking
  // with or without its band filter, either prototype), so that every pipeline layout runs and
  // every section resumes from the history another layout left.
  toptions form;
  iirfilter tuned;
  test::plainiir straight;
  chainmutex chain;
  std::mt19937 rng(7);
  auto coin = [&] { return static_cast<int>(rng() % 2); };
  std::normal_distribution<double> noise(0.0, 3000.0);
  std::array<double, blocksize> a{}, b{};
  long n = 0;
  for (int block = 0; block < 400; ++block) {
    for (ctl c : {ctl::Tpein, ctl::hpein, ctl::bf1ein, ctl::bf2ein, ctl::bf1sperr, ctl::bf2sperr,
                  ctl::bf1rast, ctl::bf2rast})
      form.setvalue(c, coin());
    form.setvalue(ctl::tpord, 1 + static_cast<int>(rng() % 5));
    form.setvalue(ctl::hpord, 1 + static_cast<int>(rng() % 5));
    form.setvalue(ctl::filtercharackt, coin());
    form.setvalue(ctl::tpfreq, 1000 + static_cast<int>(rng() % 3000));
    form.setvalue(ctl::bf1freq, 1500 + static_cast<int>(rng() % 1000));
    tuned.iirsetup(form.published(), chain);
    straight.setup(form.published());
    for (int i = 0; i < blocksize; ++i, ++n)
      a[i] = b[i] =
          4000.0 * std::sin(0.012 * static_cast<double>(n) * (1.0 + 0.0001 * n)) + noise(rng);
    tuned.iirblock(a, form.published());
    straight.block(b, form.published());
    for (int i = 0; i < blocksize; ++i)
      ASSERT_EQ(a[i], b[i]) << "block " << block << " sample " << i;
    ASSERT_EQ(tuned.bf1rastfreq.load(), straight.bf1rastfreq()) << "block " << block;
    ASSERT_EQ(tuned.bf2rastfreq.load(), straight.bf2rastfreq()) << "block " << block;
  }
}

TEST_P(chainorder, TheWholeChainStaysWithin1e9OfTheStraightforwardOrder) {
  std::array<double, blocksize> straight{};
  double largest = 0.0;
  double worst = 0.0;
  for (int b = 0; b < blocks; ++b) {
    const int slot = b % buffercount;
    for (int i = 0; i < blocksize; ++i) {
      e->sig.inslot(slot)[i] = input[b * blocksize + i];
      straight[i] = input[b * blocksize + i];
    }
    e->processblock(slot);
    plain.block(straight, v(), engineaccess::shift(*e).shiftfreq.load());
    const double error = blockerror(e->sig.outblock, straight);
    ASSERT_LE(error, 1e-9) << "block " << b;
    worst = std::max(worst, error);
    for (double x : straight) largest = std::max(largest, std::abs(x));
    ASSERT_EQ(engineaccess::peak(*e).peakcount.load(), plain.peakcount) << "block " << b;
    ASSERT_TRUE(within(engineaccess::iir(*e).bf1rastfreq.load(), plain.iir.bf1rastfreq()))
        << "block " << b;
    ASSERT_TRUE(within(engineaccess::iir(*e).bf2rastfreq.load(), plain.iir.bf2rastfreq()))
        << "block " << b;
  }
  EXPECT_GT(plain.peakcount, 0);
  EXPECT_GT(largest, 1000.0);  // a signal came through, not silence
  std::ostringstream text;
  text << std::scientific << worst;
  RecordProperty("largest_relative_difference", text.str());
}

INSTANTIATE_TEST_SUITE_P(vectors, chainorder, ::testing::Values(isa::baseline, fastestisa()),
                         [](const ::testing::TestParamInfo<isa>& p) {
                           return std::string(p.index == 0 ? "baseline" : "fastest");
                         });

}  // namespace
}  // namespace sonavix
