// Display measurement: one analysis of the spectrum and level pages per display tick, and the level
// meter's work per block on the audio thread.
#include <benchmark/benchmark.h>

#include <array>
#include <random>

#include "display/fft.h"
#include "display/pegel.h"

namespace {

using sonavix::blocksize;
using block = std::array<double, blocksize>;

block noise(unsigned seed, double amp) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-amp, amp);
  block b;
  for (double& x : b) x = dist(gen);
  return b;
}

// One tick: fftcalc, the smoothing of `fftglatt` item range(0), snrcalc.
void BM_displayanalysis(benchmark::State& state) {
  const block in = noise(1, 20000.0);
  const block out = noise(2, 5000.0);
  const int item = static_cast<int>(state.range(0));
  sonavix::fft f;
  for (auto _ : state) {
    f.fftcalc(in, out);
    f.magselect(item);
    f.snrcalc();
    benchmark::DoNotOptimize(f.snrin);
    benchmark::DoNotOptimize(f.peakfreqout);
  }
}
BENCHMARK(BM_displayanalysis)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The transform of both channels alone (windowing, trig per sample and twiddle, butterflies).
void BM_fftcalc(benchmark::State& state) {
  const block in = noise(3, 20000.0);
  const block out = noise(4, 5000.0);
  sonavix::fft f;
  for (auto _ : state) {
    f.fftcalc(in, out);
    benchmark::DoNotOptimize(f.inre.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_fftcalc)->Unit(benchmark::kMicrosecond);

// One block of levelblock in meter mode range(0) (0 peak, 1 RMS, 2 dynamics).
void BM_levelblock(benchmark::State& state) {
  const block in = noise(5, 20000.0);
  const block out = noise(6, 5000.0);
  sonavix::published_values v;
  v.set(sonavix::ctl::Radiolevel, static_cast<int>(state.range(0)));
  sonavix::pegel meter;
  for (auto _ : state) {
    meter.levelblock(in, out, v);
    benchmark::DoNotOptimize(meter.inlevel);
    benchmark::DoNotOptimize(meter.outlevel);
  }
  state.SetItemsProcessed(state.iterations() * blocksize);
}
BENCHMARK(BM_levelblock)->DenseRange(0, 2)->Unit(benchmark::kNanosecond);

}  // namespace
