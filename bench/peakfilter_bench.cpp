// The peak filter's cost per block, next to the same steps done plainly (one-term sums, thirty
// scans of the window per analysis).
#include <benchmark/benchmark.h>

#include <array>
#include <mutex>
#include <random>
#include <vector>

#include "filters/peakfilter.h"
#include "settings/optionen.h"
#include "tests/support/adaptiveplain.h"
#include "tests/support/adaptivesignals.h"

namespace sonavix {
namespace {

constexpr int nblocks = 64;

// Speech-like material in noise with a click every 500 samples, 64 blocks.
std::vector<double> material() {
  const int n = nblocks * blocksize;
  std::vector<double> x = test::mix(test::speechlike(n, 3), test::whitenoise(300, n, 4));
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> where(0, n - 1);
  std::uniform_real_distribution<double> size(-25000.0, 25000.0);
  for (int c = 0; c < n / 500; ++c) x[where(gen)] += size(gen);
  return x;
}

void BM_peakblock(benchmark::State& state) {
  std::mutex chain;
  published_values v;
  v.set(ctl::CheckBox7, 1);
  v.set(ctl::TrackBar9, static_cast<int>(state.range(0)));
  peakfilter pf;
  pf.peaksetup(v, chain);
  const std::vector<double> input = material();
  std::array<double, blocksize> block{};
  int b = 0;
  for (auto _ : state) {
    std::copy(input.begin() + b * blocksize, input.begin() + (b + 1) * blocksize, block.begin());
    pf.peakblock(block, v);
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
    b = (b + 1) % nblocks;
  }
  state.counters["ns/sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * blocksize,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  benchmark::DoNotOptimize(pf.peakcount.load());
}
BENCHMARK(BM_peakblock)->Arg(10)->Arg(20);

void BM_plainpeak(benchmark::State& state) {
  test::plainpeak p;
  const std::vector<double> input = material();
  std::array<double, blocksize> block{};
  int b = 0;
  for (auto _ : state) {
    for (int i = 0; i < blocksize; ++i) block[i] = p.filter(input[b * blocksize + i]);
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
    b = (b + 1) % nblocks;
  }
}
BENCHMARK(BM_plainpeak);

}  // namespace
}  // namespace sonavix
