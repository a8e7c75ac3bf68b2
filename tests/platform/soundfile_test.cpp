// The sound file writer's choice of container: a plain WAV file up to the 4 GB its size fields
// count, RF64 beyond; and every sample through the reader and the writer, also while the writer
// sends the file to the disk as it goes.
#include "platform/soundfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <span>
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

// The reader and the writer hold samples back to hand them over in larger pieces: whatever the
// pieces' sizes, every sample comes out once, in order, and the last ones are not lost at commit.
TEST(Soundfile, EverySampleComesThroughInWhateverPieces) {
  const test::tempdir dir;
  std::vector<std::int16_t> samples(40'000);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>((i * 7919) % 65536 - 32768);
  const std::string in = dir.file("in.wav");
  test::writewav16(in, samples);
  for (const sampleformat format : {sampleformat::pcm16, sampleformat::float64}) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{1024}, std::size_t{16'383},
                                    std::size_t{16'385}, std::size_t{40'000}}) {
      soundreader r;
      ASSERT_EQ(r.open(in), "");
      const std::string out = dir.file("out.wav");
      const int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      soundwriter w;
      ASSERT_EQ(w.open(fd, "out.wav", format, 0), "");
      std::vector<std::int16_t> got(piece);
      std::vector<double> values(piece);
      std::size_t total = 0;
      while (const std::size_t n = r.read(got)) {
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(got[i], samples[total + i]) << total + i;
        if (format == sampleformat::pcm16) {
          ASSERT_EQ(w.write(std::span<const std::int16_t>(got.data(), n)), "");
        } else {
          for (std::size_t i = 0; i < n; ++i) values[i] = got[i] / 32768.0;
          ASSERT_EQ(w.write(std::span<const double>(values.data(), n)), "");
        }
        total += n;
      }
      ASSERT_EQ(total, samples.size()) << piece;
      ASSERT_EQ(w.commit(), "");
      ::close(fd);
      const test::sound s = test::readsound(out);
      ASSERT_EQ(s.samples.size(), samples.size()) << piece;
      const double scale = format == sampleformat::pcm16 ? 1.0 : 1.0 / 32768.0;
      for (std::size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(s.samples[i], samples[i] * scale) << piece << " " << i;
    }
  }
}

// Through a descriptor of a regular file (as sonavix-filter writes its result), the writer sends
// what it has written to the disk every megabyte or so while it goes on writing: the file, many
// megabytes in both formats, still holds every sample in order, with the header right.
TEST(Soundwriter, AFileSentToTheDiskWhileItIsWrittenHoldsEverySample) {
  const test::tempdir dir;
  constexpr std::size_t count = 1'600'000;  // 3.2 MB in 16 bits, 12.8 MB in doubles
  for (const sampleformat format : {sampleformat::pcm16, sampleformat::float64}) {
    const std::string path = dir.file("out.wav");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    {
      soundwriter w;
      ASSERT_EQ(w.open(fd, "out.wav", format, count), "");
      std::vector<std::int16_t> piece(10'007);
      std::vector<double> values(piece.size());
      for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(piece.size(), count - done);
        for (std::size_t i = 0; i < n; ++i) {
          piece[i] = static_cast<std::int16_t>(((done + i) * 7919) % 65536 - 32768);
          values[i] = piece[i] / 32768.0;
        }
        ASSERT_EQ(format == sampleformat::pcm16
                      ? w.write(std::span<const std::int16_t>(piece.data(), n))
                      : w.write(std::span<const double>(values.data(), n)),
                  "");
        done += n;
      }
      ASSERT_EQ(w.commit(), "");
    }
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
    const test::wavlayout layout = test::readwavlayout(path);
    ASSERT_TRUE(layout.wave);
    EXPECT_EQ(layout.riffsize, layout.filesize - 8);
    EXPECT_EQ(layout.datastart + layout.datasize, layout.filesize);
    const test::sound s = test::readsound(path);
    ASSERT_EQ(s.samples.size(), count);
    const double scale = format == sampleformat::pcm16 ? 1.0 : 1.0 / 32768.0;
    for (std::size_t i = 0; i < count; ++i) {
      const auto expected = static_cast<std::int16_t>((i * 7919) % 65536 - 32768);
      ASSERT_EQ(s.samples[i], expected * scale) << i;
    }
  }
}

}  // namespace
}  // namespace sonavix
