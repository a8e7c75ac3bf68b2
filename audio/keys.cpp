#include "audio/keys.h"

#include "audio/engine.h"

namespace sonavix {

namespace {

// Vol + and Vol -: the output volume slider one step (clamped to its range), then the gains and the
// mixer as the slider itself would have them, even at the limits.
void volumestep(engine& e, int step) {
  toptions& form = e.options;
  form.setvalue(ctl::TrackBardigaus, form.value(ctl::TrackBardigaus) + step);
  e.mixerupdate(ctl::TrackBardigaus);
}

}  // namespace

keyoutcome presskey(engine& e, skinkey k) {
  e.sig.beepon.store(true);
  toptions& form = e.options;
  switch (k) {
    case skinkey::preset1:
    case skinkey::preset2:
    case skinkey::preset3:
    case skinkey::preset4:
    case skinkey::preset5:
    case skinkey::preset6:
      // Needs the six presets consecutive in the enum: preset4 gives 3 - 0 + 1 = 4.
      e.ini.presetkey(static_cast<int>(k) - static_cast<int>(skinkey::preset1) + 1, e);
      e.display().presetname();
      break;
    case skinkey::end:
      e.poweroff();
      return keyoutcome::poweroff;
    case skinkey::vm1:
      form.displaymode = (form.displaymode + 1) % 3;
      e.display().oberflupdate();
      break;
    case skinkey::vm2:
      form.filterview = (form.filterview + 1) % 3;
      e.display().statusicons();
      break;
    case skinkey::dspoff:
      e.sig.dspoff.store(!e.sig.dspoff.load());
      e.display().statusicons();
      e.mixer.dspoffupdate();
      e.display().statusicons();
      break;
    case skinkey::secondopt:
      return keyoutcome::showoptions;
    case skinkey::volplus:
      // The output gain is 2^(1 - position), so a lower position is louder: from 3 to 2 it rises
      // from 0.25 to 0.5.
      volumestep(e, -1);
      break;
    case skinkey::volminus:
      volumestep(e, +1);
      break;
    case skinkey::mute:
      e.sig.muteon.store(!e.sig.muteon.load());
      e.display().statusicons();
      e.mixerupdate(ctl::TrackBardigaus);
      break;
  }
  return keyoutcome::none;
}

}  // namespace sonavix
