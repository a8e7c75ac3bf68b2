// The audio stream: lists the sound devices, opens one input and one output device, keeps the ten
// capture buffers of `inring` circulating and runs the processing chain on every filled one, whose
// result goes to the output one block later.
//
// The protocol sits on the device interfaces of signal/devices.h, which a back end implements (the
// PortAudio one in platform/, a fake in the tests). Slot i of the ring is always inring block i and
// outring block i; the stream relies on buffers coming back in queue order, so the filled one is
// always `blockindex`.
//
// Chunked mode (setchunk(N), N = 64, 128, 256 or 512): the capture buffers are chunks of N samples
// of the same ring slots, queued in ring order, and the chain runs on each chunk as soon as it is
// filled (engine::processpart); what the chain has finished goes to the output at once. The
// output samples are block mode's, about 1024/N times sooner. Block mode (N = 1024, the default)
// queues the ten whole slots as always.
//
// Streams that come back: watch(), called on the interface thread every 100 to 200 ms, notices an
// open stream that stops delivering (a device failed, as when it or its sound server went away, or
// no block came for 1.5 s of the watcher's own time, 5 s before the first) and a stream whose
// devices could not be opened. That is an outage: the stream is closed, and about once a second the
// back end looks for its devices anew and the stream opens the same devices, found by name (a card
// back under another number is found again), until blocks arrive again. Settings and filter states
// are the engine's and stay as they are. The outages and the time without sound are counted.
//
// Threads: listdevices, openaudio, closeaudio and watch run on the interface thread; audiocallback
// on the audio thread, where it never blocks and never allocates.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "mixer/mixerpanel.h"
#include "signal/devices.h"
#include "signal/waveiounit.h"

namespace sonavix {

class engine;

class audiostream final : public capturenotify, public streamcontrol {
 public:
  explicit audiostream(engine& e) : engine_(e) {}
  ~audiostream();  // closes the stream
  audiostream(const audiostream&) = delete;
  audiostream& operator=(const audiostream&) = delete;

  // The back end, set once before the first listdevices or openaudio. Without one the stream stays
  // closed and lists no devices. Interface thread.
  void setdevices(audiodevices* devices) { devices_ = devices; }

  // The chunk size from the next openaudio on: 64, 128, 256 or 512 samples, or blocksize (block
  // mode); any other value is refused (false). Interface thread.
  bool setchunk(int frames);
  int chunk() const { return requested_; }
  static bool validchunk(int frames);

  // Lists every input and every output device, names whole. Interface thread.
  void listdevices();
  const std::vector<std::string>& innames() const { return innames_; }
  const std::vector<std::string>& outnames() const { return outnames_; }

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

  // The devices remembered by name: one that is not in the lists now is not opened by number
  // (the number would be another device's) but looked for by name until it comes, as in an
  // outage. Empty names: none. Interface thread.
  void prefer(std::string input, std::string output);
  // The chosen devices' names, "" for the platform's default: what openaudio was last given.
  const std::string& inputname() const { return wantin_; }
  const std::string& outputname() const { return wantout_; }

  // Watches the stream (see the top): what changed since the last call. `lost`: the sound stopped
  // (downreason() says why); `back`: blocks arrive again after an outage; `retried`: one more try
  // to open the devices, which did not bring the sound back (yet). Interface thread.
  enum class watchevent { none, lost, retried, back };
  watchevent watch();
  bool down() const { return down_; }  // in an outage: the stream was meant to run, no sound
  const std::string& downreason() const { return reason_; }
  long outages() const { return outages_; }
  double silentseconds() const;  // the outages' time, the current one's so far included
  // Changes with every listdevices (a retry lists the devices anew): the lists may have changed.
  long listings() const { return listings_; }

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
  // The output device's measured delay from capture to playback, seconds (negative: not known).
  double delay() const { return output_ ? output_->delay() : -1.0; }

 private:
  using clock = std::chrono::steady_clock;
  void leave();
  void openstream(int indevice, int outdevice, bool inputfirst);
  void shutstream();
  void outage(std::string why, clock::time_point now);
  void retry(clock::time_point now);
  std::string missing() const;  // why the open stream is not whole, "" when it is

  engine& engine_;
  audiodevices* devices_ = nullptr;
  std::vector<std::string> innames_;
  std::vector<std::string> outnames_;
  std::unique_ptr<capturesource> input_;
  std::unique_ptr<playbacksink> output_;
  std::string inputerror_;
  std::string outputerror_;

  void chunkarrived(signalstate& s);
  std::span<std::int16_t> piece(int index);

  int requested_ = blocksize;  // setchunk's
  int chunk_ = blocksize;      // the chunk size of the open stream; set while it is closed
  int pieces_ = buffercount;   // chunks in the ring
  int piece_ = 0;              // the chunk the next filled buffer is (audio thread)
  int nextqueue_ = 0;          // the chunk queued next
  int written_ = 0;            // samples of the current block already written to the output

  std::atomic<int> inside_{0};  // notifications past the audioactive check
  std::atomic<long> blocks_{0};
  long closedoverruns_ = 0;  // counts of devices already closed
  long closedunderruns_ = 0;

  // Watching (interface thread).
  bool wanted_ = false;  // opened by openaudio and not closed since: the stream should run
  bool inputfirst_ = false;
  std::string wantin_;  // the chosen devices' names ("" the default device)
  std::string wantout_;
  std::string preferin_;
  std::string preferout_;
  bool down_ = false;
  bool awaiting_ = true;  // opened, no block seen yet
  long seenblocks_ = 0;
  clock::time_point lastblock_{};  // when blocks() last moved on (or the stream opened)
  clock::time_point downsince_{};
  clock::time_point nextretry_{};
  clock::time_point watched_{};  // the last watch
  long outages_ = 0;
  double silent_ = 0.0;  // seconds, of outages that ended
  std::string reason_;
  long listings_ = 0;
};

}  // namespace sonavix
