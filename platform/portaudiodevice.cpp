#include "platform/portaudiodevice.h"

#include <alsa/asoundlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <pa_linux_alsa.h>
#include <portaudio.h>
#include <sched.h>
#include <soxr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/playbacklevel.h"

namespace sonavix {

namespace {

// ALSA reports every configuration it cannot evaluate (cards that do not exist, plugins without a
// server); PortAudio's own results say what matters.
void quietalsa(const char*, int, const char*, int, const char*, ...) {}

// Through ALSA's pulse plugin our samples pass a thread of the sound server's client library in
// this process ("threaded-ml", one per open device), which moves them between the server and
// the device buffer the callback sees. With small buffers it must not wait behind busy programs:
// where the system allows it, it runs at the callback's real-time priority; elsewhere it stays
// as it is, without a word.
void raiseclientthreads() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return;
  while (const dirent* t = readdir(tasks)) {
    if (t->d_name[0] == '.') continue;
    const std::string dir = std::string("/proc/self/task/") + t->d_name;
    char name[32] = {};
    if (FILE* f = std::fopen((dir + "/comm").c_str(), "re"); f != nullptr) {
      if (std::fgets(name, sizeof name, f) == nullptr) name[0] = '\0';
      std::fclose(f);
    }
    if (std::strncmp(name, "threaded-ml", 11) != 0) continue;
    sched_param p{};
    p.sched_priority = sched_get_priority_min(SCHED_FIFO);
    sched_setscheduler(static_cast<pid_t>(std::atol(t->d_name)), SCHED_FIFO | SCHED_RESET_ON_FORK,
                       &p);
  }
  closedir(tasks);
}

}  // namespace

// PortAudio stays initialised while the device list or any open device needs it.
struct portaudiodevices::session {
  session() {
    snd_lib_error_set_handler(quietalsa);
    // The probe of every host API prints JACK's and OSS's complaints on stderr: hold them back.
    const int saved = dup(2);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) dup2(null, 2);
    result = Pa_Initialize();
    if (saved >= 0 && null >= 0) dup2(saved, 2);
    if (null >= 0) close(null);
    if (saved >= 0) close(saved);
  }
  ~session() {
    if (result == paNoError) Pa_Terminate();
  }
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  PaError result;
  // The open capture stream's latency as PortAudio reports it, seconds (negative: none open), for
  // the playback side's measure of the whole delay.
  std::atomic<double> inputlatency{-1.0};
  // When the last sample of the newest filled capture buffer was taken, on PortAudio's clock
  // (0: not known). Its block is the one being played next: the chain runs, and hands the block
  // to playback, on the capture callback's thread before the next buffer is filled.
  std::atomic<double> blockend{0.0};
};

namespace {

constexpr int maxqueued = 64;      // capture buffers that can be queued at once
constexpr int chunkframes = 1024;  // converted capture is mixed down in pieces of this size

// In block mode both callbacks run every 256 samples at 11025 Hz (23 ms, at any device rate):
// short enough that a block is complete soon after its last sample arrived, long enough that the
// sound server's client threads and ours spend a few per cent of a core instead of ten. In chunked
// mode they run every 64 samples (5.8 ms): the device buffers (two fragments) and what a chunk
// waits for its last fragment stay small. Through PulseAudio fragments of 32 samples ran dry about
// once a minute and fragments of 128 added 10 ms.
unsigned long fragmentframes(double rate, int chunk) {
  const int frames = chunk < blocksize ? 64 : 256;
  return static_cast<unsigned long>(std::lround(frames * rate / samplerate));
}

struct deviceformat {
  double rate = samplerate;
  int channels = 1;
  bool native() const { return rate == samplerate && channels == 1; }
};

std::string patext(PaError e) { return Pa_GetErrorText(e); }

bool takes(int device, bool input, double rate, int channels, double latency) {
  const PaStreamParameters p{device, channels, paInt16, latency, nullptr};
  return Pa_IsFormatSupported(input ? &p : nullptr, input ? nullptr : &p, rate) ==
         paFormatIsSupported;
}

// 11025 Hz mono when the device takes it; else the device's own default rate, with one channel,
// two or all of them, whichever it takes first.
bool chooseformat(int device, bool input, const portaudiooptions& options, deviceformat& format,
                  std::string& error) {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  const int most = input ? info->maxInputChannels : info->maxOutputChannels;
  const double latency = input ? info->defaultHighInputLatency : info->defaultHighOutputLatency;
  if (options.forcerate > 0 && options.forcechannels > 0) {
    format = {static_cast<double>(options.forcerate), options.forcechannels};
    return true;
  }
  if (takes(device, input, samplerate, 1, latency)) {
    format = {};
    return true;
  }
  for (const int channels : {1, 2, most}) {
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

// Float in, 16-bit out. soxr's variable-rate engine, used at a fixed ratio: its output follows its
// input sample for sample after a constant 14 to 30 ms, where the fixed-rate engines hand out their
// output in bursts up to a block long, which playback would have to cover with as much more margin.
// (The variable-rate engine misreads 16-bit input, hence float.)
soxr_t makeresampler(double from, double to, std::string& error) {
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_VR);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // no helper threads
  soxr_error_t e = nullptr;
  soxr_t r = soxr_create(from, to, 1, &e, &io, &quality, &runtime);
  if (e == nullptr) e = soxr_set_io_ratio(r, from / to, 0);
  if (e != nullptr) {
    if (r != nullptr) soxr_delete(r);
    error = std::string("cannot set up the resampler: ") + e;
    return nullptr;
  }
  return r;
}

// Samples handed from one producer thread to one consumer thread without locks.
class samplequeue {
 public:
  explicit samplequeue(std::size_t capacity) : buffer_(capacity) {}

  std::size_t size() const {
    return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
  }

  // Producer: `zeros` samples of silence, then `n` samples, published together. Returns how many
  // of the `n` found room.
  std::size_t push(std::size_t zeros, const std::int16_t* data, std::size_t n) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t room = buffer_.size() - (head - tail_.load(std::memory_order_acquire));
    zeros = std::min(zeros, room);
    n = std::min(n, room - zeros);
    std::size_t at = head;
    for (std::size_t i = 0; i < zeros; ++i) buffer_[at++ % buffer_.size()] = 0;
    for (std::size_t i = 0; i < n; ++i) buffer_[at++ % buffer_.size()] = data[i];
    head_.store(at, std::memory_order_release);
    return n;
  }

  // Consumer: up to `n` samples into `out`; returns how many.
  std::size_t pop(std::int16_t* out, std::size_t n) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    n = std::min(n, head_.load(std::memory_order_acquire) - tail);
    for (std::size_t i = 0; i < n; ++i) out[i] = buffer_[(tail + i) % buffer_.size()];
    tail_.store(tail + n, std::memory_order_release);
    return n;
  }

 private:
  std::vector<std::int16_t> buffer_;
  std::atomic<std::size_t> head_{0};  // samples ever pushed
  std::atomic<std::size_t> tail_{0};  // samples ever popped
};

// What capture and playback have alike: the stream, its resampler (none for a device that carries
// the blocks unchanged) and the session that keeps PortAudio up while they are open.
class pastream {
 protected:
  explicit pastream(std::shared_ptr<portaudiodevices::session> s) : session_(std::move(s)) {}
  ~pastream() = default;
  pastream(const pastream&) = delete;
  pastream& operator=(const pastream&) = delete;

  // 16-bit samples at `rate` in fragments of fragmentframes(), the callback thread scheduled in
  // real time; false, `error` set, when PortAudio refuses.
  // Where the system allows it (a real-time limit for the user), the callback thread runs at a
  // real-time priority; elsewhere PortAudio keeps it an ordinary thread without a word.
  bool openstream(const PaStreamParameters* in, const PaStreamParameters* out, double rate,
                  int chunk, PaStreamCallback* callback, void* self, std::string& error) {
    const PaError e = Pa_OpenStream(&stream_, in, out, rate, fragmentframes(rate, chunk),
                                    paClipOff | paDitherOff, callback, self);
    if (e != paNoError) {
      stream_ = nullptr;
      error = patext(e);
      return false;
    }
    PaAlsa_EnableRealtimeScheduling(stream_, 1);
    if (chunk < blocksize) raiseclientthreads();
    return true;
  }

  // Playback at a device rate other than 11025 Hz: a converter for blocks of up to a block.
  bool openconverter(double rate, std::string& error) {
    resampler_ = makeresampler(samplerate, rate, error);
    if (resampler_ == nullptr) return false;
    converted_.resize(static_cast<std::size_t>(std::ceil(blocksize * rate / samplerate)) + 256);
    floats_.resize(blocksize);
    return true;
  }

  // Up to a block of samples at the device's rate: the samples themselves without a converter.
  std::span<const std::int16_t> convert(std::span<const std::int16_t> block) {
    const std::size_t n = std::min<std::size_t>(block.size(), blocksize);
    if (resampler_ == nullptr) return block.first(n);
    for (std::size_t i = 0; i < n; ++i) floats_[i] = static_cast<float>(block[i]) / 32768.0f;
    std::size_t used = 0;
    std::size_t made = 0;
    soxr_process(resampler_, floats_.data(), n, &used, converted_.data(), converted_.size(), &made);
    return std::span<const std::int16_t>(converted_.data(), made);
  }

  // Stops the callback for good, then frees the resampler. The devices' destructors call it first,
  // while everything the callback uses still exists.
  void closestream() {
    if (stream_ != nullptr) {
      Pa_AbortStream(stream_);
      Pa_CloseStream(stream_);
    }
    if (resampler_ != nullptr) soxr_delete(resampler_);
  }

  std::shared_ptr<portaudiodevices::session> session_;
  PaStream* stream_ = nullptr;
  soxr_t resampler_ = nullptr;
  std::vector<float> floats_;            // playback: a block on its way into the converter
  std::vector<std::int16_t> converted_;  // playback: what the converter made of it
};

class pacapture final : public capturesource, private pastream {
 public:
  pacapture(std::shared_ptr<portaudiodevices::session> s, capturenotify& notify)
      : pastream(std::move(s)), notify_(notify) {}
  ~pacapture() override {
    closestream();
    session_->inputlatency.store(-1.0);
  }

  bool open(int device, const deviceformat& format, int chunk, std::string& error) {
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
    const PaStreamParameters p{device, format.channels, paInt16, latency, nullptr};
    if (!openstream(&p, nullptr, format.rate, chunk, &pacapture::callback, this, error))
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

 private:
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

class paplayback final : public playbacksink, private pastream {
 public:
  explicit paplayback(std::shared_ptr<portaudiodevices::session> s) : pastream(std::move(s)) {}
  ~paplayback() override { closestream(); }

  bool open(int device, const deviceformat& format, int marginframes, std::string& error) {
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
    const PaStreamParameters p{device, format.channels, paInt16, info->defaultHighOutputLatency,
                               nullptr};
    if (!openstream(nullptr, &p, format.rate, blocksize, &paplayback::callback, this, error))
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

  // The capture device's latency, the queue's mean level and the output device's latency.
  double delay() const override {
    const double in = session_->inputlatency.load();
    const double mean = meanlevel_.load(std::memory_order_relaxed);
    if (in < 0.0 || mean < 0.0) return -1.0;
    return in + mean / rate_ + outputlatency_;
  }

 private:
  static int callback(const void*, void* output, unsigned long frames,
                      const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags,
                      void* self) {
    auto* p = static_cast<paplayback*>(self);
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

// Chunked playback, written from the audio thread straight into the device's buffer. Through a
// sound server that buffer already is a queue; a second one in front of it, played from a
// callback that keeps the device buffer full, only adds that buffer's fill to the delay (17 ms at
// 64-sample fragments). Here the chunks' uneven arrival is absorbed by the margin of silence laid
// into the device buffer before the first chunk, and the level a chunk finds is the buffer's fill,
// as the server last reported it. Under load that report can lag by several chunks: what finds
// no room then waits in a small queue of our own for the next chunk instead of being dropped, and
// only a window's lowest level counts as being behind.
class padirect final : public playbacksink, private pastream {
 public:
  explicit padirect(std::shared_ptr<portaudiodevices::session> s) : pastream(std::move(s)) {}
  ~padirect() override { closestream(); }

  bool open(int device, const deviceformat& format, int marginframes, int chunk,
            std::string& error) {
    const double ratio = format.rate / samplerate;
    ratio_ = ratio;
    rate_ = format.rate;
    channels_ = format.channels;
    fragment_ = static_cast<double>(fragmentframes(format.rate, chunk)) / format.rate;
    chunk_ = chunk;
    windowwrites_ = playbacklevel::window * blocksize / chunk;
    const std::size_t margin = static_cast<std::size_t>(std::lround(marginframes * ratio));
    marginframes_ = margin;
    level_ = std::make_unique<playbacklevel>(
        margin, static_cast<std::size_t>(std::lround(std::max(chunk, 256) * ratio)), windowwrites_,
        playbacklevel::backlog::wait);
    const std::size_t block = static_cast<std::size_t>(std::ceil(blocksize * ratio)) + 256;
    waiting_.resize(margin + 4 * block);
    spread_.resize(block * static_cast<std::size_t>(channels_));
    if (!format.native() && !openconverter(format.rate, error)) return false;
    // A device buffer with room for the margin, a chunk and a lagging report (about twelve
    // fragments up to chunks of 128): only what is written into it waits, so its size adds
    // nothing to the delay. A larger one (186 ms) had the server report its room late by tens
    // of ms all the time, which looked like an excess: it was dropped, and the output jumped.
    const double frames = std::max(512, marginframes + chunk + 128);
    const PaStreamParameters p{device, format.channels, paInt16, frames / samplerate, nullptr};
    const PaError e =
        Pa_OpenStream(&stream_, nullptr, &p, format.rate, fragmentframes(format.rate, chunk),
                      paClipOff | paDitherOff, nullptr, nullptr);
    if (e != paNoError) {
      stream_ = nullptr;
      error = patext(e);
      return false;
    }
    raiseclientthreads();
    if (const PaError s = Pa_StartStream(stream_); s != paNoError) {
      error = patext(s);
      return false;
    }
    capacity_ = std::max(0L, Pa_GetStreamWriteAvailable(stream_));
    return true;
  }

  void write(std::span<const std::int16_t> block) override {
    const std::span<const std::int16_t> converted = convert(block);
    const std::int16_t* data = converted.data();
    std::size_t n = converted.size();
    const long avail = Pa_GetStreamWriteAvailable(stream_);
    if (avail < 0) return;  // the device is gone; closing the stream is the interface's business
    const std::size_t room = static_cast<std::size_t>(avail);
    const std::size_t infill = static_cast<std::size_t>(std::max(0L, capacity_ - avail));
    std::size_t zeros = 0;
    bool restarted = false;  // this write lays a fresh margin
    const double lateness = late();
    if (!started_) {
      // The first chunk; a converter gives its first samples only after its own delay, and
      // what it still owes of this chunk is laid in as silence too.
      if (n == 0) return;
      const auto full = static_cast<std::size_t>(std::lround(block.size() * ratio_));
      zeros = level_->start(false) + (full > n ? full - n : 0);
      started_ = true;
    } else if (const std::size_t behind = stale(lateness); dry_ || (!heldup_ && ranout(lateness))) {
      // The device ran dry and starts afresh: what waited is stale. Where this thread was held
      // up for longer than the device buffer lasts it ran dry too, whether or not the server
      // says so (through ALSA's pulse plugin it often does not, and plays silence). The capture
      // that piled up meanwhile arrives now, later than usual by the stall: played after the new
      // margin it would add the stall to the delay until a window's rule dropped it, a second
      // skip a second or more after the gap. It goes at once, with the gap.
      // The chunks behind it in the pile are late too, by less each: they belong to the same
      // stall (heldup_, until a chunk comes on time again).
      if (!dry_) underruns_.fetch_add(1, std::memory_order_relaxed);
      dry_ = false;
      restarted = true;
      heldup_ = behind > 0;
      count_ = 0;
      zeros = level_->start(true);
      debt_ = behind;
    } else if (heldup_) {
      heldup_ = behind > 0;
    } else if (const std::size_t skip = level_->arrive(infill + count_); skip > 0) {
      overruns_.fetch_add(1, std::memory_order_relaxed);
      debt_ = std::max(debt_, skip);  // what is behind: dropped from what waits and the next chunks
    }
    if (debt_ > 0) {
      const std::size_t old = std::min(debt_, count_);
      first_ = (first_ + old) % waiting_.size();
      count_ -= old;
      const std::size_t now = std::min(debt_ - old, n);
      data += now;
      n -= now;
      debt_ -= old + now;
    }
    wait(nullptr, zeros);
    if (wait(data, n) < n) overruns_.fetch_add(1, std::memory_order_relaxed);
    const std::size_t written = flush(room, restarted);
    // The delay's figure takes each window's lowest fill: the server reports the room it freed
    // late, by several chunks, so a single report reads high.
    low_ = std::min(low_, infill + written + count_);
    if (!heldup_) {  // the pile of a stall is not how late chunks usually come
      lowlate_ = std::min(lowlate_, lateness);
      highlate_ = std::max(highlate_, lateness);
    }
    if (++lows_ == windowwrites_) {
      const double level = static_cast<double>(low_);
      const double mean = meanlevel_.load(std::memory_order_relaxed);
      meanlevel_.store(mean < 0.0 ? level : mean + 0.25 * (level - mean),
                       std::memory_order_relaxed);
      low_ = std::numeric_limits<std::size_t>::max();
      lows_ = 0;
      usuallate_ = lowlate_;
      mostlate_ = highlate_;
      lowlate_ = std::numeric_limits<double>::infinity();
      highlate_ = -std::numeric_limits<double>::infinity();
    }
    writes_ = writes_ < 2 ? writes_ + 1 : writes_;
  }

  void reset() override { Pa_AbortStream(stream_); }

  long underruns() const override { return underruns_.load(std::memory_order_relaxed); }
  long overruns() const override { return overruns_.load(std::memory_order_relaxed); }

  // A capture fragment, the fill a chunk finds and the server's fragment of playback.
  double delay() const override {
    const double mean = meanlevel_.load(std::memory_order_relaxed);
    if (session_->inputlatency.load() < 0.0 || mean < 0.0) return -1.0;
    return 2.0 * fragment_ + mean / rate_;
  }

 private:
  // How long ago the last sample of the chunk being written was captured (seconds; infinite
  // when the capture side gives no times). Both streams' times are on PortAudio's one clock.
  double late() const {
    const double end = session_->blockend.load(std::memory_order_relaxed);
    const double now = Pa_GetStreamTime(stream_);
    return end > 0.0 && now > 0.0 ? now - end : std::numeric_limits<double>::infinity();
  }

  // The device frames of capture that came later (`lateness`, from late()) than the last window's
  // earliest, when that is
  // more than a playback fragment and a chunk's worth of jitter; else 0. Where the capture side
  // gives no times, or before the first window: 0. At most what the capture side keeps of a
  // stall (it fills in up to four blocks of what it lost): more would drop fresh audio.
  std::size_t stale(double lateness) const {
    const double behind = std::min(lateness - usuallate_, 4.0 * blocksize / samplerate);
    if (!std::isfinite(behind) || behind <= fragment_ + chunk_ / samplerate) return 0;
    return static_cast<std::size_t>(std::lround(behind * rate_));
  }

  // Whether the chunk being written comes so late that the device buffer ran out meanwhile:
  // later than the last window's latest by more than the margin and a playback fragment. Chunks
  // come up to about 15 ms apart in how late they are; measured from the earliest, a chunk 20 to
  // 30 ms late was taken for a stall that had not emptied the buffer, and the fresh margin laid
  // on top of what was still in it became an excess to drop.
  bool ranout(double lateness) const {
    const double behind = lateness - mostlate_;
    return std::isfinite(behind) && behind > static_cast<double>(marginframes_) / rate_ + fragment_;
  }

  // Queues `n` samples (silence when `data` is null) behind those waiting; returns how many
  // found room.
  std::size_t wait(const std::int16_t* data, std::size_t n) {
    n = std::min(n, waiting_.size() - count_);
    for (std::size_t i = 0; i < n; ++i)
      waiting_[(first_ + count_ + i) % waiting_.size()] = data != nullptr ? data[i] : 0;
    count_ += n;
    return n;
  }

  // Writes as much of what waits as the device has room for; returns how many samples.
  // `restarted`: this write laid a fresh margin after a stall.
  std::size_t flush(std::size_t room, bool restarted) {
    std::size_t done = 0;
    while (count_ > 0 && done < room) {
      const std::size_t k =
          std::min({count_, room - done, waiting_.size() - first_, spread_.size() / channels_});
      const std::int16_t* from = waiting_.data() + first_;
      for (std::size_t i = 0; i < k; ++i)
        for (int c = 0; c < channels_; ++c) spread_[i * channels_ + c] = from[i];
      // The device said it has room: this does not wait. An underflow since the last write means
      // it ran dry (its very first report, from before anything was written, does not count).
      // Nor does one in the write that laid a fresh margin: that was the same stall.
      if (Pa_WriteStream(stream_, spread_.data(), static_cast<unsigned long>(k)) ==
              paOutputUnderflowed &&
          writes_ > 0 && !restarted) {
        underruns_.fetch_add(1, std::memory_order_relaxed);
        dry_ = true;
      }
      first_ = (first_ + k) % waiting_.size();
      count_ -= k;
      done += k;
    }
    return done;
  }

  int channels_ = 1;
  double rate_ = samplerate;
  double ratio_ = 1.0;     // device frames per sample at 11025 Hz
  double fragment_ = 0.0;  // seconds
  long capacity_ = 0;      // the device buffer's frames
  std::unique_ptr<playbacklevel> level_;
  std::vector<std::int16_t> waiting_;  // mono samples that found no room yet, a ring
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  std::size_t debt_ = 0;              // frames still to drop to be back at the margin
  std::vector<std::int16_t> spread_;  // one piece on every channel
  bool started_ = false;
  bool dry_ = false;
  bool heldup_ = false;           // the chunks coming now are the pile of a stall
  std::size_t marginframes_ = 0;  // the margin planned, device frames
  int writes_ = 0;                // calls of write, counted up to 2
  int windowwrites_ = 1;          // writes that make a window of the level's rules
  std::size_t low_ = std::numeric_limits<std::size_t>::max();  // this window's lowest fill
  int lows_ = 0;                                               // its writes so far
  double chunk_ = blocksize;                                   // samples at 11025 Hz
  // How late a chunk's capture comes to be written: this window's earliest and latest, and the
  // last window's.
  double lowlate_ = std::numeric_limits<double>::infinity();
  double highlate_ = -std::numeric_limits<double>::infinity();
  double usuallate_ = std::numeric_limits<double>::infinity();
  double mostlate_ = std::numeric_limits<double>::infinity();
  std::atomic<double> meanlevel_{-1.0};  // frames
  std::atomic<long> underruns_{0};
  std::atomic<long> overruns_{0};
};

}  // namespace

int chunkmargin(int chunk, const portaudiooptions& options) {
  if (options.chunkmarginframes > 0) return options.chunkmarginframes;
  // What a sound server's timing needs (bench/measure/measure-chunks.sh): through PulseAudio a chunk now
  // and then comes a chunk late, and the server plays in fragments of 64 samples; less than a
  // chunk and 128 samples ran dry or crept.
  return std::max(256, chunk + 128);
}

portaudiodevices::portaudiodevices(portaudiooptions options) : options_(options) {
  auto s = std::make_shared<session>();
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
  if (!chooseformat(d, true, options_, format, error_)) return nullptr;
  auto source = std::make_unique<pacapture>(session_, notify);
  if (!source->open(d, format, chunk_, error_)) return nullptr;
  return source;
}

std::unique_ptr<playbacksink> portaudiodevices::openoutput(int device) {
  error_.clear();
  const int d = resolve(device, false);
  if (d < 0) return nullptr;
  deviceformat format;
  if (!chooseformat(d, false, options_, format, error_)) return nullptr;
  if (chunk_ < blocksize) {
    auto sink = std::make_unique<padirect>(session_);
    if (!sink->open(d, format, chunkmargin(chunk_, options_), chunk_, error_)) return nullptr;
    return sink;
  }
  auto sink = std::make_unique<paplayback>(session_);
  if (!sink->open(d, format, options_.marginframes, error_)) return nullptr;
  return sink;
}

}  // namespace sonavix
