/*
 * Checks how mixeraccess finds, lists and switches the controls of a sound card, with a fake mixer
 * in place of the card. A test first describes a card to the fake (destinations, source lines,
 * controls), then opens it, because opening is what gives the master lines their handles and ids.
 * From there scancontrols fills the four slots of one line, while listsources followed by
 * selectsource works on a list of sources. Both write their names into the one shared namelist
 * from entry 0 on, so the names have to be checked before the next call replaces them. What
 * reached the card is read back from the fake's values and its record of writes.
 */
#include "mixer/mixeraccess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fakemixer.h"

namespace sonavix {
namespace {

using testing::fakemixer;
using v = std::vector<std::uint32_t>;

struct accessfixture : ::testing::Test {
  accessfixture() { access.setmixer(&fm); }

  // The input side is the first argument and the output side the second; here one card serves as
  // both.
  void openmixer(const std::string& device) { access.mixeropen(device, device); }

  // Members are built in the order declared, so the list and the fake exist before access is given
  // the one and, in the constructor body, the address of the other. They also outlive it on
  // destruction.
  std::vector<std::string> namelist;
  fakemixer fm;
  mixeraccess access{namelist};
};

// Slots go by kind, not by position: the mute stands second here and still gets its own slot and
// name entry 0. The first two switches take switch1 and switch2; the third, Mono, finds no slot
// left but is still named in entry 3. The volume's name is not among these entries.
TEST_F(accessfixture, lineWithMuteVolumeAndThreeSwitchesFillsTheFourSlots) {
  const auto d = fm.adddestination("card", dst_speakers, "Speakers");
  const auto s1 = fm.addcontrol("card", d, 0x20010000, "Loudness");
  const auto mute = fm.addcontrol("card", d, type_mute, "Master Mute");
  const auto s2 = fm.addcontrol("card", d, 0x21010000, "Surround");
  const auto volume = fm.addcontrol("card", d, type_volume, "Master Volume");
  fm.addcontrol("card", d, 0x40020001, "Bass");  // a fader: none of the four kinds
  fm.addcontrol("card", d, 0x2F000000, "Mono");
  openmixer("card");

  tmixline& line = access.outmaster;
  ASSERT_EQ(line.mixer, access.outmixer());
  access.scancontrols(line);
  ASSERT_TRUE(line.mute.present && line.volume.present);
  ASSERT_TRUE(line.switch1.present && line.switch2.present);
  EXPECT_EQ(line.mute.controlid, mute);
  EXPECT_EQ(line.volume.controlid, volume);
  EXPECT_EQ(line.switch1.controlid, s1);
  EXPECT_EQ(line.switch2.controlid, s2);
  EXPECT_EQ(line.volume.controltype, type_volume);
  ASSERT_GE(namelist.size(), 4u);
  EXPECT_EQ(namelist[0], "Master Mute");
  EXPECT_EQ(namelist[1], "Loudness");
  EXPECT_EQ(namelist[2], "Surround");
  EXPECT_EQ(namelist[3], "Mono");
}

TEST_F(accessfixture, scanningALineWithoutControlsClearsSlotsFoundBefore) {
  const auto d = fm.adddestination("card", dst_speakers, "Speakers");
  fm.addcontrol("card", d, type_mute, "Mute");
  const auto bare = fm.addsource("card", d, "Bare");
  openmixer("card");
  tmixline& line = access.outsource;
  // Opening has already set the mixer handle of this line, so changing the id is enough to point
  // it at another line: first the master, which has a mute, then the bare source.
  line.lineid = access.outmaster.lineid;
  access.scancontrols(line);
  ASSERT_TRUE(line.mute.present);
  line.lineid = bare;
  access.scancontrols(line);
  EXPECT_FALSE(line.mute.present || line.volume.present || line.switch1.present ||
               line.switch2.present);
}

TEST_F(accessfixture, everySwitchNameFindsRoomWhole) {
  const auto d = fm.adddestination("card", dst_speakers, "Speakers");
  std::vector<std::string> names;
  for (int i = 0; i < 14; ++i) {
    // The first 32 characters are the same in all fourteen names and the number comes last, so a
    // shortened name could not be told from its neighbours.
    names.push_back("A switch with a name far longer than thirty-two characters #" +
                    std::to_string(i));
    fm.addcontrol("card", d, 0x20010000, names.back());
  }
  openmixer("card");
  access.scancontrols(access.outmaster);
  ASSERT_EQ(namelist.size(), 15u);  // entry 0 stays the mute name's, 1..14 the switches
  for (int i = 0; i < 14; ++i) EXPECT_EQ(namelist[1 + i], names[i]);
}

// A list control holds one value per item, with 1 at the chosen item and 0 elsewhere. An index
// outside the list is brought to the nearest end: of five items, 7 selects index 4 and -3 selects
// index 0.
TEST_F(accessfixture, multiplexerItemsAreTheSourcesAndSelectingBeyondTheEndTakesTheLast) {
  const auto d = fm.adddestination("card", dst_wavein, "Recording");
  fm.addcontrol("card", d, type_volume, "Recording Volume");
  const auto mux = fm.addcontrol("card", d, 0x70010001, "Recording Source", 5);
  std::vector<mixeritem> items;
  const char* names[] = {"Mic", "CD", "Line", "Stereo Mix", "Aux"};
  // Each item carries the id of its source line as param, which is what ends up in sources and
  // selected.
  for (int i = 0; i < 5; ++i) items.push_back({fm.addsource("card", d, names[i]), names[i]});
  fm.setitems("card", mux, items);
  openmixer("card");

  tmixsources& src = access.insources;
  access.listsources(src);
  ASSERT_TRUE(src.multiplexer);
  ASSERT_EQ(src.count, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(src.sources[i], items[i].param);
    EXPECT_EQ(namelist[i], names[i]);
  }
  access.selectsource(src, 7);
  EXPECT_EQ(src.selected, items[4].param);
  // Selecting sends all five values in a single write, so the former item is cleared together with
  // the new one being set.
  ASSERT_EQ(fm.writes.size(), 1u);
  EXPECT_EQ(fm.writes[0].control, mux);
  EXPECT_EQ(fm.writes[0].values, (v{0, 0, 0, 0, 1}));
  EXPECT_EQ(fm.values("card", mux), (v{0, 0, 0, 0, 1}));

  access.selectsource(src, -3);
  EXPECT_EQ(src.selected, items[0].param);
  EXPECT_EQ(fm.writes.back().values, (v{1, 0, 0, 0, 0}));
  EXPECT_EQ(access.getcontrols(src.listcontrol, src.mixer), (v{1, 0, 0, 0, 0}));
}

TEST_F(accessfixture, aLongMultiplexerKeepsEveryItem) {
  const auto d = fm.adddestination("card", dst_wavein, "Recording");
  const auto mux = fm.addcontrol("card", d, 0x70010001, "Recording Source", 13);
  std::vector<mixeritem> items;
  for (int i = 0; i < 13; ++i)
    items.push_back(
        {fm.addsource("card", d, "In " + std::to_string(i)), "In " + std::to_string(i)});
  fm.setitems("card", mux, items);
  openmixer("card");
  access.listsources(access.insources);
  ASSERT_EQ(access.insources.count, 13);
  EXPECT_EQ(namelist[12], "In 12");
  access.selectsource(access.insources, 12);
  EXPECT_EQ(access.insources.selected, items[12].param);
  v expect(13, 0);
  expect[12] = 1;
  EXPECT_EQ(fm.values("card", mux), expect);
}

// The second list replaces the first instead of adding to it: the count is 3, neither 2 nor 5, and
// the names start again at entry 0, which puts Z in entry 2.
TEST_F(accessfixture, theLastListControlOfADestinationWins) {
  const auto d = fm.adddestination("card", dst_wavein, "Recording");
  const auto first = fm.addcontrol("card", d, 0x70010001, "First", 2);
  const auto last = fm.addcontrol("card", d, 0x71010001, "Second", 3);
  const auto a = fm.addsource("card", d, "A");
  fm.setitems("card", first, {{a, "A"}, {a, "A"}});
  fm.setitems("card", last, {{a, "X"}, {a, "Y"}, {a, "Z"}});
  openmixer("card");
  access.listsources(access.insources);
  EXPECT_EQ(access.insources.listcontrol.controlid, last);
  EXPECT_EQ(access.insources.count, 3);
  EXPECT_EQ(namelist[2], "Z");
}

// This destination has no list control, so the list is made from its source lines, and a line with
// no control to operate is left out. Of six lines four remain, in the card's order.
TEST_F(accessfixture, sourceLinesWithoutControlsAreSkipped) {
  const auto d = fm.adddestination("card", dst_speakers, "Speakers");
  struct src {
    const char* name;
    bool controls;
  };
  const src lines[] = {{"Wave", true},   {"Synth", false}, {"CD", true},
                       {"Phone", false}, {"Line", true},   {"Mic", true}};
  std::vector<std::uint32_t> kept;
  for (const src& s : lines) {
    const auto id = fm.addsource("card", d, s.name);
    if (s.controls) {
      fm.addcontrol("card", id, type_volume, std::string(s.name) + " Volume");
      kept.push_back(id);
    }
  }
  openmixer("card");
  tmixsources& out = access.outsources;
  access.listsources(out);
  EXPECT_FALSE(out.multiplexer);
  ASSERT_EQ(out.count, 4);
  EXPECT_EQ(out.sources, kept);
  EXPECT_EQ((std::vector<std::string>(namelist.begin(), namelist.begin() + 4)),
            (std::vector<std::string>{"Wave", "CD", "Line", "Mic"}));

  access.selectsource(out, -3);
  EXPECT_EQ(out.selected, kept[0]);
  // The index counts the kept lines: 3 is Mic, although it is the sixth line on the card.
  access.selectsource(out, 3);
  EXPECT_EQ(out.selected, kept[3]);
  EXPECT_TRUE(fm.writes.empty());  // source lines are selected, not switched to
}

TEST_F(accessfixture, anEmptySourceListSelectsNothingAndForgetsTheFormerSelection) {
  const auto d = fm.adddestination("card", dst_speakers, "Speakers");
  fm.addcontrol("card", fm.addsource("card", d, "Wave"), type_volume, "Wave Volume");
  fm.adddestination("bare", dst_speakers, "Speakers");
  openmixer("card");
  access.listsources(access.outsources);
  access.selectsource(access.outsources, 0);
  // The selection must be nonzero here, or the zero expected after the change of card would prove
  // nothing.
  ASSERT_NE(access.outsources.selected, 0u);

  openmixer("bare");
  access.listsources(access.outsources);
  access.selectsource(access.outsources, 0);
  EXPECT_EQ(access.outsources.count, 0);
  EXPECT_EQ(access.outsources.selected, 0u);  // not the line of the other card
  EXPECT_TRUE(fm.writes.empty());
}

TEST_F(accessfixture, mixeropenClosesTheMixersOfTheOpeningBefore) {
  const auto speakers = fm.adddestination("out", dst_speakers, "Speakers");
  const auto wavein = fm.adddestination("in", dst_wavein, "Recording");
  access.mixeropen("in", "out");
  const mixerhandle in1 = access.inmixer(), out1 = access.outmixer();
  EXPECT_EQ(fm.opened, (std::vector<std::string>{"in", "out"}));
  EXPECT_EQ(access.inmaster.lineid, wavein);
  EXPECT_EQ(access.outmaster.lineid, speakers);
  EXPECT_EQ(access.outmaster.componenttype, dst_speakers);
  EXPECT_EQ(access.inmaster.componenttype, dst_wavein);
  EXPECT_EQ(access.insources.componenttype, dst_wavein);
  EXPECT_EQ(access.outsources.mixer, out1);
  EXPECT_EQ(access.insource.mixer, in1);

  // 77 is a marker written by hand. Reopening renews the line's handle but must leave this id
  // alone.
  access.insource.lineid = 77;  // found before: kept, the panel relies on it
  access.mixeropen("in", "out");
  // Two closes, one for each side of the first opening; only the two new handles may remain open.
  EXPECT_EQ(fm.closes, 2);
  EXPECT_EQ(fm.openhandles(), (std::set<mixerhandle>{access.inmixer(), access.outmixer()}));
  EXPECT_NE(access.inmixer(), in1);
  EXPECT_NE(access.outmixer(), out1);
  EXPECT_EQ(access.insource.mixer, access.inmixer());
  EXPECT_EQ(access.insource.lineid, 77u);
  EXPECT_EQ(fm.stalecalls, 0);
}

// Callers need not check for a missing mixer: scanning, listing and selecting run as usual and
// leave absent slots and an empty list, even with index 2 asked for.
TEST_F(accessfixture, aDeviceWithoutMixerLeavesEverySlotAbsent) {
  fm.setabsent("none");
  access.mixeropen("none", "none");
  EXPECT_EQ(access.inmixer(), nomixer);
  EXPECT_EQ(access.outmaster.lineid, 0u);
  access.scancontrols(access.outmaster);
  access.listsources(access.insources);
  access.selectsource(access.insources, 2);
  EXPECT_FALSE(access.outmaster.mute.present || access.outmaster.volume.present);
  EXPECT_EQ(access.insources.count, 0);
  EXPECT_EQ(fm.stalecalls, 0);
}

TEST_F(accessfixture, controlsAreReadAndWrittenOnlyThroughPresentSlots) {
  const auto d = fm.adddestination("card", dst_speakers, "Speakers");
  const auto volume = fm.addcontrol("card", d, type_volume, "Volume", 0, 1234);
  openmixer("card");
  const mixerhandle h = access.outmixer();
  access.scancontrols(access.outmaster);
  EXPECT_EQ(access.getcontrol(access.outmaster.volume, h), 1234u);
  access.setcontrol(access.outmaster.volume, h, 4321);
  EXPECT_EQ(fm.value("card", volume), 4321u);

  // The copy keeps a valid control id, so the present flag alone makes the difference: reading
  // gives 0 instead of 4321, and writing 1 changes nothing.
  tmixctrl absent = access.outmaster.volume;
  absent.present = false;
  EXPECT_EQ(access.getcontrol(absent, h), 0u);
  access.setcontrol(absent, h, 1);
  EXPECT_EQ(fm.value("card", volume), 4321u);
  // Only the write of 4321 was recorded; the one through the absent slot never reached the mixer.
  EXPECT_EQ(fm.writes.size(), 1u);
}

}  // namespace
}  // namespace sonavix
