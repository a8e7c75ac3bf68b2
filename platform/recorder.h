// The recorder: what the engine captured and what it played, each block as 16-bit samples, into
// mono 11025 Hz WAV files, written by a thread of its own.
//
// The audio thread hands every block pair to the writer through a lock-free queue of fixed
// records (about six seconds of blocks); it never waits for the disk and allocates nothing. The
// writer empties the queue every 100 ms and then rewrites both headers, so that a file of a
// program that was killed holds everything up to the last tenth of a second or so. When the disk
// is full or too slow (the queue ran over) the recording stops by itself: the files keep what was
// written, with headers that say so, and the audio goes on. Files are created new, never
// replaced: a recording is written under its own name from its first block, so that nothing is
// lost to a temporary name when the program dies.
//
// Threads: tapblock on the audio thread; everything else on the interface thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "signal/blockqueue.h"
#include "signal/blocktap.h"

namespace sonavix {

// The listener's music folder: $XDG_MUSIC_DIR, else XDG_MUSIC_DIR of user-dirs.dirs in
// $XDG_CONFIG_HOME (else ~/.config), as xdg-user-dirs writes it ("$HOME/Music" or an absolute
// path), else ~/Music. `env` looks a variable up (nothing when unset or empty).
using envlookup = std::function<std::optional<std::string>(const char*)>;
std::filesystem::path musicfolder(const envlookup& env);
std::filesystem::path musicfolder();  // from this process's environment

// Which blocks a recording keeps: the input before any filter, the output as played, or both.
enum class recordsource { input = 0, output = 1, both = 2 };

// A recording's file names for a start at local time `t`: folder/2027-01-02_19-30-05-in.wav and
// ...-out.wav; `n` > 1 adds "_n" after the time, for a second start within the same second.
struct recordingpaths {
  std::filesystem::path in;
  std::filesystem::path out;
};
recordingpaths recordingnames(const std::filesystem::path& folder, const std::tm& t, int n = 1);

class recorder final : public blocktap {
 public:
  static constexpr std::size_t queueblocks = 64;  // about 5.9 s of blocks in hand

  recorder();
  ~recorder() override;  // stops a recording in progress
  recorder(const recorder&) = delete;
  recorder& operator=(const recorder&) = delete;

  // Creates the files (an empty path: that side is not recorded; both empty is refused) and
  // starts recording with the next block. An existing file is never replaced. Empty on success,
  // else why not (nothing is then recording and no file was left behind).
  std::string start(const std::filesystem::path& in, const std::filesystem::path& out);
  // The same under `folder` (created when missing) with names for the start time `t`, the next
  // free "_n" when a recording of that second exists.
  std::string startin(const std::filesystem::path& folder, const std::tm& t, recordsource source);
  // Ends the recording: everything handed over is written, the headers completed, the files
  // closed. Does nothing when none runs. After it, paths() and seconds() still tell the last one.
  void stop();

  // A recording runs: started and neither stopped nor stopped by itself.
  bool recording() const { return active_.load(std::memory_order_acquire); }
  // Why the last recording stopped by itself (the disk full or too slow, a write refused), empty
  // when it did not. The files hold what was written before.
  std::string failure() const;
  // Blocks handed to the writer in the current or last recording, and as seconds.
  long blocks() const { return blocks_.load(std::memory_order_relaxed); }
  double seconds() const;
  const recordingpaths& paths() const { return paths_; }

  // Audio thread: the block pair into the queue while recording. Never waits or allocates.
  void tapblock(sampleblock in, sampleblock out) noexcept override;

 private:
  struct files;
  void writer();
  void waitforproducer() const;
  void fail(const std::string& why);

  blockqueue queue_{queueblocks, 2 * blocksize};
  std::atomic<bool> active_{false};  // the audio thread hands blocks over
  std::atomic<bool> inside_{false};  // the audio thread is in tapblock
  std::atomic<long> blocks_{0};
  std::unique_ptr<files> files_;
  recordingpaths paths_;

  mutable std::mutex lock_;  // the writer and the interface thread
  std::condition_variable wake_;
  bool stop_ = false;
  std::string failure_;
  std::thread thread_;
};

}  // namespace sonavix
