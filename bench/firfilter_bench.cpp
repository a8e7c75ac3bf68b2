// The FIR stage's two costs: filtering one block on the audio thread at the longest length, and one
// design at that length with both band filters as band-passes (the interface thread's share of a
// settings change).
#include <benchmark/benchmark.h>

#include <mutex>

#include "bench/benchsignal.h"
#include "filters/firfilter.h"

namespace sonavix {
namespace {

void BM_firblock513(benchmark::State& state) {
  toptions form;
  form.setvalue(ctl::TrackBar7, 9);
  form.setvalue(ctl::CheckBox8, 1);
  form.setvalue(ctl::CheckBox9, 1);
  firfilter stage;
  chainmutex chain;
  stage.firsetup(form.published(), chain);

  bench::runblocks(state, bench::twotones(),
                   [&](bench::block& b) { stage.firblock(b, form.published()); });
  state.counters["taps"] = stage.fir->taps();
}
BENCHMARK(BM_firblock513)->Unit(benchmark::kMicrosecond);

void BM_firdesign513_twobandpasses(benchmark::State& state) {
  firsettings s;
  s.length = 9;
  s.band1 = {true, 1000, 21, false, false};  // 790..1210 Hz
  s.band2 = {true, 3000, 100, false, true};  // 2000..4000 Hz, the widest band
  tfirfilter f;
  for (auto _ : state) {
    const firbandgains g = firdesign(f, samplerate, s);
    benchmark::DoNotOptimize(g);
    benchmark::DoNotOptimize(f.coefficients().data());
  }
}
BENCHMARK(BM_firdesign513_twobandpasses)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sonavix
