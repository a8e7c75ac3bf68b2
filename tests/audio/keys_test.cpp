/*
 * Presses keys on a started engine with fake sound devices and checks what they leave behind: the
 * returned outcome, the stored options, the gain and flags in sig, and the redraws asked of the
 * display. The fixture runs start-up before every test, so a test begins from the design values.
 * Within a test the presses build on one another, so the order of the rows in a table matters.
 */
#include "audio/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/engine.h"
#include "tests/support/fakedevice.h"

namespace sonavix {
namespace {

// What the keys ask of the display, in order.
struct drawlog final : displayhooks {
  // Just these four hooks are recorded. An empty list in a test therefore means none of these four
  // ran; a call to statusvalues, for one, leaves no trace here.
  std::vector<std::string> calls;
  void statusicons() override { calls.push_back("statusicons"); }
  void oberflupdate() override { calls.push_back("oberflupdate"); }
  void presetname() override { calls.push_back("presetname"); }
  void lcdclear() override { calls.push_back("lcdclear"); }
};

class Keyactions : public ::testing::Test {
 protected:
  Keyactions() {
    // The display and the devices have to be in place before optionsinit, which draws and lists
    // the sound cards. The calls logged during start-up are dropped at the end, so that a test
    // sees its own keys' redraws.
    e.setdisplay(&draw);
    e.stream.setdevices(&devices);
    e.optionsinit(startupplaces{});
    e.startaudio();
    draw.calls.clear();
  }
  // Declared before the engine, hence destroyed after it: the engine is handed a pointer to these
  // devices.
  test::fakedevices devices;
  engine e;
  drawlog draw;
};

TEST_F(Keyactions, EveryKeyClicksAndDoesItsWork) {
  // One engine goes through all rows, and the checks after the loop read the accumulated state.
  // The end key comes last because it starts the shutdown.
  const struct {
    skinkey key;
    keyoutcome outcome;
    std::vector<std::string> drawn;
  } cases[] = {
      {skinkey::vm1, keyoutcome::none, {"oberflupdate"}},
      {skinkey::vm2, keyoutcome::none, {"statusicons"}},
      {skinkey::dspoff, keyoutcome::none, {"statusicons", "statusicons"}},
      {skinkey::mute, keyoutcome::none, {"statusicons"}},
      {skinkey::volplus, keyoutcome::none, {}},
      {skinkey::volminus, keyoutcome::none, {}},
      {skinkey::secondopt, keyoutcome::showoptions, {}},
      {skinkey::preset3, keyoutcome::none, {"statusicons", "presetname"}},
      {skinkey::end, keyoutcome::poweroff, {}},
  };
  for (const auto& c : cases) {
    // Cleared before the press, so that the flag found set afterwards is this key's own click.
    e.sig.beepon.store(false);
    draw.calls.clear();
    EXPECT_EQ(presskey(e, c.key), c.outcome);
    EXPECT_TRUE(e.sig.beepon.load());
    EXPECT_EQ(draw.calls, c.drawn) << static_cast<int>(c.key);
  }
  EXPECT_EQ(e.options.displaymode, 1);
  EXPECT_EQ(e.options.filterview, 1);
  EXPECT_EQ(e.options.presetkey, 3);
  EXPECT_TRUE(e.shuttingdown());
}

TEST_F(Keyactions, PagesAndGroupsCycle) {
  // Both counters start at 0 and wrap after 2, so the fourth press shows 1 again.
  std::vector<int> pages, groups;
  for (int i = 0; i < 4; ++i) {
    presskey(e, skinkey::vm1);
    presskey(e, skinkey::vm2);
    pages.push_back(e.options.displaymode);
    groups.push_back(e.options.filterview);
  }
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 0, 1}));
  EXPECT_EQ(groups, (std::vector<int>{1, 2, 0, 1}));
}

TEST_F(Keyactions, VolumeStopsAtItsLimitsYetStillClicksAndSetsTheGain) {
  toptions& form = e.options;
  // Position 0 is the loudest and 10 the quietest, so louder means a smaller value: volplus takes
  // 1 to 0, where the gain is 2.0.
  form.setvalue(ctl::TrackBardigaus, 1);
  presskey(e, skinkey::volplus);
  EXPECT_EQ(form.value(ctl::TrackBardigaus), 0);
  EXPECT_EQ(e.sig.outgain.load(), 2.0);
  e.sig.outgain.store(-1.0);  // so that the next press shows it sets the gain again
  e.sig.beepon.store(false);
  presskey(e, skinkey::volplus);
  EXPECT_EQ(form.value(ctl::TrackBardigaus), 0);
  EXPECT_EQ(e.sig.outgain.load(), 2.0);
  EXPECT_TRUE(e.sig.beepon.load());

  form.setvalue(ctl::TrackBardigaus, 10);
  presskey(e, skinkey::volminus);
  EXPECT_EQ(form.value(ctl::TrackBardigaus), 10);
  EXPECT_EQ(e.sig.outgain.load(), 1.0 / 512.0);
}

// With no line of the sound card to play the radio, DSP off leaves the program playing the
// unfiltered input at the volume set; only Mute silences it.
TEST_F(Keyactions, MuteSilencesTheOutputAndDspOffKeepsTheVolumeForTheSoftwareBypass) {
  const double normal = e.sig.outgain.load();
  ASSERT_EQ(normal, 1.0 / 16.0);  // the design volume, 5
  // Muted, the gain stays 0 whatever the bypass does. Volplus then moves the volume from 5 to 4
  // while bypassed, doubling the gain from 1/16 to 0.125, and leaving the bypass keeps it. Powers
  // of two are exact in a double, so plain equality holds.
  const struct {
    skinkey key;
    bool muted, bypassed;
    double gain;
  } steps[] = {
      {skinkey::mute, true, false, 0.0},        {skinkey::dspoff, true, true, 0.0},
      {skinkey::mute, false, true, 1.0 / 16.0}, {skinkey::volplus, false, true, 0.125},
      {skinkey::dspoff, false, false, 0.125},
  };
  for (const auto& s : steps) {
    presskey(e, s.key);
    EXPECT_EQ(e.sig.muteon.load(), s.muted);
    EXPECT_EQ(e.sig.dspoff.load(), s.bypassed);
    EXPECT_EQ(e.sig.outgain.load(), s.gain);
  }
}

TEST_F(Keyactions, APresetKeyLoadsItsSlotAndRedesignsOnce) {
  e.options.setvalue(ctl::hpfreq, 700);
  e.ini.savepreset(4);
  e.options.setvalue(ctl::hpfreq, 300);
  // The setvalue calls above raise redraws of their own. With the log emptied here, a single
  // statusicons shows that loading the slot redesigned once, not once per changed control.
  draw.calls.clear();
  presskey(e, skinkey::preset4);
  EXPECT_EQ(e.options.value(ctl::hpfreq), 700);
  EXPECT_EQ(e.options.presetkey, 4);
  // Handlers design nothing while this flag is false, so it must be true again after a load.
  EXPECT_TRUE(e.options.settingsready);
  EXPECT_EQ(draw.calls, (std::vector<std::string>{"statusicons", "presetname"}));
}

}  // namespace
}  // namespace sonavix
