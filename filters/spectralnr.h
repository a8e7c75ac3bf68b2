// Spectral noise reduction: an extra stage after the noise reduction, off by default.
//
// Short-time spectra of 512 samples (46 ms, 21.5 Hz bins, fine enough to part the harmonics of a
// low voice) every 256 samples under a square-root periodic Hann window on both sides, which
// overlap-adds back to the input exactly: with every gain at 1 the output is the input 256
// samples (23.2 ms) later, the stage's constant delay.
//
// The noise power of each bin is tracked without being told where the pauses are, by the
// speech-presence estimator of Gerkmann and Hendriks (2012): the a-posteriori probability that a
// bin holds speech, for a fixed a-priori SNR of 15 dB, weighs the bin's power against the last
// estimate, and a smoothed probability held above 0.99 is capped so that the estimate never
// stalls. Over it lies a ceiling from minimum statistics: four times the least smoothed power
// of the last 2.2 s, which leaves steady noise alone but pulls down an estimate that a tone
// already sounding at the start (or any stretch taken for noise) has pushed up. It follows a fall
// of the noise by 20 dB within 1.5 s and a rise by 20 dB within 7 s (the smoothing, 0.9 per
// spectrum, trades that speed against speech leaking into the estimate); a tone held steady for
// a few seconds counts as noise, a keyed one does not. The DC and the highest bin, one real value
// each, get the probability and the ceiling of a real value. The gain uses the tracked noise
// averaged over neighbouring bins and, while the noise holds steady, over a second: the tracked
// estimate alone scatters by about 1.3 dB, which at 0 dB SNR costs speech and lets noise through.
// The learned mode uses instead the mean power over a stretch the user picks (the next N seconds).
//
// The gain is the MMSE log-spectral amplitude estimator (Ephraim and Malah 1985) with the
// decision-directed a-priori SNR (weight 0.95, floor -25 dB), refined by a second step (Plapous,
// Marro and Scalart 2006: the SNR of the spectrum after the first gain), which takes away the
// decision-directed estimate's lag of one spectrum at speech onsets. The gain is weighed by the
// probability that the bin holds speech (prior 0.8) between itself and the gain floor,
// G^p Gmin^(1 - p), as Cohen's optimally modified estimator does; the floor Gmin is the strength,
// the largest attenuation in dB. The DC bin, with nothing audible in it and the least sure
// estimate, keeps no more than its neighbour's gain. The decision-directed smoothing and the floor
// keep single bins from popping up out of the removed noise (musical noise) at the cost of slightly
// slower onsets.
//
// A spectrum of 46 ms cannot tell where in it a word begins or ends: the gains a word earns pass
// the noise in its bins over the whole frame, into the silence beside the word. So the output is
// gated in stretches of 16 samples (1.5 ms): each stretch's power against the noise power that the
// gains of the two spectra over it leave there (known from the noise estimate): below 5 times that
// noise it comes down to what the floor leaves of the noise; from 8 times on it passes unchanged;
// linear in power between.
// A stretch of noise alone comes down to the floor; speech, well above its bins' noise, keeps its
// gain; the pauses come down evenly to the strength up to the words' edges. The gate adds no delay
// (it looks only at the finished hop) and changes nothing where every gain is at the floor or at
// one.
//
// Threads: setup and learn on the interface thread; block on the audio thread under the chain lock,
// which allocates nothing (the instance's storage is sized when it is made).
#pragma once

#include <array>
#include <atomic>
#include <complex>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "dsp/radix2fft.h"
#include "settings/optionen.h"
#include "signal/chainmutex.h"
#include "signal/waveiounit.h"

namespace sonavix {

// The stage's state.
class spectralfilter {
 public:
  static constexpr int framesize = 512;
  static constexpr int hop = 256;
  static constexpr int bins = framesize / 2 + 1;
  static constexpr int delay_samples = framesize - hop;  // 23.2 ms
  static constexpr int hopsperblock = blocksize / hop;
  static_assert(blocksize % hop == 0);

  spectralfilter();

  // Audio thread: the block in place. `floorgain` is the smallest gain (1: the input delayed,
  // unchanged but for rounding); `learned`: the learned profile replaces the tracked noise once
  // there is one.
  void filterblock(blockspan block, double floorgain, bool learned) noexcept;
  // One hop of it: the `hop` samples at `chunk` in place.
  void filterhop(double* chunk, double floorgain, bool learned) noexcept;

  // Learning: `startlearning(frames)` averages the power of the next `frames` spectra into the
  // profile (audio thread).
  void startlearning(int frames) noexcept;

  std::array<double, bins>
      noise{};  // estimated noise power per bin (|Y|^2 scale), as the gain uses it
  std::array<double, bins> profile{};  // learned noise power per bin
  bool haveprofile = false;
  int learnleft = 0;  // spectra still to learn from, 0: not learning

  // The power of white noise of variance 1 in one bin, for reading `noise` as a variance.
  static constexpr double binpower = framesize / 2.0;

 private:
  void frame() noexcept;
  bool trackupdate() noexcept;  // true: a start-up spectrum
  void smoothupdate(bool start) noexcept;
  double absenceupdate() noexcept;  // the probability the spectrum holds speech

  radix2fft fft_{framesize};
  std::array<double, framesize> window_{};
  std::array<double, framesize> input_{};    // the last framesize input samples, oldest first
  std::array<double, framesize> overlap_{};  // output being summed, oldest first
  std::array<std::complex<double>, framesize> spectrum_{};
  std::array<double, bins> power_{};      // |Y|^2 of the current spectrum
  std::array<double, bins> presence_{};   // smoothed speech-presence probability
  std::array<double, bins> lastclean_{};  // the previous spectrum's |G Y|^2
  // The speech-absence probability per bin (Cohen's estimate): the a-priori SNR of the last
  // spectra, smoothed over time, and the probability each bin holds no speech.
  std::array<double, bins> xi_{};     // this spectrum's a-priori SNR
  std::array<double, bins> gamma_{};  // ... and a-posteriori SNR
  std::array<double, bins> zeta_{};
  std::array<double, bins> absent_{};
  std::array<double, bins> learnsum_{};
  std::array<double, bins> tracked_{};  // the tracker's own estimate
  std::array<double, bins> gain_{};
  std::array<int, bins> run_{};  // spectra in a row the tracked noise was above (> 0) or below
  // Minimum statistics: the smoothed power, its least value in the current subwindow and in the
  // last `minwindows` subwindows of `minspectra` spectra each (8 x 12 spectra, 2.2 s).
  static constexpr int minwindows = 8;
  static constexpr int minspectra = 12;
  std::array<double, bins> smoothed_{};
  std::array<double, bins> submin_{};
  std::array<std::array<double, bins>, minwindows> windowmin_{};
  int subcount_ = 0;
  int subindex_ = 0;
  int learnframes_ = 0;
  int frames_ = 0;  // spectra seen, up to the tracker's start-up count
  // The gate on short stretches of the output: the noise power per sample the last spectrum's
  // gains leave and the floor's, and the gate's gain at the end of the last hop.
  static constexpr int gatesamples = 16;  // 1.5 ms
  static constexpr int gatestretches = hop / gatesamples;
  double residual_ = 0.0;
  double floorpower_ = 0.0;
  double lastgate_ = 1.0;
  void gate(double* chunk, double residual, double floorpower) noexcept;
};

class spectralnr {
 public:
  // Interface thread: creates the instance when the stage is switched on (installed under
  // `chain`), takes it out when it is switched off (freed after the lock is released). Choosing
  // the learned mode, or switching the stage on in it, starts learning.
  void setup(const published_values& v, chainmutex& chain);
  // Interface thread: learn the noise from the next `spectrallearnsec` seconds.
  void learn(const published_values& v);

  // Audio thread, under the chain lock: the block in place while the stage is on; else untouched.
  // Publishes the state below. Allocates nothing, never blocks.
  void block(blockspan block, const published_values& v);
  // The same for the samples from..to-1 of the block, the parts in turn: a hop is filtered once
  // its last sample has come, so what the block holds filtered ends at the returned position (the
  // last hop boundary up to `to`; `to` itself while the stage is off). Learning starts at the
  // block's start, the state is published after its last part.
  int part(blockspan block, const published_values& v, int from, int to);
  // The instance that runs in this block (null: none).
  spectralfilter* running(const published_values& v) const;

  std::unique_ptr<spectralfilter> nr;

  // Published for the display: learning in progress, a learned profile exists, and the tracked
  // noise as the level (dB of the 16-bit full scale) of white noise of that power.
  std::atomic<bool> learning{false};
  std::atomic<bool> learned{false};
  std::atomic<double> noisedb{-200.0};

  static constexpr double delay_ms = 1000.0 * spectralfilter::delay_samples / samplerate;

 private:
  std::atomic<int> learnrequest_{0};  // spectra to learn from; taken by the audio thread
  int lastmode_ = 0;                  // interface thread
};

}  // namespace sonavix
