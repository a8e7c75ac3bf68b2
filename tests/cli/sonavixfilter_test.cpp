// sonavix-filter end to end, on small WAV files.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/wavfixture.h"

namespace sonavix::test {
namespace {

class Sonavixfilter : public ::testing::Test {
 protected:
  tempdir dir;
  std::string in = dir.file("in.wav");
  std::string out = dir.file("out.wav");
  // 2.5 blocks: the last block is padded and the padding dropped.
  std::vector<std::int16_t> tone = sine16(700.0, 20000.0, 2560);
};

TEST_F(Sonavixfilter, DefaultSettingsGiveTheInputAtOneSixteenth) {
  writewav16(in, tone);
  const runresult r = runtool("sonavix-filter", {"--quiet", in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  const sound s = readsound(out);
  EXPECT_EQ(s.rate, 11025);
  EXPECT_EQ(s.channels, 1);
  EXPECT_EQ(s.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
  ASSERT_EQ(s.samples.size(), tone.size());
  for (std::size_t i = 0; i < tone.size(); ++i)
    ASSERT_EQ(s.samples[i], std::nearbyint(tone[i] / 16.0)) << i;
}

TEST_F(Sonavixfilter, DspOffIsSilent) {
  writewav16(in, tone);
  const runresult r =
      runtool("sonavix-filter", {"--dsp-off", "--set", "TrackBardigaus=1", in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  const sound s = readsound(out);
  ASSERT_EQ(s.samples.size(), tone.size());
  for (double v : s.samples) ASSERT_EQ(v, 0.0);
}

TEST_F(Sonavixfilter, FloatFormatsGiveTheUnroundedValues) {
  writewav16(in, tone);
  for (const std::string format : {"double", "float"}) {
    const runresult r = runtool("sonavix-filter", {"--format", format, in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    const sound s = readsound(out);
    EXPECT_EQ(s.format & SF_FORMAT_SUBMASK,
              format == "double" ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT);
    ASSERT_EQ(s.samples.size(), tone.size());
    const double tolerance = format == "double" ? 0.0 : 1e-7;
    for (std::size_t i = 0; i < tone.size(); ++i)
      ASSERT_NEAR(s.samples[i], tone[i] / 16.0 / 32768.0, tolerance) << format << " " << i;
  }
}

TEST_F(Sonavixfilter, ADspOffChangeTakesEffectAtItsBlock) {
  writewav16(in, tone);
  // Second 0.1 lies in block 1 (samples 1024..2047): from there on the output is silent.
  const runresult r =
      runtool("sonavix-filter", {"--set", "TrackBardigaus=1", "--at", "0.1", "dspoff=1", in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  const sound s = readsound(out);
  for (std::size_t i = 0; i < 1024; ++i) ASSERT_EQ(s.samples[i], tone[i]) << i;
  for (std::size_t i = 1024; i < tone.size(); ++i) ASSERT_EQ(s.samples[i], 0.0) << i;
}

TEST_F(Sonavixfilter, OtherRatesChannelsAndFormatsAreConvertedWithNotices) {
  // One second of a 1000 Hz tone at 44100 Hz in stereo float, left and right the same.
  std::vector<float> stereo;
  for (int i = 0; i < 44100; ++i) {
    const float v = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1000.0 * i / 44100.0));
    stereo.push_back(v);
    stereo.push_back(v);
  }
  writewavfloat(in, stereo, 44100, 2);
  const runresult r = runtool("sonavix-filter", {"--set", "TrackBardigaus=1", in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("mixed down to mono"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("converted to 11025 Hz"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("rounded and clipped to 16 bits"), std::string::npos) << r.err;
  const sound s = readsound(out);
  ASSERT_EQ(s.samples.size(), 11025u);
  const std::vector<double> middle(s.samples.begin() + 1000, s.samples.end() - 1000);
  EXPECT_NEAR(amplitudeat(middle, 1000.0), 16384.0, 100.0);
}

TEST_F(Sonavixfilter, ReportHasTheValuesAfterTheLastBlock) {
  writewav16(in, tone);
  const std::string report = dir.file("report.json");
  const runresult r = runtool("sonavix-filter", {"--report", report, in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream f(report);
  const nlohmann::json j = nlohmann::json::parse(f);
  EXPECT_EQ(j.at("blocks"), 3);
  for (const char* key : {"humfreq", "peakcount", "inlevel", "outlevel", "bf1rastfreq",
                          "bf2rastfreq", "peakfreqin", "peakfreqout", "snrin", "snrout"})
    EXPECT_TRUE(j.contains(key)) << key;
}

TEST_F(Sonavixfilter, BadCommandLinesAndFilesGiveMessagesAndExitCodes) {
  writewav16(in, tone);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"--bogus", in, out}, 2, "--bogus"},
      {{"--set", "nosuch=1", in, out}, 2, "unknown control 'nosuch'"},
      {{"--set", "hpfreq=1001", in, out}, 2, "hpfreq takes 20..1000"},
      {{"--set", "hpein=2", in, out}, 2, "hpein takes 0..1"},
      {{"--set", "RadioGroup1=5", in, out}, 2, "RadioGroup1 takes -1..4"},
      {{"--set", "hpfreq=5o0", in, out}, 2, "malformed value '5o0'"},
      {{"--set", "hpfreq", in, out}, 2, "NAME=VALUE"},
      {{"--shift", "4000.1", in, out}, 2, "-4000..4000"},
      {{"--shift", "abc", in, out}, 2, "malformed frequency"},
      {{"--at", "x", "hpein=1", in, out}, 2, "malformed time 'x'"},
      {{"--at", "1", "dspoff=3", in, out}, 2, "dspoff takes 0 or 1"},
      {{"--format", "mp3", in, out}, 2, "unknown --format"},
      {{in}, 2, "required"},
      {{dir.file("missing.wav"), out}, 1, "cannot read"},
      {{in, dir.file("no/such/dir/out.wav")}, 1, "cannot write"},
  };
  for (const auto& c : cases) {
    const runresult r = runtool("sonavix-filter", c.args);
    EXPECT_EQ(r.status, c.status) << c.says << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.says;
  }
  // Nothing but the input is left in the directory: no temporary files either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(Sonavixfilter, AbsoluteFirWidthsAreKeptWhateverTheOrderOfTheirSets) {
  writewav16(in, tone);
  const std::string config = dir.file("config.dat");
  // The working slot's track-bar entry 10 is TrackBar3, entry 8 TrackBar1.
  const auto slotposition = [&](int entry) {
    std::ifstream f(config, std::ios::binary);
    f.seekg(164 + 20 + 4 * entry);
    unsigned char b[4] = {};
    f.read(reinterpret_cast<char*>(b), 4);
    return b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24;
  };
  runresult r = runtool("sonavix-filter",
                        {"--set", "TrackBar3=80", "--set", "CheckBox18=1", "--set", "CheckBox19=1",
                         "--set", "TrackBar1=55", "--save-config", config, in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slotposition(10), 80);
  EXPECT_EQ(slotposition(8), 55);
  r = runtool("sonavix-filter", {"--set", "TrackBar3=80", in, out});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("TrackBar3 takes 1..21"), std::string::npos) << r.err;
}

TEST_F(Sonavixfilter, ListsControlsAndHelp) {
  const runresult list = runtool("sonavix-filter", {"--list-controls"});
  ASSERT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("hpfreq"), std::string::npos);
  EXPECT_NE(list.out.find("20..1000"), std::string::npos);
  EXPECT_NE(list.out.find("\"Brummfilter\""), std::string::npos);
  const runresult help = runtool("sonavix-filter", {"--help"});
  ASSERT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("TrackBardigaus=1 gives unity gain"), std::string::npos);
}

}  // namespace
}  // namespace sonavix::test
