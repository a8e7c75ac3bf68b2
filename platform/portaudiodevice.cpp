#include "platform/portaudiodevice.h"

#include <portaudio.h>

#include <algorithm>

#include "platform/blockplayback.h"
#include "platform/chunkplayback.h"
#include "platform/deviceformat.h"
#include "platform/pacapture.h"
#include "platform/pasession.h"

namespace sonavix {

int chunkmargin(int chunk, const portaudiooptions& options) {
  if (options.chunkmarginframes > 0) return options.chunkmarginframes;
  // What a sound server's timing needs (bench/measure/measure-chunks.sh): through PulseAudio a
  // chunk now and then comes a chunk late, and the server plays in fragments of 64 samples; less
  // than a chunk and 128 samples ran dry or crept.
  return std::max(256, chunk + 128);
}

portaudiodevices::portaudiodevices(portaudiooptions options) : options_(options) { start(); }

void portaudiodevices::refresh() {
  if (session_ != nullptr && session_.use_count() > 1) return;  // a device is still open
  inputs_.clear();
  outputs_.clear();
  hostapi_ = -1;
  error_.clear();
  session_.reset();  // PortAudio ends here, and starts again with ALSA's configuration read anew
  start();
}

void portaudiodevices::start() {
  auto s = std::make_shared<pasession>();
  if (s->result != paNoError) {
    error_ = "cannot start PortAudio: " + patext(s->result);
    return;
  }
  hostapi_ = Pa_HostApiTypeIdToHostApiIndex(paALSA);
  if (hostapi_ < 0) {
    error_ = "PortAudio has no ALSA host API";
    return;
  }
  const PaHostApiInfo* api = Pa_GetHostApiInfo(hostapi_);
  for (int i = 0; i < api->deviceCount; ++i) {
    const int d = Pa_HostApiDeviceIndexToDeviceIndex(hostapi_, i);
    const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
    if (info == nullptr) continue;
    if (info->maxInputChannels > 0) inputs_.push_back(d);
    if (info->maxOutputChannels > 0) outputs_.push_back(d);
  }
  session_ = std::move(s);
}

portaudiodevices::~portaudiodevices() = default;

std::vector<std::string> portaudiodevices::names(const std::vector<int>& devices) const {
  std::vector<std::string> list;
  for (const int d : devices) list.emplace_back(Pa_GetDeviceInfo(d)->name);
  return list;
}

int portaudiodevices::resolve(int device, bool input) {
  if (!ok()) return -1;
  const std::vector<int>& list = input ? inputs_ : outputs_;
  if (device < 0) {
    const PaHostApiInfo* api = Pa_GetHostApiInfo(hostapi_);
    const int d = input ? api->defaultInputDevice : api->defaultOutputDevice;
    if (d < 0)
      error_ = std::string("there is no default ") + (input ? "input" : "output") + " device";
    return d;
  }
  if (static_cast<std::size_t>(device) >= list.size()) {
    error_ = "there is no " + std::string(input ? "input" : "output") + " device " +
             std::to_string(device) + " (" + std::to_string(list.size()) + " listed)";
    return -1;
  }
  return list[static_cast<std::size_t>(device)];
}

std::unique_ptr<capturesource> portaudiodevices::openinput(int device, capturenotify& notify) {
  error_.clear();
  const int d = resolve(device, true);
  if (d < 0) return nullptr;
  deviceformat format;
  if (!chooseformat(d, true, options_.forcerate, options_.forcechannels, format, error_))
    return nullptr;
  return opencapture(session_, notify, d, format, chunk_, error_);
}

std::unique_ptr<playbacksink> portaudiodevices::openoutput(int device) {
  error_.clear();
  const int d = resolve(device, false);
  if (d < 0) return nullptr;
  deviceformat format;
  if (!chooseformat(d, false, options_.forcerate, options_.forcechannels, format, error_))
    return nullptr;
  if (chunk_ < blocksize)
    return openchunkplayback(session_, d, format, chunkmargin(chunk_, options_), chunk_, error_);
  return openblockplayback(session_, d, format, options_.marginframes, error_);
}

}  // namespace sonavix
