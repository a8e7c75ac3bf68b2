/*
 * Turns the queue levels found by successive blocks into frames to drop, measured against the
 * level last laid in.
 */
#include "platform/playbacklevel.h"

#include <algorithm>

namespace sonavix {

playbacklevel::playbacklevel(std::size_t margin, std::size_t block, int writes, backlog rule)
    : margin_(margin),
      laid_(margin),
      maxmargin_(margin + 3 * (block / 2)),
      block_(block),
      writes_(writes),
      rule_(rule) {}

std::size_t playbacklevel::start(bool randry) {
  // The growth lasts: later starts keep the larger margin.
  if (randry) margin_ = std::min(margin_ + block_ / 2, maxmargin_);
  laid_ = margin_;
  lowest_ = std::numeric_limits<std::size_t>::max();
  seen_ = 0;
  return margin_;
}

std::size_t playbacklevel::arrive(std::size_t queued) {
  // With 256 laid and blocks of 256, 641 queued frames drop 385, and the window does not count
  // them.
  if (rule_ == backlog::drop && queued > laid_ + block_ + block_ / 2)
    return queued - laid_;  // a backlog
  lowest_ = std::min(lowest_, queued);
  if (++seen_ < writes_) return 0;
  const std::size_t lowest = lowest_;
  lowest_ = std::numeric_limits<std::size_t>::max();
  seen_ = 0;
  // An excess of up to half a block stays; a larger one goes entirely.
  return lowest > laid_ + block_ / 2 ? lowest - laid_ : 0;
}

}  // namespace sonavix
