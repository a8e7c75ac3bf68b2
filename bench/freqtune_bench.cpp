// The frequency shift on the audio thread: one block through shiftblock (Hilbert sums tap by tap
// over the whole block), and, for comparison, the same block shifted one sample at a time.
#include <benchmark/benchmark.h>

#include <mutex>

#include "bench/benchsignal.h"
#include "filters/freqtune.h"

namespace sonavix {
namespace {

void BM_shiftblock(benchmark::State& state) {
  toptions form;
  form.setvalue(ctl::CheckBox6, 1);
  freqtune stage;
  chainmutex chain;
  stage.shiftsetup(form.published(), chain);
  stage.shiftfreq.store(200.1);
  bench::runblocks(state, bench::twotones(),
                   [&](bench::block& b) { stage.shiftblock(b, form.published()); });
}
BENCHMARK(BM_shiftblock)->Unit(benchmark::kNanosecond);

void BM_shift_onesampleatatime(benchmark::State& state) {
  tfreqtune t;
  t.hilbert.design();
  t.setshift(200.1);
  bench::runsamples(state, t, bench::twotones());
}
BENCHMARK(BM_shift_onesampleatatime)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace sonavix
