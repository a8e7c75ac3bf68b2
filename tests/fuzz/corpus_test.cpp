// Every file of the fuzzers' seed corpora and of the crashes they found runs once through its
// reader: under the sanitizer build this is the regression suite of the fuzzing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/fuzztargets.h"

namespace sonavix::fuzz {
namespace {

std::vector<std::uint8_t> slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void runcorpus(const char* kind, void (*target)(std::span<const std::uint8_t>)) {
  const std::filesystem::path dir =
      std::filesystem::path(SONAVIX_SOURCE_DIR) / "fuzz/corpus" / kind;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().string());
    const std::vector<std::uint8_t> bytes = slurp(entry.path());
    target(bytes);
    ++files;
  }
  EXPECT_GT(files, 0) << "no corpus in " << dir;
}

TEST(Fuzzcorpus, ConfigFiles) { runcorpus("config", configbytes); }
TEST(Fuzzcorpus, LanguageFiles) { runcorpus("lng", langbytes); }
TEST(Fuzzcorpus, Recordings) { runcorpus("wav", soundbytes); }

}  // namespace
}  // namespace sonavix::fuzz
