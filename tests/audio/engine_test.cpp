#include "audio/engine.h"

#include "audio/keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/adaptivesignals.h"
#include "tests/support/allstages.h"
#include "tests/support/engineaccess.h"
#include "tests/support/fakedevice.h"
#include "tests/support/wavfixture.h"

namespace sonavix {
namespace {

// The counters are never reset, so within a test each expected number includes the calls made by
// earlier steps.
struct countinghooks : displayhooks {
  int icons = 0, values = 0, oberfl = 0;
  void statusicons() override { ++icons; }
  void statusvalues() override { ++values; }
  void oberflupdate() override { ++oberfl; }
};

// A ramp in steps of 31 from -16000. With 1024 samples to a block it ends at 15713, inside the
// 16-bit range, and it steps from -4 to 27 without touching zero, so a zero found later cannot be
// an input sample.
void fillslot(engine& e, int slot) {
  for (int i = 0; i < blocksize; ++i)
    e.sig.inslot(slot)[i] = static_cast<std::int16_t>(i * 31 - 16000);
}

TEST(Engine, DspOffPassesTheBlockUntouchedAndSilencesTheOutput) {
  engine e;
  e.options.settingsready = true;
  e.options.setvalue(ctl::hpein, 1);  // a stage that would change the block if it ran
  e.options.setvalue(ctl::Tpein, 1);
  // Position 1 of this slider means a gain of 1.0, the value expected once DSP is switched back
  // on; position 0 would give 2.0.
  e.options.setvalue(ctl::TrackBardigaus, 1);
  e.dspoffkey();
  ASSERT_TRUE(e.sig.dspoff.load());
  EXPECT_EQ(e.sig.outgain.load(), 0.0);
  fillslot(e, 4);
  e.processblock(4);
  // Two separate effects: the working block still holds the input, because hpein and Tpein were
  // skipped, while the card's slot is zero because the gain is.
  for (int i = 0; i < blocksize; ++i) {
    ASSERT_EQ(e.sig.outblock[i], e.sig.inblock[i]) << i;
    ASSERT_EQ(e.sig.outslot(4)[i], 0) << i;
  }
  e.dspoffkey();
  EXPECT_EQ(e.sig.outgain.load(), 1.0);
}

// uservalue acts as a user's change to a control. With settingsready still false the value is kept
// but its handler does no work, so slider position 1 leaves the gain at 0.0 instead of 1.0.
TEST(Engine, HandlersDesignNothingWhileSettingsAreNotReady) {
  engine e;
  countinghooks hooks;
  e.setdisplay(&hooks);
  e.options.uservalue(ctl::hpfreq, 700);
  e.options.uservalue(ctl::CheckBox18, 1);
  e.options.uservalue(ctl::TrackBardigaus, 1);
  EXPECT_EQ(hooks.icons + hooks.values + hooks.oberfl, 0);
  EXPECT_EQ(e.sig.outgain.load(), 0.0);  // no gain computed yet
  EXPECT_EQ(e.options.published().get(ctl::hpfreq),
            700);  // but the values are stored and published
}

TEST(Engine, EventsRunTheirHandlers) {
  engine e;
  countinghooks hooks;
  e.setdisplay(&hooks);
  e.options.settingsready = true;

  e.options.uservalue(ctl::bf2breit, 5);  // a filter control: the whole redesign
  EXPECT_EQ(hooks.icons, 1);
  EXPECT_EQ(hooks.values, 1);
  EXPECT_EQ(hooks.oberfl, 0);

  e.options.uservalue(ctl::Radiolevel, 1);  // the level-meter mode also redraws the scales
  EXPECT_EQ(hooks.oberfl, 1);

  e.options.uservalue(ctl::CheckBox19, 1);  // firupdate: ends with the status values
  // Cumulative: one call came from bf2breit, so the level-meter mode and CheckBox19 together must
  // add at least two.
  EXPECT_GE(hooks.values, 3);

  e.options.uservalue(ctl::TrackBardigaus, 0);  // mixerupdate: the gains
  EXPECT_EQ(e.sig.outgain.load(), 2.0);
  e.options.uservalue(ctl::TrackBar11, 10);
  EXPECT_EQ(e.sig.beepgain.load(), 0.0);
  // Setting the flag computes no gain by itself; the slider event that follows does, and mute then
  // wins over the slider's position.
  e.sig.muteon = true;
  e.options.uservalue(ctl::TrackBardigaus, 3);
  EXPECT_EQ(e.sig.outgain.load(), 0.0);
}

TEST(Engine, ProgramSetValuesRaiseEventsOnlyOnChangeAndNeverForComboBoxes) {
  engine e;
  countinghooks hooks;
  e.setdisplay(&hooks);
  e.options.settingsready = true;
  e.options.setvalue(ctl::hpein, 0);  // unchanged: no click
  EXPECT_EQ(hooks.icons, 0);
  e.options.setvalue(ctl::hpein, 1);
  EXPECT_EQ(hooks.icons, 1);
  // The list is filled first so that index 1 names an entry. The selection is then stored, yet the
  // icon count stays where hpein left it.
  e.options.setitems(ctl::ComboBox1, {"card a", "card b"});
  e.options.setvalue(ctl::ComboBox1, 1);
  EXPECT_EQ(e.options.value(ctl::ComboBox1), 1);
  EXPECT_EQ(hooks.icons, 1);
}

TEST(Engine, DisplayCopyIsTheLastProcessedPair) {
  engine e;
  e.options.settingsready = true;
  e.options.setvalue(ctl::TrackBardigaus, 1);
  fillslot(e, 0);
  e.processblock(0);
  // Both start zeroed and the ramp has no zero sample, so a copy that left the input half unfilled
  // would fail.
  std::array<double, blocksize> in{}, out{};
  e.displaycopy(in, out);
  EXPECT_EQ(in, e.sig.inblock);
  EXPECT_EQ(out, e.sig.outblock);
}

// The display's part in start-up and power-off, in order, with what the engine holds at the time.
struct startuplog final : displayhooks {
  // Keeps a reference, not a copy, so each hook sees the engine's state at the moment of the call;
  // the suffixes "-early" and "-closed" record that state in the log.
  explicit startuplog(const engine& e) : e(e) {}
  const engine& e;
  std::vector<std::string> calls;
  void displayinit() override { calls.push_back("displayinit"); }
  void lcdclear() override { calls.push_back("lcdclear"); }
  void statusicons() override { calls.push_back("statusicons"); }
  void statusvalues() override { calls.push_back("statusvalues"); }
  void oberflupdate() override {
    calls.push_back(e.options.displayready ? "oberflupdate" : "oberflupdate-early");
  }
  void goodbye() override { calls.push_back(e.stream.inputopen() ? "goodbye" : "goodbye-closed"); }
};

TEST(Startup, WithoutConfigEverythingIsAtItsDesignStateAndTheDisplayComesUpInOrder) {
  test::fakedevices devices;
  devices.inputs = {"Line In (USB Audio CODEC)", "Mic"};
  devices.outputs = {"Speakers (USB Audio CODEC)"};
  test::tempdir dir;
  engine e;
  startuplog log(e);
  e.setdisplay(&log);
  e.stream.setdevices(&devices);
  const configstatus status = e.optionsinit({{}, dir.path() / "config.dat", 1024, 768, {}});
  EXPECT_EQ(status, configstatus::missing);
  EXPECT_EQ(e.options.windowleft, 201);
  EXPECT_EQ(e.options.windowtop, 111);
  EXPECT_EQ(e.options.presetkey, 1);
  EXPECT_TRUE(e.options.settingsready);
  EXPECT_TRUE(e.options.displayready);
  EXPECT_EQ(e.options.items(ctl::Combotaste),
            (std::vector<std::string>{"1:", "2:", "3:", "4:", "5:", "6:"}));
  EXPECT_EQ(e.options.items(ctl::ComboBox1), devices.inputs);
  EXPECT_EQ(e.options.items(ctl::ComboBox2), devices.outputs);
  EXPECT_EQ(e.options.value(ctl::ComboBox1), 0);
  EXPECT_EQ(e.options.lcdcolor, colorref(104, 144, 120));
  // The colour's redraw asks for the scale before displayready: nothing is drawn then, and the
  // scale comes at the end.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"displayinit", "lcdclear", "oberflupdate-early",
                                                 "statusicons", "statusicons", "statusvalues",
                                                 "oberflupdate"}));
  // Nothing of the sound card is opened before the first start-up tick.
  EXPECT_FALSE(e.stream.inputopen());
  e.startaudio();
  EXPECT_TRUE(e.stream.inputopen());
  EXPECT_TRUE(e.stream.outputopen());
  int opened = -1;
  for (const test::fakeevent& ev : devices.log.events())
    if (ev.what == test::fakeevent::openinput) opened = ev.device;
  EXPECT_EQ(opened, 0);
}

TEST(Startup, SavedPlacesComeBackKeptOnTheScreenAndTheSaveFollowsTheStreamClosing) {
  test::tempdir dir;
  const std::filesystem::path config = dir.path() / "config.dat";
  test::fakedevices devices;
  {
    engine e;
    e.stream.setdevices(&devices);
    e.optionsinit({{}, config, 1024, 768, {}});
    e.options.windowleft = 5000;
    e.options.windowtop = -20;
    e.options.displaymode = 2;
    e.options.filterview = 1;
    e.options.setvalue(ctl::bgfarbe, 1);
    e.options.setvalue(ctl::lighton, 1);
    e.options.setvalue(ctl::spectralstrength, 12);  // one of our own controls, in our own file
    e.startaudio();
    presskey(e, skinkey::preset2);
    ASSERT_EQ(e.formdestroy(), "");
    EXPECT_FALSE(e.stream.inputopen());
  }
  ASSERT_TRUE(std::filesystem::exists(config));
  engine e;
  e.stream.setdevices(&devices);
  EXPECT_EQ(e.optionsinit({{}, config, 1024, 768, {}}), configstatus::loaded);
  EXPECT_EQ(e.options.windowleft, 974);
  EXPECT_EQ(e.options.windowtop, 0);
  EXPECT_EQ(e.options.displaymode, 2);
  EXPECT_EQ(e.options.filterview, 1);
  EXPECT_EQ(e.options.presetkey, 2);
  EXPECT_EQ(e.options.lcdcolor, colorref(136, 180, 206));  // "LCDblau", brightened
  EXPECT_EQ(e.options.value(ctl::spectralstrength), 12);
}

TEST(Startup, PowerOffClosesTheStreamAtTheSecondTickAndTheWindowAfterTheSeventh) {
  test::fakedevices devices;
  engine e;
  startuplog log(e);
  e.setdisplay(&log);
  e.stream.setdevices(&devices);
  e.optionsinit({});
  e.startaudio();
  // Drops the start-up calls so that the log holds only what the ticks cause.
  log.calls.clear();
  EXPECT_EQ(presskey(e, skinkey::end), keyoutcome::poweroff);
  EXPECT_TRUE(e.sig.beepon.load());
  std::vector<poweroffstep> steps;
  for (int i = 0; i < 8; ++i) steps.push_back(e.shutdowntick());
  // Every tick calls goodbye. The second still finds the input open and the third finds it closed,
  // so the stream closes within the second tick, after its goodbye. The single closewindow comes
  // from the eighth tick.
  EXPECT_EQ(log.calls,
            (std::vector<std::string>{"goodbye", "goodbye", "goodbye-closed", "goodbye-closed",
                                      "goodbye-closed", "goodbye-closed", "goodbye-closed",
                                      "goodbye-closed"}));
  EXPECT_EQ(std::count(steps.begin(), steps.end(), poweroffstep::closewindow), 1);
  EXPECT_EQ(steps.back(), poweroffstep::closewindow);
}

// The light adds 32 to each channel and stops at 255: 217, 109, 13 becomes 249, 141, 45, and 250,
// 0, 224 becomes 255, 32, 255. Item 3 takes the custom colour, which is brightened the same way;
// an unknown item returns the current colour, passed as the last argument, without brightening it.
TEST(Startup, TheColourFollowsItsSettings) {
  const struct {
    int item;
    bool light;
    std::uint32_t custom, want;
  } cases[] = {
      {0, false, 0, colorref(104, 144, 120)},
      {1, false, 0, colorref(104, 148, 174)},
      {2, false, 0, colorref(217, 109, 13)},
      {2, true, 0, colorref(249, 141, 45)},
      {3, false, colorref(1, 2, 3), colorref(1, 2, 3)},
      {3, true, colorref(250, 0, 224), colorref(255, 32, 255)},
      {7, true, 0, colorref(9, 9, 9)},  // no such item: the colour stays
  };
  for (const auto& c : cases)
    EXPECT_EQ(lcdcolorfor(c.item, c.light, c.custom, colorref(9, 9, 9)), c.want) << c.item;
}

// ---- our own stages, off: the chain as if they did not exist --------------------------------

// A recording every one of our own stages has work in: 50.1 Hz mains hum with six harmonics, a
// voice and gliding partials, a steady whistle at 1234 Hz, noise, and a static crash (8 ms of
// noise 20 dB over it, decaying) every 0.7 s.
std::vector<std::int16_t> addedstagesrecording(int blocks) {
  const int n = blocks * blocksize;
  std::vector<double> x = test::mix(test::voicelike(n, 1, 1500.0), test::speechlike(n, 2, 1500.0));
  x = test::mix(std::move(x), test::sinewave(1234.0, 3000.0, n));
  x = test::mix(std::move(x), test::whitenoise(1000.0, n, 3));
  const std::vector<double> crashes = test::whitenoise(10000.0, n, 4);
  for (int at = samplerate / 2; at + samplerate / 100 < n; at += samplerate * 7 / 10)
    for (int i = 0; i < samplerate * 8 / 1000; ++i)
      x[at + i] += crashes[at + i] * std::exp(-2.3 * i / (samplerate * 8.0 / 1000));
  for (int k = 1; k <= 6; ++k)
    for (int i = 0; i < n; ++i)
      x[i] += 2000.0 / k * std::cos(2 * std::numbers::pi * k * 50.1 * i / samplerate + k);
  return test::samples16(x);
}

struct addedstage {
  const char* name;
  ctl on;  // its switch
  // The form's stages on before it (none after it): what it must leave as it found.
  std::vector<std::pair<ctl, int>> before;
  std::function<bool(engine&)> made;   // its instance exists
  std::function<void(engine&)> acted;  // what it publishes after it has been at work
};

const std::vector<addedstage>& addedstages() {
  static const std::vector<addedstage> stages{
      {"humcancel",
       ctl::humcancel,
       {{ctl::Tpein, 1}, {ctl::CheckBox8, 1}},
       [](engine& e) { return engineaccess::humcanceller(e).canceller != nullptr; },
       [](engine& e) {
         EXPECT_GT(engineaccess::humcanceller(e).harmonics.load(), 0);
         EXPECT_NEAR(engineaccess::humcanceller(e).frequency.load(), 50.1, 0.05);
       }},
      {"whistle",
       ctl::whistle,
       {{ctl::Tpein, 1}, {ctl::CheckBox8, 1}},
       [](engine& e) { return engineaccess::whistle(e).remover != nullptr; },
       [](engine& e) { EXPECT_GE(engineaccess::whistle(e).count.load(), 1); }},
      {"crash",
       ctl::crash,
       {{ctl::hpein, 1}, {ctl::rauschein, 1}, {ctl::CheckBox3, 1}, {ctl::RadioGroup1, 1}},
       [](engine& e) { return engineaccess::crash(e).crash != nullptr; },
       [](engine& e) { EXPECT_GT(engineaccess::crash(e).found.load(), 0); }},
      {"spectralnr",
       ctl::spectralnr,
       {{ctl::hpein, 1}, {ctl::rauschein, 1}, {ctl::CheckBox3, 1}, {ctl::RadioGroup1, 1}},
       [](engine& e) { return engineaccess::spectral(e).nr != nullptr; },
       [](engine& e) { EXPECT_GT(engineaccess::spectral(e).noisedb.load(), -200.0); }},
  };
  return stages;
}

class addedstageoff : public ::testing::TestWithParam<addedstage> {};

// With every stage of the form on, one of ours switched on and off again before the recording
// leaves nothing in the chain: the same bits as never having been switched on.
TEST_P(addedstageoff, SwitchedOnAndOffBeforeTheChainGivesTheSameBits) {
  const addedstage& stage = GetParam();
  const std::vector<std::int16_t> in = addedstagesrecording(86);
  auto never = std::make_unique<engine>();
  test::allstageson(*never);
  const std::vector<std::int16_t> reference = test::chainoutput(*never, in);

  auto toggled = std::make_unique<engine>();
  test::allstageson(*toggled);
  toggled->options.uservalue(stage.on, 1);
  ASSERT_TRUE(stage.made(*toggled));
  toggled->options.uservalue(stage.on, 0);
  EXPECT_FALSE(stage.made(*toggled));
  EXPECT_TRUE(test::chainoutput(*toggled, in) == reference);
}

// Switched on for blocks 10..59 of a recording: the same bits as without it before, other ones
// while it works, and the same again from the block it is switched off (the stages before it
// never saw it, none after it keeps a trace).
TEST_P(addedstageoff, SwitchedOnForAWhileChangesOnlyThoseBlocks) {
  const addedstage& stage = GetParam();
  constexpr int blocks = 80, on = 10, off = 60;
  const std::vector<std::int16_t> in = addedstagesrecording(blocks);
  auto run = [&](bool toggle) {
    auto e = std::make_unique<engine>();
    e->options.setvalue(ctl::TrackBardigaus, 1);
    for (const auto& [c, value] : stage.before) e->options.setvalue(c, value);
    e->options.settingsready = true;
    e->updategains();
    e->filtmodusupdate(ctl::PageControl1);
    std::vector<std::int16_t> out;
    for (int b = 0; b < blocks; ++b) {
      if (toggle && b == on) {
        e->options.uservalue(stage.on, 1);
        EXPECT_TRUE(stage.made(*e));
      }
      if (toggle && b == off) {
        stage.acted(*e);
        e->options.uservalue(stage.on, 0);
        EXPECT_FALSE(stage.made(*e));
      }
      const int slot = b % buffercount;
      std::copy_n(in.begin() + b * blocksize, blocksize, e->sig.inslot(slot).begin());
      e->processblock(slot);
      out.insert(out.end(), e->sig.outslot(slot).begin(), e->sig.outslot(slot).end());
    }
    return out;
  };
  const std::vector<std::int16_t> reference = run(false);
  const std::vector<std::int16_t> out = run(true);
  ASSERT_EQ(out.size(), reference.size());
  const auto at = [](const std::vector<std::int16_t>& x, int block) {
    return x.begin() + static_cast<std::ptrdiff_t>(block) * blocksize;
  };
  EXPECT_TRUE(std::equal(at(out, 0), at(out, on), at(reference, 0)));
  EXPECT_FALSE(std::equal(at(out, on), at(out, off), at(reference, on)));
  EXPECT_TRUE(std::equal(at(out, off), out.end(), at(reference, off)));
}

INSTANTIATE_TEST_SUITE_P(ours, addedstageoff, ::testing::ValuesIn(addedstages()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonavix
