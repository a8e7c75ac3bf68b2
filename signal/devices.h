// The sound device interfaces that a back end implements (the PortAudio one in platform/, a fake
// in the tests) and the audio stream runs on: a capture source that fills queued buffers in queue
// order and notifies once per filled buffer, always on one thread (the audio thread); a playback
// sink that plays written blocks back to back; and the back end that lists and opens them. Pure
// interfaces, but for the defaults of the chunk size and the delay (a back end that has nothing to
// say about them).
//
// Buffers are whole blocks in block mode and chunks of a block (64..512 samples) in chunked mode,
// where the stream runs the chain on each chunk as it comes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "signal/waveiounit.h"

namespace sonavix {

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
  virtual void addbuffer(std::span<std::int16_t> buffer) = 0;
  // Starts capture. Interface thread.
  virtual void start() = 0;
  // Stops capture and forgets every queued buffer; once it returns, no notification runs. Interface
  // thread.
  virtual void reset() = 0;
  // Capture data lost so far: the device's overflows, and data that found no queued buffer while
  // the stream went on (not while it was closing).
  virtual long overruns() const = 0;
  // The device stopped for good (it went away, or its sound server did): nothing will come any
  // more. Any thread.
  virtual bool failed() const { return false; }
};

// An open output device. Destroying it closes the device.
class playbacksink {
 public:
  virtual ~playbacksink() = default;
  // Queues samples for playback right after those written before them (a block, or in chunked mode
  // any part of one); they are copied. Audio thread: never blocks, never allocates.
  virtual void write(std::span<const std::int16_t> block) = 0;
  // Stops playback and drops what is queued. Interface thread.
  virtual void reset() = 0;
  // Times playback ran dry and played silence (or the device reported it).
  virtual long underruns() const = 0;
  // Times written samples were dropped: no room, or dropped to keep the delay from growing.
  virtual long overruns() const = 0;
  // The delay from a sample's arrival at the capture device to its playing, in seconds, as far as
  // the back end measures it (its buffers and queue); negative when it does not know.
  virtual double delay() const { return -1.0; }
  // The device stopped for good (it went away, or its sound server did): written blocks are lost.
  // Any thread.
  virtual bool failed() const { return false; }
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
  // The buffer size the stream will queue from the next open on (blocksize, or a chunk of 64..512
  // samples): a back end sizes its device buffers and its playback margin to it.
  virtual void setchunk(int /*frames*/) {}
  // Looks for the devices anew (a sound server or a card that came back, perhaps under another
  // number): the names and numbers may change. Only while no device of this back end is open.
  virtual void refresh() {}
};

}  // namespace sonavix
