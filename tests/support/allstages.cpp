#include "tests/support/allstages.h"

#include "audio/engine.h"
#include "tests/support/engineaccess.h"

namespace sonavix::test {

void allstageson(engine& e, double shiftfreq) {
  auto& f = e.options;
  f.settingsready = false;
  for (ctl c : {ctl::hpein, ctl::Tpein, ctl::bf1ein, ctl::bf2ein, ctl::bf1rast, ctl::bf2rast,
                ctl::CheckBox9, ctl::CheckBox12, ctl::CheckBox16, ctl::CheckBox7, ctl::rauschein,
                ctl::CheckBox3, ctl::CheckBox6})
    f.setvalue(c, 1);
  f.setvalue(ctl::hpord, 5);
  f.setvalue(ctl::tpord, 5);
  f.setvalue(ctl::hpfreq, 200);
  f.setvalue(ctl::bf2freq, 1200);
  f.setvalue(ctl::TrackBar7, 9);  // 513 taps
  f.setvalue(ctl::TrackBar2, 1500);
  f.setvalue(ctl::RadioGroup1, 1);  // 50 Hz hum
  f.setvalue(ctl::Radiolevel, 2);
  f.setvalue(ctl::TrackBardigaus, 1);
  engineaccess::shift(e).shiftfreq = shiftfreq;
  f.settingsready = true;
  e.updategains();
  e.filtmodusupdate(ctl::PageControl1);
}

}  // namespace sonavix::test
