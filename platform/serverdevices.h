// The sound server's own devices, asked of the server itself through libpulse's introspection
// (PulseAudio, and PipeWire through pipewire-pulse): every source (the monitors of the sinks
// included: how one filters what another program plays) and every sink, by the server's name
// and its description. The program opens one through ALSA's pulse plugin pointed at that name.
#pragma once

#include <string>
#include <vector>

namespace sonavix {

struct serverdevice {
  std::string name;         // the server's, e.g. "alsa_input.usb-...analog-mono"
  std::string description;  // what the server shows a user, e.g. "USB Audio Device Mono"
};

struct serverdevicelist {
  std::vector<serverdevice> sources;
  std::vector<serverdevice> sinks;
};

// Empty lists when no server answers within about a second (none runs, or it hangs). Interface
// thread.
serverdevicelist listserverdevices();

// The ALSA device name of the pulse plugin pointed at the server's device `name`; empty for a name
// that the plugin's arguments cannot carry as it is (a quote, a backslash or a control character).
std::string pulsepcm(const std::string& name);

}  // namespace sonavix
