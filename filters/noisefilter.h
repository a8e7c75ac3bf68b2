// Tone filter (the chain's third stage) and noise reduction (the sixth): adaptive predictors.
//
// Both stages, and the peak filter, are built on one normalised LMS predictor of 32 taps whose step
// is divided by a peak-hold power of the input. What they truly share (the prediction sum, the
// weight step and the leakage) lives in `lmsstep`; where they differ (when the power is updated,
// whether the weights leak, how the past samples are kept, what comes out) each class says so
// itself.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "audio/waveiounit.h"
#include "filters/cpufeatures.h"
#include "settings/optionen.h"

namespace sonavix {

namespace lmsstep {

inline constexpr int taps = 32;
using taparray = std::array<double, taps>;

// Σ weights[j] · window[j] for j = 0..31 as a tree: the products of j, j + 4, ..., j + 28 summed in
// pairs for each j = 0..3, then those four sums in pairs. The result differs from the
// one-term-at-a-time sum only by rounding; the chain of dependent additions (which bounds these
// stages) is 5 long instead of 32. `runblock` takes the same sum in vector registers (four lanes
// j = 0..3 side by side), bit for bit.
inline double predict(const taparray& weights, const double* window) noexcept {
  std::array<double, 4> s{};
  for (int l = 0; l < 4; ++l) {
    auto p = [&](int q) { return weights[4 * q + l] * window[4 * q + l]; };
    s[l] = ((p(0) + p(1)) + (p(2) + p(3))) + ((p(4) + p(5)) + (p(6) + p(7)));
  }
  return (s[0] + s[2]) + (s[1] + s[3]);
}

// weights[j] = weights[j] + m · window[j] for j = 0..31.
inline void adapt(taparray& weights, const double* window, double m) noexcept {
  for (int j = 0; j < taps; j += 2) {
    const double x0 = window[j];
    const double x1 = window[j + 1];
    weights[j] = weights[j] + m * x0;
    weights[j + 1] = weights[j + 1] + m * x1;
  }
}

// The same step, then every weight multiplied by the leakage factor 0.9999 (each weight rounded
// after the step and again after the leakage, as two separate passes would).
inline void adaptleak(taparray& weights, const double* window, double m) noexcept {
  for (int j = 0; j < taps; j += 2) {
    const double x0 = window[j];
    const double x1 = window[j + 1];
    weights[j] = (weights[j] + m * x0) * 0.9999;
    weights[j + 1] = (weights[j + 1] + m * x1) * 0.9999;
  }
}

// A ring of 32 past samples, indexed by slot 0..31 and read backwards from a position: the sample
// paired with weight j is slot (pos - j) mod 32. Each sample is kept twice, running downwards
// (slot q at cells 31 - q and 63 - q), so that those 32 samples always lie side by side in the
// order of the weights and `predict` reads them without wrapping.
class ring {
 public:
  double slot(int q) const noexcept { return cells_[31 - q]; }
  void store(int q, double x) noexcept {
    cells_[31 - q] = x;
    cells_[63 - q] = x;
  }
  // window(pos)[j] is slot (pos - j) mod 32, for j = 0..31.
  const double* window(int pos) const noexcept { return cells_.data() + (31 - pos); }

 private:
  std::array<double, 2 * taps> cells_{};
};

typedef double v4 __attribute__((vector_size(32)));  // four doubles side by side (GCC, clang)
typedef double v4u __attribute__((vector_size(32), aligned(8)));  // the same at any address

struct nothingafter {
  void operator()(int /*i*/, double /*y*/) const {}
};

// One predictor's sample-to-sample chain (prediction, step, weights, next prediction) with the 32
// weights in eight vectors of four that stay in registers from one sample to the next (without AVX
// the compiler splits each into two halves; every lane gets exactly the operations a lone double
// would). `load` takes the weights and the power in, `step` runs one sample, `save` puts them back.
// For the block routines below and for loops that run several stages side by side to inline.
//
// `leak`: the weights are multiplied by 0.9999 after each step; `powerfirst`: the power takes the
// sample before the step (peak filter), else after it.
template <bool leak, bool powerfirst>
struct predictor {
  std::array<v4, 8> w;
  double p;
  double mu;

  [[gnu::always_inline]] void load(const double* weights, double power, double step) {
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) w[q] = *reinterpret_cast<const v4u*>(weights + 4 * q);
    p = power;
    mu = step;
  }
  [[gnu::always_inline]] void save(double* weights, double& power) const {
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) *reinterpret_cast<v4u*>(weights + 4 * q) = w[q];
    power = p;
  }

  // Predicts sample s from x[0..31] (the samples paired with weights 0..31), adapts the weights
  // and the power to s, and returns the prediction.
  [[gnu::always_inline]] double step(const double* x, double s) {
    const v4 leakage = {0.9999, 0.9999, 0.9999, 0.9999};
    std::array<v4, 8> xv;
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) xv[q] = *reinterpret_cast<const v4u*>(x + 4 * q);
    std::array<v4, 8> prod;
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) prod[q] = w[q] * xv[q];
    const v4 u =
        ((prod[0] + prod[1]) + (prod[2] + prod[3])) + ((prod[4] + prod[5]) + (prod[6] + prod[7]));
    const double y = (u[0] + u[2]) + (u[1] + u[3]);
    if constexpr (powerfirst) p = s * s > p ? s * s : p * 0.9999;
    p = p >= 1.0 ? p : 1.0;
    const double m = ((s - y) / taps) / p * mu;
    const v4 mv = {m, m, m, m};
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) {
      w[q] = w[q] + mv * xv[q];
      if constexpr (leak) w[q] = w[q] * leakage;
    }
    if constexpr (!powerfirst) p = s * s > p ? s * s : p * 0.9999;
    return y;
  }
};

// The predictor over a block (see runblock below for `line`).
//
// `after(i, y)` runs with each prediction y as soon as it is made: work of the stage that needs the
// prediction but that the predictor does not wait for, which so runs beside the chain.
template <bool leak, bool powerfirst, class afterprediction = const nothingafter>
[[gnu::always_inline]] inline void runblockof(double mu, double* weights, double& power,
                                              const double* line, const double* block,
                                              double* predictions, afterprediction& after) {
  predictor<leak, powerfirst> pr;
  pr.load(weights, power, mu);
  for (int i = 0; i < blocksize; ++i) {
    const double y = pr.step(line + blocksize - i, block[i]);
    predictions[i] = y;
    after(i, y);
  }
  pr.save(weights, power);
}

// The predictor over a block (runblockof) in the vector version `vectors`, sample by sample
// exactly as the stages' own steps do it (the same sums, the same rounding): `line` holds the block
// reversed behind the 32 samples before it, so that the samples paired with weights 0..31 for block
// sample i are line[blocksize - i .. blocksize - i + 31] (line[blocksize - 1 - i] is sample i,
// line[blocksize + k] the sample k + 1 before the block). `weights` pairs weight k with the sample
// k + 1 before the one predicted; `predictions` receives every prediction. The weights stay in
// registers for the whole block instead of going through memory from one sample to the next, which
// is what bounds the stages. `leak`: the weights are multiplied by 0.9999 after each step;
// `powerfirst`: the power takes the sample before the step (peak filter), else after it.
template <bool leak, bool powerfirst, class afterprediction>
void runblockbaseline(double mu, double* weights, double& power, const double* line,
                      const double* block, double* predictions, afterprediction& after) {
  runblockof<leak, powerfirst>(mu, weights, power, line, block, predictions, after);
}

#ifdef SONAVIX_HAVE_AVX2
template <bool leak, bool powerfirst, class afterprediction>
__attribute__((target("avx2"))) void runblockavx2(double mu, double* weights, double& power,
                                                  const double* line, const double* block,
                                                  double* predictions, afterprediction& after) {
  runblockof<leak, powerfirst>(mu, weights, power, line, block, predictions, after);
}
#endif

template <bool leak, bool powerfirst, class afterprediction = const nothingafter>
void runblock(isa vectors, double mu, double* weights, double& power, const double* line,
              const double* block, double* predictions, afterprediction& after = nothingafter{}) {
#ifdef SONAVIX_HAVE_AVX2
  if (vectors == isa::avx2) {
    return runblockavx2<leak, powerfirst>(mu, weights, power, line, block, predictions, after);
  }
#endif
  (void)vectors;
  runblockbaseline<leak, powerfirst>(mu, weights, power, line, block, predictions, after);
}

}  // namespace lmsstep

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
  // The block routine's input: the block reversed behind the 32 samples before it (as
  // lmsstep::runblock reads it); and the history taken back from it after the block.
  void lineup(constblockspan block, std::span<double, blocksize + taps> line) const noexcept;
  void keephistory(std::span<const double, blocksize + taps> line) noexcept;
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
  void lineup(constblockspan block, std::span<double, blocksize + taps> line) const noexcept;
  void keephistory(std::span<const double, blocksize + taps> line) noexcept;
};

class noisefilter {
 public:
  // Interface thread: create the instance on the first call (installed under `chain`); later calls
  // change nothing.
  void tonesetup(const published_values& v, std::mutex& chain);
  void noisesetup(const published_values& v, std::mutex& chain);

  // Audio thread, under the chain lock; without an instance (no setup yet) they leave the block as
  // it is.
  void toneblock(blockspan block, const published_values& v);
  // Prediction (CheckBox3), floor tracking and gain (always), gain applied (rauschein).
  void noiseblock(blockspan block, const published_values& v);
  // The predictors that run in this block (null: none), for a loop that runs these stages beside
  // others.
  ttone* runningtone(const published_values& v) const;
  tlms* runninglms(const published_values& v) const;

  // The steps of noiseblock, audio thread.
  void applygain(blockspan block) const;
  // The manual threshold from `rauschpegel`, and the gain smoother's input weight.
  static double gainthreshold(const published_values& v);
  static constexpr double smootherinput = 200.0 / samplerate;

  // Floor tracking and gain, one sample at a time: `fg(i, y)` for sample i of value y (the
  // prediction, or the input with the predictor off) moves the fast peak envelope, the floor under
  // it (noiselevel[i] = floor / 20), the hold of the signal-to-threshold ratio and its smoothing
  // (gain[i]), with the state in the struct (registers, in a loop) from `startfloorgain` until
  // `endfloorgain` puts it back. The mode and the manual threshold are taken once per block, at
  // `startfloorgain`: a slider moved while a block is being processed takes effect with the next.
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
  void endfloorgain(const floorgain& fg);

  std::unique_ptr<ttone> tone;
  std::unique_ptr<tlms> lms;

  // Noise reduction state, kept from block to block.
  double envpeak = 0.0;     // fast peak envelope of the signal
  double floorlevel = 0.0;  // tracked noise floor, 1000..200000 once a block has run
  double gainhold = 0.0;    // peak-hold of the signal-to-threshold ratio, never below 1
  double gainsmooth = 0.0;  // one-pole smoothed gainhold
  std::array<double, blocksize> noiselevel{};  // floorlevel / 20, per sample of the block
  std::array<double, blocksize> gain{};        // about 0.01..1, per sample of the block
};

}  // namespace sonavix
