// The processing chain written the straightforward way, stage by stage: every section of the IIR
// bank run over the block in turn, every delay line shifted sample by sample, every sum taken one
// term at a time in ascending order, the peak filter's reference found by thirty scans. The tuned
// stages of the engine are checked against it.
//
// Designs (coefficients) are not what is checked: the plain stages take them from the engine's
// own design routines and run them with their own loops and their own state.
#pragma once

#include <array>
#include <mutex>
#include <vector>

#include "filters/iirfilter.h"
#include "settings/optionen.h"
#include "signal/chainmutex.h"
#include "signal/waveiounit.h"
#include "tests/support/adaptiveplain.h"

namespace sonavix::test {

// IIR bank: cascades sample by sample through their sections, band filters one after the other,
// tracking loops, band redesign by a private iirfilter used as the designer.
class plainiir {
 public:
  void setup(const published_values& v);
  void block(blockspan x, const published_values& v);
  double bf1rastfreq() const { return designer_.bf1rastfreq.load(); }
  double bf2rastfreq() const { return designer_.bf2rastfreq.load(); }
  // The band filters' outputs of the last block (of the one before while a band filter is off).
  const std::array<double, blocksize>& bf1out() const { return bf1out_; }
  const std::array<double, blocksize>& bf2out() const { return bf2out_; }

 private:
  struct hist {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };
  struct pll {
    long counter = 0;
    double phaseoffset = 0.0;
    double factor = 0.0;
    hist loop;
  };
  static double section(const iirsection& c, double b1, double b2, hist& h, double x);
  static double track(pll& p, const std::array<double, blocksize>& band, double f);

  iirfilter designer_;
  chainmutex designlock_;
  std::array<hist, 5> tp_{}, hp_{};
  std::array<hist, 2> bf1_{}, bf2_{};
  std::array<double, blocksize> bf1out_{}, bf2out_{};
  pll pll1_, pll2_;
};

// FIR: a delay line that shifts every sample, newest first.
class plainfir {
 public:
  void setup(const published_values& v);  // coefficients from firdesign; the delay line kept
  void block(blockspan x, const published_values& v);

 private:
  std::vector<double> h_;
  std::vector<double> delay_;
};

// Hum filter: the tracked comb one sample at a time.
class plainhum {
 public:
  void setup(const published_values& v);
  void block(blockspan x, const published_values& v);
  double period() const { return period_; }

 private:
  double combavg(double d) const;
  void track();
  double filter(double x);

  bool exists_ = false;
  std::array<double, 4096> history_{};
  double eplus_ = 0, ecenter_ = 0, eminus_ = 0, period_ = 0, delta_ = 0;
  double maxperiod_ = 0, minperiod_ = 0;
  int writepos_ = 0;
};

// Noise reduction: prediction, floor, gain, each its own pass over the block.
class plainnoise {
 public:
  void block(blockspan x, const published_values& v);
  // The floor pass and the gain pass on their own.
  void trackfloor(constblockspan x);
  void computegain(constblockspan x, const published_values& v);

  double envpeak = 0, floorlevel = 0, gainhold = 0, gainsmooth = 0;
  std::array<double, blocksize> noiselevel{}, gain{};

 private:
  plainlms lms_;
};

// Level meter: the envelope and floor pass, then the reading pass.
class plainlevel {
 public:
  void block(constblockspan in, constblockspan out, const published_values& v);
  double inlevel = 0, outlevel = 0;

 private:
  double inpeak_ = 0, outpeak_ = 0, infloor_ = 0, outfloor_ = 0;
  std::array<double, blocksize> inenv_{}, outenv_{}, infloors_{}, outfloors_{};
};

// Frequency shift: a 257-tap Hilbert transformer whose history shifts every sample, the delay
// ring, the oscillator with its continuous phase.
class plainshift {
 public:
  plainshift();
  void block(blockspan x, const published_values& v, double shiftfreq);

 private:
  std::array<double, 257> coeffs_{};
  std::array<double, 257> history_{};
  std::array<double, 129> delay_{};
  int delaypos_ = 0;
  int phasecount_ = 0;
  double shift_ = 0.0;
  double phasecycles_ = 0.0;
};

// The whole chain, stage for stage as processblock runs it (without the conversions).
class plainchain {
 public:
  // The stages' setups, as filtmodusupdate runs them.
  void setup(const published_values& v);
  // `x` holds the converted capture block (inblock) on entry and the chain's output on return.
  void block(blockspan x, const published_values& v, double shiftfreq);

  plainiir iir;
  plainfir fir;
  plaintone tone;
  plainhum hum;
  plainpeak peak;
  plainnoise noise;
  plainlevel level;
  plainshift shift;
  int peakcount = 0;
};

}  // namespace sonavix::test
