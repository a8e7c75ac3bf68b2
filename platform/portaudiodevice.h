// The sound devices through PortAudio's ALSA host API, which also reaches PulseAudio and PipeWire
// through ALSA's plugins (the devices `default` and `pulse`).
//
// A device that takes 11025 Hz mono 16-bit is opened so and carries the blocks unchanged. Any other
// is opened at its own default rate and channel count and converted both ways with libsoxr: capture
// is mixed down to mono and resampled to 11025 Hz, playback resampled to the device's rate with the
// same sample on every channel. The chain always sees 1024-sample blocks at 11025 Hz.
//
// Capture runs in PortAudio's callback, whose thread is the audio thread: it fills the queued
// buffers and notifies once per filled one. Playback is a second callback that plays from a queue
// of samples; the first block is preceded by a margin of silence that absorbs the unevenness of
// capture, and the margin is laid in again after the queue ran dry. Its length is taken from both
// devices' clocks, so that the delay is the same at every start instead of varying by up to 30 ms
// with the timing of the two callbacks at the start. Should the delay grow by more than half a
// block (devices with different clocks, a stalled device), the excess is dropped, so the delay
// stays at one block plus the margin plus the devices' own buffering. The growth is measured on
// the same clocks; without them, from the queue's level.
//
// In chunked mode capture comes in fragments of 64 samples, and playback has no callback: the
// audio thread writes each finished chunk straight into the device's buffer behind a margin of
// silence, so a sample waits in one buffer, not in a queue and then in the device. Through a
// sound server this keeps 128-sample chunks under 30 ms from input to output.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "signal/devices.h"

namespace sonavix {

struct portaudiooptions {
  // Silence ahead of the first block, in samples at 11025 Hz: how late a captured block may come
  // before playback runs dry. Half a block let a sound server's occasional late delivery through
  // as a click every few minutes; a block costs 46 ms more delay and holds. After each underrun
  // the margin grows by half a block, up to three times: a device whose timing needs more room
  // gets it.
  int marginframes = 1024;
  // The margin in chunked mode, samples at 11025 Hz; 0: chunkmargin's choice for the chunk size.
  int chunkmarginframes = 0;
  // When non-zero, every device is opened at this rate and channel count, converted as a device
  // that refuses 11025 Hz mono would be.
  int forcerate = 0;
  int forcechannels = 0;
};

// The playback margin for chunks of `chunk` samples: options.chunkmarginframes, or else what the
// measurements through a sound server need for a steady delay without underruns.
int chunkmargin(int chunk, const portaudiooptions& options);

class portaudiodevices final : public audiodevices {
 public:
  // Starts PortAudio (its probe messages on stderr are held back meanwhile). Interface thread.
  explicit portaudiodevices(portaudiooptions options = {});
  ~portaudiodevices() override;
  portaudiodevices(const portaudiodevices&) = delete;
  portaudiodevices& operator=(const portaudiodevices&) = delete;

  // False when PortAudio or its ALSA host API could not be started; error() says why.
  bool ok() const { return session_ != nullptr; }

  std::vector<std::string> inputnames() override { return names(inputs_); }
  std::vector<std::string> outputnames() override { return names(outputs_); }
  std::unique_ptr<capturesource> openinput(int device, capturenotify& notify) override;
  std::unique_ptr<playbacksink> openoutput(int device) override;
  std::string error() const override { return error_; }
  void setchunk(int frames) override { chunk_ = frames; }

  struct session;

 private:
  std::vector<std::string> names(const std::vector<int>& devices) const;
  int resolve(int device, bool input);  // PortAudio's device index, or -1 (error_ set)

  portaudiooptions options_;
  std::shared_ptr<session> session_;  // shared with the open devices, which may outlive this
  int hostapi_ = -1;
  std::vector<int> inputs_;  // PortAudio device indices in list order
  std::vector<int> outputs_;
  std::string error_;
  int chunk_ = blocksize;
};

}  // namespace sonavix
