// The settings directory rule over real directories, the locale rule, and which language file the
// form starts with.
#include "settings/settingsdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/wavfixture.h"

namespace sonavix {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF and other bytes exactly as given, and trunc drops what an earlier call
// wrote. The stream closes on return, so the content is on disk before the code under test looks
// for it.
void writefile(const fs::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

// Each test gets its own temporary tree, with one directory to pass as the working directory and
// one as HOME. tmp must stay declared before work and home, because their initialisers call
// tmp.path() and members are initialised in order of declaration.
class Settingsdir : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(work);
    fs::create_directories(home);
  }
  test::tempdir tmp;
  fs::path work = tmp.path() / "work";
  fs::path home = tmp.path() / "home";
};

TEST_F(Settingsdir, TheRuleTakesTheNamedThenTheWorkingThenTheXdgDirectory) {
  struct row {
    const char* what;
    bool configinwork;
    std::string chosen, xdg, homevar;
    fs::path expect;
    settingsorigin origin;
  };
  // This directory is never created: the rule has to name it without its being there.
  const std::string x = (tmp.path() / "xdg").string();
  const row rows[] = {
      {"empty working dir, XDG set", false, "", x, home, tmp.path() / "xdg/sonavix",
       settingsorigin::xdg},
      {"empty working dir, XDG unset", false, "", "", home, home / ".config/sonavix",
       settingsorigin::xdg},
      {"a relative XDG_CONFIG_HOME is ignored", false, "", "rel/cfg", home,
       home / ".config/sonavix", settingsorigin::xdg},
      {"config.dat in the working dir", true, "", x, home, work, settingsorigin::workingdir},
      {"--settings-dir wins over config.dat", true, "/opt/s/../t", x, home, "/opt/t",
       settingsorigin::chosen},
      {"a relative --settings-dir is taken from the working dir", false, "mine", x, home,
       work / "mine", settingsorigin::chosen},
      {"no usable XDG nor HOME: the working dir", false, "", "", "", work,
       settingsorigin::workingdir},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Without this, config.dat from an earlier row would stay, and the last row would get the
    // working directory because of that file and not because XDG and HOME are both empty.
    fs::remove(work / "config.dat");
    if (r.configinwork) writefile(work / "config.dat", std::string(1452, '\0'));
    const settingsdir got = findsettingsdir(r.chosen, work, {r.xdg, r.homevar});
    // Path equality compares element by element and does not resolve "..", so the row with
    // "/opt/s/../t" passes only if the result has already been normalised to "/opt/t".
    EXPECT_EQ(got.dir, r.expect);
    EXPECT_EQ(got.origin, r.origin);
    EXPECT_NE(describe(got).find(r.expect.string()), std::string::npos) << describe(got);
  }
}

TEST_F(Settingsdir, ADirectoryNamedConfigDatIsNoSettingsFile) {
  // The name exists but is no regular file, so the working directory must not be taken; with XDG
  // empty, the choice falls to HOME.
  fs::create_directory(work / "config.dat");
  EXPECT_EQ(findsettingsdir({}, work, {"", home.string()}).origin, settingsorigin::xdg);
}

TEST_F(Settingsdir, MissingDirectoriesAreMadeForTheOwnerOnly) {
  const fs::path dir = tmp.path() / "a/b/sonavix";
  EXPECT_EQ(makesettingsdir(dir), "");
  ASSERT_TRUE(fs::is_directory(dir));
  // Every level made on the way is checked, not just the last. With default modes and a umask of
  // 022 they would come out as 0755, not 0700.
  for (const fs::path& p : {tmp.path() / "a", tmp.path() / "a/b", dir})
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << p;
  // An existing directory is left as it is.
  fs::permissions(work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(makesettingsdir(work), "");
  // Mode 0750 differs from the 0700 of new directories, so narrowing an existing one would show
  // here.
  EXPECT_EQ(fs::status(work).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // A file in the way is said.
  writefile(tmp.path() / "file", "x");
  EXPECT_NE(makesettingsdir(tmp.path() / "file").find("not a directory"), std::string::npos);
  EXPECT_NE(makesettingsdir(tmp.path() / "file/sub"), "");
}

TEST(Locale, LcAllThenLcMessagesThenLangDecide) {
  // The first non-empty value decides, and "C" counts as a value: it ends the search although both
  // later ones are German.
  EXPECT_EQ(messagelocale({"C", "de_DE.UTF-8", "de_DE.UTF-8"}), "C");
  EXPECT_EQ(messagelocale({"", "de_AT.UTF-8", "en_US.UTF-8"}), "de_AT.UTF-8");
  EXPECT_EQ(messagelocale({"", "", "en_GB.UTF-8"}), "en_GB.UTF-8");
  EXPECT_EQ(messagelocale({"", "", ""}), "");
}

TEST(Locale, GermanLocalesAreThoseOfLanguageDe) {
  // The language code must end after "de", at "_", ".", "@" or the end of the string. Hence "dev"
  // and "deu" below fail, as does "nl_DE", where DE is just the territory.
  for (const char* german : {"de", "de_DE", "de_DE.UTF-8", "de_CH.utf8", "de_AT@euro", "de.UTF-8"})
    EXPECT_TRUE(germanlocale(german)) << german;
  for (const char* other :
       {"", "C", "POSIX", "C.UTF-8", "en_US.UTF-8", "dev", "deu", "nl_DE.UTF-8", "fr_CH.UTF-8"})
    EXPECT_FALSE(germanlocale(other)) << other;
}

TEST_F(Settingsdir, AUsersLanguageFileWinsThenTheLocaleChooses) {
  const fs::path data = tmp.path() / "share/sonavix";
  fs::create_directories(data);
  writefile(data / "english.lng", "Sonavix language file\r\ncaptions\r\n1000=Filter settings\r\n");

  EXPECT_EQ(chooselanguage(work, data, "en_US.UTF-8").file, data / "english.lng");
  EXPECT_EQ(chooselanguage(work, data, "").file, data / "english.lng");
  // An empty path means that no language file is loaded and the German design texts stay.
  EXPECT_EQ(chooselanguage(work, data, "de_DE.UTF-8").file, fs::path());

  // A file without the header is no language file; one with it wins under any locale.
  writefile(work / "a.lng", "not a language file\r\n");
  EXPECT_EQ(chooselanguage(work, data, "en_US.UTF-8").file, data / "english.lng");
  // Removed first so that mine.LNG is the sole candidate: findlangfile lets the first name decide
  // alone, and "a.lng" sorts before it.
  fs::remove(work / "a.lng");
  writefile(work / "mine.LNG", "Sonavix language file\r\ncaptions\r\n1000=Meine\r\n");
  for (const char* locale : {"en_US.UTF-8", "de_DE.UTF-8"})
    EXPECT_EQ(chooselanguage(work, data, locale).file, work / "mine.LNG") << locale;

  // Without the shipped file the design texts stay, and the message says why.
  fs::remove(work / "mine.LNG");
  fs::remove(data / "english.lng");
  const languagechoice missing = chooselanguage(work, data, "en_US.UTF-8");
  EXPECT_EQ(missing.file, fs::path());
  // A German locale gives an empty path too, so only the message tells the two cases apart.
  EXPECT_NE(missing.why.find("english.lng is missing"), std::string::npos) << missing.why;
}

TEST(Datadir, TheSharedFilesLieBesideTheBinDirectory) {
  EXPECT_EQ(datadirof("/usr/bin"), fs::path("/usr/share/sonavix"));
  // With the trailing slash, parent_path() alone would only strip the slash and give ".../bin", so
  // the share directory would land inside bin.
  EXPECT_EQ(datadirof("/tmp/root/usr/local/bin/"), fs::path("/tmp/root/usr/local/share/sonavix"));
}

}  // namespace
}  // namespace sonavix
