// What the stage benchmarks share: their inputs, on the 16-bit sample scale, and the loop that
// feeds a stage one block per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "signal/waveiounit.h"

namespace sonavix::bench {

using block = std::array<double, blocksize>;

// Two tones, 8000 sin(0.37 n) + 3000 sin(1.3 n).
inline std::vector<double> twotones() {
  std::vector<double> x(blocksize);
  for (int i = 0; i < blocksize; ++i)
    x[i] = 8000.0 * std::sin(0.37 * i) + 3000.0 * std::sin(1.3 * i);
  return x;
}

// A tone in noise as captured: 6000 sin(0.37 n) plus Gaussian noise of 2000, clipped and cut to 16
// bits, continuing from block to block (the input of the whole-chain benchmarks).
class captureinput {
 public:
  void fill(std::span<std::int16_t> block) {
    for (auto& v : block) {
      const double x = 6000.0 * std::sin(0.37 * static_cast<double>(n_++)) + noise_(random_);
      v = static_cast<std::int16_t>(std::clamp(x, -32768.0, 32767.0));
    }
  }

 private:
  std::mt19937 random_{1};
  std::normal_distribution<double> noise_{0.0, 2000.0};
  long n_ = 0;
};

// The rate counter "ns/sample" over the blocks the benchmark ran.
inline void persample(benchmark::State& state) {
  state.counters["ns/sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * blocksize,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The blocks of `input` (a whole number of blocks), round and round: each iteration copies the next
// one into a block and hands it to `work`, then sets the "ns/sample" counter.
template <class routine>
void runblocks(benchmark::State& state, const std::vector<double>& input, routine&& work) {
  block b{};
  std::size_t at = 0;
  for (auto _ : state) {
    std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), blocksize, b.begin());
    at = (at + blocksize) % input.size();
    work(b);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  persample(state);
}

// The same through a stage taking one sample at a time (`p.filter`).
template <class stage>
void runsamples(benchmark::State& state, stage& p, const std::vector<double>& input) {
  block b{};
  std::size_t at = 0;
  for (auto _ : state) {
    for (int i = 0; i < blocksize; ++i) b[i] = p.filter(input[at + i]);
    at = (at + blocksize) % input.size();
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  persample(state);
}

}  // namespace sonavix::bench
