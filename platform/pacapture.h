// Capture through PortAudio. It runs in PortAudio's callback, whose thread is the audio thread: it
// fills the queued buffers and notifies once per filled one, converting a device that is not
// opened at 11025 Hz mono (see deviceformat.h). Capture data lost to an overflow of the device is
// made up with silence of its length, so that the delay stays as it was. In chunked mode capture
// comes in fragments of 64 samples.
#pragma once

#include <memory>
#include <string>

#include "platform/deviceformat.h"
#include "platform/pasession.h"
#include "signal/devices.h"

namespace sonavix {

// Opens `device` (PortAudio's index; or the ALSA device `alsaname`, see pointat) in `format` for
// buffers of `chunk` samples; not started yet. Null, `error` set, when PortAudio refuses.
// Interface thread.
std::unique_ptr<capturesource> opencapture(std::shared_ptr<pasession> session,
                                           capturenotify& notify, int device,
                                           const std::string& alsaname, const deviceformat& format,
                                           int chunk, std::string& error);

}  // namespace sonavix
