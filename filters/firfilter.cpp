#include "filters/firfilter.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <numbers>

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

double tfirfilter::filter(double x) {
  const int n = taps_;
  assert(n > 0 && static_cast<int>(ring_.size()) == 2 * n);
  double* ring = ring_.data();
  ring[pos_] = x;
  ring[pos_ + n] = x;
  const double* d = ring + pos_;
  const double* h = coeffs_.data();
  double y = 0.0;
  for (int t = 0; t < n; ++t) y += d[t] * h[t];
  // Every element moves one place towards the end: element 0 of the next call is the ring slot
  // before this one, which held the sample that now drops out.
  pos_ = pos_ == 0 ? n - 1 : pos_ - 1;
  return y;
}

void tfirfilter::filterblock(blockspan block) { filterpart(block); }

void tfirfilter::filterpart(std::span<double> block) {
  const int n = taps_;
  const int count = static_cast<int>(block.size());
  assert(n > 0 && static_cast<int>(line_.size()) == n - 1 + blocksize);
  assert(count % 32 == 0 && count <= blocksize);
  // The N - 1 inputs before the block: delay elements N - 1 (oldest) .. 1.
  double* const line = line_.data();
  for (int k = 0; k < n - 1; ++k) line[k] = ring_[pos_ + n - 1 - k];
  std::copy(block.begin(), block.end(), line + n - 1);
  tiledsums(vectors, line + n - 1, coeffs_.data(), consecutivetaps{}, n, block.data(), count);
  keepdelay(line, count);
}

void tfirfilter::keepdelay(const double* line, int count) {
  // After the block, element t >= 1 is the input t - 1 samples before its end; element 0 (the slot
  // the next sample overwrites) holds the one that dropped out last.
  const int n = taps_;
  pos_ = 0;
  const double* const last = line + n - 1 + count - 1;
  for (int t = 0; t < n; ++t) {
    const double x = t == 0 ? *(last - (n - 1)) : *(last - (t - 1));
    ring_[t] = x;
    ring_[t + n] = x;
  }
}

double tfirfilter::delay(int t) const {
  assert(t >= 0 && t < taps_);
  // Element 0 is the slot the next call overwrites; as a shifting array it still holds the last
  // input, which element 1 holds too.
  if (t == 0) t = std::min(1, taps_ - 1);
  return ring_[pos_ + t];
}

void tfirfilter::resize(int n) {
  tfirfilter next;
  next.vectors = vectors;
  next.taps_ = n;
  next.coeffs_.assign(n, 0.0);
  next.ring_.assign(2 * static_cast<std::size_t>(n), 0.0);
  next.line_.assign(static_cast<std::size_t>(n) - 1 + blocksize, 0.0);
  next.takedelay(*this);
  *this = std::move(next);
}

void tfirfilter::setcoefficients(std::span<const double> h) {
  assert(static_cast<int>(h.size()) == taps_);
  std::copy(h.begin(), h.end(), coeffs_.begin());
}

void tfirfilter::takedelay(const tfirfilter& other) {
  const int n = taps_;
  const int keep = std::min(n, other.taps_);
  pos_ = 0;
  for (int t = 0; t < n; ++t) {
    const double x = t < keep ? other.delay(t) : 0.0;
    ring_[t] = x;
    ring_[t + n] = x;
  }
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
  fir->filterpart(block.subspan(from, to - from));
  return to;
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
