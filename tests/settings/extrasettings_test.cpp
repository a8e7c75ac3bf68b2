// Our own settings file beside config.dat: a round trip of every appended control, files that must
// load as defaults, names it does not own or know, a failed save, config.dat untouched by the
// appended controls, and the tool end to end. Real files in a temporary
// directory.
#include "settings/extrasettings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings/inifile.h"
#include "settings/lngfile.h"
#include "tests/support/wavfixture.h"

namespace sonavix {
namespace {

namespace fs = std::filesystem;

bool holdsvalue(cls k) {
  return k == cls::TTrackBar || k == cls::TCheckBox || k == cls::TRadioGroup ||
         k == cls::TComboBox || k == cls::TUpDown;
}

std::vector<ctl> ownvalues() {
  std::vector<ctl> out;
  for (int i = ncomponents; i < ntablecomponents; ++i)
    if (holdsvalue(allcomponents()[i].klass)) out.push_back(static_cast<ctl>(i));
  return out;
}

// A value other than the default for each control: its maximum, or its minimum when that is the
// default.
void setallaway(toptions& form) {
  for (ctl c : ownvalues()) {
    const component& d = definition(c);
    form.setvalue(c, d.initial != d.maximum ? d.maximum : d.minimum);
  }
}

void expectdefaults(const toptions& form) {
  for (ctl c : ownvalues()) EXPECT_EQ(form.value(c), definition(c).initial) << definition(c).name;
}

void writetext(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

TEST(Extrasettings, EveryAppendedControlRoundTripsByName) {
  ASSERT_GE(ownvalues().size(), 4u);  // the spectral stage's on, strength, mode and learn time
  test::tempdir dir;
  const fs::path file = dir.path() / "sonavix.ini";
  toptions a;
  setallaway(a);
  ASSERT_EQ(extrasettings(a).save(file), "");
  const std::string text = test::readtext(file.string());
  for (ctl c : ownvalues()) {
    EXPECT_NE(text.find(std::string(definition(c).name) + "=" + std::to_string(a.value(c)) + "\n"),
              std::string::npos)
        << text;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "sonavix.ini.tmp"));

  toptions b;
  EXPECT_EQ(extrasettings(b).load(file), extrastatus::loaded);
  for (ctl c : ownvalues()) EXPECT_EQ(b.value(c), a.value(c)) << definition(c).name;
  // The form's own controls are not in our file.
  EXPECT_EQ(text.find("hpein"), std::string::npos);
}

// The waterfall window's place and size: kept once placed, read back, absent from a file that
// never had one, and a nonsensical size taken as none.
TEST(Extrasettings, TheWaterfallsPlaceRoundTrips) {
  test::tempdir dir;
  const fs::path file = dir.path() / "sonavix.ini";
  toptions a;
  extrasettings saved(a);
  ASSERT_EQ(saved.save(file), "");
  EXPECT_EQ(test::readtext(file.string()).find("[waterfall]"), std::string::npos);
  saved.waterfall = {-30, 412, 720, 401};
  ASSERT_EQ(saved.save(file), "");
  toptions b;
  extrasettings loaded(b);
  loaded.waterfall = {1, 2, 3, 4};
  EXPECT_EQ(loaded.load(file), extrastatus::loaded);
  EXPECT_EQ(loaded.waterfall, (extrasettings::windowplace{-30, 412, 720, 401}));
  // Its own section does not disturb the controls around it.
  setallaway(a);
  ASSERT_EQ(saved.save(file), "");
  EXPECT_EQ(loaded.load(file), extrastatus::loaded);
  for (ctl c : ownvalues()) EXPECT_EQ(b.value(c), a.value(c)) << definition(c).name;

  const struct {
    const char* text;
    extrasettings::windowplace want;
  } cases[] = {
      {"[waterfall]\nleft=5\ntop=6\nwidth=0\nheight=300\n", {}},
      {"[waterfall]\nleft=5\ntop=6\nwidth=400\nheight=-3\n", {}},
      {"[waterfall]\nleft=5\ntop=6\nwidth=99999\nheight=300\n", {}},
      {"[waterfall]\nwidth=400\nheight=300\n", {0, 0, 400, 300}},
      {"[controls]\nwidth=400\nheight=300\n", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(loaded.apply(c.text), extrastatus::loaded) << c.text;
    EXPECT_EQ(loaded.waterfall, c.want) << c.text;
  }
}

// The chosen sound devices by their full names, whatever characters the names hold; a name that
// would break the line is not written.
TEST(Extrasettings, TheChosenDevicesRoundTripByTheirNames) {
  test::tempdir dir;
  const fs::path file = dir.path() / "sonavix.ini";
  toptions a;
  extrasettings out(a);
  out.inputdevice = "Monitor of Built-in Audio = Analog Stereo (alsa_output.pci-0000_00.analog)";
  out.outputdevice = "USB Audio [hw:1] #2";
  ASSERT_EQ(out.save(file), "");
  toptions b;
  extrasettings in(b);
  EXPECT_EQ(in.load(file), extrastatus::loaded);
  EXPECT_EQ(in.inputdevice, out.inputdevice);
  EXPECT_EQ(in.outputdevice, out.outputdevice);

  out.inputdevice = "two\nlines";
  ASSERT_EQ(out.save(file), "");
  EXPECT_EQ(in.load(file), extrastatus::loaded);
  EXPECT_EQ(in.inputdevice, "");
  EXPECT_EQ(in.outputdevice, out.outputdevice);
  EXPECT_EQ(in.apply("[controls]\n"), extrastatus::loaded);
  EXPECT_EQ(in.outputdevice, "") << "a file without them remembers none";
}

TEST(Extrasettings, MissingOrBrokenFilesGiveDefaults) {
  struct row {
    const char* what;
    std::string text;
  };
  const row rows[] = {
      {"an entry before any section", "spectralnr=1\n"},
      {"a value that is no integer", "[controls]\nspectralnr=1\nspectralstrength=loud\n"},
      {"a value with trailing text", "[controls]\nspectralstrength=12dB\n"},
      {"a number too large for an int", "[controls]\nspectralstrength=99999999999\n"},
      {"a line without '='", "[controls]\nspectralnr=1\nspectralstrength\n"},
      {"an entry without a name", "[controls]\n=1\n"},
      {"an unclosed section", "[controls\nspectralnr=1\n"},
      {"binary junk", std::string("\x00\x01\xff[controls]\n\x80=\x81\n", 16)},
      {"a file over 64 KB", "[controls]\nspectralnr=1\n" + std::string(70000, '#')},
  };
  test::tempdir dir;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const fs::path file = dir.path() / "sonavix.ini";
    writetext(file, r.text);
    toptions form;
    setallaway(form);  // what the program held before: the load must not keep it
    EXPECT_EQ(extrasettings(form).load(file), extrastatus::broken);
    expectdefaults(form);
  }
  toptions form;
  setallaway(form);
  EXPECT_EQ(extrasettings(form).load(dir.path() / "nothing.ini"), extrastatus::missing);
  expectdefaults(form);
  setallaway(form);
  EXPECT_EQ(extrasettings(form).load(dir.path()), extrastatus::unreadable);  // a directory
  expectdefaults(form);
}

TEST(Extrasettings, UnknownNamesOtherSectionsAndRangesAreHandled) {
  toptions form;
  const extrastatus s = extrasettings(form).apply(
      "# written by a later version\r\n"
      "[controls]\r\n"
      "  spectralnr = 1  \r\n"
      "spectralstrength=999\r\n"  // beyond the slider: its maximum
      "spectrallearnsec=-4\r\n"   // below: its minimum
      "spectralmode=7\r\n"        // no such item: nothing selected
      "hpein=1\r\n"               // the form's own: config.dat's, not ours
      "spectrallearn=1\r\n"       // a button holds no value
      "somefuturecontrol=3\r\n"   // a name we do not know
      "[window]\r\nleft=notanumberbutelsewhere=1\r\n"
      "; the end\r\n");
  // A value that is no integer is broken in any section; the rest of the lines are fine.
  EXPECT_EQ(s, extrastatus::broken);
  expectdefaults(form);

  EXPECT_EQ(extrasettings(form).apply("[controls]\n  spectralnr = 1  \nspectralstrength=999\n"
                                      "spectrallearnsec=-4\nspectralmode=7\nhpein=1\n"
                                      "spectrallearn=1\nsomefuturecontrol=3\n"
                                      "[window]\nleft=12\n[controls]\nspectralmode=1\n"),
            extrastatus::loaded);
  EXPECT_EQ(form.value(ctl::spectralnr), 1);
  EXPECT_EQ(form.value(ctl::spectralstrength), 40);
  EXPECT_EQ(form.value(ctl::spectrallearnsec), 1);
  EXPECT_EQ(form.value(ctl::spectralmode), 1);  // the later line wins
  EXPECT_EQ(form.value(ctl::hpein), 0);
}

TEST(Extrasettings, AFailedSaveLeavesTheFileAsItWas) {
  test::tempdir dir;
  const fs::path file = dir.path() / "sonavix.ini";
  toptions form;
  ASSERT_EQ(extrasettings(form).save(file), "");
  const std::string before = test::readtext(file.string());
  setallaway(form);
  // The disk is full: the write into the temporary fails, nothing is left behind.
  EXPECT_EQ(test::asuser(dir.path(),
                         [&] {
                           std::signal(SIGXFSZ, SIG_IGN);
                           const rlimit limit{40, 40};
                           ::setrlimit(RLIMIT_FSIZE, &limit);
                           return extrasettings(form).save(file).empty() ? 1 : 0;
                         }),
            0);
  EXPECT_EQ(test::readtext(file.string()), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  EXPECT_NE(extrasettings(form).save(dir.path() / "no" / "such" / "sonavix.ini"), "");
}

// A sonavix.ini that is there but cannot be used is kept; our settings go to sonavix.ini.new.
TEST(Extrasettings, AFileThatCannotBeUsedIsKeptAndTheSettingsGoBesideIt) {
  test::tempdir dir;
  const fs::path file = dir.path() / "sonavix.ini";
  const fs::path aside = dir.path() / "sonavix.ini.new";
  const struct {
    const char* what;
    std::string text;  // empty: a symlink loop
    const char* says;
  } cases[] = {
      {"broken", "[controls]\nspectralnr=on\n", "is not a settings file of ours or is damaged"},
      {"over 64 KB", std::string(70000, '#'), "is larger than 64 KB"},
      {"a symlink loop", "", "cannot be read: too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.text.empty()) {
      fs::create_symlink("loop", file);
      fs::create_symlink("sonavix.ini", dir.path() / "loop");
    } else {
      writetext(file, c.text);
    }
    toptions form;
    extrasettings extras(form);
    EXPECT_NE(extras.load(file), extrastatus::loaded);
    expectdefaults(form);
    EXPECT_NE(extras.keptnote().find("'" + file.string() + "' " + c.says), std::string::npos)
        << extras.keptnote();
    setallaway(form);
    ASSERT_EQ(extras.save(file), "");
    if (c.text.empty()) {
      EXPECT_TRUE(fs::is_symlink(file));
    } else {
      EXPECT_EQ(test::readtext(file.string()), c.text);
    }
    toptions back;
    EXPECT_EQ(extrasettings(back).load(aside), extrastatus::loaded);
    for (ctl v : ownvalues()) EXPECT_EQ(back.value(v), form.value(v));
    fs::remove(file);
    fs::remove(dir.path() / "loop");
    fs::remove(aside);
  }
  // A file that loads is saved to.
  toptions form;
  extrasettings extras(form);
  EXPECT_EQ(extras.load(file), extrastatus::missing);
  EXPECT_EQ(extras.keptnote(), "");
  EXPECT_EQ(extras.savename(file), file);
}

TEST(Extrasettings, ConfigDatIgnoresTheAppendedControls) {
  toptions a, b;
  setallaway(b);
  std::atomic<double> shift{0.0};
  inifile ia(a, shift), ib(b, shift);
  EXPECT_EQ(ia.configbytes(), ib.configbytes());
  EXPECT_EQ(ia.configbytes().size(), configsize);
  EXPECT_EQ(extrasettings::beside("/home/x/config.dat"), fs::path("/home/x/sonavix.ini"));
  EXPECT_EQ(extrasettings::beside("config.dat"), fs::path("sonavix.ini"));
}

// The tool takes the file beside --config, and --save-config writes one beside its file.
TEST(Extrasettings, TheToolLoadsAndSavesItBesideTheConfigFile) {
  const test::runresult list = test::runtool("sonavix-filter", {"--list-controls"});
  ASSERT_EQ(list.status, 0);
  for (ctl c : ownvalues())
    EXPECT_NE(list.out.find(std::string(definition(c).name) + " "), std::string::npos);

  test::tempdir dir;
  test::writewav16(dir.file("in.wav"), test::sine16(700.0, 8000.0, 11025));
  const test::runresult save = test::runtool(
      "sonavix-filter",
      {"--quiet", "--set", "spectralnr=1", "--set", "spectralstrength=31", "--save-config",
       dir.file("config.dat"), dir.file("in.wav"), dir.file("o1.wav")});
  ASSERT_EQ(save.status, 0) << save.err;
  const std::string text = test::readtext(dir.file("sonavix.ini"));
  EXPECT_NE(text.find("spectralnr=1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("spectralstrength=31\n"), std::string::npos) << text;

  // Loaded back with the config file: saved again unchanged.
  const test::runresult again = test::runtool(
      "sonavix-filter", {"--quiet", "--config", dir.file("config.dat"), "--save-config",
                         dir.file("b.dat"), dir.file("in.wav"), dir.file("o2.wav")});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(test::readtext(dir.file("sonavix.ini")), text);

  // A broken one: a warning, the defaults; the broken file is kept and the defaults saved beside.
  writetext(dir.path() / "sonavix.ini", "garbage\n");
  const test::runresult broken = test::runtool(
      "sonavix-filter", {"--quiet", "--config", dir.file("config.dat"), "--save-config",
                         dir.file("c.dat"), dir.file("in.wav"), dir.file("o3.wav")});
  ASSERT_EQ(broken.status, 0) << broken.err;
  EXPECT_NE(broken.err.find("broken"), std::string::npos) << broken.err;
  EXPECT_EQ(test::readtext(dir.file("sonavix.ini")), "garbage\n");
  EXPECT_NE(test::readtext(dir.file("sonavix.ini.new")).find("spectralstrength=30\n"),
            std::string::npos);
}

}  // namespace
}  // namespace sonavix
