// Tone filter (the chain's third stage) and noise reduction (the sixth): adaptive predictors.
//
// Both stages, and the peak filter, are built on the predictor of filters/predictor.h; where they
// differ (when the power is updated, whether the weights leak, how the past samples are kept, what
// comes out) each class says so itself.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "filters/predictor.h"
#include "filters/vectors.h"
#include "settings/optionen.h"
#include "signal/chainmutex.h"
#include "signal/waveiounit.h"

namespace sonavix {

// Tone filter: a slowly adapting predictor (step 0.01, no leakage) whose prediction error is the
// output. A steady tone is learned and cancelled within a fraction of a second; speech changes too
// fast to be learned and passes.
class ttone {
 public:
  static constexpr std::int32_t taps = lmsstep::taps;
  static constexpr std::int32_t writepos = 0;  // the newest sample goes to index 0 after the shift
  static constexpr double mu = 0.01;

  // Audio thread: one input sample in, the prediction error out.
  double filter(double s) noexcept;

  lmsstep::taparray history{};  // the last 32 inputs, newest at index 0
  lmsstep::taparray weights{};
  double power = 0.0;          // peak-hold power of the input
  isa vectors = fastestisa();  // the version of the block routine toneblock runs

  // The block in place, the same as filter on each sample in turn.
  void filterblock(blockspan block) noexcept;
  // The same on a part of a block (a multiple of 32 samples, at most a block).
  void filterpart(std::span<double> block) noexcept;
  // The block routine's input: the block reversed behind the 32 samples before it (as
  // lmsstep::runblock reads it); and the history taken back from it after the block.
  void lineup(std::span<const double> block, std::span<double> line) const noexcept;
  void keephistory(std::span<const double> line) noexcept;
};

// The noise reduction's predictor (step 0.1, leaking weights): its prediction replaces the sample,
// so what can be predicted from the last 32 samples (speech, tones) passes and noise does not.
class tlms {
 public:
  static constexpr std::int32_t taps = lmsstep::taps;
  static constexpr double mu = 0.1;

  // Audio thread: one input sample in, its prediction from the samples before it out.
  double filter(double s) noexcept;

  lmsstep::ring history;  // past inputs; slot `writepos` holds the previous one
  lmsstep::taparray weights{};
  std::int32_t writepos = 0;   // 0..31
  double power = 0.0;          // peak-hold power of the input
  isa vectors = fastestisa();  // the version of the block routine noiseblock runs

  // The block in place, the same as filter on each sample in turn.
  void filterblock(blockspan block) noexcept;
  // The block routine's input: the block reversed behind the 32 samples before it (as
  // lmsstep::runblock reads it); and the history taken back from it after the block.
  void lineup(std::span<const double> block, std::span<double> line) const noexcept;
  void keephistory(std::span<const double> line) noexcept;
};

// The two stages as the engine holds them, each run on each block: the tone filter with its `ttone`
// instance, and the noise reduction with its `tlms` instance and the floor and gain, which are not
// part of an instance and run with the predictor on or off. Each setup creates its instance on the
// first call (installed under `chain`); later calls change nothing. On the audio thread, under the
// chain lock, a stage without its instance (no setup yet) leaves the block as it is; each also
// runs on the part from..to-1 of the block (a multiple of 32), the parts of a block in turn, and
// returns `to`.
class tonefilter {
 public:
  void tonesetup(const published_values& v, chainmutex& chain);
  void toneblock(blockspan block, const published_values& v) { part(block, v, 0, blocksize); }
  int part(blockspan block, const published_values& v, int from, int to);

  std::unique_ptr<ttone> tone;

 private:
  ttone* running(const published_values& v) const;  // the predictor that runs in this block
};

class noisefilter {
 public:
  void noisesetup(const published_values& v, chainmutex& chain);
  // Prediction (CheckBox3), floor tracking and gain (always), gain applied (rauschein).
  void noiseblock(blockspan block, const published_values& v) { part(block, v, 0, blocksize); }
  int part(blockspan block, const published_values& v, int from, int to);
  // The steps of noiseblock, audio thread.
  void applygain(blockspan block) const;
  // The manual threshold from `rauschpegel`, and the gain smoother's input weight.
  static double gainthreshold(const published_values& v);
  static constexpr double smootherinput = 200.0 / samplerate;

  // Floor tracking and gain, one sample at a time: `floorandgain(i, y)` for sample i of value y
  // (the prediction, or the input with the predictor off) moves the fast peak envelope, the floor
  // under it (noiselevel[i] = floor / 20), the hold of the signal-to-threshold ratio and its
  // smoothing (gain[i]), with the state in the struct (registers, in a loop) from `startfloorgain`
  // until `endfloorgain` puts it back. The mode and the manual threshold are taken once per block,
  // at `startfloorgain`: a slider moved while a block is being processed takes effect with the
  // next.
  struct floorgain {
    double envpeak, floorlevel, gainhold, gainsmooth;
    bool automatic;
    double threshold, k, d;
    double* noiselevel;
    double* gain;

    [[gnu::always_inline]] void operator()(int i, double y) {
      const double x = std::abs(y);
      envpeak = x > envpeak ? x : envpeak * 0.999;
      floorlevel = envpeak < floorlevel ? envpeak : floorlevel * 1.000033;
      if (floorlevel < 1000.0) floorlevel = 1000.0;
      if (floorlevel > 200000.0) floorlevel = 200000.0;
      const double level = floorlevel / 20.0;
      noiselevel[i] = level;
      const double ratio = automatic ? x / level : x / threshold * 100.0;
      gainhold = ratio > gainhold ? ratio : gainhold * 0.999;
      if (gainhold < 1.0) gainhold = 1.0;
      gainsmooth = gainhold * k + gainsmooth * d;
      gain[i] = gainsmooth > 100.0 ? 1.0 : gainsmooth / 100.0;
    }
  };
  floorgain startfloorgain(const published_values& v);
  void endfloorgain(const floorgain& state);

  std::unique_ptr<tlms> lms;

  // Whether the floor and the gain follow the signal while the gain is not applied. Their state
  // reaches the output only through the gain, once `rauschein` is on; a file run in which it is
  // never on (at the start nor after any timed change) switches this off before the first block,
  // and part then runs only the predictor. Otherwise they follow every block, so that the gain
  // switched on later starts from the same state as in a live run.
  bool following = true;

  // Noise reduction state, kept from block to block.
  double envpeak = 0.0;     // fast peak envelope of the signal
  double floorlevel = 0.0;  // tracked noise floor, 1000..200000 once a block has run
  double gainhold = 0.0;    // peak-hold of the signal-to-threshold ratio, never below 1
  double gainsmooth = 0.0;  // one-pole smoothed gainhold
  std::array<double, blocksize> noiselevel{};  // floorlevel / 20, per sample of the block
  std::array<double, blocksize> gain{};        // about 0.01..1, per sample of the block

 private:
  tlms* running(const published_values& v) const;  // the predictor that runs in this block
};

}  // namespace sonavix
