// Readable names of the settings form's controls, for the command line and for anyone who shows a
// control outside the form: an alias a user would guess, the page and the group the control sits in
// (as the form captions them), what it does, and whether it reaches the sound at all.
//
// Aliases are lower-case words joined by hyphens: the filter or group first, then the setting
// ("lowpass", "lowpass-freq", "fir-band1-width"). The filter's own name is its on/off box; the FIR
// page's filters carry "fir-"; the mixer-panel lines are "mixerN-...".
#pragma once

#include <span>
#include <string_view>

#include "settings/components.h"

namespace sonavix {

// What a control acts on.
enum class reach : std::uint8_t {
  sound,    // the filter chain
  display,  // only the display and the interface
  mixer,    // the sound card's mixer and the devices (the desktop program and the live mode)
  nothing,  // no stage reads it (the form shows it disabled)
};

struct controlname {
  ctl control;
  std::string_view alias;
  std::string_view page;   // the form's page caption
  std::string_view group;  // the column or group box on that page
  std::string_view does;   // in a few English words
  reach reaches = reach::sound;
};

// Every control that holds a value, in the form's creation order.
std::span<const controlname> controlnames();

// The entry of control c; nullptr for a control without a value.
const controlname* controlnameof(ctl c);

// The control called `alias`; -1 when there is none.
int findalias(std::string_view alias);

}  // namespace sonavix
