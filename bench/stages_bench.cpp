// Each stage's block routine inside the whole chain with every stage on, one 1024-sample block.
//
// Every iteration runs the complete chain as processblock does (same settings and input as the
// engine benchmark), so each stage sees the signal and the state it meets in real use; only the
// named stage's call is timed. "chain" times the whole block from convertin to convertout;
// "adaptive" the four adaptive stages (tone, hum, peak, noise) together.
//
// BM_plainstage times the same stages written the straightforward way (tests/support/plainchain:
// shifting delay lines, serial sums, thirty scans), fed the same input: the figures the tuned
// stages are measured against.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "audio/engine.h"
#include "bench/benchsignal.h"
#include "tests/support/allstages.h"
#include "tests/support/engineaccess.h"
#include "tests/support/plainchain.h"

namespace sonavix {
namespace {

enum class stage { iir, fir, tone, hum, peak, noise, adaptive, level, shift, chain };

// Runs `work`; when `timed`, its duration goes to `seconds`.
template <typename F>
void timestage(bool timed, double& seconds, F&& work) {
  if (!timed) return work();
  const auto t0 = std::chrono::steady_clock::now();
  work();
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

class timedchain {
 public:
  timedchain() : e_(std::make_unique<engine>()) {
    test::allstageson(*e_);
    for (int b = 0; b < 50; ++b) run(stage::chain);  // past the start-up of every stage
  }

  // One block through the chain; returns the seconds spent in `timed`.
  double run(stage timed) {
    using clock = std::chrono::steady_clock;
    engine& e = *e_;
    input_.fill(e.sig.inslot(slot_));
    const published_values& v = e.options.published();
    const blockspan block(e.sig.outblock);
    double seconds = 0.0;
    const auto timeit = [&](stage s, auto&& work) { timestage(s == timed, seconds, work); };
    const auto c0 = clock::now();
    convertin(e.sig, slot_);
    timeit(stage::iir, [&] { engineaccess::iir(e).iirblock(block, v); });
    timeit(stage::fir, [&] { engineaccess::fir(e).firblock(block, v); });
    const auto a0 = clock::now();
    timeit(stage::tone, [&] { engineaccess::tone(e).toneblock(block, v); });
    timeit(stage::hum, [&] { engineaccess::hum(e).humblock(block, v); });
    timeit(stage::peak, [&] { engineaccess::peak(e).peakblock(block, v); });
    timeit(stage::noise, [&] { engineaccess::noise(e).noiseblock(block, v); });
    if (timed == stage::adaptive)
      seconds = std::chrono::duration<double>(clock::now() - a0).count();
    timeit(stage::level,
           [&] { engineaccess::level(e).levelblock(e.sig.inblock, e.sig.outblock, v); });
    timeit(stage::shift, [&] { engineaccess::shift(e).shiftblock(block, v); });
    convertout(e.sig, slot_);
    if (timed == stage::chain) seconds = std::chrono::duration<double>(clock::now() - c0).count();
    benchmark::DoNotOptimize(e.sig.outring.data());
    slot_ = (slot_ + 1) % buffercount;
    return seconds;
  }

 private:
  std::unique_ptr<engine> e_;
  bench::captureinput input_;  // the same sequence for both chains
  int slot_ = 0;
};

// The straightforward chain, stage by stage as plainchain::block runs it (the conversions as the
// tuned chain's).
class timedplain {
 public:
  timedplain() : e_(std::make_unique<engine>()) {
    test::allstageson(*e_);
    plain_.setup(e_->options.published());
    for (int b = 0; b < 50; ++b) run(stage::chain);
  }

  double run(stage timed) {
    using clock = std::chrono::steady_clock;
    engine& e = *e_;
    input_.fill(e.sig.inslot(0));
    const published_values& v = e.options.published();
    const double shiftfreq = engineaccess::shift(e).shiftfreq.load();
    test::plainchain& p = plain_;
    double seconds = 0.0;
    const auto timeit = [&](stage s, auto&& work) { timestage(s == timed, seconds, work); };
    const auto c0 = clock::now();
    convertin(e.sig, 0);
    const blockspan x(e.sig.outblock);
    std::copy(x.begin(), x.end(), dry_.begin());
    timeit(stage::iir, [&] { p.iir.block(x, v); });
    timeit(stage::fir, [&] { p.fir.block(x, v); });
    const auto a0 = clock::now();
    timeit(stage::tone, [&] {
      for (double& s : x) s = p.tone.filter(s);
    });
    timeit(stage::hum, [&] { p.hum.block(x, v); });
    timeit(stage::peak, [&] {
      for (double& s : x) s = p.peak.filter(s);
    });
    timeit(stage::noise, [&] { p.noise.block(x, v); });
    if (timed == stage::adaptive)
      seconds = std::chrono::duration<double>(clock::now() - a0).count();
    timeit(stage::level, [&] { p.level.block(dry_, x, v); });
    timeit(stage::shift, [&] { p.shift.block(x, v, shiftfreq); });
    convertout(e.sig, 0);
    if (timed == stage::chain) seconds = std::chrono::duration<double>(clock::now() - c0).count();
    benchmark::DoNotOptimize(e.sig.outring.data());
    return seconds;
  }

 private:
  std::unique_ptr<engine> e_;
  test::plainchain plain_;
  std::array<double, blocksize> dry_{};
  bench::captureinput input_;  // the same sequence for both chains
};

void BM_plainstage(benchmark::State& state, stage s) {
  timedplain chain;
  for (auto _ : state) state.SetIterationTime(chain.run(s));
}

void BM_stage(benchmark::State& state, stage s) {
  timedchain chain;
  for (auto _ : state) state.SetIterationTime(chain.run(s));
}

// Both chains, stage by stage in the order processblock runs them, for a fixed number of blocks:
// the untimed rest of the chain would otherwise make the short stages run for minutes.
const bool registered = [] {
  const std::pair<const char*, stage> stages[] = {
      {"iir", stage::iir},           {"fir", stage::fir},     {"tone", stage::tone},
      {"hum", stage::hum},           {"peak", stage::peak},   {"noise", stage::noise},
      {"adaptive", stage::adaptive}, {"level", stage::level}, {"shift", stage::shift},
      {"chain", stage::chain}};
  using routine = void (*)(benchmark::State&, stage);
  const std::pair<routine, const char*> chains[] = {{BM_stage, "BM_stage/"},
                                                    {BM_plainstage, "BM_plainstage/"}};
  for (const auto& [run, prefix] : chains)
    for (const auto& [name, s] : stages)
      benchmark::RegisterBenchmark((std::string(prefix) + name).c_str(), run, s)
          ->UseManualTime()
          ->Iterations(1000)
          ->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace
}  // namespace sonavix
