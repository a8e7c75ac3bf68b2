// The sound devices through PortAudio's ALSA host API, which also reaches PulseAudio and PipeWire
// through ALSA's plugins (the devices `default` and `pulse`), and the sound server's own sources
// and sinks by their descriptions after them (serverdevices.h): the device lists, and opening a
// device in the form it takes (deviceformat.h) for capture (pacapture.h) and for playback, in
// whole blocks (blockplayback.h) or, in chunked mode, in chunks (chunkplayback.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "signal/devices.h"

namespace sonavix {

struct pasession;
struct serverdevice;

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
  // A device of the lists: PortAudio's, or the sound server's own, opened through ALSA's pulse
  // plugin (`alsaname`), whose PortAudio device `index` is then.
  struct entry {
    int index = -1;
    std::string name;
    std::string alsaname;
  };
  void start();  // PortAudio and the device lists
  static void addserverdevices(std::vector<entry>& list, const std::vector<serverdevice>& devices,
                               int pulse);
  std::vector<std::string> names(const std::vector<entry>& devices) const;
  entry resolve(int device, bool input);  // index -1: none (error_ set)

  portaudiooptions options_;
  std::shared_ptr<pasession> session_;  // shared with the open devices, which may outlive this
  int hostapi_ = -1;
  std::vector<entry> inputs_;  // in list order
  std::vector<entry> outputs_;
  std::string error_;
  int chunk_ = blocksize;
};

}  // namespace sonavix
