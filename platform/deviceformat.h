// The form in which a sound device is opened, and the converter for a device that is not opened
// at the chain's own 11025 Hz mono.
//
// A device that takes 11025 Hz mono 16-bit is opened so and carries the blocks unchanged. Any other
// is opened at its own default rate and channel count and converted both ways with libsoxr: capture
// is mixed down to mono and resampled to 11025 Hz, playback resampled to the device's rate with the
// same sample on every channel. The chain always sees 1024-sample blocks at 11025 Hz.
#pragma once

#include <soxr.h>

#include <string>

#include "signal/waveiounit.h"

namespace sonavix {

struct deviceformat {
  double rate = samplerate;
  int channels = 1;
  bool native() const { return rate == samplerate && channels == 1; }
};

// In block mode both callbacks run every 256 samples at 11025 Hz (23 ms, at any device rate):
// short enough that a block is complete soon after its last sample arrived, long enough that the
// sound server's client threads and ours spend a few per cent of a core instead of ten. In chunked
// mode they run every 64 samples (5.8 ms): the device buffers (two fragments) and what a chunk
// waits for its last fragment stay small. Through PulseAudio fragments of 32 samples ran dry about
// once a minute and fragments of 128 added 10 ms.
unsigned long fragmentframes(double rate, int chunk);

// 11025 Hz mono when the device takes it; else the device's own default rate, with one channel,
// two or all of them, whichever it takes first. `forcerate` and `forcechannels`, when both are
// non-zero, are taken as they are. False, `error` set, when the device takes none of them.
// `device` is PortAudio's index.
bool chooseformat(int device, bool input, int forcerate, int forcechannels, deviceformat& format,
                  std::string& error);

// Float in, 16-bit out. soxr's variable-rate engine, used at a fixed ratio: its output follows its
// input sample for sample after a constant 14 to 30 ms, where the fixed-rate engines hand out their
// output in bursts up to a block long, which playback would have to cover with as much more margin.
// (The variable-rate engine misreads 16-bit input, hence float.) Null, `error` set, on failure.
soxr_t makeresampler(double from, double to, std::string& error);

}  // namespace sonavix
