// Each stage's block routine inside the whole chain with every stage on, one 1024-sample block.
//
// Every iteration runs the complete chain as processblock does (same settings and input as the
// engine benchmark), so each stage sees the signal and the state it meets in real use; only the
// named stage's call is timed. "chain" times the whole block from convertin to convertout.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>

#include "audio/engine.h"

namespace sonavix {
namespace {

enum class stage { iir, fir, tone, hum, peak, noise, level, shift, chain };

// IIR all four filters at n = 5 with both tracking loops, FIR 513 taps with both band filters,
// tone, hum mode 1, peak, both noise treatments, level meter, frequency shift.
void allstageson(engine& e) {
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

class timedchain {
 public:
  timedchain() : e_(std::make_unique<engine>()) {
    allstageson(*e_);
    for (int b = 0; b < 50; ++b) run(stage::chain);  // past the start-up of every stage
  }

  // One block through the chain; returns the seconds spent in `timed`.
  double run(stage timed) {
    using clock = std::chrono::steady_clock;
    engine& e = *e_;
    for (auto& v : e.sig.inslot(slot_)) {
      const double x = 6000.0 * std::sin(0.37 * static_cast<double>(n_++)) + noise_(random_);
      v = static_cast<std::int16_t>(std::clamp(x, -32768.0, 32767.0));
    }
    const published_values& v = e.options.published();
    const blockspan block(e.sig.outblock);
    double seconds = 0.0;
    auto timeit = [&](stage s, auto&& work) {
      if (s != timed) return work();
      const auto t0 = clock::now();
      work();
      seconds = std::chrono::duration<double>(clock::now() - t0).count();
    };
    const auto c0 = clock::now();
    convertin(e.sig, slot_);
    timeit(stage::iir, [&] { e.iir.iirblock(block, v); });
    timeit(stage::fir, [&] { e.fir.firblock(block, v); });
    timeit(stage::tone, [&] { e.noise.toneblock(block, v); });
    timeit(stage::hum, [&] { e.hum.humblock(block, v); });
    timeit(stage::peak, [&] { e.peak.peakblock(block, v); });
    timeit(stage::noise, [&] { e.noise.noiseblock(block, v); });
    timeit(stage::level, [&] { e.level.levelblock(e.sig.inblock, e.sig.outblock, v); });
    timeit(stage::shift, [&] { e.shift.shiftblock(block, v); });
    convertout(e.sig, slot_);
    if (timed == stage::chain) seconds = std::chrono::duration<double>(clock::now() - c0).count();
    benchmark::DoNotOptimize(e.sig.outring.data());
    slot_ = (slot_ + 1) % buffercount;
    return seconds;
  }

 private:
  std::unique_ptr<engine> e_;
  std::mt19937 random_{1};
  std::normal_distribution<double> noise_{0.0, 2000.0};
  long n_ = 0;
  int slot_ = 0;
};

// A fixed number of blocks: the untimed rest of the chain would otherwise make the short stages
// run for minutes.
void BM_stage(benchmark::State& state, stage s) {
  timedchain chain;
  for (auto _ : state) state.SetIterationTime(chain.run(s));
}

BENCHMARK_CAPTURE(BM_stage, iir, stage::iir)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_stage, fir, stage::fir)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_stage, tone, stage::tone)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_stage, hum, stage::hum)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_stage, peak, stage::peak)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_stage, noise, stage::noise)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_stage, level, stage::level)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_stage, shift, stage::shift)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_stage, chain, stage::chain)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sonavix
