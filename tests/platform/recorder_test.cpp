#include "platform/recorder.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/mount.h>

#include <array>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "tests/support/wavfixture.h"

namespace sonavix {
namespace {

using test::readsound;
using test::readwavlayout;
using test::tempdir;

// Block k of a made-up recording: every sample tells its block and place, input and output apart.
std::array<std::int16_t, blocksize> madeblock(long k, bool out) {
  std::array<std::int16_t, blocksize> b{};
  for (int i = 0; i < blocksize; ++i)
    b[static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>(((k * 1031 + i * 7) % 60000) - 30000 + (out ? 1 : 0));
  return b;
}

// The recording's samples as written, if the file is a complete WAV file: every byte after the
// header counted by it.
std::vector<double> completewav(const std::string& path) {
  const test::wavlayout w = readwavlayout(path);
  EXPECT_TRUE(w.wave) << path;
  EXPECT_EQ(w.riffsize, w.filesize - 8) << path;
  EXPECT_EQ(w.datastart + w.datasize, w.filesize) << path << ": samples the header leaves out";
  const test::sound s = readsound(path);
  EXPECT_EQ(s.rate, 11025);
  EXPECT_EQ(s.channels, 1);
  EXPECT_EQ(s.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  return s.samples;
}

// Whether x is blocks 0.. of the made-up recording (the last one may be cut short only where the
// disk filled up).
::testing::AssertionResult madeblocks(const std::vector<double>& x, bool out, bool whole = true) {
  if (whole && x.size() % blocksize != 0)
    return ::testing::AssertionFailure() << x.size() << " samples: not whole blocks";
  for (std::size_t i = 0; i < x.size(); ++i) {
    const auto b = madeblock(static_cast<long>(i / blocksize), out);
    if (x[i] != b[i % blocksize])
      return ::testing::AssertionFailure() << "sample " << i << " is " << x[i];
  }
  return ::testing::AssertionSuccess();
}

// Hands `count` made-up blocks to the recorder from a thread of its own, one every `pause`, as the
// audio thread would; returns how many calls returned (all of them, unless one hung).
long feed(recorder& r, long count, std::chrono::microseconds pause) {
  long returned = 0;
  std::thread audio([&] {
    for (long k = 0; k < count; ++k) {
      const auto in = madeblock(k, false);
      const auto out = madeblock(k, true);
      r.tapblock(in, out);
      ++returned;
      std::this_thread::sleep_for(pause);
    }
  });
  audio.join();
  return returned;
}

TEST(Musicfolder, FollowsTheEnvironmentThenUserDirsThenHome) {
  tempdir dir;
  const std::string home = dir.file("home");
  const std::string config = dir.file("home/.config");
  const std::string other = dir.file("cfg");
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(other);
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    std::string userdirs;  // written to user-dirs.dirs under the config folder the env names
    std::string want;
  } cases[] = {
      {"nothing set", {{"HOME", home}}, "", home + "/Music"},
      {"the variable", {{"HOME", home}, {"XDG_MUSIC_DIR", "/srv/audio"}}, "", "/srv/audio"},
      {"a relative variable is ignored",
       {{"HOME", home}, {"XDG_MUSIC_DIR", "audio"}},
       "",
       home + "/Music"},
      {"user-dirs under $HOME",
       {{"HOME", home}},
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_MUSIC_DIR=\"$HOME/Musik\"\n",
       home + "/Musik"},
      {"user-dirs absolute, with spaces",
       {{"HOME", home}},
       "XDG_MUSIC_DIR = \"/data/My Music\"\n",
       "/data/My Music"},
      {"user-dirs set to the home itself means none",
       {{"HOME", home}},
       "XDG_MUSIC_DIR=\"$HOME/\"\n",
       home + "/Music"},
      {"a malformed line is ignored",
       {{"HOME", home}},
       "XDG_MUSIC_DIR=$HOME/Musik\n",
       home + "/Music"},
      {"the variable wins over user-dirs",
       {{"HOME", home}, {"XDG_MUSIC_DIR", "/srv/audio"}},
       "XDG_MUSIC_DIR=\"$HOME/Musik\"\n",
       "/srv/audio"},
      {"XDG_CONFIG_HOME's user-dirs",
       {{"HOME", home}, {"XDG_CONFIG_HOME", other}},
       "XDG_MUSIC_DIR=\"$HOME/Audio\"\n",
       home + "/Audio"},
  };
  for (const auto& c : cases) {
    const std::string folder = c.env.count("XDG_CONFIG_HOME") ? other : config;
    std::filesystem::remove(config + "/user-dirs.dirs");
    std::filesystem::remove(other + "/user-dirs.dirs");
    if (!c.userdirs.empty()) std::ofstream(folder + "/user-dirs.dirs") << c.userdirs;
    const envlookup env = [&](const char* name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(musicfolder(env), std::filesystem::path(c.want)) << c.name;
  }
}

TEST(Recordingnames, NameTheStartTimeAndTheSide) {
  std::tm t{};
  t.tm_year = 2027 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 19;
  t.tm_min = 30;
  t.tm_sec = 5;
  const recordingpaths p = recordingnames("/m/Sonavix", t);
  EXPECT_EQ(p.in, std::filesystem::path("/m/Sonavix/2027-01-02_19-30-05-in.wav"));
  EXPECT_EQ(p.out, std::filesystem::path("/m/Sonavix/2027-01-02_19-30-05-out.wav"));
  EXPECT_EQ(recordingnames("/m", t, 2).in,
            std::filesystem::path("/m/2027-01-02_19-30-05_2-in.wav"));
}

// What went in and what came out, each in its file, block for block; a side not chosen gets no
// file; a second start in the same second takes the next name and replaces nothing.
TEST(Recorder, WritesEveryBlockOfTheChosenSidesAndReplacesNothing) {
  tempdir dir;
  std::tm t{};
  t.tm_year = 127;
  t.tm_mday = 2;
  const struct {
    recordsource source;
    bool in, out;
  } cases[] = {{recordsource::both, true, true},
               {recordsource::input, true, false},
               {recordsource::output, false, true}};
  int n = 0;
  for (const auto& c : cases) {
    ++n;
    recorder r;
    ASSERT_EQ(r.startin(dir.path() / "Sonavix", t, c.source), "");
    EXPECT_TRUE(r.recording());
    EXPECT_EQ(feed(r, 40, std::chrono::microseconds(500)), 40);
    r.stop();
    EXPECT_FALSE(r.recording());
    EXPECT_EQ(r.failure(), "");
    EXPECT_EQ(r.blocks(), 40);
    const recordingpaths want = recordingnames(dir.path() / "Sonavix", t, n);
    EXPECT_EQ(r.paths().in, c.in ? want.in : std::filesystem::path());
    EXPECT_EQ(r.paths().out, c.out ? want.out : std::filesystem::path());
    EXPECT_EQ(std::filesystem::exists(want.in), c.in);
    EXPECT_EQ(std::filesystem::exists(want.out), c.out);
    if (c.in) {
      const std::vector<double> x = completewav(want.in);
      EXPECT_EQ(x.size(), 40u * blocksize);
      EXPECT_TRUE(madeblocks(x, false));
    }
    if (c.out) {
      const std::vector<double> y = completewav(want.out);
      EXPECT_EQ(y.size(), 40u * blocksize);
      EXPECT_TRUE(madeblocks(y, true));
    }
  }
  // Blocks handed over while no recording runs go nowhere.
  recorder idle;
  feed(idle, 3, std::chrono::microseconds(0));
  EXPECT_EQ(idle.blocks(), 0);

  // An existing file is left as it was.
  const std::string taken = dir.file("taken.wav");
  std::ofstream(taken) << "keep me";
  recorder r;
  const std::string err = r.start(dir.file("new.wav"), taken);
  EXPECT_NE(err.find("taken.wav"), std::string::npos) << err;
  EXPECT_FALSE(r.recording());
  EXPECT_EQ(test::readtext(taken), "keep me");
  EXPECT_FALSE(std::filesystem::exists(dir.file("new.wav"))) << "a half-begun recording was left";
  EXPECT_NE(r.start("", ""), "");
  EXPECT_NE(r.start(dir.file("same.wav"), dir.file("same.wav")), "");
}

// Blocks that come faster than the writer takes them: the queue runs over, the recording stops by
// itself with a message and the file holds every block before, in order, complete.
TEST(Recorder, StopsWhenTheWriterFallsBehindAndKeepsAValidFile) {
  tempdir dir;
  recorder r;
  ASSERT_EQ(r.start(dir.file("in.wav"), dir.file("out.wav")), "");
  EXPECT_EQ(feed(r, 400, std::chrono::microseconds(0)), 400) << "a hand-over waited";
  for (int i = 0; i < 50 && r.failure().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(r.recording());
  EXPECT_NE(r.failure().find("did not keep up"), std::string::npos) << r.failure();
  const long kept = r.blocks();
  EXPECT_GE(kept, static_cast<long>(recorder::queueblocks));
  EXPECT_LT(kept, 400);
  r.stop();
  const std::vector<double> x = completewav(dir.file("in.wav"));
  EXPECT_EQ(x.size(), static_cast<std::size_t>(kept) * blocksize);
  EXPECT_TRUE(madeblocks(x, false));
  EXPECT_TRUE(madeblocks(completewav(dir.file("out.wav")), true));

  // The next recording starts clean, with none of the blocks left behind.
  ASSERT_EQ(r.start(dir.file("in2.wav"), ""), "");
  feed(r, 5, std::chrono::microseconds(500));
  r.stop();
  EXPECT_TRUE(madeblocks(completewav(dir.file("in2.wav")), false));
  EXPECT_EQ(completewav(dir.file("in2.wav")).size(), 5u * blocksize);
}

// A small file system of its own (tmpfs of 300 KB, which needs root): the disk fills, the
// recording stops with a message, the hand-overs go on returning, both files are complete WAV
// files holding the blocks written before.
TEST(Recorder, StopsOnAFullDiskAndKeepsAValidFile) {
  tempdir dir;
  const std::string mnt = dir.file("small");
  std::filesystem::create_directories(mnt);
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=300k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  {
    recorder r;
    ASSERT_EQ(r.start(mnt + "/in.wav", mnt + "/out.wav"), "");
    EXPECT_EQ(feed(r, 300, std::chrono::microseconds(2000)), 300) << "a hand-over waited";
    for (int i = 0; i < 50 && r.failure().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(r.recording());
    EXPECT_NE(r.failure().find("the disk is full"), std::string::npos) << r.failure();
    r.stop();
    const std::vector<double> x = completewav(mnt + "/in.wav");
    const std::vector<double> y = completewav(mnt + "/out.wav");
    EXPECT_GT(x.size(), 30u * blocksize) << "the disk held more than this";
    EXPECT_LT(x.size(), 300u * blocksize);
    EXPECT_TRUE(madeblocks(x, false, false));
    EXPECT_TRUE(madeblocks(y, true, false));
  }
  umount(mnt.c_str());
}

}  // namespace
}  // namespace sonavix
