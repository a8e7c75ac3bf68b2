#include "audio/engine.h"

#include <gtest/gtest.h>

namespace sonavix {
namespace {

struct countinghooks : displayhooks {
  int icons = 0, values = 0, oberfl = 0;
  void statusicons() override { ++icons; }
  void statusvalues() override { ++values; }
  void oberflupdate() override { ++oberfl; }
};

void fillslot(engine& e, int slot) {
  for (int i = 0; i < blocksize; ++i)
    e.sig.inslot(slot)[i] = static_cast<std::int16_t>(i * 31 - 16000);
}

TEST(Engine, DspOffPassesTheBlockUntouchedAndSilencesTheOutput) {
  engine e;
  e.options.settingsready = true;
  e.options.setvalue(ctl::hpein, 1);  // a stage that would change the block if it ran
  e.options.setvalue(ctl::Tpein, 1);
  e.options.setvalue(ctl::TrackBardigaus, 1);
  e.dspoffkey();
  ASSERT_TRUE(e.sig.dspoff.load());
  EXPECT_EQ(e.sig.outgain.load(), 0.0);
  fillslot(e, 4);
  e.processblock(4);
  for (int i = 0; i < blocksize; ++i) {
    ASSERT_EQ(e.sig.outblock[i], e.sig.inblock[i]) << i;
    ASSERT_EQ(e.sig.outslot(4)[i], 0) << i;
  }
  e.dspoffkey();
  EXPECT_EQ(e.sig.outgain.load(), 1.0);
}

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
  EXPECT_GE(hooks.values, 3);

  e.options.uservalue(ctl::TrackBardigaus, 0);  // mixerupdate: the gains
  EXPECT_EQ(e.sig.outgain.load(), 2.0);
  e.options.uservalue(ctl::TrackBar11, 10);
  EXPECT_EQ(e.sig.beepgain.load(), 0.0);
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
  std::array<double, blocksize> in{}, out{};
  e.displaycopy(in, out);
  EXPECT_EQ(in, e.sig.inblock);
  EXPECT_EQ(out, e.sig.outblock);
}

}  // namespace
}  // namespace sonavix
