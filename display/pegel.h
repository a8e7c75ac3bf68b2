// Level meter: measures the dry and the processed block once per block for the display's level
// bars. The chain's seventh stage (after the noise reduction, before the frequency shift); it
// changes neither block and, like every stage, does not run while the chain is bypassed.
//
// Each channel keeps a fast peak envelope (up at once, down by 0.979 per sample) and a slow floor
// under it (down to the envelope at once, up by 1.0021 per sample, never starting below 1). The
// reading, picked by the radio group "Levelmeter" (Radiolevel), is the held peak (0 "Spitze", falls
// by 0.999 per sample), the RMS level (1 "Effektiv", 1 % of the squared reading per sample), or the
// held ratio of envelope to floor (2 "Dynamik", falls by 0.99999 per sample, at least 0.001). Any
// other item index leaves the readings as they are; envelopes and floors run in every mode.
#pragma once

#include <array>
#include <atomic>

#include "settings/optionen.h"
#include "signal/waveiounit.h"

namespace sonavix {

class pegel {
 public:
  // Audio thread, under the chain lock. Allocates nothing. Or samples from..to-1 of the blocks,
  // the parts of a block in turn; the readings are published after the last.
  void levelblock(constblockspan inblock, constblockspan outblock, const published_values& v) {
    levelpart(inblock, outblock, v, 0, blocksize);
  }
  void levelpart(constblockspan inblock, constblockspan outblock, const published_values& v,
                 int from, int to);

  // Interface thread: a reading as the level bars show it. A reading below 0.0001 is raised to
  // 0.0001 and stored back (unless the audio thread has written a new one meanwhile), so the meter
  // continues from the raised value.
  static double displaylevel(std::atomic<double>& level);

  // Whether the meter runs. Only its readings leave it, and only the level bars and
  // sonavix-filter's --report read them; a file run that asks for no report switches it off before
  // the first block (levelpart then returns at once, and the readings stay at 0).
  bool measuring = true;

  // The readings: amplitudes on the 16-bit scale in modes 0 and 1, envelope/floor ratios in mode 2.
  std::atomic<double> inlevel{0.0};
  std::atomic<double> outlevel{0.0};

  // Working state of levelblock, kept from block to block; audio thread only (read by tests).
  double inpeak = 0.0;
  double outpeak = 0.0;
  double infloor = 0.0;
  double outfloor = 0.0;
  std::array<double, blocksize> inenv{};  // envelope after each sample of the last block
  std::array<double, blocksize> outenv{};
  std::array<double, blocksize> infloors{};  // floor after each sample of the last block
  std::array<double, blocksize> outfloors{};

 private:
  template <int mode>
  void measure(constblockspan inblock, constblockspan outblock, int from, int to);
  double inreading_ = 0.0;  // the readings within a block
  double outreading_ = 0.0;
};

}  // namespace sonavix
