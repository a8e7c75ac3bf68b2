#include "display/fft.h"

#include <cmath>
#include <numbers>

namespace sonavix {

namespace {

constexpr double twopi = 2.0 * std::numbers::pi;
constexpr double zeroterm = 0.1;     // stands in for a magnitude term that is exactly zero
constexpr double ratiofloor = 0.01;  // lowest instantaneous signal-to-noise ratio
constexpr double snrkeep = 0.9;      // smoothing of the ratios per call
constexpr double snrnew = 0.1;

inline double magnitude(const std::array<double, blocksize>& re,
                        const std::array<double, blocksize>& im, int k) {
  return std::sqrt(re[k] * re[k] + im[k] * im[k]);
}

inline double term(double t) { return t <= 0.0 ? zeroterm : t; }

// Applies `update(old, m)` to every bin of both spectra.
template <typename F>
void smooth(fft& f, F update) {
  for (int k = 0; k < specsize; ++k) {
    f.specin[k] = update(f.specin[k], magnitude(f.inre, f.inim, k));
    f.specout[k] = update(f.specout[k], magnitude(f.outre, f.outim, k));
  }
}

}  // namespace

void fft::fftinit() {
  for (int n = 0; n < blocksize; ++n) bitrev[n] = transform_.reversed(n);
}

void fft::fftcalc(constblockspan dispin, constblockspan dispout) {
  // Hann window (peak 2, mean 1) and the factor 2/N, loaded in bit-reversed order so the transform
  // runs in place and leaves its result in natural order.
  for (int n = 0; n < blocksize; ++n) {
    const int r = bitrev[n];
    const double w = 1.0 - std::cos(twopi * r / blocksize);
    inre[n] = w * dispin[r] * 2.0 / blocksize;
    outre[n] = w * dispout[r] * 2.0 / blocksize;
    inim[n] = 0.0;
    outim[n] = 0.0;
  }

  transform_.forwardreordered(inre, inim);
  transform_.forwardreordered(outre, outim);
}

void fft::magplain() {
  smooth(*this, [](double, double m) { return term(m); });
}

void fft::magmedium() {
  smooth(*this, [](double old, double m) { return 0.74 * old + term(0.25 * m); });
}

void fft::maghigh() {
  smooth(*this, [](double old, double m) { return 0.9 * old + term(0.1 * m); });
}

void fft::magpeak() {
  smooth(*this, [](double old, double m) {
    const double t = term(m);
    return t > old ? t : 0.8 * old;
  });
}

void fft::magselect(int fftglatt) {
  switch (fftglatt) {
    case 0:  // "Keine"
      magplain();
      break;
    case 1:  // "Mittel"
      magmedium();
      break;
    case 2:  // "Hoch"
      maghigh();
      break;
    case 3:  // "Spitzen"
      magpeak();
      break;
    default:
      break;
  }
}

void fft::snrcalc() {
  // Strongest bin and total energy; the DC bin is left out. The peak bins start at 0 on every call,
  // so the frequencies are always rewritten from this call's spectra.
  int peakin = 0;
  int peakout = 0;
  double maxin = 0.0;
  double maxout = 0.0;
  double pin = 0.0;
  double sumin = 0.0;
  double pout = 0.0;
  for (int k = 1; k < specsize; ++k) {
    const double a = specin[k];
    const double b = specout[k];
    if (a > maxin) {
      maxin = a;
      peakin = k;
    }
    if (b > maxout) {
      maxout = b;
      peakout = k;
    }
    pin += a * a;
    sumin += a;
    pout += b * b;
  }
  pin *= 2.0;
  pout *= 2.0;
  const double thr = 2.0 * sumin / (specsize - 1);  // twice the mean input magnitude

  // Noise bins are chosen on the input spectrum for both channels, so the output ratio shows how
  // far the filters lowered the places where the input holds only noise.
  double nin = 0.0;
  double nout = 0.0;
  for (int k = 1; k < specsize; ++k) {
    if (specin[k] < thr) {
      nin += specin[k] * specin[k];
      nout += specout[k] * specout[k];
    }
  }
  nin *= 2.0;
  nout *= 2.0;
  // Empty noise sums (spectra never updated, all zero) count as 1, keeping both ratios defined.
  if (nin <= 0.0) nin = 1.0;
  if (nout <= 0.0) nout = 1.0;

  double x = std::sqrt(pin / nin) - 1.0;
  if (x <= ratiofloor) x = ratiofloor;
  snrin = snrnew * x + snrkeep * snrin;
  double y = std::sqrt(pout / nout) - 1.0;
  if (y <= ratiofloor) y = ratiofloor;
  snrout = snrnew * y + snrkeep * snrout;

  peakfreqin = peakin * binwidth;
  peakfreqout = peakout * binwidth;
}

}  // namespace sonavix
