// How much of a block the playback queue drops when the output has fallen behind.
//
// The level a block finds in the queue varies by up to a block with the timing of the capture and
// playback sides (a block that comes late is followed by one that comes early). Two things are
// real delay rather than jitter: a backlog (capture catching up after a stall, several blocks at
// once), and a level that stays above the margin over many blocks (the two devices' clocks drift
// apart, or a backlog left a block behind). The first is dropped at once, the second once the
// lowest level of a window of blocks shows it; neither takes the queue below the margin that was
// laid in.
#pragma once

#include <cstddef>
#include <limits>

namespace sonavix {

class playbacklevel {
 public:
  // Blocks over which the lowest level is watched before the output counts as behind.
  static constexpr int window = 16;

  // Whether a backlog is dropped at once. Where the level is what a sound server last reported
  // (a device's free room), the report can lag behind by several chunks, and a level that only
  // looks high must not cost audio: there only a window's lowest level counts.
  enum class backlog { drop, wait };

  // All in device frames; `writes`: the window's length in writes (for chunks, as many as make
  // the same time as `window` blocks).
  playbacklevel(std::size_t margin, std::size_t block, int writes = window,
                backlog rule = backlog::drop);

  // The margin laid before the first block and after the queue ran dry; each time it ran dry the
  // margin grows by half a block, up to three times.
  std::size_t start(bool randry);

  // What was laid in instead of start()'s margin (chosen so that the delay is the same at every
  // start): the level the rules measure against until the next start.
  void laid(std::size_t frames) { laid_ = frames; }

  // A block arrives and finds `queued` frames: how many of its frames to drop (0: none).
  std::size_t arrive(std::size_t queued);

 private:
  std::size_t margin_;
  std::size_t laid_;
  std::size_t maxmargin_;
  std::size_t block_;
  int writes_;
  backlog rule_;
  std::size_t lowest_ = std::numeric_limits<std::size_t>::max();
  int seen_ = 0;
};

}  // namespace sonavix
