// processblock per 1024-sample block with every stage on: the whole chain's cost.
#include <benchmark/benchmark.h>

#include <memory>

#include "audio/engine.h"
#include "bench/benchsignal.h"
#include "tests/support/allstages.h"

namespace {

void BM_processblock_allstages(benchmark::State& state) {
  auto e = std::make_unique<sonavix::engine>();
  sonavix::test::allstageson(*e);
  sonavix::bench::captureinput input;
  int slot = 0;
  for (auto _ : state) {
    // Filling the input is kept out of the timing, or its sines and random noise would count as
    // chain cost.
    state.PauseTiming();
    input.fill(e->sig.inslot(slot));
    state.ResumeTiming();
    e->processblock(slot);
    benchmark::DoNotOptimize(e->sig.outring.data());
    slot = (slot + 1) % sonavix::buffercount;
  }
  // Seconds of audio processed per second of measured time: a block lasts 1024 / 11025 = 0.0929 s,
  // so 1 ms of work per block gives about 93.
  state.counters["realtime_x"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * sonavix::blocksize / sonavix::samplerate,
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_processblock_allstages)->Unit(benchmark::kMicrosecond);

}  // namespace
