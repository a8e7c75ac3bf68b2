// The tone filter's and the noise reduction's cost per block, next to the same predictors summed
// one term at a time.
#include <benchmark/benchmark.h>

#include <mutex>
#include <type_traits>
#include <vector>

#include "bench/benchsignal.h"
#include "filters/noisefilter.h"
#include "settings/optionen.h"
#include "tests/support/adaptiveplain.h"
#include "tests/support/adaptivesignals.h"

namespace sonavix {
namespace {

constexpr int nblocks = 64;

// Speech-like material with a whistle in noise, 64 blocks the benchmarks cycle through.
std::vector<double> material() {
  const int n = nblocks * blocksize;
  return test::mix(test::mix(test::speechlike(n, 1), test::sinewave(1234, 3000, n)),
                   test::whitenoise(500, n, 2));
}

template <class stage>
void runstage(benchmark::State& state, void (stage::*r)(blockspan, const published_values&),
              published_values& v) {
  chainmutex chain;
  tonefilter tf;
  noisefilter nf;
  tf.tonesetup(v, chain);
  nf.noisesetup(v, chain);
  stage* const s = [&] {
    if constexpr (std::is_same_v<stage, tonefilter>)
      return &tf;
    else
      return &nf;
  }();
  bench::runblocks(state, material(), [&](bench::block& b) { (s->*r)(b, v); });
}

void BM_toneblock(benchmark::State& state) {
  published_values v;
  v.set(ctl::CheckBox16, 1);
  runstage(state, &tonefilter::toneblock, v);
}
BENCHMARK(BM_toneblock);

// Both switches on, automatic threshold.
void BM_noiseblock(benchmark::State& state) {
  published_values v;
  v.set(ctl::CheckBox3, 1);
  v.set(ctl::rauschein, 1);
  v.set(ctl::rauschauto, 1);
  runstage(state, &noisefilter::noiseblock, v);
}
BENCHMARK(BM_noiseblock);

// Floor and gain only (both switches off): what every block costs whatever the settings.
void BM_noiseblock_switchesoff(benchmark::State& state) {
  published_values v;
  runstage(state, &noisefilter::noiseblock, v);
}
BENCHMARK(BM_noiseblock_switchesoff);

template <class predictor>
void runplain(benchmark::State& state) {
  predictor p;
  bench::runsamples(state, p, material());
}

// The predictors alone, the tuned ones and the plain one-term-at-a-time ones, per block.
void BM_ttone_filter(benchmark::State& state) { runplain<ttone>(state); }
BENCHMARK(BM_ttone_filter);
void BM_plaintone_filter(benchmark::State& state) { runplain<test::plaintone>(state); }
BENCHMARK(BM_plaintone_filter);
void BM_tlms_filter(benchmark::State& state) { runplain<tlms>(state); }
BENCHMARK(BM_tlms_filter);
void BM_plainlms_filter(benchmark::State& state) { runplain<test::plainlms>(state); }
BENCHMARK(BM_plainlms_filter);

}  // namespace
}  // namespace sonavix
