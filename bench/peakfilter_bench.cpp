// The peak filter's cost per block, next to the same steps done plainly (one-term sums, thirty
// scans of the window per analysis).
#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

#include "bench/benchsignal.h"
#include "filters/peakfilter.h"
#include "settings/optionen.h"
#include "tests/support/adaptiveplain.h"
#include "tests/support/adaptivesignals.h"

namespace sonavix {
namespace {

constexpr int nblocks = 64;

// Speech-like material in noise with a click every 500 samples, 64 blocks.
std::vector<double> material() {
  const int n = nblocks * blocksize;
  return test::withclicks(test::mix(test::speechlike(n, 3), test::whitenoise(300, n, 4)), 5);
}

// The block routine at TrackBar9 = range(0), in the vector version `vectors`.
void peakblocks(benchmark::State& state, isa vectors) {
  chainmutex chain;
  published_values v;
  v.set(ctl::CheckBox7, 1);
  v.set(ctl::TrackBar9, static_cast<int>(state.range(0)));
  peakfilter pf;
  pf.peaksetup(v, chain);
  pf.peak->vectors = vectors;
  bench::runblocks(state, material(), [&](bench::block& b) { pf.peakblock(b, v); });
  benchmark::DoNotOptimize(pf.peakcount.load());
}

void BM_peakblock(benchmark::State& state) { peakblocks(state, fastestisa()); }
BENCHMARK(BM_peakblock)->Arg(10)->Arg(20);

// The same without vector instructions beyond the baseline ones (predictor and ranking).
void BM_peakblockbaseline(benchmark::State& state) { peakblocks(state, isa::baseline); }
BENCHMARK(BM_peakblockbaseline)->Arg(10);

void BM_plainpeak(benchmark::State& state) {
  test::plainpeak p;
  bench::runsamples(state, p, material());
}
BENCHMARK(BM_plainpeak);

}  // namespace
}  // namespace sonavix
