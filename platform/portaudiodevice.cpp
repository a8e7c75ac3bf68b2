#include "platform/portaudiodevice.h"

#include <portaudio.h>

#include <algorithm>
#include <string_view>

#include "platform/blockplayback.h"
#include "platform/chunkplayback.h"
#include "platform/deviceformat.h"
#include "platform/pacapture.h"
#include "platform/pasession.h"
#include "platform/serverdevices.h"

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
  int pulse = -1;  // ALSA's pulse plugin: the way to the sound server's own devices
  for (int i = 0; i < api->deviceCount; ++i) {
    const int d = Pa_HostApiDeviceIndexToDeviceIndex(hostapi_, i);
    const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
    if (info == nullptr) continue;
    if (info->maxInputChannels > 0) inputs_.push_back({d, info->name, {}});
    if (info->maxOutputChannels > 0) outputs_.push_back({d, info->name, {}});
    if (std::string_view(info->name) == "pulse" && info->maxInputChannels > 0 &&
        info->maxOutputChannels > 0)
      pulse = d;
  }
  if (pulse >= 0) {
    const serverdevicelist server = listserverdevices();
    addserverdevices(inputs_, server.sources, pulse);
    addserverdevices(outputs_, server.sinks, pulse);
  }
  session_ = std::move(s);
}

// The server's devices behind the ALSA devices, named by their descriptions; a description that
// two devices share, or that an ALSA device has, is followed by the server's name for the device.
void portaudiodevices::addserverdevices(std::vector<entry>& list,
                                        const std::vector<serverdevice>& devices, int pulse) {
  const std::size_t alsa = list.size();
  for (const serverdevice& d : devices) {
    std::string pcm = pulsepcm(d.name);
    if (pcm.empty()) continue;
    const auto same = [&](const std::string& text) {
      return std::count_if(devices.begin(), devices.end(),
                           [&](const serverdevice& o) { return o.description == text; }) > 1 ||
             std::any_of(list.begin(), list.begin() + static_cast<long>(alsa),
                         [&](const entry& e) { return e.name == text; });
    };
    std::string name = d.description.empty() ? d.name
                       : same(d.description) ? d.description + " (" + d.name + ")"
                                             : d.description;
    list.push_back({pulse, std::move(name), std::move(pcm)});
  }
}

portaudiodevices::~portaudiodevices() = default;

std::vector<std::string> portaudiodevices::names(const std::vector<entry>& devices) const {
  std::vector<std::string> list;
  for (const entry& d : devices) list.push_back(d.name);
  return list;
}

portaudiodevices::entry portaudiodevices::resolve(int device, bool input) {
  if (!ok()) return {};
  const std::vector<entry>& list = input ? inputs_ : outputs_;
  if (device < 0) {
    const PaHostApiInfo* api = Pa_GetHostApiInfo(hostapi_);
    const int d = input ? api->defaultInputDevice : api->defaultOutputDevice;
    if (d < 0)
      error_ = std::string("there is no default ") + (input ? "input" : "output") + " device";
    return {d, {}, {}};
  }
  if (static_cast<std::size_t>(device) >= list.size()) {
    error_ = "there is no " + std::string(input ? "input" : "output") + " device " +
             std::to_string(device) + " (" + std::to_string(list.size()) + " listed)";
    return {};
  }
  return list[static_cast<std::size_t>(device)];
}

std::unique_ptr<capturesource> portaudiodevices::openinput(int device, capturenotify& notify) {
  error_.clear();
  const entry d = resolve(device, true);
  if (d.index < 0) return nullptr;
  deviceformat format;
  if (!chooseformat(d.index, true, options_.forcerate, options_.forcechannels, format, error_))
    return nullptr;
  return opencapture(session_, notify, d.index, d.alsaname, format, chunk_, error_);
}

std::unique_ptr<playbacksink> portaudiodevices::openoutput(int device) {
  error_.clear();
  const entry d = resolve(device, false);
  if (d.index < 0) return nullptr;
  deviceformat format;
  if (!chooseformat(d.index, false, options_.forcerate, options_.forcechannels, format, error_))
    return nullptr;
  if (chunk_ < blocksize)
    return openchunkplayback(session_, d.index, d.alsaname, format, chunkmargin(chunk_, options_),
                             chunk_, error_);
  return openblockplayback(session_, d.index, d.alsaname, format, options_.marginframes, error_);
}

}  // namespace sonavix
