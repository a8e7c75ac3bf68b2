// The normalised LMS predictor of 32 taps that the tone filter, the peak filter and the noise
// reduction share: a prediction of each sample from the 32 before it, whose weights step towards
// the prediction error with the step divided by a peak-hold power of the input. What the three
// stages truly share lives here: the prediction sum, the weight step and the leakage, one sample at
// a time (`predict`, `adapt`, `adaptleak`, the ring of past samples) and over a whole block with
// the weights held in registers (`predictor`, `runblock`, in a baseline and an AVX2 version).
#pragma once

#include <array>

#include "signal/waveiounit.h"
#include "filters/vectors.h"

namespace sonavix {

namespace lmsstep {

inline constexpr int taps = 32;
using taparray = std::array<double, taps>;

// Σ weights[j] · window[j] for j = 0..31 as a tree: the products of j, j + 4, ..., j + 28 summed in
// pairs for each j = 0..3, then those four sums in pairs. The result differs from the
// one-term-at-a-time sum only by rounding; the chain of dependent additions (which bounds these
// stages) is 5 long instead of 32. `runblock` takes the same sum in vector registers (four lanes
// j = 0..3 side by side), bit for bit.
double predict(const taparray& weights, const double* window) noexcept;

// weights[j] = weights[j] + m · window[j] for j = 0..31.
void adapt(taparray& weights, const double* window, double m) noexcept;

// The same step, then every weight multiplied by the leakage factor 0.9999 (each weight rounded
// after the step and again after the leakage, as two separate passes would).
void adaptleak(taparray& weights, const double* window, double m) noexcept;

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

struct nothingafter {
  void operator()(int /*i*/, double /*y*/) const {}
};

// One predictor's sample-to-sample chain (prediction, step, weights, next prediction) with the 32
// weights in eight vectors of four that stay in registers from one sample to the next (without AVX
// the compiler splits each into two halves; every lane gets exactly the operations a lone double
// would). `load` takes the weights and the power in, `step` runs one sample, `save` puts them back.
// For the block routines below to inline.
//
// `leak`: the weights are multiplied by 0.9999 after each step; `powerfirst`: the power takes the
// sample before the step (peak filter), else after it.
template <bool leak, bool powerfirst>
struct predictor {
  std::array<double4, 8> w;
  double p;
  double mu;

  [[gnu::always_inline]] void load(const double* weights, double power, double step) {
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) w[q] = *reinterpret_cast<const double4u*>(weights + 4 * q);
    p = power;
    mu = step;
  }
  [[gnu::always_inline]] void save(double* weights, double& power) const {
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) *reinterpret_cast<double4u*>(weights + 4 * q) = w[q];
    power = p;
  }

  // Predicts sample s from x[0..31] (the samples paired with weights 0..31), adapts the weights
  // and the power to s, and returns the prediction.
  [[gnu::always_inline]] double step(const double* x, double s) {
    const double4 leakage = {0.9999, 0.9999, 0.9999, 0.9999};
    std::array<double4, 8> xv;
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) xv[q] = *reinterpret_cast<const double4u*>(x + 4 * q);
    std::array<double4, 8> prod;
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) prod[q] = w[q] * xv[q];
    const double4 u =
        ((prod[0] + prod[1]) + (prod[2] + prod[3])) + ((prod[4] + prod[5]) + (prod[6] + prod[7]));
    const double y = (u[0] + u[2]) + (u[1] + u[3]);
    if constexpr (powerfirst) p = s * s > p ? s * s : p * 0.9999;
    p = p >= 1.0 ? p : 1.0;
    const double m = ((s - y) / taps) / p * mu;
    const double4 mv = {m, m, m, m};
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
                                              double* predictions, afterprediction& after,
                                              int count) {
  predictor<leak, powerfirst> lms;
  lms.load(weights, power, mu);
  for (int i = 0; i < count; ++i) {
    const double y = lms.step(line + count - i, block[i]);
    predictions[i] = y;
    after(i, y);
  }
  lms.save(weights, power);
}

// runblockof as a kernel of runversion (the same loop in every version).
template <bool leak, bool powerfirst, class afterprediction>
struct blockkernel {
  double mu;
  double* weights;
  double& power;
  const double* line;
  const double* block;
  double* predictions;
  afterprediction& after;
  int count;
  template <isa>
  [[gnu::always_inline]] void run() {
    runblockof<leak, powerfirst>(mu, weights, power, line, block, predictions, after, count);
  }
};

// The predictor over a block (runblockof) in the vector version `vectors`, sample by sample
// exactly as the stages' own steps do it (the same sums, the same rounding): `line` holds the block
// reversed behind the 32 samples before it, so that the samples paired with weights 0..31 for block
// sample i are line[blocksize - i .. blocksize - i + 31] (line[blocksize - 1 - i] is sample i,
// line[blocksize + k] the sample k + 1 before the block). `weights` pairs weight k with the sample
// k + 1 before the one predicted; `predictions` receives every prediction. The weights stay in
// registers for the whole block instead of going through memory from one sample to the next, which
// is what bounds the stages. `leak`: the weights are multiplied by 0.9999 after each step;
// `powerfirst`: the power takes the sample before the step (peak filter), else after it.
template <bool leak, bool powerfirst, class afterprediction = const nothingafter>
void runblock(isa vectors, double mu, double* weights, double& power, const double* line,
              const double* block, double* predictions, afterprediction& after = nothingafter{},
              int count = blocksize) {
  blockkernel<leak, powerfirst, afterprediction> k{mu,    weights,     power, line,
                                                   block, predictions, after, count};
  runversion(vectors, k);
}

}  // namespace lmsstep

}  // namespace sonavix
