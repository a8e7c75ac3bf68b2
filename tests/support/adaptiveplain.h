// The three adaptive predictor stages written out plainly, step by step: every sum one term at a
// time in ascending order, the rings indexed as rings, the peak filter's reference found by thirty
// scans of the window. The references the tuned stages are checked against (and timed against).
#pragma once

#include <array>

namespace sonavix::test {

// Tone filter: history shifted, newest at index 0, no leakage, error out.
struct plaintone {
  std::array<double, 32> history{};
  std::array<double, 32> weights{};
  double power = 0.0;

  double filter(double s) {
    double y = 0.0;
    for (int j = 0; j < 32; ++j) y += history[j] * weights[j];
    if (!(power >= 1.0)) power = 1.0;
    const double m = ((s - y) / 32) / power * 0.01;
    for (int j = 0; j < 32; ++j) weights[j] = weights[j] + m * history[j];
    if (s * s > power) {
      power = s * s;
    } else {
      power = power * 0.9999;
    }
    for (int j = 30; j >= 0; --j) history[j + 1] = history[j];
    history[0] = s;
    return s - y;
  }
};

// Noise reduction predictor: ring with the previous input at writepos, leaking weights, prediction
// out.
struct plainlms {
  std::array<double, 32> history{};
  std::array<double, 32> weights{};
  int writepos = 0;
  double power = 0.0;

  double filter(double s) {
    double y = 0.0;
    for (int j = 0; j < 32; ++j) y += weights[j] * history[((writepos - j) % 32 + 32) % 32];
    if (!(power >= 1.0)) power = 1.0;
    const double m = ((s - y) / 32) / power * 0.1;
    for (int j = 0; j < 32; ++j)
      weights[j] = weights[j] + m * history[((writepos - j) % 32 + 32) % 32];
    for (int j = 0; j < 32; ++j) weights[j] = weights[j] * 0.9999;
    if (s * s > power) {
      power = s * s;
    } else {
      power = power * 0.9999;
    }
    writepos = (writepos + 1) % 32;
    history[writepos] = s;
    return y;
  }
};

// The decisions of one analysis of the peak filter from its window: 100 inputs and their
// predictions in rings starting at `ringpos`. Fills `outbuf`, returns the number of peaks, and
// leaves the reference it used in `reference`.
inline int plainanalyse(const std::array<double, 100>& rawring,
                        const std::array<double, 100>& predring, int ringpos, double threshold,
                        std::array<double, 10>& outbuf, double& reference) {
  std::array<double, 100> d{};
  for (int i = 0; i < 100; ++i) {
    const int k = (ringpos + i) % 100;
    const double diff = rawring[k] - predring[k];
    d[i] = diff * diff;
  }
  double sum = 0.0;
  for (int i = 0; i < 100; ++i) sum += d[i];
  reference = sum / 100;
  for (int pass = 0; pass < 30; ++pass) {
    int best = 0;
    double largest = 0.0;
    for (int i = 0; i < 100; ++i) {
      if (d[i] > 0.0 && d[i] > largest) {
        largest = d[i];
        best = i;
      }
    }
    reference = reference - d[best] / 100;
    d[best] = -1.0;
  }
  int peaks = 0;
  for (int i = 0; i < 10; ++i) {
    const int k = (ringpos + 45 + i) % 100;
    const double diff = rawring[k] - predring[k];
    const double e = diff * diff;
    const double r = e / reference / threshold;
    if (r > 1.0) {
      outbuf[i] = predring[k];
      ++peaks;
    } else {
      outbuf[i] = rawring[k];
    }
  }
  return peaks;
}

// Peak filter: ring whose slot lmspos is the input 32 samples back, leaking weights, output 55
// samples late with peaks replaced.
struct plainpeak {
  std::array<double, 100> rawring{};
  std::array<double, 32> history{};
  std::array<double, 10> outbuf{};
  std::array<double, 100> predring{};
  std::array<double, 32> weights{};
  int lmspos = 0;
  int ringpos = 0;
  int outpos = 0;
  double power = 0.0;
  double threshold = 10.0;
  int peaks = 0;
  double reference = 0.0;  // of the last analysis

  double filter(double a) {
    double y = 0.0;
    for (int j = 0; j < 32; ++j) y += weights[j] * history[((lmspos - j) % 32 + 32) % 32];
    if (a * a > power) {
      power = a * a;
    } else {
      power = power * 0.9999;
    }
    if (!(power >= 1.0)) power = 1.0;
    const double m = ((a - y) / 32) / power * 0.1;
    for (int j = 0; j < 32; ++j)
      weights[j] = weights[j] + m * history[((lmspos - j) % 32 + 32) % 32];
    for (int j = 0; j < 32; ++j) weights[j] = weights[j] * 0.9999;
    history[lmspos] = a;
    if (outpos == 0)
      peaks += plainanalyse(rawring, predring, ringpos, threshold, outbuf, reference);
    const double out = outbuf[outpos];
    rawring[ringpos] = a;
    predring[ringpos] = y;
    lmspos = (lmspos + 1) % 32;
    ringpos = (ringpos + 1) % 100;
    outpos = (outpos + 1) % 10;
    return out;
  }
};

}  // namespace sonavix::test
