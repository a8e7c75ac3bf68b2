// The frequency shift on the audio thread: one block through shiftblock (Hilbert sums tap by tap
// over the whole block), and, for comparison, the same block shifted one sample at a time.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <mutex>

#include "filters/freqtune.h"

namespace sonavix {
namespace {

std::array<double, blocksize> testblock() {
  std::array<double, blocksize> input{};
  for (int i = 0; i < blocksize; ++i)
    input[i] = 8000.0 * std::sin(0.37 * i) + 3000.0 * std::sin(1.3 * i);
  return input;
}

void persample(benchmark::State& state) {
  state.counters["ns/sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * blocksize,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_shiftblock(benchmark::State& state) {
  toptions form;
  form.setvalue(ctl::CheckBox6, 1);
  freqtune stage;
  std::mutex chain;
  stage.shiftsetup(form.published(), chain);
  stage.shiftfreq.store(200.1);
  const std::array<double, blocksize> input = testblock();
  std::array<double, blocksize> block{};
  for (auto _ : state) {
    block = input;
    stage.shiftblock(block, form.published());
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  persample(state);
}
BENCHMARK(BM_shiftblock)->Unit(benchmark::kNanosecond);

void BM_shift_onesampleatatime(benchmark::State& state) {
  tfreqtune t;
  t.hilbert.design();
  t.setshift(200.1);
  const std::array<double, blocksize> input = testblock();
  std::array<double, blocksize> block{};
  for (auto _ : state) {
    for (int i = 0; i < blocksize; ++i) block[i] = t.filter(input[i]);
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  persample(state);
}
BENCHMARK(BM_shift_onesampleatatime)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace sonavix
