// The audio stream: lists the sound devices, opens one input and one output device, keeps the ten
// capture buffers of `inring` circulating and runs the processing chain on every filled one, whose
// result goes to the output one block later.
//
// The protocol sits on a small device interface that a back end implements (the PortAudio one in
// platform/, a fake in the tests): a capture source that fills queued buffers in queue order and
// notifies once per filled buffer, always on one thread (the audio thread), and a playback sink
// that plays written blocks back to back. Slot i of the ring is always inring block i and outring
// block i; the stream relies on buffers coming back in queue order, so the filled one is always
// `blockindex`.
//
// Threads: listdevices, openaudio and closeaudio run on the interface thread; audiocallback on the
// audio thread, where it never blocks and never allocates.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/waveiounit.h"
#include "mixer/mixerpanel.h"

namespace sonavix {

class engine;

// The notifications of a capture source: opened, a buffer filled, closed.
enum class wavemsg { open, data, close };

// Receives a capture source's notifications, on its one audio thread, one after another.
class capturenotify {
 public:
  virtual void audiocallback(wavemsg message) = 0;

 protected:
  ~capturenotify() = default;
};

// An open input device. Destroying it closes the device.
class capturesource {
 public:
  virtual ~capturesource() = default;
  // Queues an empty buffer. Buffers are filled in the order they were queued, each followed by one
  // `data` notification. Interface thread while priming, then the audio thread: never blocks for
  // longer than a queue push takes and never allocates.
  virtual void addbuffer(std::span<std::int16_t, blocksize> buffer) = 0;
  // Starts capture. Interface thread.
  virtual void start() = 0;
  // Stops capture and forgets every queued buffer; once it returns, no notification runs. Interface
  // thread.
  virtual void reset() = 0;
  // Capture data lost so far: the device's overflows, and data that found no queued buffer while
  // the stream went on (not while it was closing).
  virtual long overruns() const = 0;
};

// An open output device. Destroying it closes the device.
class playbacksink {
 public:
  virtual ~playbacksink() = default;
  // Queues one block for playback right after the blocks written before it; the block is copied.
  // Audio thread: never blocks, never allocates.
  virtual void write(std::span<const std::int16_t, blocksize> block) = 0;
  // Stops playback and drops what is queued. Interface thread.
  virtual void reset() = 0;
  // Times playback ran dry and played silence (or the device reported it).
  virtual long underruns() const = 0;
  // Times written samples were dropped: no room, or dropped to keep the delay from growing.
  virtual long overruns() const = 0;
};

// A sound back end: its devices, numbered from 0 separately for input and output, and opening them.
// Interface thread only.
class audiodevices {
 public:
  virtual ~audiodevices() = default;
  virtual std::vector<std::string> inputnames() = 0;
  virtual std::vector<std::string> outputnames() = 0;
  // `device` -1 is the platform's default device. Null when the device cannot be opened in a form
  // that carries 11025 Hz mono; error() then says why.
  virtual std::unique_ptr<capturesource> openinput(int device, capturenotify& notify) = 0;
  virtual std::unique_ptr<playbacksink> openoutput(int device) = 0;
  virtual std::string error() const = 0;
};

class audiostream final : public capturenotify, public streamcontrol {
 public:
  explicit audiostream(engine& e) : engine_(e) {}
  ~audiostream();  // closes the stream
  audiostream(const audiostream&) = delete;
  audiostream& operator=(const audiostream&) = delete;

  // The back end, set once before the first listdevices or openaudio. Without one the stream stays
  // closed and lists no devices. Interface thread.
  void setdevices(audiodevices* devices) { devices_ = devices; }

  // Fills namelist (every input device, then every output device, names whole), indevcount and
  // outdevcount.
  void listdevices();

  // Opens the input and the output device (-1: the platform's default), the input first when
  // `inputfirst`, primes capture and sets audioactive last. A device that cannot be opened stays
  // closed without a word: with no input nothing is processed, with no output nothing is heard.
  // An open stream is closed first.
  void openaudio(int indevice, int outdevice, bool inputfirst) override;

  // Clears audioactive, waits for a block already in progress, then stops and closes the input and
  // the output. Harmless when nothing is open.
  void closeaudio() override;

  // Audio thread: acts only while audioactive is set; on a filled buffer it processes slot
  // blockindex, queues that capture buffer again, writes the playback block and advances.
  void audiocallback(wavemsg message) override;

  // What the last openaudio achieved, and why a device stayed closed (empty when it opened).
  bool inputopen() const { return input_ != nullptr; }
  bool outputopen() const { return output_ != nullptr; }
  const std::string& inputerror() const { return inputerror_; }
  const std::string& outputerror() const { return outputerror_; }

  // Counters over the stream's whole life: blocks() from any thread, the others on the interface
  // thread.
  long blocks() const { return blocks_.load(std::memory_order_relaxed); }
  long overruns() const;
  long underruns() const;

 private:
  void leave();

  engine& engine_;
  audiodevices* devices_ = nullptr;
  std::unique_ptr<capturesource> input_;
  std::unique_ptr<playbacksink> output_;
  std::string inputerror_;
  std::string outputerror_;

  std::atomic<int> inside_{0};  // notifications past the audioactive check
  std::atomic<long> blocks_{0};
  long closedoverruns_ = 0;  // counts of devices already closed
  long closedunderruns_ = 0;
};

}  // namespace sonavix
