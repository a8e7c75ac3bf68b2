// processblock per 1024-sample block with every stage on: the whole chain's cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "audio/engine.h"

namespace {

using sonavix::ctl;

void allstageson(sonavix::engine& e) {
  auto& f = e.options;
  f.settingsready = false;
  for (ctl c : {ctl::hpein, ctl::Tpein, ctl::bf1ein, ctl::bf2ein, ctl::bf1rast, ctl::bf2rast,
                ctl::CheckBox9, ctl::CheckBox12, ctl::CheckBox16, ctl::CheckBox7, ctl::rauschein,
                ctl::CheckBox3, ctl::CheckBox6})
    f.setvalue(c, 1);
  f.setvalue(ctl::hpord, 5);
  f.setvalue(ctl::tpord, 5);
  f.setvalue(ctl::hpfreq, 200);
  f.setvalue(ctl::bf2freq, 1200);
  f.setvalue(ctl::TrackBar7, 9);  // 513 taps
  f.setvalue(ctl::TrackBar2, 1500);
  f.setvalue(ctl::RadioGroup1, 1);  // 50 Hz hum
  f.setvalue(ctl::TrackBardigaus, 1);
  e.shift.shiftfreq = 100.0;
  f.settingsready = true;
  e.updategains();
  e.filtmodusupdate(ctl::PageControl1);
}

void BM_processblock_allstages(benchmark::State& state) {
  auto e = std::make_unique<sonavix::engine>();
  allstageson(*e);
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
