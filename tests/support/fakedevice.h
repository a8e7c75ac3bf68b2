// Fake sound devices for the audio stream's tests: a capture source whose buffers the test fills
// (from its own thread, or from a thread of the fake's that plays the audio thread), and a playback
// sink that keeps what it was given. Every call is logged, without allocating, so that the order of
// queueing, starting, writing and resetting can be checked.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "signal/devices.h"

namespace sonavix::test {

struct fakeevent {
  enum kind {
    openinput,
    openoutput,
    addbuffer,
    start,
    write,
    resetinput,
    resetoutput,
    closeinput,
    closeoutput
  };
  kind what = openinput;
  const std::int16_t* buffer = nullptr;  // addbuffer, write: the block handed over
  int device = 0;                        // open*: the device number asked for
};

// The calls of every fake device, in the order they happened. Fixed storage: logging allocates
// nothing, so it may run on the audio thread.
class fakelog {
 public:
  void add(fakeevent e);
  std::vector<fakeevent> events() const;  // a copy, interface thread
  void clear();

 private:
  mutable std::mutex lock_;
  std::array<fakeevent, 8192> events_{};
  std::size_t count_ = 0;
};

class fakedevices;

class fakecapture final : public capturesource {
 public:
  fakecapture(fakedevices& owner, capturenotify& notify, int device);
  ~fakecapture() override;

  void addbuffer(std::span<std::int16_t> buffer) override;
  void start() override;
  void reset() override;
  long overruns() const override { return overruns_.load() + devicefaults.load(); }
  bool failed() const override { return gone.load(); }

  std::atomic<long> devicefaults{0};  // overflows the device itself reports
  std::atomic<bool> gone{false};      // the device went away, as the test says

  // Fills the buffer queued first with `value` at every sample and notifies, on the calling
  // thread. False when no buffer is queued: the block is lost, an overrun once the stream queues a
  // buffer again.
  bool deliver(std::int16_t value);
  // The same with the next samples of `samples` from `at` on (zeros past its end); `at` moves on by
  // the buffer's size.
  bool deliver(std::span<const std::int16_t> samples, std::size_t& at);
  // Sends a notification that carries no buffer (the device's open and close messages).
  void notify(wavemsg message) { notify_.audiocallback(message); }
  std::size_t queued() const;

 private:
  void run();

  fakedevices& owner_;
  capturenotify& notify_;
  mutable std::mutex lock_;
  std::array<std::span<std::int16_t>, 64> queue_{};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  bool lost_ = false;
  std::atomic<long> overruns_{0};
  std::atomic<bool> running_{false};
  std::thread thread_;
};

class fakeplayback final : public playbacksink {
 public:
  fakeplayback(fakedevices& owner, int device);
  ~fakeplayback() override;

  void write(std::span<const std::int16_t> block) override;
  void reset() override;
  long underruns() const override { return dry.load(); }
  long overruns() const override { return dropped.load(); }

  std::atomic<long> dry{0};  // what the test has the sink report
  std::atomic<long> dropped{0};

  long writes() const { return writes_.load(); }
  std::array<std::int16_t, blocksize> last() const;  // the block written last (its start)
  // Keeps every sample written from now on, up to `n` (reserved here, so writing allocates
  // nothing); played() is a copy of them.
  void keep(std::size_t n);
  std::vector<std::int16_t> played() const;
  std::size_t lastsize() const;  // samples in the last write

 private:
  fakedevices& owner_;
  std::atomic<long> writes_{0};
  mutable std::mutex lock_;
  std::array<std::int16_t, blocksize> last_{};
  std::size_t lastsize_ = 0;
  std::vector<std::int16_t> played_;
};

class fakedevices final : public audiodevices {
 public:
  std::vector<std::string> inputnames() override { return inputs; }
  std::vector<std::string> outputnames() override { return outputs; }
  std::unique_ptr<capturesource> openinput(int device, capturenotify& notify) override;
  std::unique_ptr<playbacksink> openoutput(int device) override;
  std::string error() const override { return error_; }
  void setchunk(int frames) override { chunk = frames; }
  int chunk = blocksize;  // what the stream said it will queue

  // Holds every write until release(): a block stays in progress as long as the test wishes.
  void hold();
  void release();
  bool writing() const { return inwrite_.load(); }  // a write is being held right now

  std::vector<std::string> inputs{"Line In"};
  std::vector<std::string> outputs{"Speakers"};
  int failinput = -2;   // this input device number cannot be opened
  int failoutput = -2;  // nor this output device

  // When set, start() runs a thread of the capture's own that delivers a block every `period`
  // until reset, the first `firstdelay` after the start; on that thread it calls `onthread(true)`
  // before the first block and `onthread(false)` after the last.
  bool autorun = false;
  std::chrono::microseconds period{200};
  std::chrono::microseconds firstdelay{20000};
  void (*onthread)(bool) = nullptr;

  fakelog log;
  std::atomic<int> alive{0};     // fake devices not yet destroyed
  fakecapture* input = nullptr;  // the open ones, or null
  fakeplayback* output = nullptr;

 private:
  friend class fakeplayback;
  friend class fakecapture;
  std::string error_;
  std::mutex holdlock_;
  std::condition_variable holdcv_;
  bool holding_ = false;
  std::atomic<bool> inwrite_{false};
};

// The ring slot a logged buffer belongs to: its offset from `ring` in blocks.
int slotof(const std::int16_t* buffer, const std::int16_t* ring);

}  // namespace sonavix::test
