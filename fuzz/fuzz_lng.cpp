// libFuzzer entry: arbitrary bytes through sonavix::fuzz::langbytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzztargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sonavix::fuzz::langbytes(std::span<const std::uint8_t>(data, size));
  return 0;
}
