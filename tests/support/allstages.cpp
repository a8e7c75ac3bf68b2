/*
 * Sets an engine up with a full set of controls, passes 16-bit blocks through it and collects the
 * result. A test signal in doubles goes through samples16 first, and chainoutput then copies it
 * block by block into the engine's ring slots. The settings come from allstageson, which has to
 * run before chainoutput if the blocks are to meet them.
 */
#include "tests/support/allstages.h"

#include <algorithm>
#include <cmath>

#include "audio/engine.h"
#include "tests/support/engineaccess.h"

namespace sonavix::test {

void allstageson(engine& e, double shiftfreq) {
  auto& f = e.options;
  // Stays false while the controls change one by one, and goes up before the two updates below.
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

std::vector<std::int16_t> chainoutput(engine& e, const std::vector<std::int16_t>& in) {
  std::vector<std::int16_t> out;
  // A last part block is dropped: two and a half blocks of input give two blocks of output.
  for (std::size_t b = 0; (b + 1) * blocksize <= in.size(); ++b) {
    const int slot = static_cast<int>(b % buffercount);
    std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(b * blocksize), blocksize,
                e.sig.inslot(slot).begin());
    e.processblock(slot);
    out.insert(out.end(), e.sig.outslot(slot).begin(), e.sig.outslot(slot).end());
  }
  return out;
}

std::vector<std::int16_t> samples16(const std::vector<double>& x) {
  std::vector<std::int16_t> out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    out[i] = static_cast<std::int16_t>(std::clamp(std::nearbyint(x[i]), -32768.0, 32767.0));
  return out;
}

}  // namespace sonavix::test
