// The one writer every file goes through, and the bounded reader of settings files, on real files:
// symlinks, hard links and modes kept, writers at once, a write that fails, and every kind of
// settings file that is there but cannot be read.
#include "settings/resultfile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/wavfixture.h"

namespace sonavix {
namespace {

namespace fs = std::filesystem;

void writebytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

struct stat statof(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

TEST(Resultfile, WritesThroughSymlinksKeepingTheModeAndTheOtherHardLinks) {
  test::tempdir dir;
  fs::create_directory(dir.path() / "store");
  const std::string target = dir.file("store/config.dat");
  writebytes(target, "old settings");
  ::chmod(target.c_str(), 0640);
  fs::create_symlink("store/config.dat", dir.path() / "link1");
  fs::create_symlink("link1", dir.path() / "link2");  // a chain of two
  fs::create_hard_link(target, dir.path() / "hard");

  const struct {
    const char* name;
    const char* bytes;
  } writes[] = {{"link2", "through two links"}, {"link1", "through one link"}, {"hard", "hard"}};
  for (const auto& w : writes) {
    SCOPED_TRACE(w.name);
    ASSERT_EQ(replacefile(dir.file(w.name), w.bytes), "");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link1"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link2"));
    EXPECT_EQ(test::readtext(target), w.bytes);
    EXPECT_EQ(test::readtext(dir.file("hard")), w.bytes);  // the hard link still shares it
    EXPECT_EQ(statof(target).st_ino, statof(dir.file("hard")).st_ino);
    EXPECT_EQ(statof(target).st_nlink, 2u);
    EXPECT_EQ(statof(target).st_mode & 07777, 0640u);
  }
  EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"store", "link1", "link2", "hard"}));
  EXPECT_EQ(listing(dir.path() / "store"), std::set<std::string>{"config.dat"});

  // A dangling symlink creates its target.
  fs::create_symlink("store/new.dat", dir.path() / "dangling");
  ASSERT_EQ(replacefile(dir.file("dangling"), "created"), "");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling"));
  EXPECT_EQ(test::readtext(dir.file("store/new.dat")), "created");
}

// Writers that end at the same moment, as two programs closing at once: each uses a temporary of
// its own, every write succeeds, the file ends as one of the complete contents and nothing is left
// behind. Both kinds of file: one that is replaced and one with another hard link, rewritten in
// place.
TEST(Resultfile, WritersAtOnceNeverCollide) {
  test::tempdir dir;
  const std::string file = dir.file("config.dat");
  constexpr int writers = 8;
  constexpr int rounds = 20;
  std::vector<std::string> contents;
  for (int k = 0; k < writers; ++k)
    contents.push_back(std::string(100000, static_cast<char>('a' + k)));
  for (const bool hardlinked : {false, true}) {
    SCOPED_TRACE(hardlinked ? "hard-linked" : "plain");
    writebytes(file, "old");
    if (hardlinked) fs::create_hard_link(file, dir.path() / "other");
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int k = 0; k < writers; ++k) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(gate[1]);
        char c;
        (void)!::read(gate[0], &c, 1);  // all start when the gate opens
        for (int r = 0; r < rounds; ++r)
          if (!replacefile(file, contents[k]).empty()) ::_exit(1);
        ::_exit(0);
      }
      children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // opens the gate
    for (pid_t pid : children) {
      int raw = 0;
      ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
      EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
    }
    const std::string now = test::readtext(file);
    EXPECT_NE(std::find(contents.begin(), contents.end(), now), contents.end())
        << "a mixed or partial file of " << now.size() << " bytes";
    if (hardlinked) {
      EXPECT_EQ(test::readtext(dir.file("other")), now);
      fs::remove(dir.path() / "other");
    }
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"config.dat"});
  }
}

TEST(Resultfile, AWriteThatFailsLeavesTheFileAsItWas) {
  test::tempdir dir;
  const std::string file = dir.file("config.dat");
  writebytes(file, "the settings as they were");

  // The disk is full for this process: the write into the temporary fails.
  const int full = test::asuser(dir.path(), [&file] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string err = replacefile(file, std::string(5000, 'x'));
    return err.find("cannot write '" + file + "': file too large") != std::string::npos ? 0 : 1;
  });
  EXPECT_EQ(full, 0);
  EXPECT_EQ(test::readtext(file), "the settings as they were");
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"config.dat"});

  // The directory is read-only for the user: no temporary can be made.
  ::chmod(dir.path().c_str(), 0555);
  const int readonly = test::asuser(dir.path(), [&file, &dir] {
    const std::string err = replacefile(file, "new settings");
    return err.find("the directory '" + dir.path().string() + "' is not writable") !=
                   std::string::npos
               ? 0
               : 1;
  });
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(readonly, 0);
  EXPECT_EQ(test::readtext(file), "the settings as they were");
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{"config.dat"});

  // And a write that can complete replaces it.
  EXPECT_EQ(replacefile(file, "new settings"), "");
  EXPECT_EQ(test::readtext(file), "new settings");
}

TEST(Resultfile, SettingsFilesAreReadWholeUpToTheLimitAndWhatCannotBeReadIsSaid) {
  test::tempdir dir;
  using st = settingsread::state;
  writebytes(dir.file("good"), "some settings");
  writebytes(dir.file("limit"), std::string(100, 'x'));
  writebytes(dir.file("large"), std::string(101, 'x'));
  fs::create_symlink("nothing", dir.path() / "dangling");
  fs::create_symlink("loop2", dir.path() / "loop1");
  fs::create_symlink("loop1", dir.path() / "loop2");
  fs::create_directory(dir.path() / "directory");
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);  // no writer: reading must not wait
  writebytes(dir.file("private"), "no one may read this");
  ::chmod(dir.file("private").c_str(), 0);
  const struct {
    const char* name;
    st status;
    const char* why;
  } cases[] = {
      {"good", st::read, ""},
      {"limit", st::read, ""},
      {"large", st::toolarge, ""},
      {"absent", st::missing, ""},
      {"dangling", st::missing, ""},
      {"loop1", st::unreadable, "too many levels of symbolic links"},
      {"directory", st::unreadable, "is a directory"},
      {"fifo", st::unreadable, "not a regular file"},
      {"absent/below", st::missing, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const settingsread r = readsettingsfile(dir.file(c.name), 100);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.why, c.why);
    if (c.status == st::read)
      EXPECT_EQ(r.bytes, test::readtext(dir.file(c.name)));
    else
      EXPECT_EQ(r.bytes, "");
  }
  // Mode 000 for the user who runs the program.
  const int denied = test::asuser(dir.path(), [&dir] {
    const settingsread r = readsettingsfile(dir.file("private"), 100);
    return r.status == settingsread::state::unreadable && r.why == "permission denied" ? 0 : 1;
  });
  EXPECT_EQ(denied, 0);
  EXPECT_EQ(asidename(dir.file("config.dat")), dir.file("config.dat.new"));
}

}  // namespace
}  // namespace sonavix
