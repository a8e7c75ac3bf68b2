// The main window's keys: where each sits on the skin, which one a mouse press hits, and what
// each does. The window maps a press to a key and draws; the action itself is here, the same for
// every program.
#pragma once

#include <array>
#include <optional>

namespace sonavix {

class engine;

// In the order a press tests them.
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

// A key's reference point on the window and its face row in the key faces picture. Its face is
// drawn at (x, y - 1), 26 x 16 pixels; its hit box is the open rectangle x < X < x + 25,
// y < Y < y + 15.
struct skinkeyplace {
  skinkey key;
  int x;
  int y;
  int facerow;
};

// Every key, in the order a press tests them.
const std::array<skinkeyplace, skinkeycount>& skinkeys();
const skinkeyplace& placeof(skinkey k);

// The key whose hit box holds (x, y), if any.
std::optional<skinkey> keyat(int x, int y);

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
