// --list-mixer of sonavix-filter: the mixer report (mixer/mixerreport.h) for the chosen, or the
// default, devices on the sound card's ALSA mixer. What a user checks when a card behaves oddly.
#pragma once

#include <string>

namespace sonavix {

// The devices by number or name as --input-device and --output-device take them (empty: the
// default device); the report goes to stdout. Returns the exit status; throws run_error for a
// device that does not exist.
int runlistmixer(const std::string& input, const std::string& output);

}  // namespace sonavix
