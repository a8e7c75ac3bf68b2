// The IIR bank's cost per block and per design.
#include <benchmark/benchmark.h>

#include <cmath>
#include <mutex>
#include <numbers>
#include <random>
#include <vector>

#include "bench/benchsignal.h"
#include "filters/iirfilter.h"
#include "settings/optionen.h"

namespace sonavix {
namespace {

// A receiver's audio: a tone near the band filters' centres in noise, on the 16-bit scale.
std::vector<double> receiverblock() {
  std::vector<double> x(blocksize);
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 800.0);
  for (int i = 0; i < blocksize; ++i)
    x[i] = 6000.0 * std::sin(2.0 * std::numbers::pi * 2080.0 * i / samplerate) + noise(rng);
  return x;
}

// Every filter on, both orders at five sections, both band filters as band-passes (added), both
// tracking loops running: the most the bank does per block.
void everything(toptions& form, int prototype) {
  form.setvalue(ctl::filtercharackt, prototype);
  form.setvalue(ctl::Tpein, 1);
  form.setvalue(ctl::hpein, 1);
  form.setvalue(ctl::tpord, 5);
  form.setvalue(ctl::hpord, 5);
  form.setvalue(ctl::bf1ein, 1);
  form.setvalue(ctl::bf2ein, 1);
  form.setvalue(ctl::bf1freq, 2000);
  form.setvalue(ctl::bf2freq, 2200);
  form.setvalue(ctl::bf1rast, 1);
  form.setvalue(ctl::bf2rast, 1);
}

void runbank(benchmark::State& state, toptions& form) {
  chainmutex chain;
  iirfilter iir;
  iir.iirsetup(form.published(), chain);
  bench::runblocks(state, receiverblock(),
                   [&](bench::block& b) { iir.iirblock(b, form.published()); });
  benchmark::DoNotOptimize(iir.bf1rastfreq.load());
}

// The headline: all four filters at n = 5 with both tracking loops.
void BM_iirblock_all(benchmark::State& state) {
  toptions form;
  everything(form, static_cast<int>(state.range(0)));
  runbank(state, form);
}
BENCHMARK(BM_iirblock_all)->Arg(0)->Arg(1)->ArgName("chebyshev");

// The same without the tracking loops (no sines, no redesign per block).
void BM_iirblock_notracking(benchmark::State& state) {
  toptions form;
  everything(form, 0);
  form.setvalue(ctl::bf1rast, 0);
  form.setvalue(ctl::bf2rast, 0);
  runbank(state, form);
}
BENCHMARK(BM_iirblock_notracking);

// The interface thread's redesign, lock included.
void BM_iirsetup(benchmark::State& state) {
  toptions form;
  everything(form, 1);
  chainmutex chain;
  iirfilter iir;
  for (auto _ : state) {
    iir.iirsetup(form.published(), chain);
    benchmark::DoNotOptimize(iir.tpkoeff().data());
  }
}
BENCHMARK(BM_iirsetup);

}  // namespace
}  // namespace sonavix
