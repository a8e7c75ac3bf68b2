// config.dat and the preset table: the byte layout, round trips, files that must load as no file,
// the mixer-selector group, the preset editor and keys, a failed save, and the FIR width sliders
// across a load. Real files in a temporary directory; the tool end to end at the bottom.
#include "settings/inifile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "audio/engine.h"
#include "filters/firfilter.h"
#include "tests/support/wavfixture.h"

namespace sonavix {
namespace {

using bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Reads to the end of the stream. A path that can't be opened yields an empty vector rather than
// an error, so callers that index the result check its size first or know that the file was just
// written.
bytes readbytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the path held. The stream closes when it goes out of scope, so the content is
// on file before the caller opens the path again.
void writebytes(const fs::path& p, const bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Puts a little-endian field together in unsigned arithmetic, where moving the top byte into bit
// 31 is well defined, and turns it into a signed value last. FB FF FF FF becomes 0xFFFFFFFB, which
// is -5.
std::int32_t le32(const bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v |= std::uint32_t{b[at + k]} << (8 * k);
  return static_cast<std::int32_t>(v);
}

// The group sits in bits 4 to 7 of the component's tag. Negative tags have to be sorted out first:
// -1 & 0xF0 would give 0xF0 and look like a group, where 0 here means that the control belongs to
// none.
int persistence(ctl c) {
  const std::int32_t tag = components()[index(c)].tag;
  return tag >= 0 ? (tag & 0xF0) : 0;
}

// A form with its preset table, as start-up has them.
struct settings {
  // The order of the members matters. They are constructed as declared, and ini works on this very
  // form and shift, so both must exist before it and outlive it.
  toptions form;
  std::atomic<double> shift{0.0};
  inifile ini{form, shift};
};

// Every value of the form and every slot equal to those of a fresh form.
void expectdesignstate(const settings& s) {
  // The reference is built anew on each call, so it can't pick up changes from the test. The
  // window position and the colour are compared with literals instead, which also catches a
  // changed default that both objects would share.
  const settings fresh;
  for (int i = 0; i < ncomponents; ++i)
    EXPECT_EQ(s.form.value(static_cast<ctl>(i)), fresh.form.value(static_cast<ctl>(i)))
        << components()[i].name;
  for (int k = 0; k < presetcount; ++k)
    EXPECT_EQ(s.ini.presets[k].bytes(), fresh.ini.presets[k].bytes());
  EXPECT_EQ(s.form.windowleft, 201);
  EXPECT_EQ(s.form.windowtop, 111);
  EXPECT_EQ(s.form.customcolor, 0x808080u);
}

// Moves every preset-group control away from its default: sliders to the top of their range, boxes
// checked, radio groups on their last item.
void moveallpresetcontrols(toptions& form) {
  // Controls outside the preset group keep their values, so a test can tell the groups apart
  // afterwards. A radio group counts its items from 0: with five items the last one is 4.
  for (int i = 0; i < ncomponents; ++i) {
    const ctl c = static_cast<ctl>(i);
    if (persistence(c) != presetgroup) continue;
    switch (components()[i].klass) {
      case cls::TTrackBar:
        form.setvalue(c, form.maximum(c));
        break;
      case cls::TCheckBox:
        form.setvalue(c, 1);
        break;
      case cls::TRadioGroup:
        form.setvalue(c, static_cast<int>(form.items(c).size()) - 1);
        break;
      default:
        break;
    }
  }
}

// Each test gets its own directory. The config path is only a name in it: nothing is created there
// until a test saves or writes, and the start-up test without a file depends on that. dir is
// declared first because file is built from its path.
class Inifile : public ::testing::Test {
 protected:
  test::tempdir dir;
  fs::path file = dir.path() / "config.dat";
};

// The sizes add up as 72 bytes of header, 92 of general block and seven slots of 184: 72 + 92 +
// 1288 = 1452. Inside a slot the name takes 17 bytes, the four-byte positions start at 20, the
// switch bytes at 144, and the shift is a double at 176 that ends the slot.
TEST_F(Inifile, SavedFileHasTheLayoutOfConfigDat) {
  settings s;
  s.form.setvalue(ctl::hpfreq, 500);
  s.form.setvalue(ctl::hpein, 1);
  s.form.setvalue(ctl::TrackBardigaus, 7);
  s.form.setvalue(ctl::TrackBar11, 3);
  s.form.setvalue(ctl::bgfarbe, 3);
  s.form.setvalue(ctl::lighton, 1);
  s.form.setitems(ctl::ComboBox2, {"a", "b"});
  s.form.setvalue(ctl::ComboBox2, 1);
  s.form.windowleft = -5;
  s.form.presetkey = 4;
  s.form.activepage = 3;
  s.form.customcolor = 0x00336699;
  s.ini.savepreset(0);
  // saveconfig returns an error text, so the empty string means that the file was written.
  ASSERT_EQ(s.ini.saveconfig(file), "");

  const bytes f = readbytes(file);
  // The size check stops the test on failure, since the fixed offsets below would otherwise read
  // past the end of the vector.
  ASSERT_EQ(f.size(), 1452u);
  // The signature is a length byte followed by its 19 characters, padded with zeros up to the
  // version at 68. The version is 700, or 0x2BC, stored low byte first.
  EXPECT_EQ(f[0], 19);
  EXPECT_EQ(std::string(f.begin() + 1, f.begin() + 20), "Sonavix config file");
  EXPECT_TRUE(std::all_of(f.begin() + 20, f.begin() + 68, [](auto b) { return b == 0; }));
  EXPECT_EQ(bytes(f.begin() + 68, f.begin() + 72), (bytes{0xBC, 0x02, 0x00, 0x00}));
  // Slot 0 at 164: hpfreq is the first position, hpein the first switch byte.
  EXPECT_EQ(bytes(f.begin() + 164 + 20, f.begin() + 164 + 24), (bytes{0xF4, 0x01, 0x00, 0x00}));
  EXPECT_EQ(f[164 + 144], 1);
  // The general block by its file offsets.
  EXPECT_EQ(f[72], 255);  // ComboBoxmixereingang: nothing selected
  EXPECT_EQ(f[79], 3);    // bgfarbe
  EXPECT_EQ(f[80], 1);    // lighton
  EXPECT_EQ(f[82], 255);  // ComboBox1: nothing selected
  EXPECT_EQ(f[84], 1);    // ComboBox2
  EXPECT_EQ(le32(f, 92), 7);
  EXPECT_EQ(le32(f, 96), 3);
  EXPECT_EQ(le32(f, 136), -5);
  EXPECT_EQ(le32(f, 144), 4);
  EXPECT_EQ(le32(f, 148), 3);
  EXPECT_EQ(le32(f, 160), 0x00336699);
  // Unused room is zero: after the general bytes, after the positions, a slot's padding.
  for (std::size_t at : {74u, 75u, 76u, 77u, 85u, 91u, 100u, 135u, 164u + 17u, 164u + 19u})
    EXPECT_EQ(f[at], 0) << at;
}

// Preset controls and general settings take different ways through the file: the first go into a
// slot with savepreset and come back with loadpreset, the second are stored by saveconfig and
// applied by loadconfig at once. Both halves are needed before the two forms can be compared.
TEST_F(Inifile, EveryPresetControlAndTheShiftSurviveTheFile) {
  settings a;
  moveallpresetcontrols(a.form);
  // The value has an exact binary form, so the plain comparison after the round trip needs no
  // tolerance.
  a.shift = -1234.5;
  a.form.settext(ctl::Edittaste, "DX evening");
  a.ini.savepreset(5);
  a.form.setitems(ctl::ComboBox1, {"in0", "in1"});
  a.form.setvalue(ctl::ComboBox1, 1);
  a.form.setvalue(ctl::fftglatt, 2);
  a.form.setvalue(ctl::Radiolevel, 1);
  a.form.setvalue(ctl::CheckBox1, 1);
  a.form.setvalue(ctl::TrackBardigaus, 1);
  a.form.windowleft = 640;
  a.form.windowtop = 12;
  a.form.displaymode = 2;
  a.form.filterview = 1;
  a.form.customcolor = 0x123456;
  ASSERT_EQ(a.ini.saveconfig(file), "");

  settings b;
  // The list has to be filled before loading. The file holds only the index, and index 1 would
  // select nothing in a list without a second entry.
  b.form.setitems(ctl::ComboBox1, {"in0", "in1"});
  ASSERT_EQ(b.ini.loadconfig(generalgroup, file), configstatus::loaded);
  EXPECT_EQ(b.ini.presets[5].displayname(), "DX evening");
  // Form a stored its maximum for this slider, so the default seen here shows that loadconfig
  // fills the slots without touching the preset controls.
  EXPECT_EQ(b.form.value(ctl::hpfreq), 500);  // slot 5 is not applied yet
  b.ini.loadpreset(5);
  for (int i = 0; i < ncomponents; ++i) {
    const ctl c = static_cast<ctl>(i);
    if (persistence(c) == presetgroup || persistence(c) == generalgroup) {
      EXPECT_EQ(b.form.value(c), a.form.value(c)) << components()[i].name;
    }
  }
  EXPECT_EQ(b.shift.load(), -1234.5);
  EXPECT_EQ(b.form.windowleft, 640);
  EXPECT_EQ(b.form.windowtop, 12);
  EXPECT_EQ(b.form.displaymode, 2);
  EXPECT_EQ(b.form.filterview, 1);
  EXPECT_EQ(b.form.customcolor, 0x123456u);
  // Slot 0 was not saved by a, so it must come back with its initial bytes: storing slot 5 has not
  // spilled into another slot.
  EXPECT_EQ(b.ini.presets[0].bytes(), a.ini.presets[0].bytes());
  // The name is not the preset's business when loading it.
  EXPECT_EQ(b.form.text(ctl::Edittaste), "");
}

TEST_F(Inifile, PresetNamesAreSixteenWindows1252Characters) {
  // What is typed as UTF-8, what the name reads as after the round trip, and the bytes after the
  // length byte. Characters without a code in the single-byte set become one question mark each,
  // so the two ideographs, three bytes each in UTF-8, are stored as two bytes.
  struct namecase {
    const char* typed;
    const char* shown;
    bytes stored;
  };
  const namecase cases[] = {
      {"ABCDEFGHIJKLMNOPQRST",
       "ABCDEFGHIJKLMNOP",
       {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'}},
      {"Zürich 5 €", "Zürich 5 €", {'Z', 0xFC, 'r', 'i', 'c', 'h', ' ', '5', ' ', 0x80}},
      // 18 characters of two bytes each: the limit counts characters.
      {"ääääääääääääääääää", "ääääääääääääääää", bytes(16, 0xE4)},
      {"Tokyo 東京", "Tokyo ??", {'T', 'o', 'k', 'y', 'o', ' ', '?', '?'}},
      {"", "", {}},
  };
  for (const namecase& c : cases) {
    SCOPED_TRACE(c.typed);
    settings s;
    s.form.settext(ctl::Edittaste, c.typed);
    s.ini.savepreset(2);
    ASSERT_EQ(s.ini.saveconfig(file), "");
    const bytes f = readbytes(file);
    // Slot 2 starts at 164 + 368 = 532. Its length byte comes first and the text has 16 bytes of
    // room, of which the part beyond the text must be zero.
    const std::size_t slot = 164 + 184 * 2;
    EXPECT_EQ(f[slot], c.stored.size());
    EXPECT_EQ(bytes(f.begin() + slot + 1, f.begin() + slot + 1 + c.stored.size()), c.stored);
    EXPECT_TRUE(std::all_of(f.begin() + slot + 1 + c.stored.size(), f.begin() + slot + 17,
                            [](auto b) { return b == 0; }));
    // A second object reads the file, so the displayed name is decoded from the stored bytes and
    // can't be the text still held by the first form.
    settings t;
    ASSERT_EQ(t.ini.loadconfig(generalgroup, file), configstatus::loaded);
    EXPECT_EQ(t.ini.presets[2].displayname(), c.shown);
  }
}

// The checks have an order. Signature and version decide first whether the file is one of ours;
// only then does its length count. So 72 correct bytes are truncated, while an empty file, with no
// signature to match, is foreign.
TEST_F(Inifile, FilesThatAreNoCompleteConfigLoadAsNoFile) {
  // The writer departs from the defaults in the general block and in two slots, so a loader that
  // took over part of a rejected file would be noticed.
  settings writer;
  moveallpresetcontrols(writer.form);
  writer.form.setvalue(ctl::TrackBardigaus, 9);
  writer.form.windowleft = 3;
  writer.ini.savepreset(0);
  writer.ini.savepreset(4);
  const bytes good = writer.ini.configbytes();

  // The seed is fixed and the generator's sequence is laid down by the standard, so the noise is
  // the same on each run and a failure can be repeated.
  std::mt19937 random(7);
  bytes noise(1452);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  struct badfile {
    const char* what;
    bytes content;
    configstatus status;
  };
  // Each copy differs from the good file in a single byte, so the status can be put down to that
  // byte alone. For the version, BB 02 is 699.
  bytes v699 = good, sign = good, length = good;
  v699[68] = 0xBB;  // 699
  sign[5] = 'x';
  length[0] = 18;
  const badfile cases[] = {
      {"version 699", v699, configstatus::foreign},
      {"wrong signature", sign, configstatus::foreign},
      {"wrong signature length", length, configstatus::foreign},
      {"short file", bytes(good.begin(), good.begin() + 1000), configstatus::truncated},
      {"header only", bytes(good.begin(), good.begin() + 72), configstatus::truncated},
      {"one byte short", bytes(good.begin(), good.end() - 1), configstatus::truncated},
      {"random bytes", noise, configstatus::foreign},
      {"empty file", {}, configstatus::foreign},
  };
  for (const badfile& c : cases) {
    SCOPED_TRACE(c.what);
    writebytes(file, c.content);
    settings s;
    EXPECT_EQ(s.ini.loadconfig(generalgroup, file), c.status);
    // Slots 0 and 4 are the ones the writer filled. Applying them after the failed load brings any
    // bytes that got into the slots out into the form, where the comparison sees them.
    s.ini.loadpreset(0);
    s.ini.loadpreset(4);
    expectdesignstate(s);
  }
  settings s;
  EXPECT_EQ(s.ini.loadconfig(generalgroup, dir.path() / "absent.dat"), configstatus::missing);
  // A directory exists but can't be read as a file, which has to be told apart from a path where
  // there is nothing.
  EXPECT_EQ(s.ini.loadconfig(generalgroup, dir.path()), configstatus::unreadable);
  expectdesignstate(s);
  // The complete file does load.
  writebytes(file, good);
  // The counter-check: the unchanged bytes load, so the rejections above come from the changes and
  // not from a flaw in the common image.
  EXPECT_EQ(s.ini.loadconfig(generalgroup, file), configstatus::loaded);
  EXPECT_EQ(s.form.value(ctl::TrackBardigaus), 9);
}

// One file is loaded twice, once for each group, into forms with the same lists. ComboBox1 and
// ComboBox2 belong to the general group although they are lists as well; the mixer group covers
// just the two selectors skipped in the loop.
TEST_F(Inifile, MixerSelectorGroupChangesOnlyTheSourceLists) {
  settings a;
  for (ctl c : {ctl::ComboBox1, ctl::ComboBox2, ctl::ComboBoxmixereingang, ctl::ComboBox3})
    a.form.setitems(c, {"0", "1", "2"});
  a.form.setvalue(ctl::ComboBoxmixereingang, 2);
  a.form.setvalue(ctl::ComboBox3, 1);
  a.form.setvalue(ctl::ComboBox1, 2);
  a.form.setvalue(ctl::TrackBardigaus, 0);
  a.form.setvalue(ctl::fftglatt, 3);
  moveallpresetcontrols(a.form);
  a.ini.savepreset(0);
  a.form.windowleft = 77;
  a.form.presetkey = 5;
  ASSERT_EQ(a.ini.saveconfig(file), "");

  settings b;
  for (ctl c : {ctl::ComboBox1, ctl::ComboBox2, ctl::ComboBoxmixereingang, ctl::ComboBox3})
    b.form.setitems(c, {"0", "1", "2"});
  // An untouched form is the yardstick: whatever differs from it after the load was changed by the
  // mixer group.
  const settings before;
  ASSERT_EQ(b.ini.loadconfig(mixergroup, file), configstatus::loaded);
  for (int i = 0; i < ncomponents; ++i) {
    const ctl c = static_cast<ctl>(i);
    if (c == ctl::ComboBoxmixereingang || c == ctl::ComboBox3) continue;
    EXPECT_EQ(b.form.value(c), before.form.value(c)) << components()[i].name;
  }
  EXPECT_EQ(b.form.value(ctl::ComboBoxmixereingang), 2);
  EXPECT_EQ(b.form.value(ctl::ComboBox3), 1);
  EXPECT_EQ(b.form.windowleft, 201);
  EXPECT_EQ(b.form.presetkey, 0);

  // And the general group leaves the source lists alone.
  settings g;
  for (ctl c : {ctl::ComboBox1, ctl::ComboBox2, ctl::ComboBoxmixereingang, ctl::ComboBox3})
    g.form.setitems(c, {"0", "1", "2"});
  ASSERT_EQ(g.ini.loadconfig(generalgroup, file), configstatus::loaded);
  // The file holds 2 for this selector. The -1 shows that a general load skips it, so a caller
  // that wants both groups has to load both.
  EXPECT_EQ(g.form.value(ctl::ComboBoxmixereingang), -1);
  EXPECT_EQ(g.form.value(ctl::ComboBox1), 2);
  EXPECT_EQ(g.form.value(ctl::fftglatt), 3);
  EXPECT_EQ(g.form.presetkey, 5);
}

// A selection is stored as a position in the list and not as a device name. Index 2 was "hdmi";
// with one entry left it points past the end and must become -1 rather than slide to the last
// device, which would pick one the user did not choose.
TEST_F(Inifile, StoredDeviceThatHasGoneAwaySelectsNothing) {
  settings a;
  a.form.setitems(ctl::ComboBox1, {"usb", "onboard", "hdmi"});
  a.form.setvalue(ctl::ComboBox1, 2);
  a.form.setitems(ctl::ComboBox2, {"usb"});
  a.form.setvalue(ctl::ComboBox2, 0);
  ASSERT_EQ(a.ini.saveconfig(file), "");
  settings b;
  b.form.setitems(ctl::ComboBox1, {"onboard"});  // two devices fewer now
  b.form.setitems(ctl::ComboBox2, {"usb"});
  // An entry is selected before the load, so the -1 afterwards shows that the load clears a
  // selection and doesn't merely leave it alone.
  b.form.setvalue(ctl::ComboBox1, 0);
  ASSERT_EQ(b.ini.loadconfig(generalgroup, file), configstatus::loaded);
  EXPECT_EQ(b.form.value(ctl::ComboBox1), -1);
  EXPECT_EQ(b.form.value(ctl::ComboBox2), 0);
}

// Two rules meet here. Positions and item numbers are moved to the nearest end: 5000 becomes 1000,
// -3 becomes 1, item 200 of two becomes 1. Shift, display mode, page and preset key are replaced
// by a fixed value instead: page -1 gives 2, not 0, and key 40 gives 0.
TEST_F(Inifile, OutOfRangeStoredValuesAreHeldToWhatTheControlsTake) {
  settings a;
  a.ini.savepreset(1);
  bytes f = a.ini.configbytes();
  const std::size_t slot1 = 164 + 184;
  // Writes the value low byte first, as the file has it. Each cast keeps the lowest eight bits, so
  // -3 becomes FD FF FF FF.
  auto put = [&](std::size_t at, std::int32_t v) {
    for (int k = 0; k < 4; ++k) f[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  put(slot1 + 20 + 4 * 0, 5000);  // hpfreq beyond 1000
  put(slot1 + 20 + 4 * 6, -3);    // hpord below 1
  f[slot1 + 144 + 3] = 200;       // filtercharackt: 2 items
  f[slot1 + 144 + 19] = 9;        // RadioGroup1: 5 items
  f[slot1 + 144 + 0] = 7;         // hpein: any non-zero byte checks it
  const double nan = std::nan("");
  // The field lies at 348 + 176 = 524, which is no multiple of 8, so the double is copied as bytes
  // instead of being written through a pointer.
  std::memcpy(&f[slot1 + 176], &nan, 8);
  put(72 + 80, 9);   // displaymode 0..2
  put(72 + 76, -1);  // page 0..3
  put(72 + 72, 40);  // preset key 1..6
  put(72 + 20, 99);  // TrackBardigaus 0..10
  f[72 + 7] = 17;    // bgfarbe: 4 items
  writebytes(file, f);

  settings b;
  ASSERT_EQ(b.ini.loadconfig(generalgroup, file), configstatus::loaded);
  // Set after loadconfig and before loadpreset: the 0.0 expected below can then only come from the
  // preset replacing the NaN, not from a shift that was still at its start value.
  b.shift = 55.0;
  b.ini.loadpreset(1);
  EXPECT_EQ(b.form.value(ctl::hpfreq), 1000);
  EXPECT_EQ(b.form.value(ctl::hpord), 1);
  EXPECT_EQ(b.form.value(ctl::filtercharackt), 1);
  EXPECT_EQ(b.form.value(ctl::RadioGroup1), 4);
  EXPECT_EQ(b.form.value(ctl::hpein), 1);
  EXPECT_EQ(b.shift.load(), 0.0);
  EXPECT_EQ(b.form.displaymode, 0);
  EXPECT_EQ(b.form.activepage, 2);
  EXPECT_EQ(b.form.presetkey, 0);
  EXPECT_EQ(b.form.value(ctl::TrackBardigaus), 10);
  EXPECT_EQ(b.form.value(ctl::bgfarbe), 3);
}

// The list leaves out slot 0, so entry n stands for slot n + 1. tastbelegClick acts by the control
// it is given: for the list it shows the name of the chosen slot and returns 0, for the button it
// stores the form in that slot and returns the slot's number.
TEST_F(Inifile, PresetEditorShowsAndStoresTheChosenSlot) {
  settings s;
  for (int k = 1; k <= 6; ++k) {
    s.form.settext(ctl::Edittaste, "slot" + std::to_string(k));
    s.ini.savepreset(k);
  }
  s.ini.fillpresetlist();
  EXPECT_EQ(
      s.form.items(ctl::Combotaste),
      (std::vector<std::string>{"1:slot1", "2:slot2", "3:slot3", "4:slot4", "5:slot5", "6:slot6"}));
  EXPECT_EQ(s.form.value(ctl::Combotaste), 0);
  EXPECT_EQ(s.form.text(ctl::Edittaste), "slot1");

  s.form.setvalue(ctl::Combotaste, 2);  // the third entry
  EXPECT_EQ(s.ini.tastbelegClick(ctl::Combotaste), 0);
  EXPECT_EQ(s.form.text(ctl::Edittaste), "slot3");

  // All slots are copied before storing, so that the loop below can prove that slot 3 alone has
  // changed.
  std::array<std::array<std::uint8_t, presetslotsize>, presetcount> before;
  for (int k = 0; k < presetcount; ++k) before[k] = s.ini.presets[k].bytes();
  s.form.setvalue(ctl::tpfreq, 1200);
  s.form.settext(ctl::Edittaste, "Mittelwelle nachts");  // 18 characters
  EXPECT_EQ(s.ini.tastbelegClick(ctl::tastbeleg), 3);
  // The entry is rebuilt from the name as stored, cut to 16 characters, so the list shows what a
  // later load will show. The selection must survive the rebuilding.
  EXPECT_EQ(s.form.items(ctl::Combotaste)[2], "3:Mittelwelle nach");
  EXPECT_EQ(s.form.value(ctl::Combotaste), 2);
  EXPECT_EQ(s.ini.presets[3].displayname(), "Mittelwelle nach");
  EXPECT_EQ(s.ini.presets[3].positions[1], 1200);  // tpfreq is the second position
  for (int k = 0; k < presetcount; ++k)
    if (k != 3) {
      EXPECT_EQ(s.ini.presets[k].bytes(), before[k]) << k;
    }

  // Nothing picked: nothing stored.
  s.form.setvalue(ctl::Combotaste, -1);
  // Entry -1 plus one would name slot 0, which holds the current controls, so an empty selection
  // has to be caught before the slot number is worked out.
  EXPECT_EQ(s.ini.tastbelegClick(ctl::tastbeleg), 0);
}

// Here no handler is called directly: uservalue stands for the user's action and the engine has to
// pass it on. fillpresetlist leaves the first entry chosen, whose slot has no name, so "Rundfunk"
// can only come from picking the third entry.
TEST_F(Inifile, PickingAPresetEntryReachesTheEditorThroughTheEngine) {
  engine e;
  e.options.settext(ctl::Edittaste, "Rundfunk");
  e.ini.savepreset(3);
  e.ini.fillpresetlist();
  // Without this the handlers count as held off, and picking an entry would not get through to the
  // editor.
  e.options.settingsready = true;
  e.options.uservalue(ctl::Combotaste, 2);
  EXPECT_EQ(e.options.text(ctl::Edittaste), "Rundfunk");
}

// Records the events and whether the handlers were held off when each came.
struct recorder final : eventsink {
  toptions* form = nullptr;
  std::vector<std::pair<evt, bool>> events;
  void raise(evt e, ctl, int) override { events.emplace_back(e, form->settingsready); }
};

// Loading a preset changes many controls, and a redesign for each would work on a half-loaded
// form. So the events during the load must find settingsready false, and a single filtmodusupdate
// follows once it is true again.
TEST_F(Inifile, PresetKeyLoadsWithHandlersHeldOffThenRedesignsOnce) {
  settings s;
  recorder r;
  r.form = &s.form;
  s.form.setsink(&r);
  s.form.setvalue(ctl::hpein, 1);
  s.form.setvalue(ctl::hpfreq, 800);
  s.form.setvalue(ctl::RadioGroup1, 2);
  s.shift = 250.0;
  s.ini.savepreset(4);
  // The controls are moved away from what slot 4 holds, so that the values checked after the key
  // press must have come from the slot.
  s.form.setvalue(ctl::hpein, 0);
  s.form.setvalue(ctl::hpfreq, 100);
  s.form.setvalue(ctl::RadioGroup1, 0);
  s.shift = 0.0;
  s.form.settingsready = true;
  // Drops what the preparation raised; the check on the last event and the loop over the others
  // must see only those of presetkey.
  r.events.clear();

  s.ini.presetkey(4, r);
  EXPECT_EQ(s.form.presetkey, 4);
  EXPECT_TRUE(s.form.settingsready);
  EXPECT_EQ(s.form.value(ctl::hpfreq), 800);
  EXPECT_TRUE(s.form.checked(ctl::hpein));
  EXPECT_EQ(s.form.value(ctl::RadioGroup1), 2);
  EXPECT_EQ(s.shift.load(), 250.0);
  // Stops the test if nothing was recorded, as back() on an empty vector is undefined.
  ASSERT_FALSE(r.events.empty());
  EXPECT_EQ(r.events.back(), std::make_pair(evt::filtmodusupdate, true));
  for (std::size_t k = 0; k + 1 < r.events.size(); ++k) EXPECT_FALSE(r.events[k].second) << k;
}

// The slider's range depends on a box in the same preset: relative widths end at 21, absolute ones
// at 100. A load that set the position before fitting the range would hold 60 to 21 and lose the
// width without notice.
TEST_F(Inifile, AbsoluteFirWidthsSurviveLoading) {
  settings a;
  a.form.setvalue(ctl::CheckBox18, 1);
  // Setting the box by value does not widen the slider. fitfirwidths does, and it has to run
  // before the position is set, or 60 would be cut.
  fitfirwidths(a.form);
  a.form.setvalue(ctl::TrackBar3, 60);  // 600 Hz either side
  a.form.setvalue(ctl::TrackBar1, 15);  // band filter 2 stays relative
  ASSERT_EQ(a.form.value(ctl::TrackBar3), 60);
  a.ini.savepreset(0);
  a.form.setvalue(ctl::CheckBox18, 0);
  fitfirwidths(a.form);
  a.ini.savepreset(2);  // the same, relative: the position has been held to 21
  ASSERT_EQ(a.ini.saveconfig(file), "");

  settings b;  // start-up
  // startupload applies slot 0 as well as the general settings, so the form is already in the
  // absolute state of the first savepreset, with no loadpreset here.
  ASSERT_EQ(b.ini.startupload(file), configstatus::loaded);
  EXPECT_EQ(b.form.value(ctl::TrackBar3), 60);
  EXPECT_EQ(b.form.maximum(ctl::TrackBar3), 100);
  EXPECT_EQ(b.form.frequency(ctl::TrackBar3), 10);
  EXPECT_EQ(b.form.caption(ctl::Label73), "10");
  EXPECT_EQ(b.form.caption(ctl::Label74), "abs.");
  EXPECT_EQ(b.form.caption(ctl::Label75), "1000");
  EXPECT_EQ(b.form.value(ctl::TrackBar1), 15);
  EXPECT_EQ(b.form.maximum(ctl::TrackBar1), 21);
  EXPECT_EQ(b.form.caption(ctl::Label55), "0.01");
  EXPECT_EQ(b.form.caption(ctl::Label59), "rel.");
  EXPECT_EQ(b.form.caption(ctl::Label60), "0.2");

  b.ini.loadpreset(2);  // back to relative: range and labels follow, the position is kept
  EXPECT_EQ(b.form.maximum(ctl::TrackBar3), 21);
  EXPECT_EQ(b.form.value(ctl::TrackBar3), 21);
  EXPECT_EQ(b.form.caption(ctl::Label74), "rel.");
  // The way back up is the harder one: the slider now ends at 21 and must get its wide range
  // before it can take 60.
  b.ini.loadpreset(0);
  EXPECT_EQ(b.form.value(ctl::TrackBar3), 60);

  // The same controls as the click handler gives them, without its reset to 10.
  for (bool on : {true, false}) {
    // Two fresh forms get the same box state, one run through the click handler and one through
    // fitfirwidths. Range, tick spacing and labels must agree, so a change to one of the two
    // functions has to be made in the other. Positions are left out because the click resets them.
    toptions clicked, fitted;
    clicked.setvalue(ctl::CheckBox19, on);
    fitted.setvalue(ctl::CheckBox19, on);
    firfilter().firupdatecontrols(clicked, ctl::CheckBox19);
    fitfirwidths(fitted);
    for (ctl c :
         {ctl::Label55, ctl::Label59, ctl::Label60, ctl::Label73, ctl::Label74, ctl::Label75})
      EXPECT_EQ(fitted.caption(c), clicked.caption(c));
    for (ctl c : {ctl::TrackBar1, ctl::TrackBar3}) {
      EXPECT_EQ(fitted.minimum(c), clicked.minimum(c));
      EXPECT_EQ(fitted.maximum(c), clicked.maximum(c));
      EXPECT_EQ(fitted.frequency(c), clicked.frequency(c));
    }
  }
}

// A fresh form has preset key 0; start-up turns it into 1 even when there is no file, and still
// fills the list, so the editor has six entries to choose from.
TEST_F(Inifile, StartUpWithoutAFileGivesEmptyNamesAndPresetKeyOne) {
  settings s;
  EXPECT_EQ(s.ini.startupload(file), configstatus::missing);
  EXPECT_EQ(s.form.presetkey, 1);
  EXPECT_EQ(s.form.items(ctl::Combotaste),
            (std::vector<std::string>{"1:", "2:", "3:", "4:", "5:", "6:"}));
  EXPECT_EQ(s.form.text(ctl::Edittaste), "");
}

TEST_F(Inifile, FailedSaveLeavesThePreviousFile) {
  settings s;
  ASSERT_EQ(s.ini.saveconfig(file), "");
  const bytes old = readbytes(file);
  // The settings must differ from the saved ones, otherwise an overwritten file would equal the
  // old one and the comparison would prove nothing.
  s.form.setvalue(ctl::hpfreq, 20);
  s.ini.savepreset(0);

  // The disk is full: the write into the temporary file fails.
  EXPECT_EQ(test::asuser(dir.path(),
                         [&] {
                           // Going over the file size limit raises this signal, which ends the
                           // process by default. Ignored, it lets the write fail with an error
                           // that saveconfig can report.
                           std::signal(SIGXFSZ, SIG_IGN);
                           // 1000 bytes are fewer than the 1452 of a config, so the write breaks
                           // off partway. The limit is not lifted again, so the last save in this
                           // test relies on asuser keeping it out of the test's own process.
                           const rlimit limit{1000, 1000};
                           ::setrlimit(RLIMIT_FSIZE, &limit);
                           return s.ini.saveconfig(file).empty() ? 1 : 0;
                         }),
            0);
  EXPECT_EQ(readbytes(file), old);
  // config.dat must be the single entry; a temporary file left by the failed save would make it
  // two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
      << "nothing left behind";

  // The temporary file cannot be created: the directory is read-only for the user.
  ::chmod(dir.path().c_str(), 0555);
  // Run as an ordinary user because root is not bound by the mode of a directory.
  EXPECT_EQ(test::asuser(dir.path(),
                         [&] {
                           const std::string err = s.ini.saveconfig(file);
                           return err.find("is not writable") != std::string::npos ? 0 : 1;
                         }),
            0);
  ::chmod(dir.path().c_str(), 0755);
  // The directory has its write permission back by now, which the next save needs to create its
  // temporary file.
  EXPECT_EQ(readbytes(file), old);

  // A save that completes replaces the file.
  EXPECT_EQ(s.ini.saveconfig(file), "");
  EXPECT_NE(readbytes(file), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A config.dat that is there but cannot be used is never replaced: the defaults are used, the user
// is told, and the settings go to config.dat.new beside it, until the file can be read again.
TEST_F(Inifile, AConfigThatCannotBeUsedIsKeptAndTheSettingsGoBesideIt) {
  settings writer;
  writer.form.setvalue(ctl::TrackBardigaus, 9);
  const bytes good = writer.ini.configbytes();
  std::mt19937 random(11);
  bytes noise(1452);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  const fs::path aside = dir.path() / "config.dat.new";
  // make is run inside the loop and not when the table is built, since all cases use the same path
  // and each needs it free.
  const struct {
    const char* what;
    std::function<void()> make;
    configstatus status;
    const char* says;
  } cases[] = {
      {"truncated", [&] { writebytes(file, bytes(good.begin(), good.begin() + 700)); },
       configstatus::truncated, "shorter than a complete config file"},
      {"random bytes", [&] { writebytes(file, noise); }, configstatus::foreign,
       "not a Sonavix config file"},
      {"larger than 1 MB", [&] { writebytes(file, bytes(2 << 20, 7)); }, configstatus::foreign,
       "not a Sonavix config file"},
      {"a directory", [&] { fs::create_directory(file); }, configstatus::unreadable,
       "cannot be read: is a directory"},
      {"a symlink loop",
       [&] {
         // config.dat points to loop and loop back to config.dat, so following either never
         // reaches a file. The order of the two calls is free, as a link may be created before its
         // target exists.
         fs::create_symlink("config.dat", dir.path() / "loop");
         fs::create_symlink("loop", file);
       },
       configstatus::unreadable, "cannot be read: too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    // symlink_status looks at the link itself. Following it would fail for the loop, and the test
    // could not tell whether the link is still a link after the save.
    const auto before = fs::symlink_status(file).type();
    const bytes content = fs::is_regular_file(fs::symlink_status(file)) ? readbytes(file) : bytes{};
    settings s;
    EXPECT_EQ(s.ini.loadconfig(generalgroup, file), c.status);
    expectdesignstate(s);
    EXPECT_NE(s.ini.keptnote().find("'" + file.string() + "' " + c.says), std::string::npos)
        << s.ini.keptnote();
    EXPECT_NE(s.ini.keptnote().find("saved to '" + aside.string() + "'"), std::string::npos);
    EXPECT_EQ(s.ini.savename(file), aside);
    // saveconfig gets the original path and has to divert by itself, from what the failed load on
    // the same object left behind. That is why load and save share s here.
    s.form.setvalue(ctl::TrackBardigaus, 3);
    ASSERT_EQ(s.ini.saveconfig(file), "");
    EXPECT_EQ(fs::symlink_status(file).type(), before);  // the file as it was
    if (!content.empty()) {
      EXPECT_EQ(readbytes(file), content);
    }
    settings back;  // the settings are beside it
    EXPECT_EQ(back.ini.loadconfig(generalgroup, aside), configstatus::loaded);
    EXPECT_EQ(back.form.value(ctl::TrackBardigaus), 3);
    // Clears the name for the next case, since create_directory and create_symlink need it free.
    // remove_all takes away a directory as well as a link, without following the link, and remove
    // accepts that loop mostly isn't there.
    fs::remove_all(file);
    fs::remove(dir.path() / "loop");
    fs::remove(aside);
  }

  // Unreadable for the user (mode 000): the same, as that user.
  writebytes(file, good);
  ::chmod(file.c_str(), 0);
  // Each step returns its own number, so the status tells which one failed: 1 for the load, 2 for
  // the wording of the note, 3 for the save.
  EXPECT_EQ(test::asuser(dir.path(),
                         [&] {
                           settings s;
                           if (s.ini.startupload(file) != configstatus::unreadable) return 1;
                           if (s.ini.keptnote().find("cannot be read: permission denied") ==
                               std::string::npos)
                             return 2;
                           return s.ini.saveconfig(file).empty() ? 0 : 3;
                         }),
            0);
  ::chmod(file.c_str(), 0644);
  EXPECT_EQ(readbytes(file), good);
  EXPECT_TRUE(fs::exists(aside));

  // Once the file can be read again it is the one saved to.
  settings s;
  // config.dat.new is still there from the step before. Its presence alone must not divert the
  // save: what counts is how the last load of config.dat went.
  EXPECT_EQ(s.ini.startupload(file), configstatus::loaded);
  EXPECT_EQ(s.ini.keptnote(), "");
  EXPECT_EQ(s.ini.savename(file), file);
  s.form.setvalue(ctl::TrackBardigaus, 4);
  ASSERT_EQ(s.ini.saveconfig(file), "");
  EXPECT_NE(readbytes(file), good);
}

// ---- the tool

std::vector<double> runfilter(const std::vector<std::string>& extra, const test::tempdir& dir,
                              test::runresult* result = nullptr) {
  // The input is the same 200 Hz tone of amplitude 8000 on each run, so callers can compare
  // amplitudes between runs. Both sound files have fixed names and are overwritten by the next
  // call. A run that fails is recorded here and gives back no samples.
  const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
  test::writewav16(in, test::sine16(200.0, 8000.0, 11025));
  std::vector<std::string> args = extra;
  args.insert(args.end(), {"--quiet", in, out});
  const test::runresult r = test::runtool("sonavix-filter", args);
  // Handed over before the status is checked, so the caller has the error output even of a failed
  // run.
  if (result != nullptr) *result = r;
  EXPECT_EQ(r.status, 0) << r.err;
  return r.status == 0 ? test::readsound(out).samples : std::vector<double>{};
}

TEST_F(Inifile, ToolStartsFromAConfigAndItsPresetsAndSavesWhatItRanWith) {
  // Slot 0 is stored before the high-pass is switched on and slot 2 after it. The config alone
  // therefore lets the tone through, and only --preset 2 removes it.
  settings s;
  s.form.setvalue(ctl::TrackBardigaus, 1);  // unity gain: a general setting
  s.ini.savepreset(0);
  s.form.setvalue(ctl::hpein, 1);
  s.form.setvalue(ctl::hpfreq, 1000);  // removes a 200 Hz tone
  s.form.settext(ctl::Edittaste, "no bass");
  s.ini.savepreset(2);
  ASSERT_EQ(s.ini.saveconfig(file), "");

  const double plain = test::amplitudeat(runfilter({}, dir), 200.0);
  // With the default gain the tone comes out at a sixteenth, 8000 / 16 = 500. The gain from the
  // config raises it to 8000, so the two runs can't be confused within the tolerance of 5.
  EXPECT_NEAR(plain, 8000.0 / 16, 5);
  const double configured = test::amplitudeat(runfilter({"--config", file.string()}, dir), 200.0);
  EXPECT_NEAR(configured, 8000.0, 5);
  const fs::path saved = dir.path() / "saved.dat";
  const double preset = test::amplitudeat(
      runfilter({"--config", file.string(), "--preset", "2", "--save-config", saved.string()}, dir),
      200.0);
  EXPECT_LT(preset, 8000.0 / 10);

  // Start-up takes the controls from slot 0 and not from the slot of the stored key 2, so they
  // show the high-pass only if the tool wrote its final controls into slot 0 when saving.
  settings t;
  ASSERT_EQ(t.ini.startupload(saved), configstatus::loaded);
  EXPECT_EQ(t.form.value(ctl::TrackBardigaus), 1);
  EXPECT_TRUE(t.form.checked(ctl::hpein));  // slot 0 holds the controls the run ended with
  EXPECT_EQ(t.form.value(ctl::hpfreq), 1000);
  EXPECT_EQ(t.form.presetkey, 2);
  EXPECT_EQ(t.ini.presets[2].displayname(), "no bass");
  EXPECT_EQ(t.ini.presets[2].bytes(), s.ini.presets[2].bytes());
}

TEST_F(Inifile, ToolWarnsAboutAConfigItCannotUseAndRunsWithTheDefaults) {
  struct badconfig {
    const char* what;
    bytes content;
  };
  settings s;
  s.form.setvalue(ctl::TrackBardigaus, 1);
  bytes full = s.ini.configbytes();
  // The short file still contains the general block with unity gain, at offset 92. A tool that
  // used what it could read would give 8000 instead of the 500 expected below.
  const badconfig cases[] = {{"short", bytes(full.begin(), full.begin() + 700)},
                             {"foreign", bytes(1452, 'x')}};
  for (const badconfig& c : cases) {
    SCOPED_TRACE(c.what);
    writebytes(file, c.content);
    test::runresult r;
    const double a = test::amplitudeat(runfilter({"--config", file.string()}, dir, &r), 200.0);
    EXPECT_NEAR(a, 8000.0 / 16, 5);
    // The warning must appear although runfilter passes --quiet, and it has to name the file.
    EXPECT_NE(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(file.string()), std::string::npos) << r.err;
  }
  // A config that does not exist is a mistake on the command line, not a file to ignore.
  const std::string in = dir.file("in.wav");
  // The input was left behind by the runs above. The exit status separates the two kinds of
  // mistake: 1 for a file that can't be opened or written, 2 for an option value out of range,
  // such as preset 7 where the keys end at 6.
  const auto missing = test::runtool(
      "sonavix-filter",
      {"--quiet", "--config", (dir.path() / "nothere.dat").string(), in, dir.file("o.wav")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no such file or directory"), std::string::npos) << missing.err;

  const auto bad =
      test::runtool("sonavix-filter", {"--quiet", "--preset", "7", in, dir.file("o.wav")});
  EXPECT_EQ(bad.status, 2);
  const auto unwritable = test::runtool(
      "sonavix-filter", {"--quiet", "--save-config",
                         (dir.path() / "no" / "such" / "dir.dat").string(), in, dir.file("o.wav")});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("dir.dat"), std::string::npos) << unwritable.err;
}

// The tool saving over the config it could not use: the file is kept, the settings go beside it.
TEST_F(Inifile, ToolNeverReplacesAConfigItCouldNotUse) {
  settings s;
  bytes full = s.ini.configbytes();
  const bytes cut(full.begin(), full.begin() + 700);
  writebytes(file, cut);
  // The tool keeps a second settings file beside the config. It is broken here too, so both have
  // to be kept and each gets its own .new file.
  const std::string ini = (dir.path() / "sonavix.ini").string();
  std::ofstream(ini, std::ios::binary) << "[controls]\nspectralnr=on\n";  // broken
  test::runresult r;
  // The two options spell the same file differently, one with a "." in the path. Comparing the
  // path texts would miss that and overwrite the file.
  runfilter(
      {"--config", file.string(), "--save-config", (dir.path() / "." / "config.dat").string()}, dir,
      &r);
  EXPECT_NE(r.err.find("notice: '" + (dir.path() / "." / "config.dat").string() +
                       "' could not be used and is kept; the settings are saved to '"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("notice: '" + (dir.path() / "." / "sonavix.ini").string() +
                       "' could not be used and is kept"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(readbytes(file), cut);
  EXPECT_EQ(test::readtext(ini), "[controls]\nspectralnr=on\n");
  settings back;
  EXPECT_EQ(back.ini.loadconfig(generalgroup, dir.path() / "." / "config.dat.new"),
            configstatus::loaded);
  EXPECT_TRUE(fs::exists(dir.path() / "sonavix.ini.new"));
  // Saved elsewhere, nothing is diverted.
  fs::create_directory(dir.path() / "sub");
  const fs::path other = dir.path() / "sub" / "other.dat";
  // The config read is still the cut one, but the target lies in a directory with no file to
  // protect, so both settings files get their normal names.
  runfilter({"--config", file.string(), "--save-config", other.string()}, dir, &r);
  EXPECT_EQ(r.err.find("could not be used"), std::string::npos) << r.err;
  EXPECT_EQ(fs::file_size(other), configsize);
  EXPECT_TRUE(fs::exists(dir.path() / "sub" / "sonavix.ini"));
}

TEST_F(Inifile, ToolSetsAnAbsoluteFirWidthAboveTheRelativeRange) {
  const std::string in = dir.file("in.wav");
  test::writewav16(in, test::sine16(200.0, 8000.0, 2048));
  const fs::path saved = dir.path() / "saved.dat";
  // 80 lies above the relative end of 21, so the tool must have switched the range to absolute by
  // the time it sets the position. Only the saved controls are looked at, so a short tone is
  // enough.
  const auto r =
      test::runtool("sonavix-filter", {"--quiet", "--set", "CheckBox18=1", "--set", "TrackBar3=80",
                                       "--save-config", saved.string(), in, dir.file("o.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  settings t;
  // Reading the value back needs the same order once more: range from the box first, then the
  // position.
  ASSERT_EQ(t.ini.startupload(saved), configstatus::loaded);
  EXPECT_EQ(t.form.value(ctl::TrackBar3), 80);
}

}  // namespace
}  // namespace sonavix
