#include "filters/adaptivepass.h"

#include <algorithm>
#include <array>
#include <utility>

#include "filters/cpufeatures.h"

namespace sonavix {

namespace {

constexpr int taps = lmsstep::taps;

// A stage's input for the block: the block reversed (sample u at blocksize - 1 - u) behind the 32
// samples before it, as the predictors read their past samples.
using inputline = std::array<double, blocksize + taps>;

// The stages that run in this block (null: switched off) and the noise reduction's floor and gain,
// which always run.
struct running {
  ttone* tone = nullptr;
  thumfilter* hum = nullptr;
  tpeakfilter* peak = nullptr;
  tlms* lms = nullptr;  // the noise reduction's predictor
  noisefilter::floorgain* fg = nullptr;
};

// The hum tracker's state for the loop, or nothing when the hum filter does not run.
template <bool on>
auto trackerfor(const thumfilter* h) {
  if constexpr (on) {
    return thumfilter::tracker(*h);
  } else {
    return nullptr;
  }
}

// The peak filter's decisions (with an analysis every ten samples) are a call that leaves no vector
// register in place: made for this many samples at a time, the other stages' state goes to memory
// and back once per batch rather than once per sample.
constexpr int peakbatch = 16;
static_assert(blocksize % peakbatch == 0);

// The loop for one set of stages switched on. In step s each stage that runs takes sample
// u = s - d, d steps behind the first: its input from its own line (written by the stage before
// it in an earlier step), its output into the next stage's line, the noise stage's into the block.
template <bool tone, bool hum, bool peak, bool lms>
[[gnu::always_inline]] inline void fusedof(const running& r, blockspan block) {
  // Each stage's input line, in the order of the stages that run.
  constexpr int ltone = 0;
  constexpr int lhum = ltone + (tone ? 1 : 0);
  constexpr int lpeak = lhum + (hum ? 1 : 0);
  constexpr int lnoise = lpeak + (peak ? 1 : 0);
  // How many steps each stage works behind the first. The peak filter decides its samples in
  // batches (below), so the noise stage works a batch behind it.
  constexpr int dtone = 0;
  constexpr int dhum = dtone + (tone ? 1 : 0);
  constexpr int dpeak = dhum + (hum ? 1 : 0);
  constexpr int dnoise = dpeak + (peak ? peakbatch : 0);

  std::array<inputline, lnoise + 1> in;
  // The first stage's input is the block; every predictor's line carries its own past samples
  // behind it. (A predictor's lineup also copies the block into its line: behind the first stage,
  // the stage before it overwrites each sample before it is read.)
  constblockspan source(block);
  std::reverse_copy(block.begin(), block.end(), in[0].begin());
  if constexpr (tone) r.tone->lineup(source, in[ltone]);
  lmsstep::taparray peakweights{};
  if constexpr (peak) r.peak->lineup(source, in[lpeak], peakweights);
  if constexpr (lms) r.lms->lineup(source, in[lnoise]);

  lmsstep::predictor<false, false> tonep;
  if constexpr (tone) tonep.load(r.tone->weights.data(), r.tone->power, ttone::mu);
  lmsstep::predictor<true, true> peakp;
  std::array<double, blocksize> peakpred, peakout;
  if constexpr (peak) peakp.load(peakweights.data(), r.peak->power, tpeakfilter::mu);
  lmsstep::predictor<true, false> noisep;
  if constexpr (lms) noisep.load(r.lms->weights.data(), r.lms->power, tlms::mu);
  auto tr = trackerfor<hum>(r.hum);
  noisefilter::floorgain fg = *r.fg;

  auto inblock = [](int u) { return u >= 0 && u < blocksize; };
  for (int s = 0; s < blocksize + dnoise; ++s) {
    if constexpr (tone) {
      const int u = s - dtone;
      if (inblock(u)) {
        const double x = in[ltone][blocksize - 1 - u];
        const double y = tonep.step(in[ltone].data() + blocksize - u, x);
        in[ltone + 1][blocksize - 1 - u] = x - y;
      }
    }
    if constexpr (hum) {
      const int u = s - dhum;
      if (inblock(u))
        in[lhum + 1][blocksize - 1 - u] = r.hum->step(tr, in[lhum][blocksize - 1 - u]);
    }
    if constexpr (peak) {
      const int u = s - dpeak;
      if (inblock(u)) {
        peakpred[u] = peakp.step(in[lpeak].data() + blocksize - u, in[lpeak][blocksize - 1 - u]);
        if (u % peakbatch == peakbatch - 1) {
          tpeakfilter::decider d{*r.peak, in[lpeak].data() + blocksize - 1, peakout.data()};
          for (int t = u + 1 - peakbatch; t <= u; ++t) {
            d(t, peakpred[t]);
            in[lpeak + 1][blocksize - 1 - t] = peakout[t];
          }
        }
      }
    }
    {
      const int u = s - dnoise;
      if (inblock(u)) {
        const double x = in[lnoise][blocksize - 1 - u];
        double out = x;
        if constexpr (lms) out = noisep.step(in[lnoise].data() + blocksize - u, x);
        fg(u, out);
        block[u] = out;
      }
    }
  }

  if constexpr (tone) {
    tonep.save(r.tone->weights.data(), r.tone->power);
    r.tone->keephistory(in[ltone]);
  }
  if constexpr (hum) tr.storeto(*r.hum);
  if constexpr (peak) {
    peakp.save(peakweights.data(), r.peak->power);
    r.peak->keephistory(in[lpeak], peakweights);
  }
  if constexpr (lms) {
    noisep.save(r.lms->weights.data(), r.lms->power);
    r.lms->keephistory(in[lnoise]);
  }
  *r.fg = fg;
}

template <bool tone, bool hum, bool peak, bool lms>
void fusedbaseline(const running& r, blockspan block) {
  fusedof<tone, hum, peak, lms>(r, block);
}

#ifdef SONAVIX_HAVE_AVX2
template <bool tone, bool hum, bool peak, bool lms>
__attribute__((target("avx2"))) void fusedavx2(const running& r, blockspan block) {
  fusedof<tone, hum, peak, lms>(r, block);
}
#endif

using fusedfn = void (*)(const running&, blockspan);
constexpr int stagesets = 16;

// The loop for each set of stages, indexed by tone + 2 hum + 4 peak + 8 lms.
template <int... set>
std::array<fusedfn, stagesets> fusedtable(isa vectors, std::integer_sequence<int, set...>) {
#ifdef SONAVIX_HAVE_AVX2
  if (vectors == isa::avx2) {
    return {&fusedavx2<(set & 1) != 0, (set & 2) != 0, (set & 4) != 0, (set & 8) != 0>...};
  }
#endif
  (void)vectors;
  return {&fusedbaseline<(set & 1) != 0, (set & 2) != 0, (set & 4) != 0, (set & 8) != 0>...};
}

}  // namespace

void adaptiveblock(blockspan block, const published_values& v, noisefilter& noise, humfilter& hum,
                   peakfilter& peak) {
  running r;
  r.tone = noise.runningtone(v);
  r.hum = hum.running(v);
  r.peak = peak.running(v);
  r.lms = noise.runninglms(v);
  noisefilter::floorgain fg = noise.startfloorgain(v);
  r.fg = &fg;

  // The vector version only changes the speed: the baseline one unless every predictor that runs
  // has the AVX2 one.
  isa vectors = fastestisa();
  if ((r.tone != nullptr && r.tone->vectors != isa::avx2) ||
      (r.peak != nullptr && r.peak->vectors != isa::avx2) ||
      (r.lms != nullptr && r.lms->vectors != isa::avx2)) {
    vectors = isa::baseline;
  }
  const int set = (r.tone != nullptr ? 1 : 0) + (r.hum != nullptr ? 2 : 0) +
                  (r.peak != nullptr ? 4 : 0) + (r.lms != nullptr ? 8 : 0);
  fusedtable(vectors, std::make_integer_sequence<int, stagesets>{})[set](r, block);

  noise.endfloorgain(fg);
  if (r.hum != nullptr) hum.publishfreq();
  peak.publishcount();
  if (v.on(ctl::rauschein)) noise.applygain(block);
}

}  // namespace sonavix
