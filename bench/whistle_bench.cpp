// The whistle remover's cost per block: finding (a 2048-point spectrum and the candidates'
// lock-ins) every block, with three whistles being removed under speech and with none (speech
// alone). A block lasts 1024 / 11025 s = 92.9 ms: the "core %" counter is the share of one core
// the stage takes in real time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

#include "bench/benchsignal.h"
#include "filters/whistle.h"
#include "settings/optionen.h"
#include "tests/support/adaptivesignals.h"

namespace sonavix {
namespace {

constexpr int nblocks = 64;

std::vector<double> material(bool whistles) {
  const int n = nblocks * blocksize;
  std::vector<double> x = test::speechlike(n, 1, 3000.0);
  if (whistles)
    for (int i = 0; i < n; ++i)
      for (const double hz : {850.0, 1270.0, 2310.0})
        x[i] += 1500.0 * std::sin(2 * std::numbers::pi * hz * i / samplerate);
  return x;
}

void runcase(benchmark::State& state, bool whistles) {
  published_values v;
  v.set(ctl::whistle, 1);
  chainmutex chain;
  whistleremover stage;
  stage.setup(v, chain);
  bench::runblocks(state, material(whistles), [&](bench::block& b) { stage.block(b, v); });
  const double blockseconds = static_cast<double>(blocksize) / samplerate;
  state.counters["core %"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * blockseconds * 0.01,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["whistles"] = stage.count.load();
}

void BM_whistle_three(benchmark::State& state) { runcase(state, true); }
BENCHMARK(BM_whistle_three);

void BM_whistle_speechonly(benchmark::State& state) { runcase(state, false); }
BENCHMARK(BM_whistle_speechonly);

}  // namespace
}  // namespace sonavix
