// The static-crash remover's cost per block, over speech in noise with crashes, and the three
// stages this program adds against short-wave noise together: the hum canceller (50 Hz), the
// crash remover and the spectral noise reduction, in chain order on the same blocks. A block lasts
// 1024 / 11025 s = 92.9 ms: the "core %" counter is the share of one core taken in real time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <mutex>
#include <numbers>
#include <random>
#include <vector>

#include "bench/benchsignal.h"
#include "filters/crashfilter.h"
#include "filters/humcancel.h"
#include "filters/spectralnr.h"
#include "settings/optionen.h"
#include "tests/support/adaptivesignals.h"

namespace sonavix {
namespace {

constexpr int nblocks = 64;

// Speech in noise with mains hum and a crash (8 ms, 15 dB over the noise) every 300 ms.
std::vector<double> material() {
  const int n = nblocks * blocksize;
  std::vector<double> x = test::mix(test::speechlike(n, 1, 3000.0), test::whitenoise(1000, n, 2));
  std::mt19937 rng(3);
  std::normal_distribution<double> g(0.0, 1000.0 * std::pow(10.0, 15.0 / 20.0));
  for (int i = 0; i < n; ++i) {
    for (int k = 1; k <= 10; ++k)
      x[i] += 600.0 / k * std::cos(2 * std::numbers::pi * k * 50.0 * i / samplerate);
    if (i % (samplerate * 3 / 10) < samplerate * 8 / 1000) x[i] += g(rng);
  }
  return x;
}

void corepercent(benchmark::State& state) {
  const double blockseconds = static_cast<double>(blocksize) / samplerate;
  state.counters["core %"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * blockseconds * 0.01,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_crashfilter(benchmark::State& state) {
  published_values v;
  v.set(ctl::crash, 1);
  v.set(ctl::crashthreshold, 8);
  chainmutex chain;
  crashfilter stage;
  stage.setup(v, chain);
  bench::runblocks(state, material(), [&](bench::block& b) { stage.block(b, v); });
  corepercent(state);
  state.counters["found"] = stage.found.load();
}
BENCHMARK(BM_crashfilter);

void BM_humcancel_crash_spectral(benchmark::State& state) {
  published_values v;
  v.set(ctl::humcancel, 1);
  v.set(ctl::crash, 1);
  v.set(ctl::crashthreshold, 8);
  v.set(ctl::spectralnr, 1);
  v.set(ctl::spectralstrength, 30);
  chainmutex chain;
  humcancel hum;
  crashfilter crash;
  spectralnr spectral;
  hum.setup(v, chain);
  crash.setup(v, chain);
  spectral.setup(v, chain);
  bench::runblocks(state, material(), [&](bench::block& b) {
    hum.block(b, v);
    crash.block(b, v);
    spectral.block(b, v);
  });
  corepercent(state);
}
BENCHMARK(BM_humcancel_crash_spectral);

}  // namespace
}  // namespace sonavix
