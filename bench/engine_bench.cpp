// processblock per 1024-sample block with every stage on: the whole chain's cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "audio/engine.h"
#include "tests/support/allstages.h"

namespace {

void BM_processblock_allstages(benchmark::State& state) {
  auto e = std::make_unique<sonavix::engine>();
  sonavix::test::allstageson(*e);
  std::mt19937 random(1);
  std::normal_distribution<double> noise(0.0, 2000.0);
  int slot = 0;
  long n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& v : e->sig.inslot(slot)) {
      const double x = 6000.0 * std::sin(0.37 * static_cast<double>(n++)) + noise(random);
      v = static_cast<std::int16_t>(std::clamp(x, -32768.0, 32767.0));
    }
    state.ResumeTiming();
    e->processblock(slot);
    benchmark::DoNotOptimize(e->sig.outring.data());
    slot = (slot + 1) % sonavix::buffercount;
  }
  state.counters["realtime_x"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * sonavix::blocksize / sonavix::samplerate,
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_processblock_allstages)->Unit(benchmark::kMicrosecond);

}  // namespace
