// Seeded test signals for the adaptive stages, on the 16-bit sample scale at 11025 Hz, and the
// sample-by-sample run through them.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

namespace sonavix::test {

inline std::vector<double> sinewave(double hz, double amp, int n, double phase = 0.0) {
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) x[i] = amp * std::sin(2 * std::numbers::pi * hz * i / 11025 + phase);
  return x;
}

inline std::vector<double> whitenoise(double sigma, int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> dist(0.0, sigma);
  std::vector<double> x(n);
  for (double& v : x) v = dist(gen);
  return x;
}

// Something like speech: syllables of 60..200 ms, each two partials gliding between random pitches
// in 200..3000 Hz under a half-sine envelope, with short pauses between them.
inline std::vector<double> speechlike(int n, unsigned seed, double amp = 8000.0) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> pitch(200.0, 3000.0);
  std::uniform_int_distribution<int> length(660, 2200);
  std::uniform_int_distribution<int> pause(0, 400);
  std::vector<double> x(n, 0.0);
  int i = 0;
  while (i < n) {
    const int len = length(gen);
    const double f0 = pitch(gen), f1 = pitch(gen), g0 = pitch(gen), g1 = pitch(gen);
    double p = 0.0, q = 0.0;
    for (int t = 0; t < len && i + t < n; ++t) {
      const double u = static_cast<double>(t) / len;
      p += 2 * std::numbers::pi * (f0 + (f1 - f0) * u) / 11025;
      q += 2 * std::numbers::pi * (g0 + (g1 - g0) * u) / 11025;
      x[i + t] = amp * std::sin(std::numbers::pi * u) * (0.6 * std::sin(p) + 0.4 * std::sin(q));
    }
    i += len + pause(gen);
  }
  return x;
}

// A voice: 25 harmonics of a pitch that glides between 85 and 190 Hz (a slow swing and a faster
// vibrato), with formant-like weights, in syllables of 150..400 ms with short pauses.
inline std::vector<double> voicelike(int n, unsigned seed, double amp = 3000.0) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> syllable(1650, 4400), pause(200, 1500);
  std::vector<double> x(n, 0.0);
  double phase = 0.0;
  int at = 0;
  while (at < n) {
    const int len = syllable(gen);
    for (int t = 0; t < len && at + t < n; ++t) {
      const double s = static_cast<double>(at + t) / 11025.0;
      const double pitch = 135.0 + 45.0 * std::sin(2 * std::numbers::pi * 0.4 * s) +
                           8.0 * std::sin(2 * std::numbers::pi * 5 * s);
      phase += 2 * std::numbers::pi * pitch / 11025.0;
      const double envelope = std::sin(std::numbers::pi * t / len);
      double v = 0.0;
      for (int k = 1; k <= 25; ++k) {
        const double f = k * pitch;
        const double formants = std::exp(-std::pow((f - 500.0) / 300.0, 2)) +
                                0.5 * std::exp(-std::pow((f - 1500.0) / 400.0, 2)) + 0.05;
        v += formants * std::sin(k * phase);
      }
      x[at + t] = amp * envelope * v;
    }
    at += len + pause(gen);
  }
  return x;
}

// A square wave of +-amp changing sign every `halfperiod` samples, starting high.
inline std::vector<double> squarewave(double amp, int halfperiod, int n) {
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) x[i] = (i / halfperiod) % 2 == 0 ? amp : -amp;
  return x;
}

// `x` with sharp clicks of both signs, up to 25000, one for every 500 samples at random places.
inline std::vector<double> withclicks(std::vector<double> x, unsigned seed) {
  const int n = static_cast<int>(x.size());
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> where(0, n - 1);
  std::uniform_real_distribution<double> size(-25000.0, 25000.0);
  for (int c = 0; c < n / 500; ++c) x[where(gen)] += size(gen);
  return x;
}

// a + b, sample by sample.
inline std::vector<double> mix(std::vector<double> a, const std::vector<double>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] += b[i];
  return a;
}

inline double rms(const std::vector<double>& x, std::size_t from, std::size_t to) {
  double s = 0.0;
  for (std::size_t i = from; i < to; ++i) s += x[i] * x[i];
  return std::sqrt(s / static_cast<double>(to - from));
}

// Runs `x` through `f` one sample at a time.
template <class stage>
std::vector<double> run(stage& f, const std::vector<double>& x) {
  std::vector<double> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = f.filter(x[i]);
  return y;
}

}  // namespace sonavix::test
