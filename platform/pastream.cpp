/*
 * Opens, feeds and ends the PortAudio stream that capture and playback build on. openstream fills
 * stream_, openconverter sets up the resampler and the buffers convert uses, and closestream ends
 * both.
 */
#include "platform/pastream.h"

#include <algorithm>
#include <cmath>

#include "platform/deviceformat.h"
#include "platform/threadpriority.h"

namespace sonavix {

namespace {
// PortAudio's device index meaning "the device is named in the host API's stream info" (-2 in
// portaudio.h).
constexpr PaDeviceIndex namedinstreaminfo = -2;
}  // namespace

void pointat(PaStreamParameters& p, PaAlsaStreamInfo& named, const std::string& alsaname) {
  if (alsaname.empty()) return;
  // Keeps a pointer into `alsaname`, so that string too must stay unchanged until the stream is
  // open.
  named = PaAlsaStreamInfo{sizeof(PaAlsaStreamInfo), paALSA, 1, alsaname.c_str()};
  p.device = namedinstreaminfo;
  p.hostApiSpecificStreamInfo = &named;
}

bool pastream::openstream(const PaStreamParameters* in, const PaStreamParameters* out, double rate,
                          int chunk, PaStreamCallback* callback, PaStreamFinishedCallback* finished,
                          void* self, std::string& error) {
  const PaError e = Pa_OpenStream(&stream_, in, out, rate, fragmentframes(rate, chunk),
                                  paClipOff | paDitherOff, callback, self);
  if (e != paNoError) {
    // Tells closestream that there is nothing to stop.
    stream_ = nullptr;
    error = patext(e);
    return false;
  }
  Pa_SetStreamFinishedCallback(stream_, finished);
  PaAlsa_EnableRealtimeScheduling(stream_, 1);
  if (chunk < blocksize) raiseclientthreads();
  return true;
}

bool pastream::openconverter(double rate, std::string& error) {
  resampler_ = makeresampler(samplerate, rate, error);
  if (resampler_ == nullptr) return false;
  // At 48000 Hz each sample becomes about 4.35; the extra 256 leave room for samples the converter
  // held back earlier.
  converted_.resize(static_cast<std::size_t>(std::ceil(blocksize * rate / samplerate)) + 256);
  floats_.resize(blocksize);
  return true;
}

std::span<const std::int16_t> pastream::convert(std::span<const std::int16_t> block) {
  const std::size_t n = std::min<std::size_t>(block.size(), blocksize);
  if (resampler_ == nullptr) return block.first(n);
  for (std::size_t i = 0; i < n; ++i) floats_[i] = static_cast<float>(block[i]) / 32768.0f;
  std::size_t used = 0;
  std::size_t made = 0;
  soxr_process(resampler_, floats_.data(), n, &used, converted_.data(), converted_.size(), &made);
  // A view into converted_, overwritten by the next call; it may be empty while the converter is
  // still filling.
  return std::span<const std::int16_t>(converted_.data(), made);
}

void pastream::closestream() {
  // The stream goes first because its callback may be using the resampler. Neither pointer is
  // cleared, so this runs once per object.
  if (stream_ != nullptr) {
    Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
  }
  if (resampler_ != nullptr) soxr_delete(resampler_);
}

}  // namespace sonavix
