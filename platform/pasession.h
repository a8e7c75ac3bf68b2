// PortAudio's life in this program: initialised while the device list or any open device needs
// it, and what the open capture stream tells the playback side about the delay.
#pragma once

#include <portaudio.h>

#include <atomic>
#include <string>

namespace sonavix {

// Shared by the device list and every device it opened, which may outlive it.
struct pasession {
  // Starts PortAudio. Interface thread.
  pasession();
  ~pasession();
  pasession(const pasession&) = delete;
  pasession& operator=(const pasession&) = delete;

  PaError result;
  // The open capture stream's latency as PortAudio reports it, seconds (negative: none open), for
  // the playback side's measure of the whole delay.
  std::atomic<double> inputlatency{-1.0};
  // When the last sample of the newest filled capture buffer was taken, on PortAudio's clock
  // (0: not known). Its block is the one being played next: the chain runs, and hands the block
  // to playback, on the capture callback's thread before the next buffer is filled.
  std::atomic<double> blockend{0.0};
};

// PortAudio's text for an error.
std::string patext(PaError e);

}  // namespace sonavix
