// Block-mode playback through PortAudio: a callback that plays from a lock-free queue of samples
// (signal/samplequeue.h) that the audio thread fills a block at a time. The first block is
// preceded by a margin of silence that absorbs the unevenness of capture, and the margin is laid in
// again after the queue ran dry. Its length is taken from both devices' clocks, so that the delay
// is the same at every start instead of varying by up to 30 ms with the timing of the two callbacks
// at the start. Should the delay grow by more than half a block (devices with different clocks, a
// stalled device), the excess is dropped, so the delay stays at one block plus the margin plus the
// devices' own buffering. The growth is measured on the same clocks; without them, from the
// queue's level.
#pragma once

#include <memory>
#include <string>

#include "platform/deviceformat.h"
#include "platform/pasession.h"
#include "signal/devices.h"

namespace sonavix {

// Opens and starts `device` (PortAudio's index; or the ALSA device `alsaname`, see pointat) in
// `format`, playing silence until the first
// block; `marginframes` is the margin in samples at 11025 Hz. Null, `error` set, when PortAudio
// refuses. Interface thread.
std::unique_ptr<playbacksink> openblockplayback(std::shared_ptr<pasession> session, int device,
                                                const std::string& alsaname,
                                                const deviceformat& format, int marginframes,
                                                std::string& error);

}  // namespace sonavix
