#include "platform/pacapture.h"

#include <portaudio.h>
#include <soxr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <span>
#include <vector>

#include "platform/pastream.h"

namespace sonavix {

namespace {

constexpr int maxqueued = 64;      // capture buffers that can be queued at once
constexpr int chunkframes = 1024;  // converted capture is mixed down in pieces of this size

class pacapture final : public capturesource, private pastream {
 public:
  pacapture(std::shared_ptr<pasession> s, capturenotify& notify)
      : pastream(std::move(s)), notify_(notify) {}
  ~pacapture() override {
    closestream();
    session_->inputlatency.store(-1.0);
  }

  bool open(int device, const std::string& alsaname, const deviceformat& format, int chunk,
            std::string& error) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    rate_ = format.rate;
    if (!format.native()) {
      resampler_ = makeresampler(format.rate, samplerate, error);
      if (resampler_ == nullptr) return false;
      mono_.resize(chunkframes);
      resampled_.resize(
          static_cast<std::size_t>(std::ceil(chunkframes * samplerate / format.rate) + 256));
      interleaved_ = format.channels;
    }
    // Small capture fragments: a block (a chunk) is complete soon after its last sample arrived.
    const double latency = chunk < blocksize ? info->defaultLowInputLatency
                                             : std::max(info->defaultLowInputLatency, 0.02);
    PaStreamParameters p{device, format.channels, paInt16, latency, nullptr};
    PaAlsaStreamInfo named{};
    pointat(p, named, alsaname);
    if (!openstream(&p, nullptr, format.rate, chunk, &pacapture::callback, &pacapture::finished,
                    this, error))
      return false;
    if (const PaStreamInfo* i = Pa_GetStreamInfo(stream_))
      session_->inputlatency.store(i->inputLatency);
    return true;
  }

  void addbuffer(std::span<std::int16_t> buffer) override {
    const std::lock_guard<std::mutex> lock(queuelock_);
    if (count_ < maxqueued) {
      queue_[(first_ + count_) % maxqueued] = buffer;
      ++count_;
    }
    if (lost_) {  // data found no buffer, and the stream goes on: that was an overrun
      lost_ = false;
      overruns_.fetch_add(1, std::memory_order_relaxed);
    }
  }

  void start() override { Pa_StartStream(stream_); }

  void reset() override {
    Pa_AbortStream(stream_);
    const std::lock_guard<std::mutex> lock(queuelock_);
    count_ = 0;
    fill_ = 0;
    lost_ = false;
    missing_ = 0;
    expectedadc_ = 0.0;
  }

  long overruns() const override { return overruns_.load(std::memory_order_relaxed); }
  bool failed() const override { return failed_.load(std::memory_order_relaxed); }

 private:
  static void finished(void* self) {
    static_cast<pacapture*>(self)->failed_.store(true, std::memory_order_relaxed);
  }

  static int callback(const void* input, void*, unsigned long frames,
                      const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags,
                      void* self) {
    static_cast<pacapture*>(self)->captured(static_cast<const std::int16_t*>(input), frames, flags,
                                            time != nullptr ? time->inputBufferAdcTime : 0.0);
    return paContinue;
  }

  // An overflow loses input: the device's clock says how much (the fragment starts later than the
  // last one ended). That much silence takes its place, so that the delay stays as it was instead
  // of shrinking by the lost part for the rest of the run.
  void captured(const std::int16_t* input, std::size_t frames, PaStreamCallbackFlags flags,
                double adc) {
    if ((flags & paInputOverflow) != 0) {
      overruns_.fetch_add(1, std::memory_order_relaxed);
      const double gap = adc - expectedadc_;
      if (expectedadc_ > 0.0 && gap > 0.0 && gap < 2.0)
        missing_ += static_cast<std::size_t>(std::lround(gap * samplerate));
    }
    expectedadc_ = adc > 0.0 ? adc + static_cast<double>(frames) / rate_ : 0.0;
    fragmentadc_ = adc;
    taken_ = 0;
    if (input == nullptr) return;
    if (missing_ > 0) {
      const std::size_t n = std::min<std::size_t>(missing_, 4 * blocksize);
      missing_ = 0;
      takesilence(n);
    }
    if (resampler_ == nullptr) {
      take(input, frames);
      return;
    }
    while (frames > 0) {
      const std::size_t n = std::min<std::size_t>(frames, chunkframes);
      for (std::size_t i = 0; i < n; ++i) {
        int sum = 0;
        for (int c = 0; c < interleaved_; ++c) sum += input[i * interleaved_ + c];
        mono_[i] = static_cast<float>(sum) / (32768.0f * static_cast<float>(interleaved_));
      }
      const float* in = mono_.data();
      std::size_t left = n;
      for (;;) {
        std::size_t used = 0;
        std::size_t made = 0;
        soxr_process(resampler_, in, left, &used, resampled_.data(), resampled_.size(), &made);
        take(resampled_.data(), made);
        in += used;
        left -= used;
        if (left == 0 && made < resampled_.size()) break;
      }
      input += n * interleaved_;
      frames -= n;
    }
  }

  void takesilence(std::size_t n) {
    const std::array<std::int16_t, 256> zeros{};
    while (n > 0) {
      const std::size_t k = std::min(n, zeros.size());
      take(zeros.data(), k);
      n -= k;
    }
  }

  // Into the queued buffers in queue order; each one filled is handed on. What finds no buffer is
  // lost, and silence of its length comes first once there is one again.
  void take(const std::int16_t* samples, std::size_t n) {
    while (n > 0) {
      std::span<std::int16_t> head;
      {
        const std::lock_guard<std::mutex> lock(queuelock_);
        if (count_ == 0) {
          lost_ = true;
          missing_ = std::min<std::size_t>(missing_ + n, 4 * blocksize);
          return;
        }
        head = queue_[first_];
      }
      const std::size_t k = std::min<std::size_t>(n, head.size() - fill_);
      std::copy(samples, samples + k, head.data() + fill_);
      fill_ += static_cast<int>(k);
      taken_ += k;
      samples += k;
      n -= k;
      if (fill_ == static_cast<int>(head.size())) {
        session_->blockend.store(
            fragmentadc_ > 0.0 ? fragmentadc_ + static_cast<double>(taken_ - 1) / samplerate : 0.0,
            std::memory_order_relaxed);
        {
          const std::lock_guard<std::mutex> lock(queuelock_);
          first_ = (first_ + 1) % maxqueued;
          --count_;
        }
        fill_ = 0;
        notify_.audiocallback(wavemsg::data);
      }
    }
  }

  capturenotify& notify_;

  std::mutex queuelock_;  // held for a queue push or pop only
  std::array<std::span<std::int16_t>, maxqueued> queue_{};
  int first_ = 0;
  int count_ = 0;
  bool lost_ = false;
  int fill_ = 0;              // samples already in the head buffer; audio thread
  double rate_ = samplerate;  // the device's
  double expectedadc_ = 0.0;  // when the next fragment should start, on the device's clock
  std::size_t missing_ = 0;   // samples (11025 Hz) lost, to be made up with silence
  // When the fragment in hand began on PortAudio's clock (0: not known), and how many samples at
  // 11025 Hz were taken since; through a converter their times are off by its constant delay.
  double fragmentadc_ = 0.0;
  std::size_t taken_ = 0;

  int interleaved_ = 1;
  std::vector<float> mono_;
  std::vector<std::int16_t> resampled_;

  std::atomic<long> overruns_{0};
};

}  // namespace

std::unique_ptr<capturesource> opencapture(std::shared_ptr<pasession> session,
                                           capturenotify& notify, int device,
                                           const std::string& alsaname, const deviceformat& format,
                                           int chunk, std::string& error) {
  auto source = std::make_unique<pacapture>(std::move(session), notify);
  if (!source->open(device, alsaname, format, chunk, error)) return nullptr;
  return source;
}

}  // namespace sonavix
