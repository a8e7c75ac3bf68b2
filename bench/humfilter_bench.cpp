// The hum stage on the audio thread: one block in mode 1 (50 Hz) with the tracker running on
// mains hum with its harmonics under a tone, as the chain calls it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

#include "bench/benchsignal.h"
#include "filters/humfilter.h"

namespace sonavix {
namespace {

void BM_humblock_mode1(benchmark::State& state) {
  toptions form;
  form.setvalue(ctl::RadioGroup1, 1);
  humfilter stage;
  chainmutex chain;
  stage.humsetup(form.published(), chain);

  // Ten seconds of 49.9 Hz hum, fed round and round so that the tracker keeps working.
  std::vector<double> signal(10 * samplerate / blocksize * blocksize);
  for (std::size_t i = 0; i < signal.size(); ++i) {
    const double t = static_cast<double>(i) / samplerate;
    double v = 1500.0 * std::sin(2 * std::numbers::pi * 1234.5 * t);
    for (int k = 1; k <= 9; ++k) v += 4000.0 / k * std::cos(2 * std::numbers::pi * k * 49.9 * t);
    signal[i] = v;
  }
  bench::runblocks(state, signal, [&](bench::block& b) { stage.humblock(b, form.published()); });
  state.counters["humfreq"] = stage.humfreq.load();
}
BENCHMARK(BM_humblock_mode1)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace sonavix
