// IIR filter bank: high-pass, low-pass and two band filters, the chain's first stage.
//
// High-pass and low-pass are cascades of up to five second-order sections (filter order 2..10),
// Butterworth (-3.01 dB at the cutoff) or Chebyshev with 3 dB ripple (0..+3 dB in the pass band,
// -3 dB at the cutoff), each section with gain 1 at 0 Hz (low-pass) or fs/2 (high-pass) and no
// overall gain correction. A band filter is a stagger-tuned pair of band-pass sections (gain 1 at
// the centre, 3 dB bandwidth about p per cent of it); as a band-stop it subtracts its band-pass
// output from its input. A band filter's tracking loop ("einrasten") pulls its centre onto a tone
// near the set frequency, at most about 20 % away.
//
// Sections run in direct form I, y = (b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2) / a0 (computed as the
// sum times 1 / a0), with the numerator fixed by the filter type: (1, 2, 1) low-pass, (1, -2, 1)
// high-pass, (1, 0, -1) band.
// Histories are never reset: a filter switched off, or a section no longer run because the order
// was lowered, resumes from where it stopped.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

#include "settings/optionen.h"
#include "signal/chainmutex.h"
#include "signal/waveiounit.h"

namespace sonavix {

// Denominator of one second-order section; a0 is the divisor. All zero means "never designed".
struct iirsection {
  double a0 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
};

// Last two inputs and outputs of one section.
struct iirhistory {
  double x1 = 0.0;
  double x2 = 0.0;
  double y1 = 0.0;
  double y2 = 0.0;
};

// The tracking loop of one band filter: a sine whose frequency is the set centre f times the
// factor, multiplied by the sign of the band filter's output and smoothed by a low-pass at f/4,
// steers the factor (1 + 0.2 times the smoothed product).
struct iirpll {
  // The loop filter for set centre f (Hz): denominators of 1/(s^2 + 1.4 s + 1) at f/4, prewarped,
  // and the two factors the step multiplies by in place of dividing by d0.
  struct loopfilter {
    double d0 = 0.0;
    double d1 = 0.0;
    double d2 = 0.0;
    double inverse = 0.0;  // 1 / d0: the loop filter's output is its sum times this
    double gain = 0.0;     // 0.2 / d0: the factor is 1 plus the sum times this
  };
  static loopfilter loopfor(double f);

  // One sample of the band filter's output in, the new factor out.
  double step(double bandsample, double f, const loopfilter& loopcoeffs);

  // The loop's sine of a phase: glibc's vector sine where the processor has AVX2 and FMA (within a
  // few units in the last place, as std::sin is; they differ in some last bits), else std::sin.
  // One choice for the whole process, so a step on its own and the block's loop get the same value.
  static double sine(double phase);

  std::int64_t counter = 0;  // samples since the phase was last wrapped
  double phaseoffset = 0.0;  // radians
  double factor = 0.0;       // m; 0 until the first sample has run
  iirhistory loop;           // loop filter history
};

class iirfilter {
 public:
  // One band filter's settings as the design reads them.
  struct bandinput {
    int freq = 0;       // set centre, Hz
    int breit = 0;      // bandwidth p, per cent of the centre
    bool rast = false;  // centre taken from the tracking loop
  };
  static bandinput band1(const published_values& v);
  static bandinput band2(const published_values& v);

  // Interface thread: designs high-pass and low-pass (Butterworth for filtercharackt item 0,
  // Chebyshev for item 1, any other item leaves them as they are) aside, then under `chain`
  // installs them and designs both band filters. The band design runs inside the lock because it
  // reads and writes the tracked centres that the audio thread updates after each block.
  void iirsetup(const published_values& v, chainmutex& chain);

  // Designs band filter 1, then band filter 2. The caller holds the chain lock (iirsetup, or
  // iirblock after a block with a tracking loop running). Allocates nothing.
  void banddesign(const bandinput& b1, const bandinput& b2);

  // Audio thread, under the chain lock: filters `block` in place with the filters switched on,
  // runs the tracking loops and redesigns the band filters when one of them runs. Reads the
  // switches once at the start of the block. Allocates nothing, never blocks.
  //
  // Or a part of it: samples from..to-1, the parts of one block in order from 0 to blocksize
  // with the same settings, give what one call on the whole block gives; the tracking loops' mean
  // and the redesign come after the last part. Returns `to`: what the block holds filtered.
  // The bank runs as one pipeline (about a fifth of the chain's time faster than each cascade and
  // band filter in turn); the tests hold it to the same sums written plainly, bit for bit.
  void iirblock(blockspan block, const published_values& v) { part(block, v, 0, blocksize); }
  int part(blockspan block, const published_values& v, int from, int to);

  // Centres (Hz) the band filters were last designed with: the tracked frequency while
  // "einrasten" is on, else the slider. Written under the chain lock, read anywhere.
  std::atomic<double> bf1rastfreq{0.0};
  std::atomic<double> bf2rastfreq{0.0};

  // Read-only views, for the chain lock's holder and for tests.
  const std::array<iirsection, 5>& tpkoeff() const { return tpkoeff_; }
  const std::array<iirsection, 5>& hpkoeff() const { return hpkoeff_; }
  const std::array<iirsection, 2>& bf1koeff() const { return bf1koeff_; }
  const std::array<iirsection, 2>& bf2koeff() const { return bf2koeff_; }
  const std::array<double, blocksize>& bf1out() const { return bf1out_; }
  const std::array<double, blocksize>& bf2out() const { return bf2out_; }

 private:
  std::array<iirsection, 5> tpkoeff_{};
  std::array<iirsection, 5> hpkoeff_{};
  std::array<iirsection, 2> bf1koeff_{};
  std::array<iirsection, 2> bf2koeff_{};

  std::array<iirhistory, 5> tphist_{};
  std::array<iirhistory, 5> hphist_{};
  std::array<iirhistory, 2> bf1hist_{};
  std::array<iirhistory, 2> bf2hist_{};

  std::array<double, blocksize> bf1out_{};
  std::array<double, blocksize> bf2out_{};

  iirpll bf1pll_;
  iirpll bf2pll_;
  std::array<double, 2> tracksum_{};  // the tracking loops' factors summed so far in the block
};

}  // namespace sonavix
