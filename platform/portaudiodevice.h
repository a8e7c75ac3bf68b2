// The sound devices through PortAudio's ALSA host API, which also reaches PulseAudio and PipeWire
// through ALSA's plugins (the devices `default` and `pulse`): the device lists, and opening a
// device in the form it takes (deviceformat.h) for capture (pacapture.h) and for playback, in
// whole blocks (blockplayback.h) or, in chunked mode, in chunks (chunkplayback.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "signal/devices.h"

namespace sonavix {

struct pasession;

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
  // Starts PortAudio (its probe lines on stderr are the programs' log: librarylog.h). Interface
  // thread.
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
  // PortAudio ended and started again: a sound server that came back is found only so (ALSA routes
  // its default devices to the server only when it was reachable as PortAudio started).
  void refresh() override;

 private:
  void start();  // PortAudio and the device lists
  std::vector<std::string> names(const std::vector<int>& devices) const;
  int resolve(int device, bool input);  // PortAudio's device index, or -1 (error_ set)

  portaudiooptions options_;
  std::shared_ptr<pasession> session_;  // shared with the open devices, which may outlive this
  int hostapi_ = -1;
  std::vector<int> inputs_;  // PortAudio device indices in list order
  std::vector<int> outputs_;
  std::string error_;
  int chunk_ = blocksize;
};

}  // namespace sonavix
