#include "filters/freqtune.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "filters/vectors.h"
#include "settings/components.h"

namespace sonavix {

namespace {

constexpr double twopi = 2.0 * std::numbers::pi;

// c reduced to 0 <= c < 1.
double wrapcycles(double c) {
  c -= std::floor(c);
  return c < 1.0 ? c : 0.0;
}

#ifdef SONAVIX_HAVE_AVX2
// glibc's vector sine and cosine (libmvec), four doubles at a time in AVX2 registers.
extern "C" __attribute__((target("avx2"))) double4 _ZGVdN4v_sin(double4);
extern "C" __attribute__((target("avx2"))) double4 _ZGVdN4v_cos(double4);

__attribute__((target("avx2"))) void oscillator4(const double* phi, double* s, double* c, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    double4 p;
    std::memcpy(&p, phi + i, sizeof p);
    const double4 si = _ZGVdN4v_sin(p);
    const double4 co = _ZGVdN4v_cos(p);
    std::memcpy(s + i, &si, sizeof si);
    std::memcpy(c + i, &co, sizeof co);
  }
  if (i == n) return;
  // The last one to three in the first lanes (each lane's value depends only on its own phase).
  double4 p = {0.0, 0.0, 0.0, 0.0};
  for (int k = 0; k < n - i; ++k) p[k] = phi[i + k];
  const double4 si = _ZGVdN4v_sin(p);
  const double4 co = _ZGVdN4v_cos(p);
  for (int k = 0; k < n - i; ++k) {
    s[i + k] = si[k];
    c[i + k] = co[k];
  }
}
#endif

// The oscillator's sine and cosine of n phases. Where the processor has AVX2 and FMA, glibc's
// vector functions compute them, four phases at a time: about 1.3 ns a phase, where std::sin and
// std::cos take about 9 ns together (both within a few units in the last place of the exact value;
// they differ from each other in about two thirds of the last bits). Otherwise std::sin and
// std::cos. The choice holds for the whole process, so that single samples, parts and blocks get
// the same values whatever `isa` a stage holds.
void oscillator(const double* phi, double* s, double* c, int n) {
#ifdef SONAVIX_HAVE_AVX2
  static const bool vector = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (vector) return oscillator4(phi, s, c, n);
#endif
  for (int i = 0; i < n; ++i) {
    s[i] = std::sin(phi[i]);
    c[i] = std::cos(phi[i]);
  }
}

}  // namespace

void thilbert::design() {
  constexpr int n = ntaps;
  for (int i = 0; i < n; ++i) {
    const int k = i - centre;
    coeffs[i] = k % 2 != 0 ? 0.6366197723675814 / k : 0.0;
  }
  // Hann window over n + 2 points, its two zero end points left off.
  for (int j = 1; j <= n; ++j) {
    coeffs[j - 1] = (1.0 - std::cos(twopi * j / (n + 1))) * coeffs[j - 1] / 2.0;
  }
  // A zero tap adds exactly nothing to a sum of finite samples: leave those out.
  nused_ = 0;
  for (int j = 0; j < n; ++j) {
    if (coeffs[j] != 0.0) used_[nused_++] = j;
  }
}

double thilbert::filter(double x) {
  line_[past] = x;
  double y = 0.0;
  for (int u = 0; u < nused_; ++u) y += line_[past - used_[u]] * coeffs[used_[u]];
  std::copy_n(line_.begin() + 1, past, line_.begin());
  return y;
}

void thilbert::filterblock(constblockspan in, blockspan out) { filterpart(in, out); }

void thilbert::filterpart(std::span<const double> in, std::span<double> out) {
  const int count = static_cast<int>(in.size());
  std::copy(in.begin(), in.end(), line_.begin() + past);
  // Output i is the sum over taps j of line_[past + i - j] * coeffs[j], in ascending j. The sums
  // read only line_, so they go straight into `out`, even when it is `in`.
  tiledsums(vectors, line_.data() + past, coeffs.data(), used_.data(), nused_, out.data(), count);
  std::copy_n(line_.begin() + count, past, line_.begin());
}

double tfreqtune::phase() const {
  return twopi * std::abs(shift) * phasecount / 11025.0 + twopi * phasecycles;
}

void tfreqtune::setshift(double newshift) {
  const double s = std::abs(shift);
  const double snew = std::abs(newshift);
  if (snew != s) phasecycles = wrapcycles(phasecycles + (s - snew) * phasecount / 11025.0);
  shift = newshift;
}

void tfreqtune::advance() {
  if (++phasecount == 11025) {
    phasecount = 0;
    phasecycles = wrapcycles(phasecycles + std::abs(shift));
  }
}

double tfreqtune::filter(double x) {
  const double sign = shift >= 0.0 ? 1.0 : -1.0;
  const double phi = phase();
  advance();
  double sine = 0.0;
  double cosine = 0.0;
  oscillator(&phi, &sine, &cosine, 1);
  const double a = sine * hilbert.filter(x);
  const double b = cosine * delay.feed(x);
  return a - sign * b;
}

void tfreqtune::filterblock(blockspan block) { filterpart(block); }

void tfreqtune::filterpart(std::span<double> block) {
  const int count = static_cast<int>(block.size());
  hilbert.filterpart(block, std::span<double>(quad_.data(), block.size()));
  const double sign = shift >= 0.0 ? 1.0 : -1.0;
  std::array<double, blocksize> phi{};
  std::array<double, blocksize> sine;
  std::array<double, blocksize> cosine;
  for (int i = 0; i < count; ++i) {
    phi[i] = phase();
    advance();
  }
  oscillator(phi.data(), sine.data(), cosine.data(), count);
  for (int i = 0; i < count; ++i) {
    const double a = sine[i] * quad_[i];
    const double b = cosine[i] * delay.feed(block[i]);
    block[i] = a - sign * b;
  }
}

void freqtune::shiftsetup(const published_values& /*v*/, chainmutex& chain) {
  if (shifter != nullptr) return;
  auto fresh = std::make_unique<tfreqtune>();  // built outside the lock
  fresh->hilbert.design();
  const std::lock_guard lock(chain);
  shifter = std::move(fresh);
}

int freqtune::part(blockspan block, const published_values& v, int from, int to) {
  if (!v.on(ctl::CheckBox6) || shifter == nullptr) return to;
  if (from == 0) {
    const double f = shiftfreq.load(std::memory_order_relaxed);
    shifter->setshift(v.on(ctl::CheckBox5) ? f - 5512.5 : f);
  }
  shifter->filterpart(block.subspan(from, to - from));
  return to;
}

void freqtune::UpDown1Click(const toptions& /*form*/, ctl sender, int button) {
  if (index(sender) < 0 || index(sender) >= ncomponents) return;
  int step = 0;  // tenths of a hertz
  switch (components()[index(sender)].tag) {
    case 0:
      step = 10000;
      break;
    case 1:
      step = 100;
      break;
    case 2:
      step = 1;
      break;
    default:
      break;
  }
  const int direction = button > 0 ? 1 : button < 0 ? -1 : 0;
  double f = std::nearbyint(shiftfreq.load() * 10.0 + direction * step) / 10.0;
  if (f < -4000.0) f = -4000.0;
  if (f > 4000.0) f = 4000.0;
  shiftfreq.store(f);
}

}  // namespace sonavix
