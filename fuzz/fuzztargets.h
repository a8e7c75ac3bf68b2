// The readers of outside data, each as one entry that takes arbitrary bytes: config.dat, a language
// file and a recording. The libFuzzer programs in fuzz/ and the corpus test call them.
#pragma once

#include <cstdint>
#include <span>

namespace sonavix::fuzz {

// Loads the bytes as config.dat (general group, working slot, mixer group) and saves them again.
void configbytes(std::span<const std::uint8_t> data);
// Loads the bytes as a language file and writes the template of the translated form.
void langbytes(std::span<const std::uint8_t> data);
// Reads the bytes as a recording through the tool's reader, as far as 2^16 samples.
void soundbytes(std::span<const std::uint8_t> data);

}  // namespace sonavix::fuzz
