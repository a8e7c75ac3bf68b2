/*
 * Computes Fourier transforms in place by permuting the values into bit-reversed order and then
 * running butterfly stages of doubling length. The public methods share these two steps, with
 * stride 1 for separate arrays and 2 for interleaved complex values. The tables are filled in the
 * constructor and only read afterwards.
 */
#include "dsp/radix2fft.h"

#include <cassert>
#include <cmath>
#include <numbers>
#include <utility>

namespace sonavix {

radix2fft::radix2fft(int size) : size_(size), bitrev_(size), cos_(size / 2), sin_(size / 2) {
  assert(size >= 2 && (size & (size - 1)) == 0);
  int bits = 0;
  while ((1 << bits) < size) ++bits;
  for (int n = 0; n < size; ++n) {
    int r = 0;
    // Bit b moves to position bits - 1 - b: for size 8, n = 3 (011) gives 6 (110).
    for (int b = 0; b < bits; ++b) r |= ((n >> b) & 1) << (bits - 1 - b);
    bitrev_[n] = r;
  }
  constexpr double twopi = 2.0 * std::numbers::pi;
  for (int k = 0; k < size / 2; ++k) {
    cos_[k] = std::cos(twopi * k / size);
    // Stored negated, so sign 1 gives the forward transform.
    sin_[k] = -std::sin(twopi * k / size);
  }
}

template <int stride>
void radix2fft::reorder(double* re, double* im) const {
  for (int n = 0; n < size_; ++n) {
    const int r = bitrev_[n];
    // Swaps each pair once: for size 8, 3 and 6 change places at n = 3 and are skipped at n = 6,
    // which would undo it.
    if (r > n) {
      std::swap(re[n * stride], re[r * stride]);
      std::swap(im[n * stride], im[r * stride]);
    }
  }
}

template <int stride>
void radix2fft::butterflies(double* re, double* im, double sign) const {
  for (int len = 2; len <= size_; len *= 2) {
    const int half = len / 2;
    // For size 8 and len 4, step is 2, so j = 0 and 1 read entries 0 and 2, angles of zero and a
    // quarter turn.
    const int step = size_ / len;
    for (int start = 0; start < size_; start += len) {
      for (int j = 0; j < half; ++j) {
        const double wr = cos_[j * step];
        const double wi = sign * sin_[j * step];
        const int a = (start + j) * stride;
        const int b = (start + j + half) * stride;
        const double tr = wr * re[b] - wi * im[b];
        const double ti = wr * im[b] + wi * re[b];
        // tr and ti already hold the old b, and b is written first because both results need the
        // old a.
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] = re[a] + tr;
        im[a] = im[a] + ti;
      }
    }
  }
}

void radix2fft::forward(std::span<double> re, std::span<double> im) const {
  assert(static_cast<int>(re.size()) == size_ && static_cast<int>(im.size()) == size_);
  reorder<1>(re.data(), im.data());
  butterflies<1>(re.data(), im.data(), 1.0);
}

void radix2fft::forwardreordered(std::span<double> re, std::span<double> im) const {
  assert(static_cast<int>(re.size()) == size_ && static_cast<int>(im.size()) == size_);
  butterflies<1>(re.data(), im.data(), 1.0);
}

// A std::complex<double> is an array of its two parts, real first.
void radix2fft::forward(std::span<std::complex<double>> x) const {
  assert(static_cast<int>(x.size()) == size_);
  double* const parts = reinterpret_cast<double*>(x.data());
  reorder<2>(parts, parts + 1);
  butterflies<2>(parts, parts + 1, 1.0);
}

void radix2fft::inverse(std::span<std::complex<double>> x) const {
  assert(static_cast<int>(x.size()) == size_);
  double* const parts = reinterpret_cast<double*>(x.data());
  reorder<2>(parts, parts + 1);
  butterflies<2>(parts, parts + 1, -1.0);
  // Without this factor, forward followed by inverse would return the input multiplied by size.
  const double scale = 1.0 / size_;
  for (auto& v : x) v *= scale;
}

}  // namespace sonavix
