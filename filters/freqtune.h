// Frequency shift: moves or mirrors the spectrum by `shiftfreq`. The chain's last stage.
//
// A phasing-method shifter: a 257-tap Hilbert transformer (Hann-windowed ideal taps, 128 samples
// of delay) gives the quadrature part, a 128-sample delay line the in-phase part, and the two are
// mixed with the sine and cosine of an oscillator at |shift|. A positive shift moves every
// component up (with its polarity reversed), a negative one down; "Invertieren" (CheckBox5) shifts
// by shiftfreq - 5512.5, which mirrors the spectrum about a quarter of the sample rate.
//
// The oscillator's phase is continuous: its counter restarts every 11025 samples, and the phase
// offset it carries absorbs both the restart and any change of |shift| between blocks, so neither
// a fractional shift nor a new shift makes a click.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <span>

#include "filters/vectors.h"
#include "settings/optionen.h"
#include "signal/chainmutex.h"
#include "signal/waveiounit.h"

namespace sonavix {

class thilbert {
 public:
  static constexpr int ntaps = 257;
  static constexpr int centre = (ntaps - 1) / 2;  // the group delay, 128 samples

  // Computes coeffs: 2/(pi k) at odd distances k from the centre, 0 at even ones, Hann-windowed.
  void design();
  // One sample in, its Hilbert transform 128 samples late out.
  double filter(double x);
  // The same for a whole block; `in` and `out` may be the same block. Every output sums its
  // products in the same order as filter does (ascending tap), so the results are identical; the
  // work runs over tiles of outputs whose sums stay in vector registers.
  void filterblock(constblockspan in, blockspan out);
  // The same on a part of a block (a multiple of 32 samples, at most a block).
  void filterpart(std::span<const double> in, std::span<double> out);

  std::array<double, ntaps> coeffs{};
  isa vectors = fastestisa();  // the version of the block sums filterblock runs

 private:
  static constexpr int past = ntaps - 1;
  // The last ntaps - 1 inputs (oldest first) followed by the samples being filtered.
  std::array<double, past + blocksize> line_{};
  // The taps that are not zero (every second one), ascending.
  std::array<int, ntaps> used_{};
  int nused_ = 0;
};

class tdelay {
 public:
  static constexpr int histlen = 129;

  // One sample in, the sample fed 128 calls earlier out (0 during the first 128 calls).
  double feed(double v) {
    history[writepos] = v;
    if (++writepos == histlen) writepos = 0;
    return history[writepos];
  }

  std::array<double, histlen> history{};
  int writepos = 0;  // 0..128
};

class tfreqtune {
 public:
  // Sets the signed shift for the samples to come, keeping the oscillator's phase where it is.
  void setshift(double newshift);
  // One sample in, the shifted sample out.
  double filter(double x);
  // A whole block in place; the same results as filter on each sample in turn.
  void filterblock(blockspan block);
  void filterpart(std::span<double> block);  // a part of a block (a multiple of 32 samples)
  // The oscillator's phase for the next sample, radians (0..2pi plus the counter's part).
  double phase() const;

  thilbert hilbert;
  tdelay delay;
  int phasecount = 0;  // oscillator sample counter, 0..11024
  double shift = 0.0;  // signed shift, Hz
  // The oscillator's phase offset in cycles, 0 <= phasecycles < 1: what the restarts of the counter
  // and the changes of |shift| have added, so that the phase runs on without a jump.
  double phasecycles = 0.0;

 private:
  void advance();
  std::array<double, blocksize> quad_{};  // Hilbert outputs of the block being shifted
};

// The stage as the engine holds it: the `tfreqtune` instance, `shifter` (made by the first setup),
// run on each block while the shift is on, and the shift amount the up-down buttons step.
class freqtune {
 public:
  // Interface thread: creates `shifter` (with its Hilbert design) on the first call; later calls do
  // nothing. Reads no settings.
  void shiftsetup(const published_values& v, chainmutex& chain);
  // Audio thread, under the chain lock: while CheckBox6 is on, shifts the block in place by
  // shiftfreq, or by shiftfreq - 5512.5 with CheckBox5 ("Invertieren"). Allocates nothing.
  // Or the part from..to-1 (a multiple of 32) of the block, the parts in turn: the shift is taken
  // at the block's start. Returns `to`.
  void shiftblock(blockspan block, const published_values& v) { part(block, v, 0, blocksize); }
  int part(blockspan block, const published_values& v, int from, int to);
  // Interface thread: an up-down button of the shift amount was pressed (button +1 up, -1 down).
  // UpDown1, UpDown2 and UpDown3 (tags 0, 1, 2) step by 1000, 10 and 0.1 Hz; the result is rounded
  // to 0.1 Hz (halves to even) and held within -4000..4000. Redesigns nothing: the next block uses
  // the new value.
  void UpDown1Click(const toptions& form, ctl sender, int button);

  std::unique_ptr<tfreqtune> shifter;
  std::atomic<double> shiftfreq{0.0};  // the shift amount, Hz, -4000..4000 in steps of 0.1
};

}  // namespace sonavix
