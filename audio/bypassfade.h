// The switch into and out of DSP off when the program itself plays the unfiltered input (no mixer
// line does it): the first block after the switch is joined onto the sound that went before, so
// that the listener hears no click, and every other block passes untouched.
//
// Into DSP off the filtered continuation of the block does not exist (no stage runs), so the dry
// block is offset to continue the last two samples played (value and slope) and the offset fades
// out over `fadelength` samples with a raised cosine. Out of DSP off both paths exist for the block
// (`inblock` dry, `outblock` filtered), so it crossfades from the dry to the filtered one over the
// same length. Either way the extra step per sample stays below pi / (2 * fadelength) of the
// difference between the paths: 0.15 % over the whole block (93 ms), a few per cent of a 120 Hz
// tone's own step and much less in the speech band; a shorter fade makes low tones thump.
//
// A switch is joined only when the block before and this block are both played (outgain above 0):
// with a hardware bypass the program's output goes silent at the switch and is left exactly as it
// is. The first block after the engine's creation has no block before it and is never touched.
//
// Audio thread only; no allocation.
#pragma once

#include <array>

#include "signal/waveiounit.h"

namespace sonavix {

class bypassfade {
 public:
  static constexpr int fadelength = blocksize;  // samples: the whole first block

  bypassfade();

  // Once per block, after the stages and before convertout: `dspoff` as this block was processed.
  // Changes outblock only in the first block after a switch.
  void join(signalstate& s, bool dspoff);
  // The same on samples from..to-1 of the block, the parts in turn, with the outgain taken for the
  // block (the first part decides whether the block is joined).
  void join(signalstate& s, bool dspoff, double gain, int from, int to);

 private:
  std::array<double, fadelength> rise_{};  // 0 -> 1 over the fade, raised cosine
  int last_ = -1;                          // dspoff of the block before; -1: there was none
  double lastgain_ = 0.0;                  // the outgain the block before was played with
  double y1_ = 0.0;                        // its last two working samples, y2_ before y1_
  double y2_ = 0.0;
  bool joining_ = false;  // this block is the first after a switch
  double offset_ = 0.0;   // into DSP off: the dry block's offset at its start
};

}  // namespace sonavix
