// The sound file writer's choice of container: a plain WAV file up to the 4 GB its size fields
// count, RF64 beyond.
#include "platform/soundfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <vector>

#include "tests/support/wavfixture.h"

namespace sonavix {
namespace {

TEST(Soundwriter, ALengthPastFourGigabytesIsWrittenAsRf64) {
  const test::tempdir dir;
  const struct {
    std::int64_t expected;
    sampleformat format;
    int container;
  } cases[] = {
      {11025, sampleformat::pcm16, SF_FORMAT_WAV},
      {2'000'000'000, sampleformat::pcm16, SF_FORMAT_WAV},  // 4.0e9 bytes: still fits
      {2'200'000'000, sampleformat::pcm16, SF_FORMAT_RF64},
      {600'000'000, sampleformat::float64, SF_FORMAT_RF64},
      {0, sampleformat::float64, SF_FORMAT_WAV},  // unknown length
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("out.wav");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    {
      soundwriter w;
      ASSERT_EQ(w.open(fd, "out.wav", c.format, c.expected), "");
      const std::vector<std::int16_t> samples(1000, 1234);
      const std::vector<double> values(1000, 0.25);
      ASSERT_EQ(c.format == sampleformat::pcm16 ? w.write(samples) : w.write(values), "");
      ASSERT_EQ(w.commit(), "");
    }
    ::close(fd);
    const test::sound s = test::readsound(path);
    EXPECT_EQ(s.format & SF_FORMAT_TYPEMASK, c.container) << c.expected;
    ASSERT_EQ(s.samples.size(), 1000u) << c.expected;
    EXPECT_EQ(s.samples[999], c.format == sampleformat::pcm16 ? 1234.0 : 0.25) << c.expected;
  }
}

}  // namespace
}  // namespace sonavix
