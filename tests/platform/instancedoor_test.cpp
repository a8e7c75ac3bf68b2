// Where the running program's door is (only in a runtime directory of this user's that nobody else
// can enter, one name per settings directory however it is spelt) and a knock where nobody
// listens, or where somebody listens and does not answer.
#include "platform/instancedoor.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/wavfixture.h"

namespace sonavix {
namespace {

namespace fs = std::filesystem;

TEST(Instancedoor, OnlyAPrivateRuntimeDirectoryHoldsTheDoor) {
  const test::tempdir tmp;
  const fs::path run = tmp.path() / "run";
  fs::create_directories(run);
  fs::permissions(run, fs::perms::owner_all);
  const fs::path settings = tmp.path() / "settings";
  fs::create_directories(settings);

  const fs::path door = instancedoor(settings, run.string());
  EXPECT_EQ(door.parent_path(), run);
  EXPECT_TRUE(door.filename().string().starts_with("sonavix-")) << door;
  // The same directory by another spelling: the same door; another directory: another.
  EXPECT_EQ(instancedoor(tmp.path() / "settings/../settings/.", run.string()), door);
  EXPECT_NE(instancedoor(tmp.path() / "other", run.string()), door);

  const fs::path file = tmp.path() / "file";
  std::ofstream(file) << "x";
  const fs::path open = tmp.path() / "open";
  fs::create_directories(open);
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const std::string deep = (tmp.path() / std::string(120, 'd')).string();
  fs::create_directories(deep);
  fs::permissions(deep, fs::perms::owner_all);
  for (const std::string& unfit : {std::string(), std::string("relative/run"), file.string(),
                                   open.string(), (tmp.path() / "missing").string(), deep})
    EXPECT_EQ(instancedoor(settings, unfit), fs::path()) << unfit;
}

TEST(Instancedoor, AKnockThatNobodyAnswersFails) {
  const test::tempdir tmp;
  // No socket at all, and a socket left behind by a program that is gone.
  EXPECT_FALSE(knock(tmp.path() / "none", 200));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string left = (tmp.path() / "left").string();
  left.copy(address.sun_path, left.size());
  {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);
  }
  EXPECT_FALSE(knock(left, 200));
  // A listener that never answers: the knock gives up when its time is over.
  const std::string mute = (tmp.path() / "mute").string();
  mute.copy(address.sun_path, mute.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  EXPECT_FALSE(knock(mute, 300));
  close(fd);
}

}  // namespace
}  // namespace sonavix
