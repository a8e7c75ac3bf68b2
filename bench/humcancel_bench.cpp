// The hum canceller's cost per block: 100 harmonics of 50 Hz (up to 5 kHz), and 83 of 60 Hz,
// over hum with speech; and either mains frequency, over speech alone and over 60 Hz hum. The
// per-sample work is the same whether harmonics are held or not. A block lasts 1024 / 11025 s
// = 92.9 ms: the "core %" counter is the share of one core the stage takes in real time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

#include "bench/benchsignal.h"
#include "filters/humcancel.h"
#include "settings/optionen.h"
#include "tests/support/adaptivesignals.h"

namespace sonavix {
namespace {

constexpr int nblocks = 64;

std::vector<double> material(double hz) {
  const int n = nblocks * blocksize;
  std::vector<double> x = test::speechlike(n, 1, 3000.0);
  if (hz == 0.0) return x;
  for (int i = 0; i < n; ++i)
    for (int k = 1; k <= 10; ++k)
      x[i] += 1200.0 / k * std::cos(2 * std::numbers::pi * k * hz * i / samplerate);
  return x;
}

void runmode(benchmark::State& state, int mode, double hz) {
  published_values v;
  v.set(ctl::humcancel, 1);
  v.set(ctl::humcancelmode, mode);
  chainmutex chain;
  humcancel stage;
  stage.setup(v, chain);
  bench::runblocks(state, material(hz), [&](bench::block& b) { stage.block(b, v); });
  const double blockseconds = static_cast<double>(blocksize) / samplerate;
  state.counters["core %"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * blockseconds * 0.01,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["held"] = stage.harmonics.load();
}

void BM_humcancel_50hz(benchmark::State& state) { runmode(state, 0, 50.0); }
BENCHMARK(BM_humcancel_50hz);

void BM_humcancel_60hz(benchmark::State& state) { runmode(state, 1, 60.0); }
BENCHMARK(BM_humcancel_60hz);

// Either mains frequency: speech alone keeps both cancellers listening (the dearest case); on
// 60 Hz hum the 60 Hz one takes over and runs alone.
void BM_humcancel_auto_speech(benchmark::State& state) { runmode(state, 2, 0.0); }
BENCHMARK(BM_humcancel_auto_speech);

void BM_humcancel_auto_60hz(benchmark::State& state) { runmode(state, 2, 60.0); }
BENCHMARK(BM_humcancel_auto_60hz);

}  // namespace
}  // namespace sonavix
