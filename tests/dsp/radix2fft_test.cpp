#include "dsp/radix2fft.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace sonavix {
namespace {

using cplx = std::complex<long double>;

std::vector<std::complex<double>> noise(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-30000.0, 30000.0);
  std::vector<std::complex<double>> x(n);
  for (auto& v : x) v = {dist(gen), dist(gen)};
  return x;
}

// The sum itself, in long double with the angles reduced exactly: sign -1 forward, +1 inverse
// (without the division).
std::vector<cplx> directdft(const std::vector<std::complex<double>>& x, int sign) {
  const int n = static_cast<int>(x.size());
  std::vector<cplx> out(n);
  for (int k = 0; k < n; ++k) {
    cplx sum = 0;
    for (int m = 0; m < n; ++m) {
      const long double angle =
          sign * 2.0L * std::numbers::pi_v<long double> * ((static_cast<long>(m) * k) % n) / n;
      sum += cplx(x[m].real(), x[m].imag()) * cplx(std::cos(angle), std::sin(angle));
    }
    out[k] = sum;
  }
  return out;
}

bool samebits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(radix2fft, ReversesTheIndexBits) {
  const radix2fft f(1024);
  EXPECT_EQ(f.reversed(0), 0);
  EXPECT_EQ(f.reversed(1), 512);
  EXPECT_EQ(f.reversed(3), 768);
  EXPECT_EQ(f.reversed(1023), 1023);
  const radix2fft g(8);
  EXPECT_EQ(g.reversed(1), 4);
  EXPECT_EQ(g.reversed(6), 3);
  for (int n = 0; n < 1024; ++n) ASSERT_EQ(f.reversed(f.reversed(n)), n) << n;
}

// Every size the program uses and the smallest ones, forward and back.
TEST(radix2fft, ForwardAndInverseAreTheDftSums) {
  for (const int n : {2, 4, 8, 512, 1024, 2048}) {
    const radix2fft f(n);
    const std::vector<std::complex<double>> x = noise(n, static_cast<unsigned>(n));
    const std::vector<cplx> fx = directdft(x, -1);
    const std::vector<cplx> ix = directdft(x, 1);
    std::vector<std::complex<double>> y = x;
    f.forward(y);
    std::vector<std::complex<double>> z = x;
    f.inverse(z);
    // Rounding grows with log2(n) stages on sums up to n * 30000 * sqrt(2).
    const double tolerance = 1e-15 * n * 30000.0 * 16;
    for (int k = 0; k < n; ++k) {
      ASSERT_NEAR(y[k].real(), static_cast<double>(fx[k].real()), tolerance) << n << " bin " << k;
      ASSERT_NEAR(y[k].imag(), static_cast<double>(fx[k].imag()), tolerance) << n << " bin " << k;
      ASSERT_NEAR(z[k].real(), static_cast<double>(ix[k].real()) / n, tolerance / n) << n;
      ASSERT_NEAR(z[k].imag(), static_cast<double>(ix[k].imag()) / n, tolerance / n) << n;
    }
    f.forward(z);  // back to the input
    for (int k = 0; k < n; ++k) {
      ASSERT_NEAR(z[k].real(), x[k].real(), 1e-9) << n;
      ASSERT_NEAR(z[k].imag(), x[k].imag(), 1e-9) << n;
    }
  }
}

// The parts apart, the parts together, and values loaded in bit-reversed order by the caller: the
// same sums, bit for bit, so every user of the transform gets the same spectrum of the same input.
TEST(radix2fft, EveryFormGivesTheSameBits) {
  const int n = 1024;
  const radix2fft f(n);
  const std::vector<std::complex<double>> x = noise(n, 5);
  std::vector<std::complex<double>> together = x;
  f.forward(together);
  std::vector<double> re(n), im(n), rre(n), rim(n);
  for (int k = 0; k < n; ++k) {
    re[k] = x[k].real();
    im[k] = x[k].imag();
    rre[k] = x[f.reversed(k)].real();
    rim[k] = x[f.reversed(k)].imag();
  }
  f.forward(re, im);
  f.forwardreordered(rre, rim);
  for (int k = 0; k < n; ++k) {
    ASSERT_TRUE(samebits(re[k], together[k].real()) && samebits(im[k], together[k].imag())) << k;
    ASSERT_TRUE(samebits(rre[k], re[k]) && samebits(rim[k], im[k])) << k;
  }
}

}  // namespace
}  // namespace sonavix
