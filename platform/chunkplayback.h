// Chunked playback through PortAudio. It has no callback: the audio thread writes each finished
// chunk straight into the device's buffer behind a margin of silence, so a sample waits in one
// buffer, not in a queue and then in the device. Through a sound server this keeps 128-sample
// chunks under 30 ms from input to output. That buffer already is a queue; a second one in front
// of it, played from a callback that keeps the device buffer full, only adds that buffer's fill to
// the delay (17 ms at 64-sample fragments). Here the chunks' uneven arrival is absorbed by the
// margin of silence laid into the device buffer before the first chunk, and the level a chunk
// finds is the buffer's fill, as the server last reported it. Under load that report can lag by
// several chunks: what finds no room then waits in a small queue of our own for the next chunk
// instead of being dropped, and only a window's lowest level counts as being behind.
#pragma once

#include <memory>
#include <string>

#include "platform/deviceformat.h"
#include "platform/pasession.h"
#include "signal/devices.h"

namespace sonavix {

// Opens and starts `device` (PortAudio's index; or the ALSA device `alsaname`, see pointat) in
// `format` for chunks of `chunk` samples behind a
// margin of `marginframes` samples at 11025 Hz. Null, `error` set, when PortAudio refuses.
// Interface thread.
std::unique_ptr<playbacksink> openchunkplayback(std::shared_ptr<pasession> session, int device,
                                                const std::string& alsaname,
                                                const deviceformat& format, int marginframes,
                                                int chunk, std::string& error);

}  // namespace sonavix
