#include "platform/blockplayback.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/pastream.h"
#include "platform/playbacklevel.h"
#include "signal/samplequeue.h"

namespace sonavix {

namespace {

class blockplayback final : public playbacksink, private pastream {
 public:
  explicit blockplayback(std::shared_ptr<pasession> s) : pastream(std::move(s)) {}
  ~blockplayback() override { closestream(); }

  bool open(int device, const std::string& alsaname, const deviceformat& format, int marginframes,
            std::string& error) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    const double ratio = format.rate / samplerate;
    rate_ = format.rate;
    channels_ = format.channels;
    const std::size_t margin = static_cast<std::size_t>(std::lround(marginframes * ratio));
    blockframes_ = static_cast<std::size_t>(std::lround(blocksize * ratio));
    fragment_ = static_cast<double>(fragmentframes(format.rate, blocksize)) / format.rate;
    level_ = std::make_unique<playbacklevel>(margin, blockframes_);
    const std::size_t block = static_cast<std::size_t>(std::ceil(blocksize * ratio)) + 256;
    queue_ = std::make_unique<samplequeue>(margin + 8 * block);  // room for the largest margin
    if (!format.native() && !openconverter(format.rate, error)) return false;
    PaStreamParameters p{device, format.channels, paInt16, info->defaultHighOutputLatency, nullptr};
    PaAlsaStreamInfo named{};
    pointat(p, named, alsaname);
    if (!openstream(nullptr, &p, format.rate, blocksize, &blockplayback::callback,
                    &blockplayback::finished, this, error))
      return false;
    if (const PaStreamInfo* i = Pa_GetStreamInfo(stream_)) outputlatency_ = i->outputLatency;
    // Silence until the first block arrives.
    if (const PaError s = Pa_StartStream(stream_); s != paNoError) {
      error = patext(s);
      return false;
    }
    return true;
  }

  void write(std::span<const std::int16_t> block) override {
    const std::span<const std::int16_t> converted = convert(block);
    const std::int16_t* data = converted.data();
    std::size_t n = converted.size();
    std::size_t zeros = 0;
    std::size_t skip = 0;
    if (!started_) {
      zeros = align(level_->start(false));  // the first block
      started_ = true;
    } else if (dry_.exchange(false, std::memory_order_acq_rel)) {
      zeros = align(level_->start(true));  // the first after the queue ran dry
    } else {
      skip = level_->arrive(level());
    }
    if (skip > 0) {
      skip = std::min(skip, n);
      data += skip;
      n -= skip;
      overruns_.fetch_add(1, std::memory_order_relaxed);
    }
    if (queue_->push(zeros, data, n) < n) overruns_.fetch_add(1, std::memory_order_relaxed);
    // What is queued ahead of the newest sample, smoothed over about a hundred writes: the time a
    // captured sample spends here once its buffer is full.
    const double level = static_cast<double>(queue_->size());
    const double mean = meanlevel_.load(std::memory_order_relaxed);
    meanlevel_.store(mean < 0.0 ? level : mean + 0.01 * (level - mean), std::memory_order_relaxed);
  }

  void reset() override { Pa_AbortStream(stream_); }

  long underruns() const override { return underruns_.load(std::memory_order_relaxed); }
  long overruns() const override { return overruns_.load(std::memory_order_relaxed); }
  bool failed() const override { return failed_.load(std::memory_order_relaxed); }

  // The capture device's latency, the queue's mean level and the output device's latency.
  double delay() const override {
    const double in = session_->inputlatency.load();
    const double mean = meanlevel_.load(std::memory_order_relaxed);
    if (in < 0.0 || mean < 0.0) return -1.0;
    return in + mean / rate_ + outputlatency_;
  }

 private:
  static void finished(void* self) {
    static_cast<blockplayback*>(self)->failed_.store(true, std::memory_order_relaxed);
  }

  static int callback(const void*, void* output, unsigned long frames,
                      const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags,
                      void* self) {
    auto* p = static_cast<blockplayback*>(self);
    p->play(static_cast<std::int16_t*>(output), frames, flags);
    // Published after the samples left the queue: whoever sees this time sees the queue without
    // them (see delayed).
    if (time != nullptr && time->outputBufferDacTime > 0.0)
      p->nextdac_.store(time->outputBufferDacTime + static_cast<double>(frames) / p->rate_,
                        std::memory_order_release);
    return paContinue;
  }

  // How long the first sample of the block just captured takes until it is heard, if it were
  // queued now (seconds; negative: no times from both devices).
  double delayed() const {
    const double end = session_->blockend.load(std::memory_order_relaxed);
    const double next = nextdac_.load(std::memory_order_acquire);
    if (end <= 0.0 || next <= 0.0) return -1.0;
    const double first = end - (blocksize - 1) / static_cast<double>(samplerate);
    return next + static_cast<double>(queue_->size()) / rate_ - first;
  }

  // The level the queue's rules see. With times from both devices it is how much longer than
  // with the empty queue at the start a sample now takes (the margin laid, while the delay holds):
  // the queue's own level is not the delay, since what waits in the device's buffer changes with
  // the callback's timing. Under load it rose by 768 frames while the delay stayed within 0.3 ms,
  // and the excess dropped then cut the delay by 70 ms.
  std::size_t level() const {
    const double now = basedelay_ >= 0.0 ? delayed() : -1.0;
    if (now < 0.0) return queue_->size();
    const double level = (now - basedelay_) * rate_;
    return std::isfinite(level) && level > 0.0 ? static_cast<std::size_t>(std::lround(level)) : 0;
  }

  // The silence ahead of a block that starts the sound (the first, or the first after the queue
  // ran dry), from the two devices' clocks: the block's first sample plays `margin` later than
  // the slowest way through capture and playback would allow (a block, both devices' buffers and
  // a playback fragment). The phase between the two callbacks, different at every start, then
  // no longer changes the delay. Without times from both devices: the margin itself.
  std::size_t align(std::size_t margin) {
    basedelay_ = -1.0;
    const double now = delayed();
    const double in = session_->inputlatency.load();
    if (now < 0.0 || in < 0.0) return margin;
    const double slowest =
        blocksize / static_cast<double>(samplerate) + in + outputlatency_ + fragment_;
    const double z = (slowest - now) * rate_ + static_cast<double>(margin);
    if (!std::isfinite(z)) return margin;
    // A start-up whose first block came late asks for less; never less than half the margin.
    const double least = static_cast<double>(margin / 2);
    const double most = static_cast<double>(margin + blockframes_);
    const std::size_t zeros = static_cast<std::size_t>(std::lround(std::clamp(z, least, most)));
    level_->laid(zeros);
    basedelay_ = now;
    return zeros;
  }

  void play(std::int16_t* out, std::size_t frames, PaStreamCallbackFlags flags) {
    // Before the first block there is only silence to play: a stall then loses nothing.
    if ((flags & paOutputUnderflow) != 0 && begun_)
      underruns_.fetch_add(1, std::memory_order_relaxed);
    const std::size_t got = queue_->pop(out, frames);  // mono, spread over the channels below
    if (got > 0) playing_ = begun_ = true;
    if (got < frames && playing_) {
      playing_ = false;
      underruns_.fetch_add(1, std::memory_order_relaxed);
      dry_.store(true, std::memory_order_release);
    }
    std::fill(out + got, out + frames, 0);
    if (channels_ > 1) {
      for (std::size_t i = frames; i-- > 0;)
        for (int c = channels_; c-- > 0;) out[i * channels_ + c] = out[i];
    }
  }

  int channels_ = 1;
  double rate_ = samplerate;
  double outputlatency_ = 0.0;
  double fragment_ = 0.0;             // seconds
  std::size_t blockframes_ = 0;       // a block at the device's rate
  std::atomic<double> nextdac_{0.0};  // when what the callback writes next is played
  // Audio thread: the delay a sample had with the queue as the start found it, before the margin
  // was laid (seconds; negative: the start was not laid from both clocks).
  double basedelay_ = -1.0;
  std::atomic<double> meanlevel_{-1.0};   // frames
  std::unique_ptr<playbacklevel> level_;  // audio thread
  std::unique_ptr<samplequeue> queue_;

  bool started_ = false;          // audio thread
  bool playing_ = false;          // playback callback: sound is flowing
  bool begun_ = false;            // playback callback: the first block has been played
  std::atomic<bool> dry_{false};  // the callback ran out while playing
  std::atomic<long> underruns_{0};
  std::atomic<long> overruns_{0};
};

}  // namespace

std::unique_ptr<playbacksink> openblockplayback(std::shared_ptr<pasession> session, int device,
                                                const std::string& alsaname,
                                                const deviceformat& format, int marginframes,
                                                std::string& error) {
  auto sink = std::make_unique<blockplayback>(std::move(session));
  if (!sink->open(device, alsaname, format, marginframes, error)) return nullptr;
  return sink;
}

}  // namespace sonavix
