// What capture and playback streams have alike: the PortAudio stream, its resampler (none for a
// device that carries the blocks unchanged) and the session that keeps PortAudio up while they are
// open.
#pragma once

#include <pa_linux_alsa.h>
#include <portaudio.h>
#include <soxr.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/pasession.h"

namespace sonavix {

// Points `p` at the ALSA device `alsaname` instead of its PortAudio device (a sound server's device
// through the pulse plugin, whose figures are those of PortAudio's `pulse` device); an empty name
// leaves it as it is. `named` must live until the stream is open.
void pointat(PaStreamParameters& p, PaAlsaStreamInfo& named, const std::string& alsaname);

class pastream {
 protected:
  explicit pastream(std::shared_ptr<pasession> s) : session_(std::move(s)) {}
  ~pastream() = default;
  pastream(const pastream&) = delete;
  pastream& operator=(const pastream&) = delete;

  // 16-bit samples at `rate` in fragments of fragmentframes(), the callback thread scheduled in
  // real time; false, `error` set, when PortAudio refuses.
  // Where the system allows it (a real-time limit for the user), the callback thread runs at a
  // real-time priority; elsewhere PortAudio keeps it an ordinary thread without a word. When the
  // stream ends (its device or sound server went away), PortAudio calls `finished` with `self`,
  // which sets failed_.
  bool openstream(const PaStreamParameters* in, const PaStreamParameters* out, double rate,
                  int chunk, PaStreamCallback* callback, PaStreamFinishedCallback* finished,
                  void* self, std::string& error);

  // Playback at a device rate other than 11025 Hz: a converter for blocks of up to a block.
  bool openconverter(double rate, std::string& error);

  // Up to a block of samples at the device's rate: the samples themselves without a converter.
  std::span<const std::int16_t> convert(std::span<const std::int16_t> block);

  // Stops the callback for good, then frees the resampler. The devices' destructors call it first,
  // while everything the callback uses still exists.
  void closestream();

  std::shared_ptr<pasession> session_;
  // The device stopped for good: set by `finished` (PortAudio's thread, once the stream ended
  // after an error of its device) or by a blocking write that failed.
  std::atomic<bool> failed_{false};
  PaStream* stream_ = nullptr;
  soxr_t resampler_ = nullptr;
  std::vector<float> floats_;            // playback: a block on its way into the converter
  std::vector<std::int16_t> converted_;  // playback: what the converter made of it
};

}  // namespace sonavix
