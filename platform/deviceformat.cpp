/*
 * Settles the rate and channel count a device is opened with, and builds the converter for a rate
 * other than the chain's. The choice comes from asking PortAudio which formats it supports,
 * without opening a stream. Nothing is kept between calls.
 */
#include "platform/deviceformat.h"

#include <portaudio.h>

#include <cmath>

namespace sonavix {

namespace {

bool takes(int device, bool input, double rate, int channels, double latency) {
  const PaStreamParameters p{device, channels, paInt16, latency, nullptr};
  return Pa_IsFormatSupported(input ? &p : nullptr, input ? nullptr : &p, rate) ==
         paFormatIsSupported;
}

}  // namespace

// Rounded to whole device frames: at 48000 Hz a chunk of 128 gives 64 * 48000 / 11025 = 279, a
// full block 1115.
unsigned long fragmentframes(double rate, int chunk) {
  const int frames = chunk < blocksize ? 64 : 256;
  return static_cast<unsigned long>(std::lround(frames * rate / samplerate));
}

bool chooseformat(int device, bool input, int forcerate, int forcechannels, deviceformat& format,
                  std::string& error) {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  const int most = input ? info->maxInputChannels : info->maxOutputChannels;
  const double latency = input ? info->defaultHighInputLatency : info->defaultHighOutputLatency;
  // PortAudio is not asked here, so a refusal shows only when the stream is opened.
  if (forcerate > 0 && forcechannels > 0) {
    format = {static_cast<double>(forcerate), forcechannels};
    return true;
  }
  if (takes(device, input, samplerate, 1, latency)) {
    format = {};
    return true;
  }
  for (const int channels : {1, 2, most}) {
    // A six-channel device is tried with 1, 2 and 6 channels; a mono one skips 2.
    if (channels < 1 || channels > most) continue;
    if (takes(device, input, info->defaultSampleRate, channels, latency)) {
      format = {info->defaultSampleRate, channels};
      return true;
    }
  }
  error = "opens neither at 11025 Hz mono nor at its own rate (" +
          std::to_string(static_cast<int>(info->defaultSampleRate)) + " Hz) with 16-bit samples";
  return false;
}

soxr_t makeresampler(double from, double to, std::string& error) {
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_VR);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // no helper threads
  soxr_error_t e = nullptr;
  soxr_t r = soxr_create(from, to, 1, &e, &io, &quality, &runtime);
  // For a variable-rate resampler soxr_create takes the rates only as the largest ratio; the
  // working one is set here, 4.35 for 48000 to 11025 Hz, at once (slew 0).
  if (e == nullptr) e = soxr_set_io_ratio(r, from / to, 0);
  if (e != nullptr) {
    // Setting the ratio can fail after the resampler exists.
    if (r != nullptr) soxr_delete(r);
    error = std::string("cannot set up the resampler: ") + e;
    return nullptr;
  }
  return r;
}

}  // namespace sonavix
