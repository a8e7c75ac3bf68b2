// FIR filter bank: a high-pass, a low-pass and two band filters (each a band-pass or a band-stop)
// realised together as one linear-phase FIR filter of N = 17..513 taps. The chain's second stage.
//
// Designed by frequency sampling: the wanted response is set on a grid of 1025 frequencies
// (fs/1025, about 10.8 Hz apart), turned into an impulse response by an inverse DFT, cut to N taps
// around its centre and shaped with a Hann window. A narrow band-pass is lifted by a band gain that
// makes up for what a short filter loses on it. The stage delays the signal by (N - 1)/2 samples;
// more taps buy steeper edges.
//
// Filtering: the short filters sum their N products per sample directly; from 129 taps on the
// filter runs as a uniformly partitioned fast convolution (overlap-save), which costs far less at
// the longer lengths. The impulse response is cut into partitions of 64 taps whose spectra
// (transforms of 128 points, FFTW) are computed with the design on the interface thread; every 64
// inputs give one new input spectrum, the products with the partitions' spectra are summed over the
// last ceil(N/64) input spectra, and one inverse transform gives the 64 outputs. An output is
// complete as soon as its partition's last input has come, so every part of a block that is a
// whole number of partitions (chunks of 64..512 samples) is filtered with no delay beyond the
// filter's own, and the same operations run whatever the parts: the output does not depend on how
// a block is cut. It equals the direct sums within rounding: 4e-14 of full scale at most in the
// tests (full-scale input, random coefficients), 4e-16 on an hour of the demo.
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

// How a tfirfilter computes its sums: directly (N multiply-adds per sample in the order of the
// taps) or by the partitioned fast convolution. The two agree within rounding.
enum class firform { direct, partitioned };

// The FFTW plans of the 128-point transforms, made once for the process on the interface thread.
struct firtransforms;

// The FIR filter itself: N coefficients, the last inputs and, in the partitioned form, the spectra
// of the coefficients' partitions and of the last input partitions.
class tfirfilter {
 public:
  static constexpr int partition = 64;  // samples per partition of the fast convolution
  static constexpr int maxtaps = 513;
  static constexpr int maxpartitions = (maxtaps + partition - 1) / partition;
  // The form resize(n) chooses, the faster one as measured (bench/firfilter_bench, BM_firform):
  // the direct sums up to 65 taps (3.0 us a block against 3.1), the partitioned convolution from
  // 129 on (3.4 us against 5.7; at 513 taps 5.1 against 22.4).
  static firform formfor(int n) { return n < 129 ? firform::direct : firform::partitioned; }

  tfirfilter();
  ~tfirfilter();
  tfirfilter(tfirfilter&&) noexcept;
  tfirfilter& operator=(tfirfilter&&) noexcept;

  // Audio thread: filters a block in place. No allocation.
  void filterblock(blockspan block);
  // The same on a part of a block (a multiple of 64 samples, at most a block; in the direct form a
  // multiple of 32 will do); the parts of a block in turn give exactly the block's output.
  void filterpart(std::span<double> block);

  int taps() const { return taps_; }
  firform form() const { return form_; }
  std::span<const double> coefficients() const;
  // Element t (0 = newest) of the delay line as a plain shifting array would hold it: right after
  // a call, elements 0 and 1 both hold its input.
  double delay(int t) const;

  // Interface thread: n taps (1..513) in `form` (by default the faster one), the coefficients
  // zero, the delay line keeping its values as far as the new length allows (new elements 0).
  void resize(int n) { resize(n, formfor(n)); }
  void resize(int n, firform form);
  // Interface thread: the coefficients and, in the partitioned form, their spectra.
  void setcoefficients(std::span<const double> h);
  // Takes over the delay line of `other` as far as this length allows, the rest 0. Used under the
  // chain lock when a new design replaces `other`: a copy of the last inputs, no allocation, no
  // transform (the input spectra are computed again from them with the next part, on the audio
  // thread).
  void takedelay(const tfirfilter& other);

  // The vector instructions filterblock uses (the same results with any).
  isa vectors = fastestisa();

 private:
  struct storage;  // the arrays, aligned for the transforms

  // Inputs kept before a part: what the longest direct filter reads back (N - 1 = 512) and the
  // frames of the partitioned form's last input spectra (maxpartitions * partition).
  static constexpr int history = maxpartitions * partition;

  void partitionedpart(double* block, int count);
  // The input spectrum of the 128-point frame ending `end` samples into the working line, into
  // slot `slot` of the ring of input spectra.
  void inputspectrum(int end, int slot);

  int taps_ = 0;
  firform form_ = firform::direct;
  int parts_ = 0;      // partitions of the coefficients (partitioned form)
  int newest_ = 0;     // slot of the newest input spectrum
  bool stale_ = true;  // the input spectra are to be computed from the kept inputs
  const firtransforms* transforms_ = nullptr;
  std::unique_ptr<storage> s_;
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
  // samples from..to-1 (a multiple of 32), which the parts of a block take in turn. Returns the end
  // of what is filtered: `to`, except that the partitioned form filters whole partitions of 64, so
  // that the last 32 samples of a part that ends inside one wait for the next part (never with the
  // chunk sizes, 64 to 512 samples, all whole partitions).
  void firblock(blockspan block, const published_values& v) { part(block, v, 0, blocksize); }
  int part(blockspan block, const published_values& v, int from, int to);
  // Interface thread, the model part of the handler of CheckBox18/CheckBox19: both width sliders
  // and their labels follow their "abs. Bandbreite" boxes, and the slider of the box that was
  // clicked (`sender`) goes to position 10.
  void firupdatecontrols(toptions& form, ctl sender);

  std::unique_ptr<tfirfilter> fir;

 private:
  std::optional<firsettings> designed_;  // what `fir` was last designed from
  int filtered_ = 0;                     // the end of what part has filtered of this block
};

}  // namespace sonavix
