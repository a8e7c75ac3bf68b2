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

// history[k] is the sample k + 1 back, as the block routine pairs it with weight k.
void ttone::lineup(std::span<const double> block, std::span<double> line) const noexcept {
  std::reverse_copy(block.begin(), block.end(), line.begin());
  std::copy(history.begin(), history.end(), line.begin() + static_cast<long>(block.size()));
}

void ttone::keephistory(std::span<const double> line) noexcept {
  std::copy_n(line.begin(), taps, history.begin());
}

void ttone::filterblock(blockspan block) noexcept { filterpart(block); }

void ttone::filterpart(std::span<double> block) noexcept {
  const int count = static_cast<int>(block.size());
  std::array<double, blocksize + taps> line;
  const std::span<double> used(line.data(), block.size() + taps);
  lineup(block, used);
  std::array<double, blocksize> y;
  const lmsstep::nothingafter none{};
  lmsstep::runblock<false, false>(vectors, mu, weights.data(), power, line.data(), block.data(),
                                  y.data(), none, count);
  for (int i = 0; i < count; ++i) block[i] = block[i] - y[i];
  keephistory(used);
}

// Slot (writepos - k) mod 32 is the sample k + 1 back; a block (and every part of one, a multiple
// of 32 samples) is a whole number of turns of the ring, so writepos ends where it started.
void tlms::lineup(std::span<const double> block, std::span<double> line) const noexcept {
  static_assert(blocksize % taps == 0);
  const std::size_t n = block.size();
  std::reverse_copy(block.begin(), block.end(), line.begin());
  for (int k = 0; k < taps; ++k) line[n + k] = history.slot((writepos - k) & (taps - 1));
}

void tlms::keephistory(std::span<const double> line) noexcept {
  for (int k = 0; k < taps; ++k) history.store((writepos - k) & (taps - 1), line[k]);
}

void tlms::filterblock(blockspan block) noexcept {
  std::array<double, blocksize + taps> line;
  lineup(block, line);
  std::array<double, blocksize> y;
  lmsstep::runblock<true, false>(vectors, mu, weights.data(), power, line.data(), block.data(),
                                 y.data());
  std::copy(y.begin(), y.end(), block.begin());
  keephistory(line);
}

// Only the interface thread writes the instance pointers, so reading them here needs no lock; the
// new instance is built before the lock is taken.
void tonefilter::tonesetup(const published_values& /*v*/, chainmutex& chain) {
  if (tone) return;
  auto fresh = std::make_unique<ttone>();
  const std::lock_guard<chainmutex> lock(chain);
  tone = std::move(fresh);
}

void noisefilter::noisesetup(const published_values& /*v*/, chainmutex& chain) {
  if (lms) return;
  auto fresh = std::make_unique<tlms>();
  const std::lock_guard<chainmutex> lock(chain);
  lms = std::move(fresh);
}

ttone* tonefilter::running(const published_values& v) const {
  return v.on(ctl::CheckBox16) ? tone.get() : nullptr;
}

tlms* noisefilter::running(const published_values& v) const {
  return v.on(ctl::CheckBox3) ? lms.get() : nullptr;
}

int tonefilter::part(blockspan block, const published_values& v, int from, int to) {
  if (ttone* const t = running(v)) t->filterpart(block.subspan(from, to - from));
  return to;
}

namespace {

// The predictor alone, as noisefilter::part runs it when nothing follows the floor and the gain.
void predictonly(tlms& p, std::span<double> block) {
  const int count = static_cast<int>(block.size());
  std::array<double, blocksize + tlms::taps> line;
  const std::span<double> used(line.data(), block.size() + tlms::taps);
  p.lineup(block, used);
  std::array<double, blocksize> y;
  const lmsstep::nothingafter none{};
  lmsstep::runblock<true, false>(p.vectors, tlms::mu, p.weights.data(), p.power, line.data(),
                                 block.data(), y.data(), none, count);
  std::copy(y.begin(), y.begin() + count, block.begin());
  p.keephistory(used);
}

}  // namespace

// The floor and the gain follow each sample the stage passes on; with the predictor on, inside the
// predictor's loop (their own chains from sample to sample run beside the predictor's).
int noisefilter::part(blockspan whole, const published_values& v, int from, int to) {
  const std::span<double> block = whole.subspan(from, to - from);
  const int count = to - from;
  if (!following && !v.on(ctl::rauschein)) {
    if (tlms* const predictor = running(v)) predictonly(*predictor, block);
    return to;
  }
  floorgain floorandgain = startfloorgain(v);
  floorandgain.noiselevel += from;
  floorandgain.gain += from;
  if (tlms* const predictor = running(v)) {
    tlms& p = *predictor;
    std::array<double, blocksize + tlms::taps> line;
    const std::span<double> used(line.data(), block.size() + tlms::taps);
    p.lineup(block, used);
    std::array<double, blocksize> y;
    lmsstep::runblock<true, false>(p.vectors, tlms::mu, p.weights.data(), p.power, line.data(),
                                   block.data(), y.data(), floorandgain, count);
    std::copy(y.begin(), y.begin() + count, block.begin());
    p.keephistory(used);
  } else {
    for (int i = 0; i < count; ++i) floorandgain(i, block[i]);
  }
  endfloorgain(floorandgain);
  if (v.on(ctl::rauschein))
    for (int i = from; i < to; ++i) whole[i] = whole[i] * gain[i];
  return to;
}

noisefilter::floorgain noisefilter::startfloorgain(const published_values& v) {
  return {envpeak,
          floorlevel,
          gainhold,
          gainsmooth,
          v.on(ctl::rauschauto),
          gainthreshold(v),
          smootherinput,
          std::exp(-smootherinput),
          noiselevel.data(),
          gain.data()};
}

void noisefilter::endfloorgain(const floorgain& floorandgain) {
  envpeak = floorandgain.envpeak;
  floorlevel = floorandgain.floorlevel;
  gainhold = floorandgain.gainhold;
  gainsmooth = floorandgain.gainsmooth;
}

double noisefilter::gainthreshold(const published_values& v) {
  return 32767.0 * std::pow(10.0, (v.get(ctl::rauschpegel) - 40) / 20.0);
}

void noisefilter::applygain(blockspan block) const {
  for (int i = 0; i < blocksize; ++i) block[i] = block[i] * gain[i];
}

}  // namespace sonavix
