/*
 * Turns a mouse position into a key and carries out that key's action on the engine. One table
 * holds the geometry that keyat searches and placeof looks up; presskey changes option values or
 * signal flags, then has the display or mixer follow them. What is left for the window to do comes
 * back as a keyoutcome.
 */
#include "audio/keys.h"

#include "audio/engine.h"

namespace sonavix {

const std::array<skinkeyplace, skinkeycount>& skinkeys() {
  // With fewer rows than skinkeycount the rest would be zero-filled and read as another preset1 at
  // (0, 0), so the two must change together.
  static constexpr std::array<skinkeyplace, skinkeycount> table{{
      {skinkey::preset1, 430, 30, 2},
      {skinkey::preset2, 467, 30, 3},
      {skinkey::preset3, 504, 30, 4},
      {skinkey::preset4, 430, 50, 5},
      {skinkey::preset5, 467, 50, 6},
      {skinkey::preset6, 504, 50, 7},
      {skinkey::end, 430, 156, 8},
      {skinkey::vm1, 430, 85, 8},
      {skinkey::vm2, 467, 85, 8},
      {skinkey::dspoff, 504, 85, 8},
      {skinkey::secondopt, 467, 156, 8},
      {skinkey::volplus, 430, 120, 8},
      {skinkey::volminus, 467, 120, 8},
      {skinkey::mute, 504, 120, 8},
  }};
  return table;
}

const skinkeyplace& placeof(skinkey k) {
  for (const skinkeyplace& p : skinkeys())
    if (p.key == k) return p;
  return skinkeys()[0];  // not reached: every key is in the table
}

// The comparisons are strict, so the edges miss: preset1 at (430, 30) answers to x 431..454 and y
// 31..44.
std::optional<skinkey> keyat(int x, int y) {
  for (const skinkeyplace& p : skinkeys())
    if (p.x < x && x < p.x + 25 && p.y < y && y < p.y + 15) return p.key;
  return std::nullopt;
}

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
