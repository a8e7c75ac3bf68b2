// The program's one Fourier transform: an in-place complex radix-2 transform (decimation in time)
// of a power-of-two size fixed at construction, for the display's spectrum analysis and for the
// stages that look at spectra (the whistle remover, the spectral noise reduction).
//
// forward: X[k] = sum x[n] e^(-2 pi i k n / size); inverse: the conjugate sum divided by size. The
// twiddle factors are cos(2 pi k / size) and -sin(2 pi k / size) from tables made at construction,
// the same values for every user: a stage of length L uses every (size / L)-th entry, which is
// exactly cos(2 pi j / L), so the sums are those of a transform that computes each stage's
// twiddles itself. Each butterfly is t = w x[b]; x[b] = x[a] - t; x[a] = x[a] + t, with
// t = (wr xr - wi xi, wr xi + wi xr).
//
// The tables are allocated at construction; the transforms allocate nothing and can run on the
// audio thread. Standard library only.
#pragma once

#include <complex>
#include <span>
#include <vector>

namespace sonavix {

class radix2fft {
 public:
  explicit radix2fft(int size);  // size a power of two, at least 2

  int size() const { return size_; }
  // n (0..size-1) with its log2(size) bits reversed: where the transform takes sample n from.
  int reversed(int n) const { return bitrev_[n]; }

  // In place, natural order in and out: the real and imaginary parts apart, each of size() values.
  void forward(std::span<double> re, std::span<double> im) const;
  // The same on values already stored in bit-reversed order (sample reversed(n) at n).
  void forwardreordered(std::span<double> re, std::span<double> im) const;
  // In place, natural order in and out, complex values.
  void forward(std::span<std::complex<double>> x) const;
  void inverse(std::span<std::complex<double>> x) const;

 private:
  // The butterflies of every stage over values in bit-reversed order, the real part of value n at
  // re[n * stride], its imaginary part at im[n * stride]; `sign` -1 conjugates the twiddles.
  template <int stride>
  void butterflies(double* re, double* im, double sign) const;
  template <int stride>
  void reorder(double* re, double* im) const;

  int size_;
  std::vector<int> bitrev_;
  std::vector<double> cos_;  // cos(2 pi k / size), k < size / 2
  std::vector<double> sin_;  // -sin(2 pi k / size)
};

}  // namespace sonavix
