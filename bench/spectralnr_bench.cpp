// The spectral noise reduction's cost per block (four spectra of 512 samples), in both modes. A
// block lasts 1024 / 11025 s = 92.9 ms: the "core %" counter is the share of one core the stage
// takes in real time.
#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

#include "bench/benchsignal.h"
#include "filters/spectralnr.h"
#include "settings/optionen.h"
#include "tests/support/adaptivesignals.h"

namespace sonavix {
namespace {

constexpr int nblocks = 64;

std::vector<double> material() {
  const int n = nblocks * blocksize;
  return test::mix(test::speechlike(n, 1), test::whitenoise(1500, n, 2));
}

void runmode(benchmark::State& state, int mode) {
  published_values v;
  v.set(ctl::spectralnr, 1);
  v.set(ctl::spectralstrength, 30);
  v.set(ctl::spectrallearnsec, 1);
  v.set(ctl::spectralmode, mode);
  chainmutex chain;
  spectralnr s;
  s.setup(v, chain);
  bench::runblocks(state, material(), [&](bench::block& b) { s.block(b, v); });
  const double blockseconds = static_cast<double>(blocksize) / samplerate;
  state.counters["core %"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * blockseconds * 0.01,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_spectralnr_continuous(benchmark::State& state) { runmode(state, 0); }
BENCHMARK(BM_spectralnr_continuous);

void BM_spectralnr_learned(benchmark::State& state) { runmode(state, 1); }
BENCHMARK(BM_spectralnr_learned);

}  // namespace
}  // namespace sonavix
