// What the engine hands on after every block: the captured block as the chain took it and the
// block it wrote for playback, both as 16-bit samples. A recorder implements it; the engine calls
// it on the audio thread, so an implementation never blocks, waits or allocates.
#pragma once

#include <cstdint>
#include <span>

#include "signal/waveiounit.h"

namespace sonavix {

using sampleblock = std::span<const std::int16_t, blocksize>;

class blocktap {
 public:
  virtual ~blocktap() = default;
  // Audio thread, once per block, after its last sample was converted for playback.
  virtual void tapblock(sampleblock in, sampleblock out) noexcept = 0;
};

// Two taps on one engine: each block goes to the first, then to the second.
class tappair final : public blocktap {
 public:
  tappair(blocktap& first, blocktap& second) : first_(first), second_(second) {}
  void tapblock(sampleblock in, sampleblock out) noexcept override {
    first_.tapblock(in, out);
    second_.tapblock(in, out);
  }

 private:
  blocktap& first_;
  blocktap& second_;
};

}  // namespace sonavix
