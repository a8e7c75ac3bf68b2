// The settings with every stage of the chain at work, as the benchmarks and the order test run it.
#pragma once

namespace sonavix {
class engine;
}

namespace sonavix::test {

// IIR all four filters at n = 5 with both tracking loops, FIR 513 taps with both band filters,
// tone, hum mode 1 (50 Hz), peak, both noise treatments, level meter (dynamics), frequency shift by
// `shiftfreq`, unity output gain; then one filtmodusupdate as start-up runs it.
void allstageson(engine& e, double shiftfreq = 100.0);

}  // namespace sonavix::test
