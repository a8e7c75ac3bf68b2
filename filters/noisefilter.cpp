#include "filters/noisefilter.h"

#include <algorithm>
#include <cmath>

namespace sonavix {

double ttone::filter(double s) noexcept {
  const double y = lmsstep::predict(weights, history.data());
  if (!(power >= 1.0)) power = 1.0;
  const double m = ((s - y) / taps) / power * mu;
  lmsstep::adapt(weights, history.data(), m);
  if (s * s > power) {
    power = s * s;
  } else {
    power = power * 0.9999;
  }
  // history[j + 1] = history[j] for j = 30 down to 0, moved in the pairs that `predict` reads
  // (so that its loads find whole stores to take their values from).
  for (int j = taps - 2; j > 0; j -= 2) {
    const double older = history[j - 1];
    const double newer = history[j];
    history[j] = older;
    history[j + 1] = newer;
  }
  history[1] = history[0];
  history[writepos] = s;
  return s - y;
}

double tlms::filter(double s) noexcept {
  const double* past = history.window(writepos);
  const double y = lmsstep::predict(weights, past);
  if (!(power >= 1.0)) power = 1.0;
  const double m = ((s - y) / taps) / power * mu;
  lmsstep::adaptleak(weights, past, m);
  if (s * s > power) {
    power = s * s;
  } else {
    power = power * 0.9999;
  }
  writepos = (writepos + 1) % taps;
  history.store(writepos, s);
  return y;
}

// Only the interface thread writes the instance pointers, so reading them here needs no lock; the
// new instance is built before the lock is taken.
void noisefilter::tonesetup(const published_values& /*v*/, std::mutex& chain) {
  if (tone) return;
  auto fresh = std::make_unique<ttone>();
  const std::lock_guard<std::mutex> lock(chain);
  tone = std::move(fresh);
}

void noisefilter::noisesetup(const published_values& /*v*/, std::mutex& chain) {
  if (lms) return;
  auto fresh = std::make_unique<tlms>();
  const std::lock_guard<std::mutex> lock(chain);
  lms = std::move(fresh);
}

void noisefilter::toneblock(blockspan block, const published_values& v) {
  if (!tone || !v.on(ctl::CheckBox16)) return;
  ttone& t = *tone;
  for (double& x : block) x = t.filter(x);
}

void noisefilter::noiseblock(blockspan block, const published_values& v) {
  if (lms && v.on(ctl::CheckBox3)) {
    tlms& p = *lms;
    for (double& x : block) x = p.filter(x);
  }
  trackfloor(block);
  computegain(block, v);
  if (v.on(ctl::rauschein)) applygain(block);
}

void noisefilter::trackfloor(constblockspan block) {
  for (int i = 0; i < blocksize; ++i) {
    const double x = std::abs(block[i]);
    if (x > envpeak) {
      envpeak = x;
    } else {
      envpeak = envpeak * 0.999;
    }
    if (envpeak < floorlevel) {
      floorlevel = envpeak;
    } else {
      floorlevel = floorlevel * 1.000033;
    }
    if (floorlevel < 1000.0) floorlevel = 1000.0;
    if (floorlevel > 200000.0) floorlevel = 200000.0;
    noiselevel[i] = floorlevel / 20.0;
  }
}

// The manual threshold is taken from `rauschpegel` once per block, like the mode: a slider moved
// while a block is being processed takes effect with the next one.
void noisefilter::computegain(constblockspan block, const published_values& v) {
  const bool automatic = v.on(ctl::rauschauto);
  const double threshold = 32767.0 * std::pow(10.0, (v.get(ctl::rauschpegel) - 40) / 20.0);
  const double k = 200.0 / samplerate;  // the smoother's input weight
  const double d = std::exp(-k);        // its pole; k / (1 - d) = 1.0090977...
  for (int i = 0; i < blocksize; ++i) {
    const double x = std::abs(block[i]);
    const double ratio = automatic ? x / noiselevel[i] : x / threshold * 100.0;
    if (ratio > gainhold) {
      gainhold = ratio;
    } else {
      gainhold = gainhold * 0.999;
    }
    if (gainhold < 1.0) gainhold = 1.0;
    gainsmooth = gainhold * k + gainsmooth * d;
    gain[i] = gainsmooth > 100.0 ? 1.0 : gainsmooth / 100.0;
  }
}

void noisefilter::applygain(blockspan block) const {
  for (int i = 0; i < blocksize; ++i) block[i] = block[i] * gain[i];
}

}  // namespace sonavix
