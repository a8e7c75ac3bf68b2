/*
 * Switches a band filter's width slider between absolute and relative scale.
 */
#include "settings/firwidths.h"

namespace sonavix {

void firwidthcontrols(toptions& form, int bandfilter, bool absolute) {
  const ctl slider = bandfilter == 1 ? ctl::TrackBar3 : ctl::TrackBar1;
  const ctl low = bandfilter == 1 ? ctl::Label73 : ctl::Label55;
  const ctl middle = bandfilter == 1 ? ctl::Label74 : ctl::Label59;
  const ctl high = bandfilter == 1 ? ctl::Label75 : ctl::Label60;
  // Absolute positions count tens of Hz, so the top position 100 matches the label "1000"; the
  // range is set here, before any caller sets a position.
  form.setrange(slider, 1, absolute ? 100 : 21);
  form.setfrequency(slider, absolute ? 10 : 2);
  form.setcaption(low, absolute ? "10" : "0.01");
  form.setcaption(middle, absolute ? "abs." : "rel.");
  form.setcaption(high, absolute ? "1000" : "0.2");
}

}  // namespace sonavix
