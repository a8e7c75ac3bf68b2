// The live mode of sonavix-filter: the live program without a window. It captures from one sound
// device, runs every block through the engine and plays it on another, one block later, until the
// time is up or Ctrl-C or SIGTERM arrives; both stop it cleanly through closeaudio.
#pragma once

#include <optional>
#include <string>

#include "cli/settingsargs.h"

namespace CLI {
class App;
}

namespace sonavix {

struct liveargs {
  bool live = false;              // --live
  bool listdevices = false;       // --list-devices
  std::string input;              // --input-device N|NAME; empty: the default device
  std::string output;             // --output-device N|NAME
  std::optional<double> seconds;  // --seconds S; otherwise until a signal
  std::string recordin;           // --record-in FILE: the captured input, before any filter
  std::string recordout;          // --record-out FILE: the output as played
  bool verbose = false;           // --verbose
  bool requested() const { return live || listdevices; }
};

// Adds --live, --list-devices, --input-device, --output-device, --seconds, --record-in and
// --record-out.
void addliveoptions(CLI::App& app, liveargs& args);

// The live mode's exit status when the run ended in an outage (no sound at its end).
constexpr int nosoundstatus = 4;

// Runs the live mode (or lists the devices). Returns the exit status (0, or nosoundstatus); throws
// usage_error for a bad command line and run_error for a device the command line names that does
// not exist or cannot be opened. Ctrl-C and SIGTERM are its usual end: status 0.
int runlive(const settingsargs& settings, const liveargs& args);

}  // namespace sonavix
