#include "filters/spectralnr.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>
#include <utility>

namespace sonavix {

namespace {

// The exponential integral E1(x) for x > 0 (Abramowitz and Stegun 5.1.53 below 1, 5.1.56 above;
// within 5e-5 relative, far closer than the gain needs).
double expint(double x) {
  if (x <= 1.0) {
    return -std::log(x) - 0.57721566 +
           x * (0.99999193 +
                x * (-0.24991055 + x * (0.05519968 + x * (-0.00976004 + x * 0.00107857))));
  }
  const double num = x * x + 2.334733 * x + 0.250621;
  const double den = x * x + 3.330657 * x + 1.681534;
  return std::exp(-x) / x * (num / den);
}

// Noise tracker: the a-priori SNR of speech the presence probability assumes, the smoothing of the
// probability and of the estimate, and the spectra averaged at the start before it tracks.
constexpr double xispeech = 31.622776601683793;  // 15 dB
constexpr double presencesmoothing = 0.9;
constexpr double presencecap = 0.99;
constexpr double noisesmoothing = 0.9;
constexpr int startframes = 8;
// Minimum statistics under it: the smoothing of the power (about 3 spectra, so that a space of a
// quarter second between keyed marks shows), and the ceiling over the tracked noise as a multiple
// of the least smoothed power in the window (the least of steady noise is about a third of its
// mean: four times it leaves steady noise alone).
constexpr double minsmoothing = 0.7;
constexpr double minceiling = 4.0;
// The DC and the highest bin hold one real value each, not two: their power spreads wider (the
// least of it is about a tenth of its mean), so their ceiling is higher.
constexpr double realceiling = 8.0;
// The estimate the gain uses: the tracked noise averaged over five neighbouring bins (weights 1 2 3
// 2 1; the noise of a receiver is a smooth spectrum, the tracked one scatters by about 1.3 dB),
// and then over time, 0.98 per spectrum (1.1 s), as long as it differs from the tracked noise by
// scatter only; once they are more than 3 dB apart or the tracked noise has stayed on one side of
// it for 25 spectra (0.6 s: a change of the noise), by 0.9, the tracker's own speed, so that a
// step of the noise is followed about as fast as before. The two lowest bins and the highest are
// left out of the average (their power differs most from their neighbours').
constexpr int spreadbins = 2;
constexpr int spreadfrom = 2;
constexpr double slowsmoothing = 0.98;
constexpr int trendspectra = 25;
constexpr double apartratio = 1.9952623149688795;  // 3 dB
// Gain: the decision-directed weight, the a-priori SNR's floor (-25 dB), and the prior probability
// that a bin holds no speech, which weighs the gain between the estimator's and the floor.
constexpr double ddweight = 0.95;
constexpr double ximin = 0.0031622776601683794;
constexpr double qabsent = 0.2;
// The speech-absence probability (after Cohen 2003): the a-priori SNR smoothed over time (0.5 per
// spectrum), then over 3 bins (local) and 31 bins (global); each maps to a probability of speech,
// 0 below -10 dB and 1 above -5 dB (log-linear between), and their product's complement is the
// probability the bin holds no speech, between `qabsent` and `qmax`. The spectrum as a whole
// holds speech (or a tone) as far as its loudest stretch of 31 bins does; where it holds none,
// every bin gets the floor, so that the pauses come down to it evenly.
constexpr double zetasmoothing = 0.5;
constexpr double zetamin = 0.1;                  // -10 dB
constexpr double zetamax = 0.31622776601683794;  // -5 dB
constexpr double qmax = 0.95;
constexpr int localbins = 1;
constexpr int globalbins = 15;
constexpr int framefrom = 5;  // the spectrum's presence is looked for from 107 Hz to 5.4 kHz
// The gate on the output: closed (the floor) while a stretch's power is below 5 times the noise
// the gains leave in it, open from 8 times on, linear in power between. The lowest three bins
// follow the gain of the one above.
constexpr double gateclosed = 5.0;
constexpr double gateopening = 3.0;
constexpr int lowbins = 3;
// The least noise power of a bin: far below a 16-bit step, it keeps every ratio finite on digital
// silence.
constexpr double minpower = 1e-3;

}  // namespace

spectralfilter::spectralfilter() {
  // sqrt of the periodic Hann window: w[n]^2 + w[n + hop]^2 = 1.
  for (int n = 0; n < framesize; ++n)
    window_[n] = std::sqrt(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / framesize));
  noise.fill(minpower);
  tracked_.fill(minpower);
  submin_.fill(1e300);
  for (auto& w : windowmin_) w.fill(1e300);
}

void spectralfilter::startlearning(int frames) noexcept {
  learnsum_.fill(0.0);
  learnframes_ = 0;
  learnleft = frames;
}

void spectralfilter::filterblock(blockspan block, double floorgain, bool learned) noexcept {
  for (int h = 0; h < hopsperblock; ++h) filterhop(block.data() + h * hop, floorgain, learned);
}

void spectralfilter::filterhop(double* chunk, double floorgain, bool learned) noexcept {
  std::copy(input_.begin() + hop, input_.end(), input_.begin());
  std::copy(chunk, chunk + hop, input_.begin() + (framesize - hop));

  for (int n = 0; n < framesize; ++n) spectrum_[n] = input_[n] * window_[n];
  fft_.forward(spectrum_);
  for (int k = 0; k < bins; ++k) power_[k] = std::norm(spectrum_[k]);

  smoothupdate(trackupdate());
  if (learnleft > 0) {
    for (int k = 0; k < bins; ++k) learnsum_[k] += power_[k];
    ++learnframes_;
    if (--learnleft == 0) {
      for (int k = 0; k < bins; ++k) profile[k] = std::max(learnsum_[k] / learnframes_, minpower);
      haveprofile = true;
    }
  }

  const std::array<double, bins>& reference = learned && haveprofile ? profile : noise;
  for (int k = 0; k < bins; ++k) {
    const double p = power_[k];
    const double n = std::max(reference[k], minpower);
    const double gamma = p / n;
    const auto lsa = [gamma](double xi) {
      const double ratio = xi / (1.0 + xi);
      return std::min(ratio * std::exp(0.5 * expint(std::max(ratio * gamma, 1e-12))), 1.0);
    };
    // The decision-directed a-priori SNR lags a frame behind an onset; a second step takes
    // the SNR of this spectrum after the first gain instead (Plapous' two-step estimate).
    const double xidd = std::max(
        ddweight * lastclean_[k] / n + (1.0 - ddweight) * std::max(gamma - 1.0, 0.0), ximin);
    const double g1 = lsa(xidd);
    const double xi = std::max(g1 * g1 * gamma, ximin);
    xi_[k] = xi;
    gamma_[k] = gamma;
    gain_[k] = std::clamp(lsa(xi), floorgain, 1.0);
  }
  const double frame = absenceupdate();
  for (int k = 0; k < bins; ++k) {
    // The probability that the bin holds speech; the gain is G^p Gmin^(1 - p), exactly 1 when
    // both are 1.
    const double xi = xi_[k];
    const double v = std::max(xi / (1.0 + xi) * gamma_[k], 1e-12);
    const double q = absent_[k];
    const double present = frame / (1.0 + q / (1.0 - q) * (1.0 + xi) * std::exp(-v));
    gain_[k] = std::pow(gain_[k], present) * std::pow(floorgain, 1.0 - present);
  }
  // The lowest bins (below 54 Hz: nothing of a voice, but the slow swings of pink noise or rumble,
  // whose estimate is the least sure) keep no more than the gain of the bin above them.
  for (int k = lowbins - 1; k >= 0; --k) gain_[k] = std::min(gain_[k], gain_[k + 1]);
  // The noise power per output sample that these gains leave, and that the floor would.
  double residual = 0.0, floorpower = 0.0;
  for (int k = 0; k < bins; ++k) {
    const double n = std::max(reference[k], minpower) * (k == 0 || k == bins - 1 ? 1.0 : 2.0);
    residual += gain_[k] * gain_[k] * n;
    floorpower += floorgain * floorgain * n;
  }
  residual /= framesize * binpower;
  floorpower /= framesize * binpower;
  for (int k = 0; k < bins; ++k) {
    lastclean_[k] = gain_[k] * gain_[k] * power_[k];
    spectrum_[k] *= gain_[k];
  }
  for (int k = 1; k < framesize - bins + 1; ++k) spectrum_[framesize - k] = std::conj(spectrum_[k]);
  fft_.inverse(spectrum_);

  for (int n = 0; n < framesize; ++n) overlap_[n] += spectrum_[n].real() * window_[n];
  std::copy(overlap_.begin(), overlap_.begin() + hop, chunk);
  std::copy(overlap_.begin() + hop, overlap_.end(), overlap_.begin());
  std::fill(overlap_.end() - hop, overlap_.end(), 0.0);
  gate(chunk, residual, floorpower);
}

// The gate on the finished hop: each stretch of `gatesamples` against the noise power the gains
// of the two spectra over it leave there (weighed by the windows' share of each sample). Below
// `gateclosed` times that noise it comes down to what the floor would have left of the noise;
// from `gateopening` more on it passes unchanged; linear in power between. A stretch of noise
// alone comes down to the floor, one of speech (or a keyed tone) keeps its level exactly.
// Between the stretches' centres the gain runs linearly (from the last hop's last stretch, over
// half a stretch, at the start).
void spectralfilter::gate(double* chunk, double residual, double floorpower) noexcept {
  const double lastresidual = residual_, lastfloor = floorpower_;
  residual_ = residual;
  floorpower_ = floorpower;
  std::array<double, gatestretches> g{};
  for (int s = 0; s < gatestretches; ++s) {
    double p = 0.0, r = 0.0, f = 0.0;
    for (int n = s * gatesamples; n < (s + 1) * gatesamples; ++n) {
      const double now = window_[n] * window_[n], before = 1.0 - now;
      p += chunk[n] * chunk[n];
      r += now * residual + before * lastresidual;
      f += now * floorpower + before * lastfloor;
    }
    // Where the gains are all at the floor (and with every gain at one) nothing changes.
    if (f >= r) {
      g[s] = 1.0;
      continue;
    }
    const double least = f / r;
    const double opened = std::clamp((p / r - gateclosed) / gateopening, 0.0, 1.0);
    g[s] = opened == 1.0 ? 1.0 : std::sqrt(least + opened * (1.0 - least));
  }
  constexpr int half = gatesamples / 2;
  for (int n = 0; n < half; ++n) chunk[n] *= lastgate_ + (g[0] - lastgate_) * (n + 1.0) / half;
  for (int s = 1; s < gatestretches; ++s) {
    const int from = (s - 1) * gatesamples + half;
    for (int n = 0; n < gatesamples; ++n)
      chunk[from + n] *= g[s - 1] + (g[s] - g[s - 1]) * n / gatesamples;
  }
  for (int n = hop - half; n < hop; ++n) chunk[n] *= g[gatestretches - 1];
  lastgate_ = g[gatestretches - 1];
}

// The probability that each bin holds no speech, from the a-priori SNR of the last spectra.
double spectralfilter::absenceupdate() noexcept {
  const auto likely = [](double z) {
    if (z <= zetamin) return 0.0;
    if (z >= zetamax) return 1.0;
    return std::log(z / zetamin) / std::log(zetamax / zetamin);
  };
  for (int k = 0; k < bins; ++k)
    zeta_[k] = zetasmoothing * zeta_[k] + (1.0 - zetasmoothing) * xi_[k];
  double loudest = 0.0;
  for (int k = 0; k < bins; ++k) {
    const auto smooth = [this, k](int half) {
      double sum = 0.0, weights = 0.0;
      for (int j = -half; j <= half; ++j) {
        const int b = k + j;
        if (b < 0 || b >= bins) continue;
        const double w = 0.5 + 0.5 * std::cos(3.141592653589793 * j / (half + 1));
        sum += w * zeta_[b];
        weights += w;
      }
      return sum / weights;
    };
    const double wide = smooth(globalbins);
    if (k >= framefrom && k < bins - framefrom) loudest = std::max(loudest, wide);
    const double p = likely(smooth(localbins)) * likely(wide);
    absent_[k] = std::clamp(1.0 - p, qabsent, qmax);
  }
  return likely(loudest);
}

// The speech-presence noise tracker, one spectrum, under the ceiling of the minimum statistics:
// the tracker alone takes a tone that is sounding when it starts for the noise and keeps it
// there (the tone is never more than the estimate, so never speech); the least power over the
// last seconds, found in the spaces between the marks, pulls the estimate down to the noise.
bool spectralfilter::trackupdate() noexcept {
  if (frames_ < startframes) {
    // The first spectra: their mean, as the tracker's start.
    for (int k = 0; k < bins; ++k) {
      tracked_[k] = std::max((tracked_[k] * frames_ + power_[k]) / (frames_ + 1), minpower);
      smoothed_[k] = tracked_[k];
    }
    ++frames_;
    return true;
  }
  constexpr double shrink = xispeech / (1.0 + xispeech);
  const double realprior = std::sqrt(1.0 + xispeech);
  for (int k = 0; k < bins; ++k) {
    const double sigma = tracked_[k];
    const double posterior = power_[k] / sigma;
    // The likelihood ratio of a real value (the DC and the highest bin) has half the exponent and
    // the square root of the factor of a complex one.
    const bool real = k == 0 || k == bins - 1;
    double present = real ? 1.0 / (1.0 + realprior * std::exp(-0.5 * posterior * shrink))
                          : 1.0 / (1.0 + (1.0 + xispeech) * std::exp(-posterior * shrink));
    presence_[k] = presencesmoothing * presence_[k] + (1.0 - presencesmoothing) * present;
    if (presence_[k] > presencecap) present = std::min(present, presencecap);
    const double expected = (1.0 - present) * power_[k] + present * sigma;
    const double tracked = noisesmoothing * sigma + (1.0 - noisesmoothing) * expected;

    smoothed_[k] = minsmoothing * smoothed_[k] + (1.0 - minsmoothing) * power_[k];
    submin_[k] = std::min(submin_[k], smoothed_[k]);
    double least = submin_[k];
    for (const auto& w : windowmin_) least = std::min(least, w[k]);
    tracked_[k] = std::max(std::min(tracked, (real ? realceiling : minceiling) * least), minpower);
  }
  if (++subcount_ == minspectra) {
    windowmin_[subindex_] = submin_;
    subindex_ = (subindex_ + 1) % minwindows;
    submin_.fill(1e300);
    subcount_ = 0;
  }
  return false;
}

// The gain's estimate from the tracked noise: averaged over neighbouring bins, then over time.
void spectralfilter::smoothupdate(bool start) noexcept {
  for (int k = 0; k < bins; ++k) {
    double across = tracked_[k];
    if (k >= spreadfrom && k < bins - 1) {
      double sum = 0.0, weights = 0.0;
      for (int j = -spreadbins; j <= spreadbins; ++j) {
        const int b = k + j;
        if (b < spreadfrom || b >= bins - 1) continue;
        const double w = spreadbins + 1 - std::abs(j);
        sum += w * tracked_[b];
        weights += w;
      }
      across = sum / weights;
    }
    if (start) {
      noise[k] = across;
      continue;
    }
    const bool apart = across > apartratio * noise[k] || noise[k] > apartratio * across;
    // Spectra in a row on the same side: a trend (a change of the noise), not scatter.
    const int side = across > noise[k] ? 1 : -1;
    run_[k] = run_[k] * side > 0 ? run_[k] + side : side;
    const double a = apart || std::abs(run_[k]) > trendspectra ? noisesmoothing : slowsmoothing;
    noise[k] = std::max(a * noise[k] + (1.0 - a) * across, minpower);
  }
}

void spectralnr::setup(const published_values& v, chainmutex& chain) {
  const int mode = v.get(ctl::spectralmode);
  if (v.on(ctl::spectralnr)) {
    bool fresh = false;
    if (nr == nullptr) {
      auto made = std::make_unique<spectralfilter>();  // allocated outside the lock
      const std::lock_guard lock(chain);
      nr = std::move(made);
      fresh = true;
    }
    if (mode == 1 && (fresh || lastmode_ != 1)) learn(v);
    lastmode_ = mode;
    return;
  }
  lastmode_ = mode;
  std::unique_ptr<spectralfilter> old;
  {
    const std::lock_guard lock(chain);
    old = std::move(nr);
  }
  // `old` is freed here, with the chain running again.
}

void spectralnr::learn(const published_values& v) {
  const int seconds = std::clamp(v.get(ctl::spectrallearnsec), 1, 10);
  learnrequest_.store(seconds * samplerate / spectralfilter::hop, std::memory_order_relaxed);
  learning.store(true, std::memory_order_relaxed);
}

spectralfilter* spectralnr::running(const published_values& v) const {
  return v.on(ctl::spectralnr) ? nr.get() : nullptr;
}

void spectralnr::block(blockspan block, const published_values& v) { part(block, v, 0, blocksize); }

int spectralnr::part(blockspan block, const published_values& v, int from, int to) {
  spectralfilter* const t = running(v);
  if (t == nullptr) return to;
  if (from == 0) {
    if (const int frames = learnrequest_.exchange(0, std::memory_order_relaxed); frames > 0)
      t->startlearning(frames);
  }
  const double floorgain = std::pow(10.0, -std::clamp(v.get(ctl::spectralstrength), 0, 40) / 20.0);
  // The hops that the samples up to `to` complete, each once.
  for (int end = (from / spectralfilter::hop + 1) * spectralfilter::hop; end <= to;
       end += spectralfilter::hop)
    t->filterhop(block.data() + end - spectralfilter::hop, floorgain,
                 v.get(ctl::spectralmode) == 1);
  if (to < blocksize) return to / spectralfilter::hop * spectralfilter::hop;

  double sum = 0.0;
  for (double n : t->noise) sum += n;
  const double variance = sum / spectralfilter::bins / spectralfilter::binpower;
  learning.store(t->learnleft > 0, std::memory_order_relaxed);
  learned.store(t->haveprofile, std::memory_order_relaxed);
  noisedb.store(10.0 * std::log10(variance / (32768.0 * 32768.0)), std::memory_order_relaxed);
  return to;
}

}  // namespace sonavix
