#include "filters/firfilter.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>
#include <stdexcept>

#include <fftw3.h>

#include "filters/vectors.h"

namespace sonavix {

namespace {

constexpr int gridsize = 1025;          // points of the frequency-sampling circle
constexpr int halfgrid = gridsize / 2;  // grid frequencies 0..512 up to fs/2

// cos(2 pi k / 1025) for k = 0..1024, exactly symmetric (entry 1025 - k equals entry k), so that
// the coefficients come out exactly symmetric.
std::array<double, gridsize> circlecosines() {
  std::array<double, gridsize> c{};
  for (int k = 0; k <= halfgrid; ++k) {
    c[k] = std::cos(2.0 * std::numbers::pi * k / gridsize);
    if (k > 0) c[gridsize - k] = c[k];
  }
  return c;
}

struct bandedges {
  double lo = 0.0;
  double hi = 0.0;
  bool contains(double f) const { return lo < f && f < hi; }
};

bandedges edges(const firsettings::band& b) {
  if (b.absolute) return {b.centre - 10.0 * b.width, b.centre + 10.0 * b.width};
  const double half = (b.centre * b.width) / 100.0;
  return {b.centre - half, b.centre + half};
}

// The gain that makes up for what n taps lose on a band-pass band: the energy of half the ideal,
// Hann-shaped band-pass impulse response over the whole circle, divided by its energy over the
// n taps kept (at least 0.0001). A band that catches no grid frequency gives 0.
double bandgain(const bandedges& band, std::span<const double> freqs, int n,
                const std::array<double, gridsize>& cosines) {
  std::array<double, halfgrid + 1> s{};
  for (int i = 0; i <= halfgrid; ++i) {
    if (!band.contains(freqs[i])) continue;
    int k = 0;  // i * j mod 1025
    for (int j = 0; j <= halfgrid; ++j) {
      s[j] += 2.0 * cosines[k] / gridsize;
      k += i;
      if (k >= gridsize) k -= gridsize;
    }
  }
  double efull = 0.0;
  for (int j = 0; j <= halfgrid; ++j) {
    const double w = (1.0 + std::cos(2.0 * std::numbers::pi * j / (gridsize + 1))) * s[j] / 2.0;
    efull += w * w;
  }
  double en = 0.0;
  for (int j = 0; j <= (n - 1) / 2; ++j) {
    const double w = (1.0 + std::cos(2.0 * std::numbers::pi * j / (n + 1))) * s[j] / 2.0;
    en += w * w;
  }
  if (en < 0.0001) en = 0.0001;
  return efull / en;
}

bool bandpass(const firsettings::band& b) { return b.on && !b.stop; }
bool bandstop(const firsettings::band& b) { return b.on && b.stop; }

}  // namespace

firsettings firsettings::from(const published_values& v) {
  firsettings s;
  s.length = v.get(ctl::TrackBar7);
  s.hpon = v.on(ctl::CheckBox4);
  s.hpfreq = v.get(ctl::TrackBar5);
  s.tpon = v.on(ctl::CheckBox8);
  s.tpfreq = v.get(ctl::TrackBar8);
  s.band1 = {v.on(ctl::CheckBox9), v.get(ctl::TrackBar4), v.get(ctl::TrackBar3),
             v.on(ctl::CheckBox11), v.on(ctl::CheckBox18)};
  s.band2 = {v.on(ctl::CheckBox12), v.get(ctl::TrackBar2), v.get(ctl::TrackBar1),
             v.on(ctl::CheckBox14), v.on(ctl::CheckBox19)};
  return s;
}

// ---- tfirfilter

namespace {

constexpr int frame = 2 * tfirfilter::partition;  // points of a transform
// Doubles of one spectrum (frame / 2 + 1 complex values, then zeros) in the working arrays: a
// whole number of vectors, and of 64 bytes so that every spectrum starts aligned as FFTW's plans
// were made for.
constexpr int spectrumlength = 136;
constexpr int bins = frame / 2 + 1;
constexpr int productlength = 136;  // the doubles the products are summed over (bins, rounded up)
static_assert(productlength >= 2 * bins && productlength % 4 == 0 &&
              spectrumlength >= productlength && spectrumlength % 8 == 0);

// Doubles on 64-byte boundaries, zero at the start; allocated and freed on the interface thread.
class alignedarray {
 public:
  alignedarray() = default;
  explicit alignedarray(std::size_t n) : n_(n) {
    const std::size_t bytes = (n * sizeof(double) + 63) / 64 * 64;
    p_.reset(static_cast<double*>(std::aligned_alloc(64, std::max<std::size_t>(bytes, 64))));
    if (!p_) throw std::bad_alloc();
    std::fill_n(p_.get(), n, 0.0);
  }
  double* data() const { return p_.get(); }
  std::size_t size() const { return n_; }

 private:
  struct freer {
    void operator()(double* p) const { std::free(p); }
  };
  std::unique_ptr<double, freer> p_;
  std::size_t n_ = 0;
};

}  // namespace

// The forward (real to complex) and inverse (complex to real, unscaled) 128-point transforms.
// FFTW's planner is not thread-safe: the plans are made once, the first time a partitioned filter
// is sized (on the interface thread), with FFTW's planner lock switched on for any other planning
// in the process; running a plan on new arrays (fftw_execute_dft_r2c / _c2r) is thread-safe, so
// the design and the audio thread share them. FFTW_ESTIMATE makes the same plan in every process
// on the same processor, so every run computes the same bits.
struct firtransforms {
  fftw_plan forward = nullptr;
  fftw_plan inverse = nullptr;

  firtransforms() {
    fftw_make_planner_thread_safe();
    const alignedarray real(frame), spectrum(spectrumlength);
    auto* const complex = reinterpret_cast<fftw_complex*>(spectrum.data());
    forward = fftw_plan_dft_r2c_1d(frame, real.data(), complex, FFTW_ESTIMATE);
    inverse = fftw_plan_dft_c2r_1d(frame, complex, real.data(), FFTW_ESTIMATE);
    if (forward == nullptr || inverse == nullptr) throw std::runtime_error("FFTW: no plan");
  }
  ~firtransforms() {
    fftw_destroy_plan(forward);
    fftw_destroy_plan(inverse);
  }
  firtransforms(const firtransforms&) = delete;
  firtransforms& operator=(const firtransforms&) = delete;

  static const firtransforms& plans() {
    static const firtransforms t;
    return t;
  }
};

struct tfirfilter::storage {
  alignedarray coeffs;  // h[0..N-1]
  // The working line: the `history` inputs before the part, oldest first, then the part.
  alignedarray line{history + blocksize};
  // Partitioned form. Partition p's spectrum H_p (scaled by 1/128, the inverse transform's
  // factor) in two rows of interleaved pairs: (Re H, Re H) and (-Im H, Im H), so that
  // X H = X (Re H, Re H) + swap(X) (-Im H, Im H) with X interleaved as FFTW gives it.
  alignedarray hspectra;
  alignedarray xspectra;  // ring of the last input spectra, interleaved
  alignedarray sum;       // the summed products, the inverse transform's input
  alignedarray out;       // the inverse transform's output (its last 64 points are the outputs)
};

namespace {

// The sums of products over the partitions for one output partition: for every double e of the
// interleaved spectra, sum over p = 0..parts-1 (oldest input last) of x_p[e] a_p[e] + swap(x_p)[e]
// b_p[e], in that order in every version.
struct spectrumproducts {
  const double* const* x;  // x[p]: the input spectrum p partitions back
  const double* h;         // rows a_0, b_0, a_1, b_1, ... of spectrumlength each
  int parts;
  double* sum;

  template <typename V>
  [[gnu::always_inline]] void runwith() {
    constexpr int lanes = sizeof(V) / sizeof(double);
    constexpr int tile = 2;  // vectors summed side by side
    static_assert(productlength % (lanes * tile) == 0);
    for (int e0 = 0; e0 < productlength; e0 += lanes * tile) {
      std::array<V, tile> acc{};
      for (int p = 0; p < parts; ++p) {
        const double* const xp = x[p] + e0;
        const double* const ap = h + 2 * p * spectrumlength + e0;
        const double* const bp = ap + spectrumlength;
#pragma GCC unroll 4
        for (int q = 0; q < tile; ++q) {
          V xv, av, bv;
          std::memcpy(&xv, xp + lanes * q, sizeof xv);
          std::memcpy(&av, ap + lanes * q, sizeof av);
          std::memcpy(&bv, bp + lanes * q, sizeof bv);
          V xs;  // (Im X, Re X) pairs
          if constexpr (lanes == 4) {
            xs = __builtin_shufflevector(xv, xv, 1, 0, 3, 2);
          } else {
            xs = __builtin_shufflevector(xv, xv, 1, 0);
          }
          acc[q] = acc[q] + (xv * av + xs * bv);
        }
      }
#pragma GCC unroll 4
      for (int q = 0; q < tile; ++q) std::memcpy(sum + e0 + lanes * q, &acc[q], sizeof(V));
    }
  }

  template <isa version>
  [[gnu::always_inline]] void run() {
    if constexpr (version == isa::avx2) {
      runwith<double4>();
    } else {
      runwith<double2>();
    }
  }
};

}  // namespace

tfirfilter::tfirfilter() = default;
tfirfilter::~tfirfilter() = default;
tfirfilter::tfirfilter(tfirfilter&&) noexcept = default;
tfirfilter& tfirfilter::operator=(tfirfilter&&) noexcept = default;

std::span<const double> tfirfilter::coefficients() const {
  if (s_ == nullptr) return {};
  return {s_->coeffs.data(), s_->coeffs.size()};
}

void tfirfilter::filterblock(blockspan block) { filterpart(block); }

void tfirfilter::filterpart(std::span<double> block) {
  const int n = taps_;
  const int count = static_cast<int>(block.size());
  assert(n > 0 && s_ != nullptr);
  assert(count % (form_ == firform::direct ? 32 : partition) == 0 && count <= blocksize);
  double* const line = s_->line.data();
  std::copy(block.begin(), block.end(), line + history);
  if (form_ == firform::direct) {
    tiledsums(vectors, line + history, s_->coeffs.data(), consecutivetaps{}, n, block.data(),
              count);
  } else {
    partitionedpart(block.data(), count);
  }
  // The last `history` inputs move to the front for the next part.
  std::copy(line + count, line + count + history, line);
}

void tfirfilter::inputspectrum(int end, int slot) {
  fftw_execute_dft_r2c(
      transforms_->forward, s_->line.data() + end - frame,
      reinterpret_cast<fftw_complex*>(s_->xspectra.data() + slot * spectrumlength));
}

void tfirfilter::partitionedpart(double* block, int count) {
  const int parts = parts_;
  if (stale_) {
    // The spectra of the frames before the part's first partition, oldest first.
    for (int age = parts - 1; age >= 1; --age) {
      newest_ = (newest_ + 1) % parts;
      inputspectrum(history + partition - age * partition, newest_);
    }
    stale_ = false;
  }
  std::array<const double*, maxpartitions> x{};
  for (int j = 0; j < count / partition; ++j) {
    newest_ = (newest_ + 1) % parts;
    inputspectrum(history + (j + 1) * partition, newest_);
    for (int p = 0; p < parts; ++p) {
      x[p] = s_->xspectra.data() + ((newest_ - p + parts) % parts) * spectrumlength;
    }
    spectrumproducts k{x.data(), s_->hspectra.data(), parts, s_->sum.data()};
    runversion(vectors, k);
    fftw_execute_dft_c2r(transforms_->inverse, reinterpret_cast<fftw_complex*>(s_->sum.data()),
                         s_->out.data());
    std::copy_n(s_->out.data() + partition, partition, block + j * partition);
  }
}

double tfirfilter::delay(int t) const {
  assert(t >= 0 && t < taps_);
  // Element 0 is the slot the next sample overwrites; as a shifting array it still holds the last
  // input, which element 1 holds too. Element t >= 1 is the input t - 1 samples back.
  if (t == 0) t = std::min(1, taps_ - 1);
  if (t == 0) return s_->line.data()[history - 1];
  return s_->line.data()[history - t];
}

void tfirfilter::resize(int n, firform form) {
  assert(n >= 1 && n <= maxtaps);
  tfirfilter next;
  next.vectors = vectors;
  next.taps_ = n;
  next.form_ = form;
  next.s_ = std::make_unique<storage>();
  next.s_->coeffs = alignedarray(static_cast<std::size_t>(n));
  if (form == firform::partitioned) {
    next.parts_ = (n + partition - 1) / partition;
    next.transforms_ = &firtransforms::plans();
    next.s_->hspectra = alignedarray(2 * static_cast<std::size_t>(next.parts_) * spectrumlength);
    next.s_->xspectra = alignedarray(static_cast<std::size_t>(next.parts_) * spectrumlength);
    next.s_->sum = alignedarray(spectrumlength);
    next.s_->out = alignedarray(frame);
  }
  next.takedelay(*this);
  *this = std::move(next);
}

void tfirfilter::setcoefficients(std::span<const double> h) {
  assert(static_cast<int>(h.size()) == taps_);
  std::copy(h.begin(), h.end(), s_->coeffs.data());
  if (form_ != firform::partitioned) return;
  // Each partition zero-padded to a frame, scaled by 1/128 (exact) and transformed; the filter is
  // not running while this is computed (a design on an instance not yet installed).
  double* const padded = s_->out.data();
  double* const spectrum = s_->sum.data();
  for (int p = 0; p < parts_; ++p) {
    std::fill_n(padded, frame, 0.0);
    for (int i = 0; i < partition && p * partition + i < taps_; ++i)
      padded[i] = h[p * partition + i] / frame;
    fftw_execute_dft_r2c(transforms_->forward, padded, reinterpret_cast<fftw_complex*>(spectrum));
    double* const a = s_->hspectra.data() + 2 * p * spectrumlength;
    double* const b = a + spectrumlength;
    for (int k = 0; k < bins; ++k) {
      a[2 * k] = a[2 * k + 1] = spectrum[2 * k];
      b[2 * k] = -spectrum[2 * k + 1];
      b[2 * k + 1] = spectrum[2 * k + 1];
    }
  }
  std::fill_n(spectrum, spectrumlength, 0.0);
}

void tfirfilter::takedelay(const tfirfilter& other) {
  // Elements 1..N-1 of the delay line are the last N - 1 inputs; what a shorter filter did not
  // keep is 0.
  const int keep = std::max(0, std::min(taps_, other.taps_) - 1);
  double* const line = s_->line.data();
  std::fill_n(line, history - keep, 0.0);
  if (keep > 0) std::copy_n(other.s_->line.data() + history - keep, keep, line + history - keep);
  stale_ = true;
}

// ---- design

firbandgains firdesign(tfirfilter& filter, int fs, const published_values& v) {
  return firdesign(filter, fs, firsettings::from(v));
}

firbandgains firdesign(tfirfilter& filter, int fs, const firsettings& s) {
  const int n = (1 << std::clamp(s.length, 4, 9)) + 1;
  filter.resize(n);

  static const std::array<double, gridsize> cosines = circlecosines();
  std::array<double, halfgrid + 1> freqs{};
  for (int i = 0; i <= halfgrid; ++i) freqs[i] = static_cast<double>(i) * fs / gridsize;
  const bandedges b1 = edges(s.band1);
  const bandedges b2 = edges(s.band2);

  firbandgains g;
  if (bandpass(s.band1)) g.g1 = bandgain(b1, freqs, n, cosines);
  if (bandpass(s.band2)) g.g2 = bandgain(b2, freqs, n, cosines);

  // Frequency samples; each step overrides the ones before it.
  const bool anyband = s.band1.on || s.band2.on;
  const bool onlystops = anyband && !bandpass(s.band1) && !bandpass(s.band2);
  const double base = (s.hpon || s.tpon || onlystops) ? 1.0 / gridsize : 0.0;
  std::array<double, halfgrid + 1> H{};
  for (int i = 0; i <= halfgrid; ++i) {
    const double f = freqs[i];
    double x = base;
    if (s.hpon && f < s.hpfreq) x = 0.0;
    if (s.tpon && f > s.tpfreq) x = 0.0;
    if (bandpass(s.band1) && b1.contains(f)) x = g.g1 / gridsize;
    if (bandpass(s.band2) && b2.contains(f)) x = g.g2 / gridsize;
    if (bandstop(s.band1) && b1.contains(f)) x = 0.0;
    if (bandstop(s.band2) && b2.contains(f)) x = 0.0;
    H[i] = x;
  }

  // Inverse transform at the offsets t - N/2 on the circle, then the Hann window of N + 2 points
  // without its zero ends. Offsets -u and +u give the same value, so only the first half up to
  // the centre is computed and mirrored.
  const int centre = n / 2;
  std::vector<double> h(n);
  for (int t = 0; t <= centre; ++t) {
    const int m = (gridsize - centre + t) % gridsize;
    double sum = 0.0;
    int k = m;  // m * j mod 1025
    for (int j = 1; j <= halfgrid; ++j) {
      sum += H[j] * cosines[k];
      k += m;
      if (k >= gridsize) k -= gridsize;
    }
    const double window = (1.0 - std::cos(2.0 * std::numbers::pi * (t + 1) / (n + 1))) / 2.0;
    h[t] = (H[0] + 2.0 * sum) * window;
    h[n - 1 - t] = h[t];
  }
  filter.setcoefficients(h);
  return g;
}

// ---- the width controls

// ---- the stage

void firfilter::firsetup(const published_values& v, chainmutex& chain) {
  const firsettings s = firsettings::from(v);
  if (!s.anyon()) {
    std::unique_ptr<tfirfilter> old;
    {
      const std::lock_guard<chainmutex> lock(chain);
      old = std::move(fir);
    }
    designed_.reset();
    return;  // `old` is freed here, outside the lock
  }
  // The same settings give the same coefficients: nothing to install.
  if (fir != nullptr && designed_ == s) return;

  auto next = std::make_unique<tfirfilter>();
  firdesign(*next, samplerate, s);
  {
    const std::lock_guard<chainmutex> lock(chain);
    if (fir != nullptr) next->takedelay(*fir);
    fir.swap(next);
  }
  designed_ = s;
  // `next` now holds the old instance and is freed here, outside the lock.
}

int firfilter::part(blockspan block, const published_values& v, int from, int to) {
  if (fir == nullptr) return to;
  if (!(v.on(ctl::CheckBox4) || v.on(ctl::CheckBox8) || v.on(ctl::CheckBox9) ||
        v.on(ctl::CheckBox12))) {
    return to;
  }
  const int start = from == 0 ? 0 : filtered_;
  const int end = fir->form() == firform::partitioned ? to - to % tfirfilter::partition : to;
  if (start < end) fir->filterpart(block.subspan(start, end - start));
  filtered_ = std::max(start, end);
  return filtered_;
}

void firfilter::firupdatecontrols(toptions& form, ctl sender) {
  struct widthcontrol {
    ctl box;
    ctl slider;
    int bandfilter;
  };
  constexpr std::array<widthcontrol, 2> widths{
      {{ctl::CheckBox18, ctl::TrackBar3, 1}, {ctl::CheckBox19, ctl::TrackBar1, 2}}};
  for (const widthcontrol& w : widths) {
    firwidthcontrols(form, w.bandfilter, form.checked(w.box));
    if (sender == w.box) form.setvalue(w.slider, 10);
  }
}

}  // namespace sonavix
