/*
 * One-sample forms of the arithmetic that `predictor::step` does in vectors: a prediction from the
 * window, then a weight step with or without leakage.
 */
#include "filters/predictor.h"

namespace sonavix::lmsstep {

// The additions must stay grouped as in `predictor::step`, final (0 + 2) + (1 + 3) included, or
// the two paths round differently.
double predict(const taparray& weights, const double* window) noexcept {
  std::array<double, 4> s{};
  for (int l = 0; l < 4; ++l) {
    auto p = [&](int q) { return weights[4 * q + l] * window[4 * q + l]; };
    s[l] = ((p(0) + p(1)) + (p(2) + p(3))) + ((p(4) + p(5)) + (p(6) + p(7)));
  }
  return (s[0] + s[2]) + (s[1] + s[3]);
}

// Stepping in pairs relies on `taps` being even.
void adapt(taparray& weights, const double* window, double m) noexcept {
  for (int j = 0; j < taps; j += 2) {
    const double x0 = window[j];
    const double x1 = window[j + 1];
    weights[j] = weights[j] + m * x0;
    weights[j + 1] = weights[j + 1] + m * x1;
  }
}

// Leakage also shrinks the new step: weight 1 with m · x = 0.5 becomes 1.5 · 0.9999 = 1.49985.
void adaptleak(taparray& weights, const double* window, double m) noexcept {
  for (int j = 0; j < taps; j += 2) {
    const double x0 = window[j];
    const double x1 = window[j + 1];
    weights[j] = (weights[j] + m * x0) * 0.9999;
    weights[j + 1] = (weights[j + 1] + m * x1) * 0.9999;
  }
}

}  // namespace sonavix::lmsstep
