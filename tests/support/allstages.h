// The settings with every stage of the chain at work, as the benchmarks and the order test run it.
#pragma once

#include <cstdint>
#include <vector>

namespace sonavix {
class engine;
}

namespace sonavix::test {

// IIR all four filters at n = 5 with both tracking loops, FIR 513 taps with both band filters,
// tone, hum mode 1 (50 Hz), peak, both noise treatments, level meter (dynamics), frequency shift by
// `shiftfreq`, unity output gain; then one filtmodusupdate as start-up runs it.
void allstageson(engine& e, double shiftfreq = 100.0);

// Whole blocks of `in` through the engine's chain as the audio thread runs them, ring slot after
// ring slot; the played samples.
std::vector<std::int16_t> chainoutput(engine& e, const std::vector<std::int16_t>& in);

// Samples rounded halves to even and clipped to 16 bits, as a sound card would take them.
std::vector<std::int16_t> samples16(const std::vector<double>& x);

}  // namespace sonavix::test
