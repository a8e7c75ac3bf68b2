// Hum filter: tracks and removes mains hum with its harmonics. The chain's fourth stage.
//
// A comb filter: the periodic part of the signal is estimated as the mean of the current sample and
// the samples one, two and three hum periods back, and subtracted, which puts a notch at every
// multiple of the hum frequency. The period is fractional (linear interpolation in the ring) and is
// tracked sample by sample: the energy of that four-period mean is compared at `period` - `delta`
// and `period` + `delta`, and the period climbs toward the stronger side, within a band set by the
// mode of RadioGroup1 (1: 50 Hz +-5 %, 2: 60 Hz +-5 %, 3: TrackBar6 +-5 %, 4: free-running from
// TrackBar6 over 10..1000 Hz).
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "audio/waveiounit.h"
#include "settings/optionen.h"

namespace sonavix {

class thumfilter {
 public:
  // The ring is longer than the longest delay combavgfrom ever reads: 3 * (maxperiod + delta) + 1,
  // about 3512 samples in mode 3 at 10 Hz (maxperiod 1160.5, delta 10). A power of two makes
  // wrapping a position a mask.
  static constexpr int histlen = 4096;
  static constexpr int histmask = histlen - 1;

  // Audio thread: one sample in, the sample with the hum removed out.
  double filter(double x);
  // The block in place, the same as filter on each sample in turn.
  void filterblock(blockspan block);
  // Interface thread (with the instance not in use): the period band for `mode` 1..4 and the
  // frequency `freqpos` (TrackBar6, Hz) of modes 3 and 4; mode 4 also restarts the tracker there.
  void setband(int mode, int freqpos);

  std::array<double, histlen> history{};  // past input samples, newest at writepos
  double eplus = 0.0;      // smoothed energy of the four-period mean at period + delta
  double ecenter = 0.0;    // ... at period
  double eminus = 0.0;     // ... at period - delta
  double period = 0.0;     // tracked hum period, samples
  int writepos = 0;        // where the next sample goes, 0..histlen-1
  double delta = 0.0;      // search offset, samples, 0.1..10 once running
  double maxperiod = 0.0;  // band: lowest frequency
  double minperiod = 0.0;  // band: highest frequency

 private:
  struct tracker;
  // One sample of filter with the tracker's state in `t`.
  double step(tracker& t, double x);
  // The sample t back (fractional), interpolated between its two neighbours.
  double combterm(double t) const;
  // The mean of the newest sample (`first`, the same for every d) and the samples d, 2d and 3d
  // back (d in samples, fractional).
  double combavgfrom(double first, double d) const;
};

class humfilter {
 public:
  // Interface thread: creates (RadioGroup1 > 0, humfreq then 100 Hz) or destroys (RadioGroup1 0)
  // `hum` and sets its band. Takes `chain` only to install, retune or take out the instance; a
  // removed instance is freed after the lock is released.
  void humsetup(const published_values& v, std::mutex& chain);
  // Audio thread, under the chain lock: filters the block in place while RadioGroup1 > 0 and an
  // instance exists, then publishes humfreq = 11025 / period. Allocates nothing.
  void humblock(blockspan block, const published_values& v);

  std::unique_ptr<thumfilter> hum;
  std::atomic<double> humfreq{0.0};  // the hum frequency the filter holds, Hz
};

}  // namespace sonavix
