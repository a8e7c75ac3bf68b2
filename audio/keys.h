// The main window's keys and what each does. The window maps a press (of the mouse on the key's
// place, or of its keyboard key) to a key and draws its face; the action itself is here, the same
// for every program.
#pragma once

namespace sonavix {

class engine;

// The keys, in the order a mouse press tests their places.
enum class skinkey {
  preset1,
  preset2,
  preset3,
  preset4,
  preset5,
  preset6,
  end,
  vm1,
  vm2,
  dspoff,
  secondopt,
  volplus,
  volminus,
  mute,
};
inline constexpr int skinkeycount = 14;

// What the window does after a key's action.
enum class keyoutcome {
  none,
  showoptions,  // 2ndOPT: show the settings form at the main window's left, its top + 186
  poweroff,     // END: stop the display refresh, run the power-off timer
};

// A key's action, after the window has drawn its pressed face: the key click with the next block,
// then the key's own work (presets, pages, status groups, DSP off, volume, mute, power off).
keyoutcome presskey(engine& e, skinkey k);

}  // namespace sonavix
