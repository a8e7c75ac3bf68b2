#include "platform/chunkplayback.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/pastream.h"
#include "platform/playbacklevel.h"
#include "platform/threadpriority.h"

namespace sonavix {

namespace {

class chunkplayback final : public playbacksink, private pastream {
 public:
  explicit chunkplayback(std::shared_ptr<pasession> s) : pastream(std::move(s)) {}
  ~chunkplayback() override { closestream(); }

  bool open(int device, const std::string& alsaname, const deviceformat& format, int marginframes,
            int chunk, std::string& error) {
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
    PaStreamParameters p{device, format.channels, paInt16, frames / samplerate, nullptr};
    PaAlsaStreamInfo named{};
    pointat(p, named, alsaname);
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
    if (avail < 0) {  // the device is gone; closing the stream is the interface's business
      failed_.store(true, std::memory_order_relaxed);
      return;
    }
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
  bool failed() const override { return failed_.load(std::memory_order_relaxed); }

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

std::unique_ptr<playbacksink> openchunkplayback(std::shared_ptr<pasession> session, int device,
                                                const std::string& alsaname,
                                                const deviceformat& format, int marginframes,
                                                int chunk, std::string& error) {
  auto sink = std::make_unique<chunkplayback>(std::move(session));
  if (!sink->open(device, alsaname, format, marginframes, chunk, error)) return nullptr;
  return sink;
}

}  // namespace sonavix
