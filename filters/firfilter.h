// FIR filter bank: a high-pass, a low-pass and two band filters (each a band-pass or a band-stop)
// realised together as one linear-phase FIR filter of N = 17..513 taps. The chain's second stage.
//
// Designed by frequency sampling: the wanted response is set on a grid of 1025 frequencies
// (fs/1025, about 10.8 Hz apart), turned into an impulse response by an inverse DFT, cut to N taps
// around its centre and shaped with a Hann window. A narrow band-pass is lifted by a band gain that
// makes up for what a short filter loses on it. The stage delays the signal by (N - 1)/2 samples;
// more taps buy steeper edges for more work per sample (N multiply-adds).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "filters/vectors.h"
#include "settings/firwidths.h"  // the width sliders' rules, which loading shares
#include "settings/optionen.h"
#include "signal/chainmutex.h"
#include "signal/waveiounit.h"

namespace sonavix {

// The settings one design depends on: positions and states of the "FIR Filter" page.
struct firsettings {
  struct band {
    bool on = false;
    int centre = 2000;  // Hz
    int width = 11;     // per cent of the centre, or tens of Hz when absolute
    bool stop = false;  // "Bandsperre"
    bool absolute = false;
    bool operator==(const band&) const = default;
  };
  int length = 4;  // TrackBar7: N = 2^length + 1
  bool hpon = false;
  int hpfreq = 500;
  bool tpon = false;
  int tpfreq = 2500;
  band band1;
  band band2;

  static firsettings from(const published_values& v);
  bool anyon() const { return hpon || tpon || band1.on || band2.on; }
  bool operator==(const firsettings&) const = default;
};

// The FIR filter itself: N coefficients and a delay line of the last N inputs, newest first.
class tfirfilter {
 public:
  // Audio thread: filters one sample; N multiply-adds summed in the order of the taps, no
  // allocation.
  double filter(double x);
  // Audio thread: filters a block in place with the same sums, term by term in the same order,
  // as filter on every sample in turn (16 or 32 outputs at a time, so that every coefficient and
  // input loaded serves several of them). No allocation.
  void filterblock(blockspan block);
  // The same on a part of a block (a multiple of 32 samples, at most a block).
  void filterpart(std::span<double> block);

  int taps() const { return taps_; }
  std::span<const double> coefficients() const { return coeffs_; }
  // Element t (0 = newest) of the delay line as a plain shifting array would hold it: right after
  // a call, elements 0 and 1 both hold its input.
  double delay(int t) const;

  // Interface thread: n taps, the coefficients zero, the delay line keeping its values as far as
  // the new length allows (new elements 0).
  void resize(int n);
  void setcoefficients(std::span<const double> h);
  // Takes over the delay line of `other` as far as this length allows, the rest 0. Used under the
  // chain lock when a new design replaces `other`: O(N), no allocation.
  void takedelay(const tfirfilter& other);

  // The vector instructions filterblock uses (the same results with any).
  isa vectors = fastestisa();

 private:
  // The delay line after the block whose inputs end `line` (the N - 1 inputs before the block,
  // oldest first, then the block's).
  void keepdelay(const double* line, int count);

  int taps_ = 0;
  int pos_ = 0;                 // ring position of delay element 0
  std::vector<double> coeffs_;  // h[0..N-1]
  // The delay line as a ring written twice (at i and i + N), so that the N elements from pos_ on
  // are always contiguous.
  std::vector<double> ring_;
  // Working line of a block: the N - 1 inputs before it, oldest first, then the block.
  std::vector<double> line_;
};

// The band gains of a design; 1 for a band filter that is off or a band-stop.
struct firbandgains {
  double g1 = 1.0;
  double g2 = 1.0;
};

// Interface thread: designs `filter` for the sample rate fs (Hz) from the settings: resizes it to
// N taps (keeping its delay line) and computes the coefficients.
firbandgains firdesign(tfirfilter& filter, int fs, const firsettings& s);
firbandgains firdesign(tfirfilter& filter, int fs, const published_values& v);

// The stage as the engine holds it: the `tfirfilter` instance (made when a band filter is switched
// on, taken out when all are off, redesigned when its settings change) run on each block.
class firfilter {
 public:
  // Interface thread: creates `fir` when one of the four filters is on and designs it, or destroys
  // it when all are off. The design is computed aside; `chain` is held only to take over the delay
  // line and swap the instance, and the old instance is freed after unlocking.
  void firsetup(const published_values& v, chainmutex& chain);
  // Audio thread, under the chain lock: filters `block` in place while a filter is on; or only its
  // samples from..to-1 (a multiple of 32), which the parts of a block take in turn (returns `to`).
  void firblock(blockspan block, const published_values& v) { part(block, v, 0, blocksize); }
  int part(blockspan block, const published_values& v, int from, int to);
  // Interface thread, the model part of the handler of CheckBox18/CheckBox19: both width sliders
  // and their labels follow their "abs. Bandbreite" boxes, and the slider of the box that was
  // clicked (`sender`) goes to position 10.
  void firupdatecontrols(toptions& form, ctl sender);

  std::unique_ptr<tfirfilter> fir;

 private:
  std::optional<firsettings> designed_;  // what `fir` was last designed from
};

}  // namespace sonavix
