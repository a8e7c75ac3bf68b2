// sonavix-filter end to end, on small WAV files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/wavfixture.h"

namespace sonavix::test {
namespace {

// Gives each test its own directory with an input and an output path, and a tone to write there.
// The tests run the real program on these paths and judge its exit status, its messages and the
// files it leaves.
class Sonavixfilter : public ::testing::Test {
 protected:
  // Must stay the first member: the two paths below are built from it, and members are initialised
  // in the order of their declaration.
  tempdir dir;
  std::string in = dir.file("in.wav");
  std::string out = dir.file("out.wav");
  // 2.5 blocks: the last block is padded and the padding dropped.
  std::vector<std::int16_t> tone = sine16(700.0, 20000.0, 2560);
};

// The default volume position is 5, a gain of 2^(1 - 5) = 1/16, so the peak of 20000 comes out at
// 1250. Output sample i is compared with input sample i, so the file run may add no delay either.
TEST_F(Sonavixfilter, DefaultSettingsGiveTheInputAtOneSixteenth) {
  writewav16(in, tone);
  const runresult r = runtool("sonavix-filter", {"--quiet", in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  const sound s = readsound(out);
  EXPECT_EQ(s.rate, 11025);
  EXPECT_EQ(s.channels, 1);
  EXPECT_EQ(s.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
  // Three blocks of 1024 are processed, 3072 samples, but only the 2560 that came in may be
  // written.
  ASSERT_EQ(s.samples.size(), tone.size());
  for (std::size_t i = 0; i < tone.size(); ++i)
    ASSERT_EQ(s.samples[i], std::nearbyint(tone[i] / 16.0)) << i;
}

// Unity gain is set so that the silence can only come from DSP off. In a file run the unfiltered
// input is not passed through.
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

    // No PEAK chunk, which would carry the time of writing: the same run gives the same bytes,
    // to a file and to standard output alike.
    std::ifstream file(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(bytes.find("PEAK"), std::string::npos) << format;
    const runresult piped = runtool("sonavix-filter", {"--quiet", "--format", format, in, "-"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.find("PEAK"), std::string::npos) << format;
  }
}

// A timed change is moved back to the start of the block its time falls in: 0.1 s is sample 1102,
// yet the silence begins at sample 1024. Unity gain lets the samples before it be compared with
// the input as they are.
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

// Every stage on, settings changed mid-stream (redesigns, switches, the tracking loops, DSP off
// and back, the shift): the chain run in chunks of any size writes exactly the values (every bit
// of each double, before clipping and rounding) of the whole-block run. 30 s of two drifting tones,
// a steady whistle, hum, clicks and noise.
TEST_F(Sonavixfilter, ChunksGiveTheSameBytesAsWholeBlocks) {
  // 331050 samples make 323 whole blocks and 298 samples over, so the last block is padded in each
  // run.
  constexpr std::size_t n = 30 * 11025 + 300;  // a padded last block too
  std::vector<std::int16_t> x(n);
  // A fixed start value gives the same noise in each run of the test. Only the upper 16 bits are
  // used below, since the low bits of such a generator repeat after short periods.
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 11025.0;
    noise = noise * 1664525u + 1013904223u;
    // The phase grows with t squared, so the first tone's momentary frequency is 900 + 80 t Hz: it
    // climbs from 900 Hz to about 3300 Hz over the 30 seconds and passes the steady 2100 Hz one on
    // its way.
    double v = 6000.0 * std::sin(2.0 * M_PI * (900.0 + 40.0 * t) * t) +
               3000.0 * std::sin(2.0 * M_PI * 2100.0 * t) +
               2000.0 * std::sin(2.0 * M_PI * 50.0 * t) +
               (static_cast<double>(noise >> 16) - 32768.0) / 16.0;
    // 3001 is odd and so shares no factor with 1024: the clicks land at ever different places
    // within the blocks and chunks.
    if (i % 3001 == 0) v += 20000.0;
    // The parts can add up to about 33000 when a click falls on a peak, and converting a double
    // outside the range of the integer type is undefined, hence the clamp before the cast.
    x[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
  }
  writewav16(in, x);
  // One list serves all the runs, so the chunk size is the only thing that differs between them.
  // The timed changes need not be given in order of time: those at 4 s and 6 s stand after the one
  // at 27 s.
  const std::vector<std::string> settings = {
      "--set", "lowpass=1", "--set", "highpass=1", "--set", "band1=1", "--set", "band1-lock=1",
      "--set", "band1-freq=900", "--set", "band2=1", "--set", "band2-stop=1", "--set",
      "band2-lock=1", "--set", "band2-freq=2100", "--set", "fir-lowpass=1", "--set", "fir-length=9",
      "--set", "fir-band1=1", "--set", "tone-filter=1", "--set", "hum=1", "--set", "click-filter=1",
      "--set", "noise-filter=1", "--set", "noise-reduction=1", "--set", "spectral-nr=1", "--set",
      "level-meter=2", "--set", "shift=1", "--shift", "120.5", "--set", "volume=3",
      // Changes between blocks: redesigns, switches on and off, DSP off and back.
      "--at", "3.3", "lowpass-freq=1800", "--at", "5", "fir-band1-freq=1500", "--at", "7.7",
      "hum=3", "--at", "9", "spectral-nr-strength=12", "--at", "11", "dspoff=1", "--at", "12.5",
      "dspoff=0", "--at", "14", "shift-invert=1", "--at", "16", "shiftfreq=-300", "--at", "18",
      "spectral-nr=0", "--at", "20", "spectral-nr=1", "--at", "22", "band1=0", "--at", "24",
      "iir-type=1", "--at", "26", "click-filter-factor=20", "--at", "27", "level-meter=1",
      // The hum canceller and the whistle remover, which take whole blocks, on for a while.
      "--at", "4", "humcancel=1", "--at", "6", "whistle=1", "--at", "19", "humcancel=0", "--at",
      "23", "whistle=0"};
  // Runs the tool with the shared settings and returns the samples it wrote. An empty chunk leaves
  // the option out, which gives the whole-block run the others are held against. The double format
  // keeps the values as they were before rounding, where a small difference would otherwise
  // vanish.
  const auto runwith = [&](const std::string& chunk) {
    std::vector<std::string> args = settings;
    if (!chunk.empty()) args.insert(args.end(), {"--chunk", chunk});
    const std::string file = dir.file("out" + chunk + ".wav");
    args.insert(args.end(), {"--quiet", "--format", "double", in, file});
    const runresult r = runtool("sonavix-filter", args);
    EXPECT_EQ(r.status, 0) << r.err;
    return readsound(file).samples;  // the header holds the time of writing
  };
  const std::vector<double> whole = runwith("");
  ASSERT_EQ(whole.size(), n);
  for (const std::string chunk : {"64", "128", "256", "512", "1024"}) {
    const std::vector<double> got = runwith(chunk);
    // Must stop the test when it fails: the comparison below walks the reference by the length of
    // this result and would run past its end.
    ASSERT_EQ(got.size(), n) << "--chunk " << chunk;
    // Compares the bytes and not the values, because == calls 0.0 and -0.0 equal and would report
    // two identical NaNs as different.
    const auto differ =
        std::mismatch(got.begin(), got.end(), whole.begin(),
                      [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; });
    EXPECT_TRUE(differ.first == got.end())
        << "--chunk " << chunk << ": differs from sample " << (differ.first - got.begin());
  }
}

// Tries a size below the smallest, one between two sizes, one above the largest and one that is no
// number. Each is a mistake in the command line and so ends with status 2.
TEST_F(Sonavixfilter, ChunkTakesOnlyTheSizesTheStreamRuns) {
  writewav16(in, tone);
  for (const std::string chunk : {"32", "100", "2048", "x"}) {
    const runresult r = runtool("sonavix-filter", {"--chunk", chunk, in, out});
    EXPECT_EQ(r.status, 2) << chunk;
    EXPECT_NE(r.err.find("--chunk"), std::string::npos) << r.err;
  }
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
  // 44100 frames at four times the working rate give exactly 11025 samples.
  ASSERT_EQ(s.samples.size(), 11025u);
  // The ends are cut off because a resampler's filter sees silence beyond them, which would
  // disturb the measured level.
  const std::vector<double> middle(s.samples.begin() + 1000, s.samples.end() - 1000);
  // Half of full scale is 0.5 * 32768 = 16384. Both channels carry the same tone, so mixing them
  // by their mean keeps this level, while a plain sum would double it.
  EXPECT_NEAR(amplitudeat(middle, 1000.0), 16384.0, 100.0);
}

TEST_F(Sonavixfilter, ReportHasTheValuesAfterTheLastBlock) {
  writewav16(in, tone);
  const std::string report = dir.file("report.json");
  const runresult r = runtool("sonavix-filter", {"--report", report, in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream f(report);
  const nlohmann::json j = nlohmann::json::parse(f);
  // 2560 samples fill two and a half blocks, and the padded one counts too.
  EXPECT_EQ(j.at("blocks"), 3);
  for (const char* key : {"humfreq", "peakcount", "inlevel", "outlevel", "bf1rastfreq",
                          "bf2rastfreq", "peakfreqin", "peakfreqout", "snrin", "snrout"})
    EXPECT_TRUE(j.contains(key)) << key;
}

// A run measures only what it reads, and that changes no output: the noise floor and gain
// follow the signal through a run whose gain comes on only at a timed change, so from there on the
// output is the same as that of a run with the gain on from the start (off for a while between);
// and the level meter runs when a report asks for its readings. 6 s of a tone and noise, float
// output (every bit of the unrounded values).
TEST_F(Sonavixfilter, WhatARunReadsIsMeasuredAndWhatItSkipsChangesNothing) {
  std::vector<std::int16_t> x = sine16(700.0, 12000.0, 6 * 11025);
  std::uint32_t seed = 1;
  for (std::size_t i = 0; i < x.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    // Quiet in the middle second, so that the floor moves.
    const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 4000.0;
    const double amp = i / 11025 == 2 ? 0.05 : 1.0;
    x[i] = static_cast<std::int16_t>(std::lround(amp * (x[i] + noise)));
  }
  writewav16(in, x);
  const std::vector<std::string> common = {"--set",        "volume=1", "--set",
                                           "noise-auto=1", "--format", "double"};
  const auto run = [&](std::vector<std::string> more, const std::string& name) {
    std::vector<std::string> args = common;
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(in);
    args.push_back(dir.file(name));
    const runresult r = runtool("sonavix-filter", args);
    EXPECT_EQ(r.status, 0) << r.err;
    return readsound(dir.file(name)).samples;
  };
  const std::vector<double> late = run({"--at", "4", "noise-reduction=1"}, "late.wav");
  const std::vector<double> early = run({"--set", "noise-reduction=1", "--at", "1",
                                         "noise-reduction=0", "--at", "4", "noise-reduction=1"},
                                        "early.wav");
  const std::vector<double> never = run({}, "never.wav");
  ASSERT_EQ(late.size(), x.size());
  ASSERT_EQ(early.size(), x.size());
  const std::size_t from = 4 * 11025 / 1024 * 1024;  // the block that second 4 lies in
  std::size_t differ = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (i >= from) {
      ASSERT_EQ(late[i], early[i]) << i;
    } else {
      ASSERT_EQ(late[i], never[i]) << i;
    }
    if (i >= from && late[i] != never[i]) ++differ;
  }
  EXPECT_GT(differ, 1000u);  // the gain acts
  const std::string report = dir.file("report.json");
  const std::vector<double> reported = run({"--report", report}, "reported.wav");
  EXPECT_EQ(reported, never);
  std::ifstream f(report);
  const nlohmann::json j = nlohmann::json::parse(f);
  // The RMS reading (the meter's default mode) after the last block: the tone's 8485 and the
  // noise's 1155 together, in and out (at unity gain nothing is changed).
  EXPECT_NEAR(j.at("inlevel").get<double>(), 8563.0, 300.0);
  EXPECT_NEAR(j.at("outlevel").get<double>(), 8563.0, 300.0);
}

// Status 2 stands for a command line that cannot be used, status 1 for a file that cannot be read
// or written. The range cases sit just past a limit, such as 1001 for a control that ends at 1000,
// and '5o0' holds a letter, so a number followed by rubbish must be refused and not cut short. No
// case may leave an output file.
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

// TrackBar3=80 stands before the CheckBox18=1 that widens its range, so the ranges have to be
// judged with all the sets known and not one by one. The positions are read back from the saved
// config to show that switching the boxes did not rescale them.
TEST_F(Sonavixfilter, AbsoluteFirWidthsAreKeptWhateverTheOrderOfTheirSets) {
  writewav16(in, tone);
  const std::string config = dir.file("config.dat");
  // The working slot's track-bar entry 10 is TrackBar3, entry 8 TrackBar1.
  const auto slotposition = [&](int entry) {
    std::ifstream f(config, std::ios::binary);
    f.seekg(164 + 20 + 4 * entry);
    // Starts as zeros, so a config that is missing or too short yields 0, which matches neither
    // expected position. The bytes are put together lowest first, whatever the byte order of the
    // machine.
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
  // The same set without its check box meets the narrow range and is refused.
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

namespace fs = std::filesystem;

// The names in a directory, hidden ones included.
std::set<std::string> listing(const fs::path& dir) {
  // A set, so that two listings can be compared whatever order the directory returns its entries
  // in.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

void writebytes(const std::string& path, const std::string& bytes) {
  // The stream is a temporary: it is closed at the end of this statement, so the bytes are in the
  // file before a tool is started on it. An existing file is emptied first.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The tool, started with its standard input on a pipe we feed: it reads the recording as it
// comes, so that a signal reaches it in the middle of a run.
class feedrun {
 public:
  feedrun(const tempdir& scratch, const std::vector<std::string>& args)
      : out_(scratch.file("stdout")), err_(scratch.file("stderr")) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    read_ = fds[0];
    write_ = fds[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, read_, 0);
    posix_spawn_file_actions_addclose(&actions, write_);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string program = std::string(SONAVIX_BIN_DIR) + "/sonavix-filter";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
  }
  ~feedrun() {
    if (write_ >= 0) ::close(write_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    ::close(read_);
  }
  // Writes bytes and waits until the tool has taken every one of them out of the pipe.
  void feed(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(write_, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    for (int unread = 1; unread > 0;) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid_)
        return;  // it ended
      if (::ioctl(read_, FIONREAD, &unread) != 0) return;
      if (unread > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void signal(int s) { ::kill(pid_, s); }
  void close() {
    ::close(write_);
    write_ = -1;
  }
  // The exit status once the tool has ended within `seconds`; -1 (and the tool killed) when it
  // has not.
  int waitwithin(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    return -1;
  }
  // The exit status, or 128 + the signal that ended it.
  int wait() {
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    pid_ = -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
  std::string err() const { return readtext(err_); }

 private:
  std::string out_;
  std::string err_;
  int read_ = -1;
  int write_ = -1;
  pid_t pid_ = -1;
};

// A WAV file's bytes.
std::string wavbytes(const tempdir& scratch, const std::vector<std::int16_t>& samples) {
  // Written outside the directory under test, so that the listings taken there show only what the
  // tool left.
  const std::string path = scratch.file("feed.wav");
  writewav16(path, samples);
  return readtext(path);
}

// Each case below ran wrongly before: data lost or changed, a wrong or missing message, a wrong
// exit status. Every case says what is left on disk.
class Sonavixfilterfaults : public Sonavixfilter {
 protected:
  // A second directory for the helpers' own files: the fed recording and the tool's captured
  // outputs.
  tempdir scratch;
  // One second, which is eleven blocks with the last one padded. At a peak of 20000 it clips when
  // the gain is 2.
  std::vector<std::int16_t> loud = sine16(700.0, 20000.0, 11025);
  void SetUp() override { writewav16(in, loud); }
  std::string original = "the old output\n";
};

// Hands the tool the input again as its output: by its own name, by a symbolic and a hard link,
// and by two other spellings of the path. Comparing the strings would catch only the first, so the
// files themselves have to be compared. Each attempt must end with status 2 and leave the
// recording byte for byte as it was.
TEST_F(Sonavixfilterfaults, TheRecordingIsNeverReplacedUnderAnyName) {
  const std::string before = readtext(in);
  fs::create_symlink(in, dir.file("link.wav"));
  fs::create_hard_link(in, dir.file("hard.wav"));
  const std::vector<std::string> names = {in, dir.file("link.wav"), dir.file("hard.wav"),
                                          dir.file("./in.wav"), dir.file("sub/../in.wav")};
  // Has to exist before the tool runs, or 'sub/../in.wav' would not lead to the input at all.
  fs::create_directory(dir.file("sub"));
  for (const std::string& name : names) {
    const runresult r = runtool("sonavix-filter", {"--quiet", in, name});
    EXPECT_EQ(r.status, 2) << name << ": " << r.err;
    EXPECT_NE(r.err.find("is the same file as INPUT"), std::string::npos) << r.err;
    EXPECT_EQ(readtext(in), before) << name;
  }
  // Nor through standard input.
  const std::string cmd = std::string(SONAVIX_BIN_DIR) + "/sonavix-filter --quiet - '" + in +
                          "' <'" + in + "' 2>/dev/null";
  // Here the tool is given no name for its input, only an open descriptor. system() returns a raw
  // wait status, from which the exit status is taken below.
  const int raw = std::system(cmd.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2);
  EXPECT_EQ(readtext(in), before);
  // Nor as the report or the saved config, and no two results share a file.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--report", out},
        {"--save-config", dir.file("./out.wav")},
        {"--report", dir.file("r.json"), "--save-config", dir.file("sub/../r.json")}}) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--quiet", in, out});
    const runresult r = runtool("sonavix-filter", all);
    EXPECT_EQ(r.status, 2) << args[1] << ": " << r.err;
    EXPECT_NE(r.err.find("name the same file"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
  // The hard link is a second name of the recording, so a report or a config written there would
  // destroy the input just as an output would.
  for (const char* option : {"--report", "--save-config"}) {
    const runresult r = runtool("sonavix-filter", {option, dir.file("hard.wav"), in, out});
    EXPECT_EQ(r.status, 2) << option << ": " << r.err;
    EXPECT_EQ(readtext(in), before);
    EXPECT_FALSE(fs::exists(out));
  }
}

// A refusal to replace is status 1, the same as other file problems, and not a command-line error.
// Once the old output is gone, the same flag lets the run write it.
TEST_F(Sonavixfilterfaults, NoClobberKeepsAnExistingOutput) {
  writebytes(out, original);
  for (const char* flag : {"-n", "--no-clobber"}) {
    const runresult r = runtool("sonavix-filter", {flag, in, out});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("exists; not replaced"), std::string::npos) << r.err;
    EXPECT_EQ(readtext(out), original);
  }
  fs::remove(out);
  EXPECT_EQ(runtool("sonavix-filter", {"-n", "--quiet", in, out}).status, 0);
  EXPECT_EQ(readsound(out).samples.size(), loud.size());
}

TEST_F(Sonavixfilterfaults, ASignalStopsTheRunAndLeavesEveryFileAsItWas) {
  const std::string report = dir.file("report.json");
  const std::string config = dir.file("config.dat");
  // Twenty seconds are about 441000 bytes, so the 200000 fed first end after roughly nine seconds,
  // well inside the recording.
  const std::string bytes = wavbytes(scratch, sine16(700.0, 20000.0, 11025 * 20));
  const struct {
    int signal;
    int status;
    const char* says;
  } cases[] = {{SIGINT, 130, "Ctrl-C"}, {SIGTERM, 143, "SIGTERM"}, {SIGHUP, 129, "SIGHUP"}};
  for (const auto& c : cases) {
    writebytes(out, original);
    writebytes(report, original);
    // Taken before the run, when there is no config file yet: the comparison at the end therefore
    // also shows that none was created.
    const std::set<std::string> before = listing(dir.path());
    feedrun run(scratch, {"--quiet", "--report", report, "--save-config", config, "-", out});
    run.feed(std::string_view(bytes).substr(0, 200000));  // some seconds in
    run.signal(c.signal);
    // The signal is followed by more data and then by the end of the input. A run that missed the
    // signal would reach that end and finish in the ordinary way, so the status tells the two
    // apart.
    run.feed(std::string_view(bytes).substr(200000, 20000));
    run.close();
    EXPECT_EQ(run.wait(), c.status) << c.says << ": " << run.err();
    EXPECT_NE(run.err().find(std::string("stopped by ") + c.says), std::string::npos) << run.err();
    EXPECT_NE(run.err().find("left as they were"), std::string::npos) << run.err();
    EXPECT_EQ(readtext(out), original) << c.says;
    EXPECT_EQ(readtext(report), original) << c.says;
    EXPECT_EQ(listing(dir.path()), before) << c.says << ": a temporary file was left";
  }
}

TEST_F(Sonavixfilterfaults, ASignalTheCallerIgnoresStaysIgnored) {
  // As under nohup: the run goes on and replaces the output.
  writebytes(out, original);
  const std::string bytes = wavbytes(scratch, sine16(700.0, 20000.0, 11025 * 20));
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  // An ignored signal stays ignored in a program started from here, while a handler would be reset
  // to the default. So it is set just before the start and put back right after, and the test
  // itself ignores SIGHUP only in between.
  sigaction(SIGHUP, &ignore, &old);
  feedrun run(scratch, {"--quiet", "-", out});
  sigaction(SIGHUP, &old, nullptr);
  run.feed(std::string_view(bytes).substr(0, 200000));
  run.signal(SIGHUP);
  run.feed(std::string_view(bytes).substr(200000));
  run.close();
  EXPECT_EQ(run.wait(), 0) << run.err();
  // All 20 seconds have to be there, those fed after the signal included.
  EXPECT_EQ(readsound(out).samples.size(), 11025u * 20);
}

TEST_F(Sonavixfilterfaults, AKilledRunLeavesNoTemporaryAndOldOnesOfOursAreRemoved) {
  writebytes(out, original);
  const std::set<std::string> before = listing(dir.path());
  {
    const std::string bytes = wavbytes(scratch, sine16(700.0, 20000.0, 11025 * 20));
    feedrun run(scratch, {"--quiet", "--report", dir.file("r.json"), "-", out});
    run.feed(std::string_view(bytes).substr(0, 200000));
    // SIGKILL cannot be caught, so no code of the tool gets to clean up. The directory can only
    // look untouched afterwards if the unfinished files never had a name in it.
    run.signal(SIGKILL);
    EXPECT_EQ(run.wait(), 128 + SIGKILL);
  }
  EXPECT_EQ(listing(dir.path()), before);
  EXPECT_EQ(readtext(out), original);
  // What a killed run leaves where unnamed temporaries are not available: the next run into the
  // directory removes it, and leaves those of live processes and other names alone.
  const pid_t gone = fork();
  // The child ends at once, by _exit so that it runs none of the test program's own exit code.
  // Once it has been waited for, its number belongs to no running process, which makes it the
  // owner of an abandoned file below.
  if (gone == 0) _exit(0);
  ::waitpid(gone, nullptr, 0);
  // The three names differ only in the owner's part: a process that has ended, this test, which is
  // still running, and something that is no number. Only the first may be removed.
  const std::string stale = ".out.wav.sonavix-" + std::to_string(gone) + "-Ab12Cd";
  const std::string live = ".out.wav.sonavix-" + std::to_string(getpid()) + "-Ab12Cd";
  const std::string foreign = ".out.wav.sonavix-x-Ab12Cd";
  for (const std::string& name : {stale, live, foreign}) writebytes(dir.file(name), "x");
  ASSERT_EQ(runtool("sonavix-filter", {"--quiet", in, out}).status, 0);
  EXPECT_FALSE(fs::exists(dir.file(stale)));
  EXPECT_TRUE(fs::exists(dir.file(live)));
  EXPECT_TRUE(fs::exists(dir.file(foreign)));
}

TEST_F(Sonavixfilterfaults, EveryDestinationIsCheckedBeforeTheOutputIsReplaced) {
  writebytes(out, original);
  fs::create_directory(dir.file("adir"));
  // One character more than the 255 that common file systems allow in a name.
  const std::string longname = dir.file(std::string(256, 'r'));
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--report", dir.file("no/such/r.json")}, "there is no directory"},
      {{"--save-config", dir.file("adir")}, "is a directory"},
      {{"--report", dir.file("adir")}, "is a directory"},
      {{"--report", longname}, "name too long"},
  };
  // The faulty name is the report's or the config's and never the output's, yet the old output
  // must survive: if the report were tried only after the audio was written, the output would
  // already have been replaced. The exact listing also rules out leftover temporaries.
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--quiet", in, out});
    const runresult r = runtool("sonavix-filter", args);
    EXPECT_EQ(r.status, 1) << c.says << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(readtext(out), original) << c.says;
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"adir", "in.wav", "out.wav"}));
  }
  // A name the old fixed temporary suffix would have collided with does not matter now.
  fs::create_directory(dir.file("r.json.tmp"));
  const runresult r = runtool("sonavix-filter", {"--quiet", "--report", dir.file("r.json"),
                                                 "--save-config", dir.file("c.dat"), in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  // 11025 samples are 10.8 blocks, so 11 are counted.
  EXPECT_EQ(nlohmann::json::parse(readtext(dir.file("r.json"))).at("blocks"), 11);
  EXPECT_EQ(fs::file_size(dir.file("c.dat")), 1452u);
}

TEST_F(Sonavixfilterfaults, ALongOutputNameWithinTheLimitIsWritten) {
  // 254 characters, just within the usual limit of 255. A temporary name made by adding to this
  // one would be too long, so the tool must not depend on that.
  const std::string name = dir.file(std::string(250, 'o') + ".wav");
  const runresult r = runtool("sonavix-filter", {"--quiet", in, name});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readsound(name).samples.size(), loud.size());
  EXPECT_EQ(listing(dir.path()).size(), 2u);
}

TEST_F(Sonavixfilterfaults, SymlinksDevicesModesAndHardLinksOfTheOutputAreKept) {
  const std::string target = dir.file("target.wav");
  writebytes(target, original);
  // The output is a link to the old file: the samples must arrive in the target, and the link must
  // still be a link.
  fs::create_symlink(target, out);
  ASSERT_EQ(runtool("sonavix-filter", {"--quiet", in, out}).status, 0);
  EXPECT_TRUE(fs::is_symlink(out));
  EXPECT_EQ(readsound(target).samples.size(), loud.size());

  const std::string privatefile = dir.file("private.wav");
  writebytes(privatefile, original);
  ::chmod(privatefile.c_str(), 0600);
  // A second name for the same file. Putting a new file in its place would leave the old bytes
  // under this name and a link count of 1, so the count of 2 and the equal contents below show
  // that the file itself was rewritten. The mode of 0600 must not be widened either.
  fs::create_hard_link(privatefile, dir.file("other-name.wav"));
  ASSERT_EQ(runtool("sonavix-filter", {"--quiet", in, privatefile}).status, 0);
  struct stat st {};
  ASSERT_EQ(::stat(privatefile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_EQ(readtext(dir.file("other-name.wav")), readtext(privatefile));
  EXPECT_EQ(readsound(privatefile).samples.size(), loud.size());

  const runresult r = runtool("sonavix-filter", {"--quiet", in, "/dev/null"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  // A FIFO gets the whole file, header included, and stays a FIFO.
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::string received;
  // Opening a FIFO for reading blocks until someone opens it for writing, so the reader needs its
  // own thread, started before the tool.
  std::thread reader([&] { received = readtext(fifo); });
  const runresult piped = runtool("sonavix-filter", {"--quiet", in, fifo});
  if (piped.status != 0) ::close(::open(fifo.c_str(), O_WRONLY));  // the reader waits for a writer
  reader.join();
  EXPECT_EQ(piped.status, 0) << piped.err;
  // The target was written from the same input with the same settings, so the bytes must match
  // although a FIFO cannot be rewound to complete a header.
  EXPECT_EQ(received, readtext(target));
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A WAV file's header with its sample rate and data length changed, and `extra` bytes after it.
std::string patchedwav(const tempdir& scratch, int rate, std::int64_t datasize, std::size_t extra) {
  // A rate of 0 or less and a negative data length leave those fields as written. The 4096 samples
  // take 8192 bytes.
  std::string bytes = wavbytes(scratch, sine16(700.0, 20000.0, 4096));
  // WAV numbers are stored lowest byte first.
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
  };
  if (rate > 0) {
    // In the plain 44-byte header the sample rate stands at byte 24, the bytes per second at 28
    // and the length of the data at 40. For 16-bit mono the second is twice the first, so both are
    // changed together.
    put32(24, static_cast<std::uint32_t>(rate));
    put32(28, static_cast<std::uint32_t>(rate * 2));
  }
  if (datasize >= 0) put32(40, static_cast<std::uint32_t>(datasize));
  bytes.append(extra, '\x11');
  return bytes;
}

TEST_F(Sonavixfilterfaults, DamagedOrEmptyInputsAreSaidSo) {
  const struct {
    std::string bytes;
    int status;
    std::string says;
    bool output;
  } cases[] = {
      {patchedwav(scratch, 1, -1, 0), 1, "sample rate of 1 Hz", false},
      {patchedwav(scratch, 2000000, -1, 0), 1, "sample rate of 2000000 Hz", false},
      {patchedwav(scratch, 0, 2048, 0), 0, "ends 6144 bytes before the end of the file", true},
      {patchedwav(scratch, 0, 0, 0), 0, "holds no samples", true},
  };
  // Two impossible rates stop the run without an output. A data length of 2048 leaves 8192 - 2048
  // = 6144 bytes unread, which is said but does not stop it, and a length of 0 still gives an
  // output file.
  for (const auto& c : cases) {
    writebytes(in, c.bytes);
    // Removed before each run, so that the check below speaks of this case and not of the last
    // one.
    if (fs::exists(out)) fs::remove(out);
    const runresult r = runtool("sonavix-filter", {"--quiet", in, out});
    EXPECT_EQ(r.status, c.status) << c.says << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(fs::exists(out), c.output) << c.says;
  }
}

// A recording whose header promises more than it holds: what could be read is filtered, a warning
// says how much against the promise, and the exit status is 3. A WAV file cut in half (read as a
// file and through a pipe) and a FLAC file with 4 KB of damage.
TEST_F(Sonavixfilterfaults, ACutOrDamagedInputIsSaidWithAStatusOfItsOwn) {
  const std::vector<std::int16_t> minute = sine16(700.0, 20000.0, 11025 * 60);
  const std::string whole = wavbytes(scratch, minute);
  const std::string cut = dir.file("cut.wav");
  writebytes(cut, whole.substr(0, 44 + minute.size()));  // half the samples, the header as it was
  const std::string flac = dir.file("damaged.flac");
  {
    SF_INFO info{};
    info.samplerate = 11025;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(flac.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_write_short(f, minute.data(), static_cast<sf_count_t>(minute.size()));
    sf_close(f);
    std::string bytes = readtext(flac);
    for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 4096; ++i)
      bytes[i] = static_cast<char>(i * 2654435761u >> 13);
    writebytes(flac, bytes);
  }
  const struct {
    std::string what;
    std::string command;  // a shell command line
    std::string says;
  } cases[] = {
      {"cut WAV file", "'" + cut + "' '" + out + "'",
       "'" + cut +
           "' ends after 30.00 s of the 60.00 s its header promises; the output holds the "
           "30.00 s that could be read"},
      {"cut WAV as standard input (a file)", "- '" + out + "' <'" + cut + "'",
       "ends after 30.00 s of the 60.00 s"},
      {"cut WAV through a pipe", "- '" + out + "' < <(cat '" + cut + "')",
       "standard input ends after 30.00 s of the 60.00 s its header promises"},
      {"damaged FLAC", "'" + flac + "' '" + out + "'",
       "'" + flac + "' is damaged: decoding stopped (flac decoder lost sync) after "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (fs::exists(out)) fs::remove(out);
    const std::string err = scratch.file("err");
    const std::string cmd = "bash -c \"'" + std::string(SONAVIX_BIN_DIR) +
                            "/sonavix-filter' --quiet " + c.command + " 2>'" + err + "'\"";
    const int raw = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 3) << readtext(err);
    EXPECT_NE(readtext(err).find("warning: " + std::string()), std::string::npos) << readtext(err);
    EXPECT_NE(readtext(err).find(c.says), std::string::npos) << readtext(err);
    // The output holds what was read, filtered.
    const sound result = readsound(out);
    if (c.what.starts_with("cut")) {
      EXPECT_EQ(result.samples.size(), minute.size() / 2);
    } else {
      EXPECT_GT(result.samples.size(), 11025u);
      EXPECT_LT(result.samples.size(), minute.size());
    }
  }
  // The whole recording, by file and by pipe, is no warning and status 0.
  writebytes(in, whole);
  const runresult r = runtool("sonavix-filter", {"--quiet", in, out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string cmd = "bash -c \"cat '" + in + "' | '" + std::string(SONAVIX_BIN_DIR) +
                          "/sonavix-filter' --quiet - '" + out + "'\"";
  const int raw = std::system(cmd.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0);
  EXPECT_EQ(readsound(out).samples.size(), minute.size());
}

// A stop signal while standard input stalls (the writer keeps the pipe open and sends nothing):
// the run ends at once with the signal's status, before any data and in the middle of a run.
TEST_F(Sonavixfilterfaults, AStopSignalEndsARunWhoseInputStalls) {
  const std::string bytes = wavbytes(scratch, sine16(700.0, 20000.0, 11025 * 20));
  const struct {
    std::size_t fed;  // bytes before the stall
    int signal;
    int status;
  } cases[] = {{0, SIGTERM, 143}, {30, SIGINT, 130}, {100000, SIGTERM, 143}, {100000, SIGHUP, 129}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fed) + " bytes, signal " + std::to_string(c.signal));
    writebytes(out, original);
    const std::set<std::string> before = listing(dir.path());
    feedrun run(scratch, {"--quiet", "-", out});
    run.feed(std::string_view(bytes).substr(0, c.fed));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the tool waits for more
    run.signal(c.signal);
    // The pipe stays open: only the signal can end the run. (The bound only keeps a hang from
    // stopping the test; the old reader waited for the writer however long it took.)
    EXPECT_EQ(run.waitwithin(30.0), c.status) << run.err();
    EXPECT_NE(run.err().find("stopped by"), std::string::npos) << run.err();
    EXPECT_EQ(readtext(out), original);
    EXPECT_EQ(listing(dir.path()), before);
  }

  // The same through a named pipe given as INPUT: before its writer has come, and with a writer
  // that keeps it open and sends nothing more.
  const std::string fifo = scratch.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::size_t fed : {std::size_t{0}, std::size_t{100000}}) {
    SCOPED_TRACE("named pipe, " + std::to_string(fed) + " bytes");
    writebytes(out, original);
    feedrun run(scratch, {"--quiet", fifo, out});
    int writer = -1;
    if (fed > 0) {
      // Opened once the tool has opened its end (until then there is no reader: ENXIO).
      for (int tries = 0; writer < 0 && tries < 3000; ++tries) {
        writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_GE(writer, 0) << "the tool never opened the pipe";
      std::string_view rest = std::string_view(bytes).substr(0, fed);
      while (!rest.empty()) {
        const ssize_t n = ::write(writer, rest.data(), rest.size());
        if (n > 0)
          rest.remove_prefix(static_cast<std::size_t>(n));
        else
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitwithin(30.0), 143) << run.err();
    EXPECT_NE(run.err().find("stopped by"), std::string::npos) << run.err();
    EXPECT_EQ(readtext(out), original);
    if (writer >= 0) ::close(writer);
  }
}

// Runs that end at once, each saving the config into one directory: every one succeeds and the
// files are complete, with nothing left beside them.
TEST_F(Sonavixfilterfaults, RunsSavingOneConfigAtOnceNeverCollide) {
  const std::string config = dir.file("config.dat");
  for (int round = 0; round < 5; ++round) {
    std::vector<std::unique_ptr<feedrun>> runs;
    const std::string bytes = wavbytes(scratch, sine16(700.0, 20000.0, 11025));
    for (int k = 0; k < 6; ++k) {
      runs.push_back(std::make_unique<feedrun>(
          scratch, std::vector<std::string>{"--quiet", "--set", "volume=" + std::to_string(k + 1),
                                            "--save-config", config, "-",
                                            dir.file("out" + std::to_string(k) + ".wav")}));
      runs.back()->feed(bytes);
    }
    for (auto& r : runs) r->close();  // all end together
    for (auto& r : runs) EXPECT_EQ(r->wait(), 0);
    EXPECT_EQ(fs::file_size(config), 1452u);
    std::set<std::string> expected{"in.wav", "config.dat", "sonavix.ini"};
    for (int k = 0; k < 6; ++k) expected.insert("out" + std::to_string(k) + ".wav");
    EXPECT_EQ(listing(dir.path()), expected);
  }
}

// Every file the tool writes is synced before it takes its name and its directory after the
// rename, and a hard-linked file rewritten in place is locked and synced: the system calls as
// strace sees them.
TEST_F(Sonavixfilterfaults, EveryResultIsSyncedBeforeItsNameAndTheDirectoryAfter) {
  const std::string config = dir.file("config.dat");
  writebytes(out, original);
  fs::create_hard_link(out, dir.file("out-link.wav"));  // rewritten in place
  const std::string log = scratch.file("trace");
  // (LeakSanitizer cannot run under a tracer: a sanitizer build leaves the leak check to the
  // other tests.)
  const std::string cmd =
      "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" strace -f -o '" + log +
      "' -e trace=openat,fsync,fdatasync,linkat,rename,renameat,renameat2,flock "
      "'" +
      std::string(SONAVIX_BIN_DIR) + "/sonavix-filter' --quiet --save-config '" + config + "' '" +
      in + "' '" + out + "' 2>/dev/null";
  const int raw = std::system(cmd.c_str());
  ASSERT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << "strace: " << readtext(log);
  std::vector<std::string> calls;
  {
    std::istringstream trace(readtext(log));
    for (std::string line; std::getline(trace, line);) {
      const auto call = line.find_first_not_of(' ', line.find(' '));  // after the pid
      if (call != std::string::npos) calls.push_back(line.substr(call));
    }
  }
  const auto fdof = [](const std::string& call) {  // "openat(...) = 7" -> "7"
    const auto eq = call.rfind(" = ");
    return eq == std::string::npos ? std::string() : call.substr(eq + 3);
  };
  int renames = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (!calls[i].starts_with("rename(")) continue;
    ++renames;
    SCOPED_TRACE(calls[i]);
    // The temporary got its name from its descriptor after that was synced.
    ASSERT_GE(i, 2u);
    ASSERT_TRUE(calls[i - 1].starts_with("linkat(AT_FDCWD, \"/proc/self/fd/")) << calls[i - 1];
    const std::size_t at = calls[i - 1].find("/fd/") + 4;
    const std::string fd = calls[i - 1].substr(at, calls[i - 1].find('"', at) - at);
    EXPECT_TRUE(calls[i - 2].starts_with("fsync(" + fd + ")") && calls[i - 2].ends_with("= 0"))
        << calls[i - 2];
    // Then the directory, opened and synced.
    ASSERT_LT(i + 2, calls.size());
    EXPECT_NE(calls[i + 1].find("O_DIRECTORY"), std::string::npos) << calls[i + 1];
    EXPECT_TRUE(calls[i + 2].starts_with("fsync(" + fdof(calls[i + 1]) + ")") &&
                calls[i + 2].ends_with("= 0"))
        << calls[i + 2];
  }
  EXPECT_EQ(renames, 2);  // config.dat and sonavix.ini
  // The output with its other hard link: opened, locked, written and synced where it is.
  bool inplace = false;
  for (std::size_t i = 0; i + 2 < calls.size(); ++i) {
    if (calls[i].find("\"" + out + "\", O_WRONLY") == std::string::npos) continue;
    const std::string fd = fdof(calls[i]);
    inplace = calls[i + 1].starts_with("flock(" + fd + ", LOCK_EX)") &&
              calls[i + 2].starts_with("fsync(" + fd + ")");
  }
  EXPECT_TRUE(inplace) << readtext(log);
  EXPECT_EQ(readsound(dir.file("out-link.wav")).samples.size(), loud.size());
}

TEST_F(Sonavixfilterfaults, NonFiniteInputIsSilenceAndClippingIsCounted) {
  std::vector<float> samples(3000, 0.25f);
  samples[100] = std::numeric_limits<float>::quiet_NaN();
  samples[200] = std::numeric_limits<float>::infinity();
  samples[300] = -std::numeric_limits<float>::infinity();
  writewavfloat(in, samples, 11025);
  runresult r = runtool("sonavix-filter", {"--quiet", "--set", "volume=1", in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("3 input values were not numbers or infinite"), std::string::npos) << r.err;
  const sound s = readsound(out);
  for (std::size_t i : {100u, 200u, 300u}) EXPECT_EQ(s.samples[i], 0.0) << i;
  // The neighbour of the NaN keeps its value, 0.25 * 32768 = 8192: the replaced sample does not
  // spread into those that follow.
  EXPECT_EQ(s.samples[101], 8192.0);
  // Twice full scale at unity gain (volume 0): every sample of the loud tone above 16384 clips.
  writewav16(in, loud);
  r = runtool("sonavix-filter", {"--set", "volume=0", in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  std::size_t over = 0;
  // Counts by the same limits as the 16-bit range, which are not symmetric: an input of 16384
  // doubles to 32768 and clips, while -16384 gives exactly -32768 and does not.
  for (std::int16_t v : loud) over += 2.0 * v > 32767.0 || 2.0 * v < -32768.0;
  EXPECT_GT(over, 0u);
  EXPECT_NE(r.err.find("clipped " + std::to_string(over) + " samples"), std::string::npos) << r.err;
}

// A change is judged by the settings in force at its own time. TrackBar3=50 at 0.5 s passes if
// CheckBox18 was switched on at 0.2 s, but not if it was switched off again at 0.3 s. Changes that
// can do nothing, such as one at 99 s in a recording of one second, only bring a message and
// status 0.
TEST_F(Sonavixfilterfaults, TimedChangesAreCheckedAgainstTheRangeTheyMeet) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"--at", "0.2", "CheckBox18=1", "--at", "0.5", "TrackBar3=50"}, 0, ""},
      {{"--at", "0.2", "fir-band1-absolute=1", "--at", "0.5", "fir-band1-width=50"}, 0, ""},
      {{"--at", "0.5", "TrackBar3=50"}, 2, "TrackBar3 takes 1..21 then"},
      {{"--at", "0.2", "CheckBox18=1", "--at", "0.3", "CheckBox18=0", "--at", "0.5",
        "TrackBar3=50"},
       2,
       "TrackBar3 takes 1..21 then"},
      {{"--at", "1e20", "dspoff=1"}, 2, "too large"},
      {{"--at", "99", "dspoff=1"}, 0, "lies past the end of the input"},
      {{"--set", "CheckBox10=1"}, 0, "has no effect"},
      {{"--set", "fir-band2-track=1"}, 0, "has no effect"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--quiet", "--set", "volume=1", in, out});
    const runresult r = runtool("sonavix-filter", args);
    EXPECT_EQ(r.status, c.status) << c.args[1] << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    if (c.status != 0) {
      EXPECT_FALSE(fs::exists(out));
    }
    if (c.args[1] == "99") {  // not applied: the output is not silenced
      const sound s = readsound(out);
      // At unity gain the sample must equal the input.
      EXPECT_EQ(s.samples[5000], loud[5000]);
    }
    if (fs::exists(out)) fs::remove(out);
  }
}

// A config file that is missing stops the run with status 1, whereas one with foreign contents is
// passed over with a message and the run goes on. Options that belong to the live mode are refused
// with status 2 in a file run.
TEST_F(Sonavixfilterfaults, FileProblemsAreSaidInOurWords) {
  fs::create_directory(dir.file("adir"));
  writebytes(dir.file("foreign.dat"), "not a config");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{dir.file("adir"), out}, 1, "cannot read '" + dir.file("adir") + "': is a directory"},
      {{dir.file("none.wav"), out}, 1, "'" + dir.file("none.wav") + "': no such file or directory"},
      {{in, dir.file("none/out.wav")}, 1, "there is no directory"},
      {{"--config", dir.file("none.dat"), in, out}, 1, "no such file or directory"},
      {{"--config", dir.file("foreign.dat"), in, out}, 0, "ignored the config file"},
      {{"--seconds", "3", in, out}, 2, "--seconds only works with --live"},
      {{"--input-device", "1", in, out}, 2, "only work with --live"},
      {{"--version"}, 0, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // Put in front, so that the file names stay at the end of the line.
    args.insert(args.begin(), "--quiet");
    const runresult r = runtool("sonavix-filter", args);
    EXPECT_EQ(r.status, c.status) << c.says << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    if (c.status != 0) {
      EXPECT_FALSE(fs::exists(out)) << c.says;
    }
    if (fs::exists(out)) fs::remove(out);
  }
  EXPECT_EQ(runtool("sonavix-filter", {"--version"}).out, "sonavix-filter 0.7\n");
}

TEST_F(Sonavixfilterfaults, DashIsStandardInputAndOutput) {
  ASSERT_EQ(runtool("sonavix-filter", {"--quiet", in, out}).status, 0);
  const std::string viafile = readtext(out);
  const std::string piped = scratch.file("piped.wav");
  const std::string cmd =
      std::string(SONAVIX_BIN_DIR) + "/sonavix-filter --quiet - - <'" + in + "' >'" + piped + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(readtext(piped), viafile);
  EXPECT_FALSE(fs::exists(dir.file("-")));
  // A named pipe as INPUT gives the same bytes: nothing of the stream is read twice or taken away.
  const std::string fifo = scratch.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string viafifo = scratch.file("viafifo.wav");
  const std::string fed = "cat '" + in + "' >'" + fifo + "' & " + std::string(SONAVIX_BIN_DIR) +
                          "/sonavix-filter --quiet '" + fifo + "' '" + viafifo +
                          "'; s=$?; wait; exit $s";
  ASSERT_EQ(std::system(fed.c_str()), 0);
  EXPECT_EQ(readtext(viafifo), viafile);
}

TEST_F(Sonavixfilterfaults, AliasesWorkAndTheListSaysWhereEachControlIs) {
  ASSERT_EQ(runtool("sonavix-filter", {"--quiet", "--set", "TrackBardigaus=1", "--set",
                                       "RadioGroup1=1", "--set", "CheckBox7=1", in, out})
                .status,
            0);
  // Read before the second run writes to the same path. Equal bytes then show that volume, hum and
  // click-filter set the same controls as the three form names.
  const std::string byname = readtext(out);
  ASSERT_EQ(runtool("sonavix-filter", {"--quiet", "--set", "volume=1", "--set", "hum=1", "--set",
                                       "click-filter=1", in, out})
                .status,
            0);
  EXPECT_EQ(readtext(out), byname);
  const runresult all = runtool("sonavix-filter", {"--list-controls"});
  ASSERT_EQ(all.status, 0);
  // Every "aktiv" box says which filter it switches: no two lines are the same.
  // (The form's eleven, then those of our own stages.)
  std::set<std::string> active;
  std::size_t activelines = 0;
  std::istringstream lines(all.out);
  for (std::string line; std::getline(lines, line);)
    if (line.find("\"aktiv\"") != std::string::npos) {
      // The first 20 characters of a line are compared. Two equal starts would merge in the set
      // and leave it smaller than the count of lines.
      active.insert(line.substr(0, 20));
      ++activelines;
    }
  EXPECT_GE(activelines, 12u);
  EXPECT_EQ(active.size(), activelines);
  const runresult hum = runtool("sonavix-filter", {"--list-controls", "hum"});
  ASSERT_EQ(hum.status, 0);
  EXPECT_NE(hum.out.find("RadioGroup1"), std::string::npos) << hum.out;
  EXPECT_NE(hum.out.find("Erweiterte Filter / Brummfilter"), std::string::npos) << hum.out;
  // A search word must narrow the list, so a control without it may not appear.
  EXPECT_EQ(hum.out.find("hpfreq"), std::string::npos) << hum.out;
  EXPECT_NE(runtool("sonavix-filter", {"--list-controls", "fftglatt"}).out.find("[display only]"),
            std::string::npos);
  const runresult help = runtool("sonavix-filter", {"--help"});
  EXPECT_NE(help.out.find("sonavix-filter [OPTIONS] INPUT OUTPUT"), std::string::npos);
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);
  EXPECT_NE(help.out.find("Examples"), std::string::npos);
}

}  // namespace
}  // namespace sonavix::test
