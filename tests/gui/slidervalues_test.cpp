/*
 * Checks the text shown for a slider's position and the step of the page keys. The text depends on
 * the form too, since a box can change a slider's unit.
 */
#include "gui/slidervalues.h"

#include <gtest/gtest.h>

namespace sonavix {
namespace {

TEST(Slidervalues, PositionsReadWithTheirUnits) {
  toptions form;
  // A position is often not the value itself: 4 and 9 give 2^4 + 1 = 17 and 2^9 + 1 = 513 taps.
  // The volume runs backwards in 6 dB steps, so position 5 is 6 - 5 * 6 = -24 dB.
  const struct {
    ctl c;
    int position;
    const char* text;
  } cases[] = {
      {ctl::hpfreq, 300, "300 Hz"},
      {ctl::TrackBar6, 50, "50 Hz"},
      {ctl::bf1breit, 11, "11 % of the centre"},
      {ctl::hpord, 2, "order 4 (24 dB per octave)"},
      {ctl::TrackBar7, 4, "17 taps"},
      {ctl::TrackBar7, 9, "513 taps"},
      {ctl::rauschpegel, 10, "-30 dBFS"},
      {ctl::TrackBar9, 12, "12 dB above the noise"},
      {ctl::spectralstrength, 30, "30 dB"},
      {ctl::spectrallearnsec, 2, "2 s"},
      {ctl::whistlesparelow, 400, "400 Hz"},
      {ctl::TrackBardigaus, 5, "Volume 5 of 10, -24 dB"},
      {ctl::TrackBardigaus, 0, "Volume 10 of 10, 6 dB"},
      {ctl::TrackBardigaus, 1, "Volume 9 of 10, 0 dB"},
      {ctl::TrackBar11, 10, "Key click off"},
      {ctl::TrackBar12, 3, "Mixer 7 of 10"},
      {ctl::squelchpegel, 7, "7"},  // no unit known: the bare position
  };
  for (const auto& c : cases)
    EXPECT_EQ(slidervalue(form, c.c, c.position).toStdString(), c.text) << index(c.c);
}

TEST(Slidervalues, AFirBandWidthFollowsItsAbsoluteBox) {
  toptions form;
  form.setvalue(ctl::CheckBox18, 0);
  EXPECT_EQ(slidervalue(form, ctl::TrackBar3, 12).toStdString(), "12 % of the centre");
  // With the box set, the same position counts in steps of 10 Hz.
  form.setvalue(ctl::CheckBox18, 1);
  EXPECT_EQ(slidervalue(form, ctl::TrackBar3, 12).toStdString(), "120 Hz");
}

TEST(Slidervalues, PageKeysMoveATenthOfTheRangeOrTheTablesCoarserStep) {
  EXPECT_EQ(pagestep(1, 20, 1000), 98);  // the high-pass: 98 Hz, not 1
  EXPECT_EQ(pagestep(1, 0, 10), 1);      // a volume: one step
  EXPECT_EQ(pagestep(100, 100, 3000), 290);
  // A tenth of 400 - 16 is 38.4, which comes out as 38.
  EXPECT_EQ(pagestep(10, 16, 400), 38);
  // A tenth of 4 is less than the table's step, so 5 stands.
  EXPECT_EQ(pagestep(5, 1, 5), 5);
}

}  // namespace
}  // namespace sonavix
