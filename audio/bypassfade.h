// The switch into and out of DSP off when the program itself plays the unfiltered input (no mixer
// line does it): the first block after the switch is joined onto the sound that went before, so
// that the listener hears no click, and every other block passes untouched.
//
// Both paths exist for every block: the stages go on filtering the input while DSP is off (into a
// block of their own that is not played), so the filtered path is always the continuation of the
// sound, never a restart from old states. The first block after a switch crossfades from the path
// played before to the one played now over `fadelength` samples with a raised cosine: out of DSP
// off from `inblock` (dry) to `outblock` (filtered), into it from the stages' own block (filtered)
// to `outblock` (dry). The extra step per sample stays below pi / (2 * fadelength) of the
// difference between the paths: 0.15 % over the whole block (93 ms), a few per cent of a 120 Hz
// tone's own step and much less in the speech band; a shorter fade makes low tones thump. Neither
// path gets a kink (a sudden change of slope), which a sound server's resampler would ring on.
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

  // Once per block, after the stages and before convertout: `dspoff` as this block was processed,
  // `background` what the stages made of it while DSP is off. Changes outblock only in the first
  // block after a switch.
  void join(signalstate& s, bool dspoff, constblockspan background);
  // The same on samples from..to-1 of the block, the parts in turn, with the outgain taken for the
  // block (the first part decides whether the block is joined).
  void join(signalstate& s, bool dspoff, constblockspan background, double gain, int from, int to);

 private:
  std::array<double, fadelength> rise_{};  // 0 -> 1 over the fade, raised cosine
  int last_ = -1;                          // dspoff of the block before; -1: there was none
  double lastgain_ = 0.0;                  // the outgain the block before was played with
  bool joining_ = false;                   // this block is the first after a switch
};

}  // namespace sonavix
