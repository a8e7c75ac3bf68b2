// The desktop program itself under Xvfb: which settings directory it takes (an empty working
// directory: XDG; one that holds config.dat: that one; --settings-dir), what it says about it, that
// a second program on the same directory ends while the first runs on untouched, and the window's
// class and icon that match it to its desktop entry.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pulseserver.h"
#include "tests/support/wavfixture.h"
#include "tests/support/xserver.h"

namespace sonavix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::child;
using test::output;
using test::readtext;
using test::waitfor;

test::xserver& x() {
  static test::xserver server;
  static const bool exported = (server.exportdisplay(), true);
  (void)exported;
  return server;
}

// Runs a command and returns its standard output.
// The visible windows of a process.
std::vector<std::string> windowsof(pid_t pid) {
  std::istringstream in(
      output({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}));
  std::vector<std::string> ids;
  for (std::string id; std::getline(in, id);)
    if (!id.empty()) ids.push_back(id);
  return ids;
}

// The program started in `dir` with its own HOME and no XDG_CONFIG_HOME unless given.
class program {
 public:
  program(const fs::path& dir, const fs::path& home, std::vector<std::string> args = {},
          const std::string& xdg = "") {
    x();
    setenv("HOME", home.c_str(), 1);
    if (xdg.empty()) {
      unsetenv("XDG_CONFIG_HOME");
    } else {
      setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    }
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    std::vector<std::string> argv{std::string(SONAVIX_BIN_DIR) + "/sonavix"};
    argv.insert(argv.end(), args.begin(), args.end());
    err_ = (home / ("stderr" + std::to_string(++count_) + ".txt")).string();
    process_ = std::make_unique<child>(argv, "/dev/null", err_);
    fs::current_path(here);
  }
  bool waitforwindow() {
    return waitfor([&] { return !windowsof(process_->pid()).empty(); });
  }
  std::string window() const {
    const auto ids = windowsof(process_->pid());
    return ids.empty() ? "" : ids.front();
  }
  int wait(double seconds) { return process_->wait(seconds); }
  // Ends it as the session would, and waits for config.dat to be written.
  int stop() {
    process_->signal(SIGTERM);
    return process_->wait(20.0);
  }
  pid_t pid() const { return process_->pid(); }
  std::string errors() const { return readtext(err_); }

 private:
  std::unique_ptr<child> process_;
  std::string err_;
  static inline int count_ = 0;
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(work);
    fs::create_directories(home);
    // The session's runtime directory, where a running program keeps its door.
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  test::tempdir tmp;
  fs::path work = tmp.path() / "work";
  fs::path home = tmp.path() / "home";
  fs::path runtime = tmp.path() / "run";
};

TEST_F(Program, AnEmptyWorkingDirectoryLeavesTheSettingsInXdgConfigHome) {
  const fs::path xdg = tmp.path() / "xdg";
  program p(work, home, {}, xdg.string());
  ASSERT_TRUE(p.waitforwindow()) << p.errors();
  EXPECT_EQ(p.stop(), 0);
  const std::string said = p.errors();
  EXPECT_TRUE(contains(said, "sonavix: settings in " + (xdg / "sonavix").string())) << said;
  EXPECT_EQ(entries(xdg / "sonavix"), (std::vector<std::string>{"config.dat", "sonavix.ini"}));
  EXPECT_EQ(fs::file_size(xdg / "sonavix/config.dat"), 1452u);
  EXPECT_TRUE(fs::is_empty(work));  // nothing left where it was started
}

TEST_F(Program, WithoutXdgConfigHomeTheSettingsGoToDotConfigOnce) {
  program p(work, home);
  ASSERT_TRUE(p.waitforwindow()) << p.errors();
  EXPECT_EQ(p.stop(), 0);
  const std::string said = p.errors();
  // Said once, at the start.
  const std::string line = "sonavix: settings in " + (home / ".config/sonavix").string();
  ASSERT_TRUE(contains(said, line)) << said;
  EXPECT_EQ(said.find("settings in"), said.rfind("settings in")) << said;
  EXPECT_TRUE(fs::is_regular_file(home / ".config/sonavix/config.dat"));
  EXPECT_TRUE(fs::is_empty(work));
}

TEST_F(Program, AWorkingDirectoryWithConfigDatKeepsItsSettingsThere) {
  // An existing user's config.dat, with the high-pass at 321 Hz.
  const std::string in = (tmp.path() / "in.wav").string();
  test::writewav16(in, std::vector<std::int16_t>(2048, 0));
  ASSERT_EQ(test::runtool("sonavix-filter",
                          {"-q", "--set", "hpfreq=321", "--save-config",
                           (work / "config.dat").string(), in, (tmp.path() / "out.wav").string()})
                .status,
            0);
  const std::string hz321("\x41\x01\x00\x00", 4);  // a slider position as config.dat holds it
  ASSERT_NE(readtext((work / "config.dat").string()).find(hz321), std::string::npos);
  const auto written = fs::last_write_time(work / "config.dat");
  std::this_thread::sleep_for(20ms);

  const fs::path xdg = tmp.path() / "xdg";
  program p(work, home, {}, xdg.string());
  ASSERT_TRUE(p.waitforwindow()) << p.errors();
  EXPECT_EQ(p.stop(), 0);
  EXPECT_TRUE(contains(p.errors(), "sonavix: settings in " + work.string() +
                                       " (the working directory, which holds config.dat)"))
      << p.errors();
  EXPECT_FALSE(fs::exists(xdg / "sonavix"));
  EXPECT_FALSE(fs::exists(home / ".config/sonavix"));
  // Read from there and written back there, with the user's setting in it.
  EXPECT_GT(fs::last_write_time(work / "config.dat"), written);
  const std::string after = readtext((work / "config.dat").string());
  EXPECT_EQ(after.size(), 1452u);
  EXPECT_NE(after.find(hz321), std::string::npos);
}

TEST_F(Program, SettingsDirNamesTheDirectoryAndMakesIt) {
  fs::create_directories(work);
  std::ofstream(work / "config.dat") << std::string(1452, '\0');  // not taken: the option wins
  const fs::path chosen = tmp.path() / "a/b/mine";
  program p(work, home, {"--settings-dir", chosen.string()});
  ASSERT_TRUE(p.waitforwindow()) << p.errors();
  EXPECT_EQ(p.stop(), 0);
  EXPECT_TRUE(contains(p.errors(), "sonavix: settings in " + chosen.string() + " (--settings-dir)"))
      << p.errors();
  EXPECT_EQ(entries(chosen), (std::vector<std::string>{"config.dat", "sonavix.ini"}));
  EXPECT_EQ(fs::status(chosen).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(readtext((work / "config.dat").string()), std::string(1452, '\0'));
  EXPECT_FALSE(fs::exists(home / ".config/sonavix"));

  // A relative name is taken from the working directory.
  program q(work, home, {"--settings-dir", "rel"});
  ASSERT_TRUE(q.waitforwindow()) << q.errors();
  EXPECT_EQ(q.stop(), 0);
  EXPECT_TRUE(fs::is_regular_file(work / "rel/config.dat"));
}

// A second start on the same settings (a second click on the menu entry) ends and leaves the first
// running untouched: it asks the first to show its window, or, where there is no runtime directory
// to meet in, says why it ends.
TEST_F(Program, ASecondProgramOnTheSameSettingsEndsAndTheFirstRunsOn) {
  // The settings of an earlier run.
  const fs::path dir = tmp.path() / "settings";
  {
    program earlier(work, home, {"--settings-dir", dir.string()});
    ASSERT_TRUE(earlier.waitforwindow()) << earlier.errors();
    ASSERT_EQ(earlier.stop(), 0);
  }
  const std::string saved = readtext((dir / "config.dat").string());
  const auto written = fs::last_write_time(dir / "config.dat");
  ASSERT_EQ(saved.size(), 1452u);

  program first(work, home, {"--settings-dir", dir.string()});
  ASSERT_TRUE(first.waitforwindow()) << first.errors();
  const std::string window = first.window();

  program second(work, home, {"--settings-dir", dir.string()});
  EXPECT_EQ(second.wait(20.0), 0);
  EXPECT_TRUE(contains(second.errors(), "the sonavix already running on the settings in " +
                                            dir.string() + " shows its window"))
      << second.errors();
  // The same when the rule leads there: started in the directory, which holds config.dat.
  program third(dir, home);
  EXPECT_EQ(third.wait(20.0), 0);
  EXPECT_TRUE(contains(third.errors(), "shows its window")) << third.errors();
  // Without a runtime directory there is no door: the second says why it ends.
  unsetenv("XDG_RUNTIME_DIR");
  program fourth(work, home, {"--settings-dir", dir.string()});
  EXPECT_EQ(fourth.wait(20.0), 1);
  EXPECT_TRUE(
      contains(fourth.errors(), "another sonavix is running on the settings in " + dir.string()))
      << fourth.errors();
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // None wrote anything.
  EXPECT_EQ(fs::last_write_time(dir / "config.dat"), written);
  EXPECT_EQ(readtext((dir / "config.dat").string()), saved);

  // A program on another directory runs beside it.
  program other(work, home, {"--settings-dir", (tmp.path() / "other").string()});
  EXPECT_TRUE(other.waitforwindow()) << other.errors();
  EXPECT_EQ(other.stop(), 0);

  EXPECT_EQ(first.wait(0.2), -1);  // still running, its window still there
  EXPECT_EQ(first.window(), window);
  EXPECT_EQ(first.stop(), 0);
  EXPECT_GT(fs::last_write_time(dir / "config.dat"), written);

  // Once it has ended the directory is free again; one that was killed leaves its socket
  // behind, which the next one takes over.
  program killed(work, home, {"--settings-dir", dir.string()});
  ASSERT_TRUE(killed.waitforwindow()) << killed.errors();
  kill(killed.pid(), SIGKILL);
  EXPECT_NE(killed.wait(20.0), 0);
  program again(work, home, {"--settings-dir", dir.string()});
  EXPECT_TRUE(again.waitforwindow()) << again.errors();
  program knocking(work, home, {"--settings-dir", dir.string()});
  EXPECT_EQ(knocking.wait(20.0), 0) << knocking.errors();
  EXPECT_EQ(again.stop(), 0);
}

// Under a window manager: the first program's window, minimised, comes back when the program is
// started again.
TEST_F(Program, ASecondStartShowsTheMinimisedWindowOfTheFirst) {
  x();
  const test::xserver managed("1280x1024x24");
  const std::string display = getenv("DISPLAY");
  setenv("DISPLAY", managed.display().c_str(), 1);
  child wm({"openbox"}, (tmp.path() / "openbox.out").string(),
           (tmp.path() / "openbox.err").string());
  std::this_thread::sleep_for(700ms);
  const fs::path dir = tmp.path() / "settings";
  program first(work, home, {"--settings-dir", dir.string()});
  ASSERT_TRUE(first.waitforwindow()) << first.errors();
  const std::string window = first.window();
  output({"xdotool", "windowminimize", "--sync", window});
  ASSERT_TRUE(waitfor([&] { return first.window().empty(); })) << "not minimised";
  program second(work, home, {"--settings-dir", dir.string()});
  EXPECT_EQ(second.wait(20.0), 0) << second.errors();
  EXPECT_TRUE(waitfor([&] { return first.window() == window; })) << "not shown again";
  EXPECT_EQ(first.stop(), 0);
  wm.signal(SIGTERM);
  wm.wait(5.0);
  setenv("DISPLAY", display.c_str(), 1);
}

// The window manager matches the window to the desktop entry by its class (the entry's
// StartupWMClass) and shows the program's own icon.
TEST_F(Program, TheWindowCarriesTheDesktopEntrysClassAndTheIcon) {
  program p(work, home, {"--settings-dir", (tmp.path() / "s").string()});
  ASSERT_TRUE(p.waitforwindow()) << p.errors();
  const std::string props = output({"xprop", "-id", p.window(), "WM_CLASS", "_NET_WM_ICON"});
  const std::string entry =
      readtext(std::string(SONAVIX_SOURCE_DIR) + "/data/org.sonavix.Sonavix.desktop");
  const std::size_t at = entry.find("StartupWMClass=");
  ASSERT_NE(at, std::string::npos);
  const std::string wmclass = entry.substr(at + 15, entry.find('\n', at) - at - 15);
  EXPECT_TRUE(contains(props, "WM_CLASS(STRING) = \"sonavix\", \"" + wmclass + "\"")) << props;
  for (const char* size : {"16 x 16", "32 x 32", "48 x 48", "128 x 128"})
    EXPECT_TRUE(contains(props, std::string("Icon (") + size + ")")) << size;
  EXPECT_EQ(p.stop(), 0);
}

// The command line: what it refuses and how it says so; none of these needs a display, the
// program ends before it opens a window.
TEST(Sonavixcommandline, UnknownOptionsAreRefusedWithTheOptionNamedAndAPointerToHelp) {
  const struct {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"--chunck", "128"}, "--chunck"},
      {{"--chunk", "100"}, "100"},
      {{"--chunk"}, "--chunk"},
      {{"-x"}, "-x"},
      {{"stray"}, "stray"},
  };
  for (const auto& c : cases) {
    const test::runresult r = test::runtool("sonavix", c.args);
    EXPECT_EQ(r.status, 2) << c.named << ": " << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(Sonavixcommandline, VersionAndHelpAnswerAndEnd) {
  const test::runresult version = test::runtool("sonavix", {"--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, "sonavix " SONAVIX_VERSION "\n");
  const test::runresult help = test::runtool("sonavix", {"--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  for (const char* option : {"--chunk", "--version", "--help"})
    EXPECT_NE(help.out.find(option), std::string::npos) << help.out;
}

// Qt's own options go to Qt, ours to us, in any order.
TEST(Sonavixcommandline, QtsOwnOptionsPassAmongOurs) {
  const test::runresult r =
      test::runtool("sonavix", {"-platform", "offscreen", "--version", "-reverse"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "sonavix " SONAVIX_VERSION "\n");
}

}  // namespace
}  // namespace sonavix
