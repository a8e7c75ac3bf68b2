// The FIR stage's two costs: filtering one block on the audio thread at the longest length, and one
// design at that length with both band filters as band-passes (the interface thread's share of a
// settings change). Then what the choices rest on: both forms of the filter (direct sums and the
// partitioned fast convolution) at every length, which gives the length the faster form starts
// at (tfirfilter::formfor); and the 128-point transform pair, forward and inverse, with FFTW as
// the filter runs it, with the program's own complex transform (dsp/radix2fft) and, where its
// header is installed (libkissfft-dev), with KISS FFT's C++ template in double precision (Debian's
// KISS FFT library itself is built for float only).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <complex>
#include <mutex>
#include <random>
#include <vector>

#if __has_include(<kissfft/kissfft.hh>)
#include <kissfft/kissfft.hh>
#define SONAVIX_BENCH_KISSFFT 1
#endif

#include "bench/benchsignal.h"
#include "dsp/radix2fft.h"
#include "filters/firfilter.h"

namespace sonavix {
namespace {

void BM_firblock513(benchmark::State& state) {
  toptions form;
  form.setvalue(ctl::TrackBar7, 9);
  form.setvalue(ctl::CheckBox8, 1);
  form.setvalue(ctl::CheckBox9, 1);
  firfilter stage;
  chainmutex chain;
  stage.firsetup(form.published(), chain);

  bench::runblocks(state, bench::twotones(),
                   [&](bench::block& b) { stage.firblock(b, form.published()); });
  state.counters["taps"] = stage.fir->taps();
}
BENCHMARK(BM_firblock513)->Unit(benchmark::kMicrosecond);

void BM_firdesign513_twobandpasses(benchmark::State& state) {
  firsettings s;
  s.length = 9;
  s.band1 = {true, 1000, 21, false, false};  // 790..1210 Hz
  s.band2 = {true, 3000, 100, false, true};  // 2000..4000 Hz, the widest band
  tfirfilter f;
  for (auto _ : state) {
    const firbandgains g = firdesign(f, samplerate, s);
    benchmark::DoNotOptimize(g);
    benchmark::DoNotOptimize(f.coefficients().data());
  }
}
BENCHMARK(BM_firdesign513_twobandpasses)->Unit(benchmark::kMillisecond);

// One block through a tfirfilter of n = 2^length + 1 taps (a low-pass design) in `form`.
void BM_firform(benchmark::State& state, firform form) {
  firsettings s;
  s.length = static_cast<int>(state.range(0));
  s.tpon = true;
  tfirfilter designed;
  firdesign(designed, samplerate, s);
  tfirfilter f;
  f.resize(designed.taps(), form);
  f.setcoefficients(designed.coefficients());
  bench::runblocks(state, bench::twotones(), [&](bench::block& b) { f.filterblock(b); });
  state.counters["taps"] = f.taps();
}
BENCHMARK_CAPTURE(BM_firform, direct, firform::direct)
    ->DenseRange(4, 9)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_firform, partitioned, firform::partitioned)
    ->DenseRange(4, 9)
    ->Unit(benchmark::kMicrosecond);

// A 128-point real frame to its 65 complex values and back (unscaled), as one partition of the
// filter takes them.
std::vector<double> frame128() {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-20000.0, 20000.0);
  std::vector<double> x(128);
  for (double& v : x) v = u(rng);
  return x;
}

void BM_transforms128_fftw(benchmark::State& state) {
  double* const real = fftw_alloc_real(128);
  fftw_complex* const spectrum = fftw_alloc_complex(65);
  const fftw_plan forward = fftw_plan_dft_r2c_1d(128, real, spectrum, FFTW_ESTIMATE);
  const fftw_plan inverse = fftw_plan_dft_c2r_1d(128, spectrum, real, FFTW_ESTIMATE);
  const std::vector<double> x = frame128();
  std::copy(x.begin(), x.end(), real);
  for (auto _ : state) {
    fftw_execute_dft_r2c(forward, real, spectrum);
    fftw_execute_dft_c2r(inverse, spectrum, real);
    for (int i = 0; i < 128; ++i) real[i] *= 1.0 / 128;
    benchmark::DoNotOptimize(real);
  }
  fftw_destroy_plan(forward);
  fftw_destroy_plan(inverse);
  fftw_free(spectrum);
  fftw_free(real);
}
BENCHMARK(BM_transforms128_fftw);

// The program's own transform has no real form: the frame runs as 128 complex values with zero
// imaginary parts, forward and back.
void BM_transforms128_radix2fft(benchmark::State& state) {
  const radix2fft fft(128);
  const std::vector<double> x = frame128();
  std::vector<std::complex<double>> values(128);
  for (int i = 0; i < 128; ++i) values[i] = x[i];
  for (auto _ : state) {
    fft.forward(values);
    fft.inverse(values);
    benchmark::DoNotOptimize(values.data());
  }
}
BENCHMARK(BM_transforms128_radix2fft);

#ifdef SONAVIX_BENCH_KISSFFT
// KISS FFT's template has a real forward transform (64 complex points and a twiddle pass) but no
// real inverse: the inverse runs as a complex transform of 128 points over the Hermitian spectrum.
void BM_transforms128_kissfft(benchmark::State& state) {
  const kissfft<double> forward(64, false), inverse(128, true);
  std::vector<double> real = frame128();
  std::vector<std::complex<double>> half(64), full(128), back(128);
  for (auto _ : state) {
    forward.transform_real(real.data(), half.data());  // bin 0's imaginary part holds bin 64
    full[0] = half[0].real();
    full[64] = half[0].imag();
    for (int k = 1; k < 64; ++k) {
      full[k] = half[k];
      full[128 - k] = std::conj(half[k]);
    }
    inverse.transform(full.data(), back.data());
    for (int i = 0; i < 128; ++i) real[i] = back[i].real() / 128;
    benchmark::DoNotOptimize(real.data());
  }
}
BENCHMARK(BM_transforms128_kissfft);

void BM_forward128_kissfft(benchmark::State& state) {
  const kissfft<double> forward(64, false);
  const std::vector<double> real = frame128();
  std::vector<std::complex<double>> half(64);
  for (auto _ : state) {
    forward.transform_real(real.data(), half.data());
    benchmark::DoNotOptimize(half.data());
  }
}
BENCHMARK(BM_forward128_kissfft);
#endif

void BM_forward128_fftw(benchmark::State& state) {
  double* const real = fftw_alloc_real(128);
  fftw_complex* const spectrum = fftw_alloc_complex(65);
  const fftw_plan forward = fftw_plan_dft_r2c_1d(128, real, spectrum, FFTW_ESTIMATE);
  const std::vector<double> x = frame128();
  std::copy(x.begin(), x.end(), real);
  for (auto _ : state) {
    fftw_execute_dft_r2c(forward, real, spectrum);
    benchmark::DoNotOptimize(spectrum);
  }
  fftw_destroy_plan(forward);
  fftw_free(spectrum);
  fftw_free(real);
}
BENCHMARK(BM_forward128_fftw);

}  // namespace
}  // namespace sonavix
