#include "filters/crashfilter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sonavix {

namespace {

constexpr long mask = crashremover::ring - 1;
static_assert((crashremover::ring & mask) == 0 &&
              crashremover::ring > crashremover::delay_samples + 64);

// The power over about a millisecond: a one-pole average of x^2 with that time constant.
const double powerstep = 1.0 - std::exp(-1000.0 / samplerate);
// The floor's quantile tracker, dB per frame up and down, and the least floor (a sample's power of
// a sixteenth of a 16-bit step: digital silence does not make every sound stand out infinitely).
constexpr double floorup = 0.02;
constexpr double floordown = 0.3;
constexpr double minfloor = 1.0 / 256.0;
// A crash's longest stretch above the threshold, the space below it that ends a stretch, the
// threshold its decay is followed down to, and how long after a longer sound a short one no
// louder than it counts as part of that sound.
constexpr long longest = samplerate * 30 / 1000;   // 331 samples
constexpr long space = samplerate * 12 / 1000;     // 132 samples
constexpr double decayratio = 2.5118864315095801;  // 4 dB
constexpr long aftersound = samplerate / 4;        // 2756 samples
// Taking out: the samples before the stretch that the millisecond average lags behind, the half
// width of the power each sample is scaled by, and the fade at either end.
constexpr long before = 16;
constexpr long halfwidth = 8;
constexpr long fade = 11;
constexpr long context = samplerate / 50;  // 220 samples of the sound around a crash
// A crash on a louder sound: how far (10 dB) it rises over that sound's level (a one-pole average
// over 20 ms, held while a burst is watched), the space below half of that which ends it (4 ms),
// and the 15 ms after it, over which the sound must stay within 8 dB of its level on average and
// never rise 13 dB over it (a crash's decay may still be heard there; a sound that goes on louder
// had its onset); and before it, 15 ms without another burst (a voice's pitch pulses come closer;
// a burst's own flicker, gaps under 2 ms, is one burst).
constexpr double overcontext = 10.0;
constexpr double returnratio = 6.3095734448019325;  // 8 dB
constexpr double afterburst = 2.0 * overcontext;    // 13 dB
const double contextstep = 1.0 - std::exp(-1000.0 / 20.0 / samplerate);
constexpr long burstspace = samplerate * 4 / 1000;
constexpr long checkspan = samplerate * 15 / 1000;
constexpr long alone = samplerate * 15 / 1000;
constexpr long flicker = samplerate * 2 / 1000;
// The sound's power over 4 ms (a one-pole average of the millisecond power), whose least value
// after a burst says whether the sound came back to its level between two crashes.
const double slowstep = 1.0 - std::exp(-1000.0 / 4.0 / samplerate);
// The high-pass at 300 Hz (Bristow-Johnson's biquad, Q 0.7071).
const double hw = 2.0 * 3.141592653589793 * 300.0 / samplerate;
const double halpha = std::sin(hw) / (2.0 * std::sqrt(0.5));
const double hb0 = (1.0 + std::cos(hw)) / 2.0 / (1.0 + halpha);
const double hb1 = -(1.0 + std::cos(hw)) / (1.0 + halpha);
const double ha1 = -2.0 * std::cos(hw) / (1.0 + halpha);
const double ha2 = (1.0 - halpha) / (1.0 + halpha);
// The floor's mean power over the whole band, from the frames near the floor (within 4 dB of the
// quantile), about 0.3 s: the level a crash is turned down to.
constexpr double quietdb = 4.0;
constexpr double meanstep = 0.02;
// A crash's highest power is at least this much (6 dB) over the threshold: a weak short sound
// at the threshold is more often a bit of speech standing out of the noise than a crash.
constexpr double peakextra = 3.9810717055349722;

}  // namespace

crashremover::crashremover() {
  gain_.fill(1.0);
  setthreshold(8.0);
}

void crashremover::setthreshold(double db) noexcept { above_ = std::pow(10.0, db / 10.0); }

double crashremover::floorpower() const noexcept { return std::pow(10.0, floordb_ / 10.0); }

double crashremover::filter(double x) noexcept {
  const long n = n_++;
  x_[n & mask] = x;
  gain_[n & mask] = 1.0;
  // Found on the signal above 300 Hz (a second-order high-pass): the slow swings of pink or
  // rumbling noise are no crashes.
  const double h = hb0 * x + hb1 * hx1_ + hb0 * hx2_ - ha1 * hy1_ - ha2 * hy2_;
  hx2_ = hx1_;
  hx1_ = x;
  hy2_ = hy1_;
  hy1_ = h;
  power_ += powerstep * (h * h - power_);

  // The floor, frame by frame; held while a stretch that may be a crash is being watched.
  framesum_ += h * h;
  fullsum_ += x * x;
  if (++framecount_ == framesamples) {
    const double level = 10.0 * std::log10(std::max(framesum_ / framesamples, minfloor));
    const double full = std::max(fullsum_ / framesamples, minfloor);
    if (!started_) {
      floordb_ = level;
      meanfull_ = full;
      started_ = true;
    } else if (!active_ || n - first_ > longest) {
      floordb_ += level > floordb_ ? floorup : -floordown;
      if (level < floordb_ + quietdb) meanfull_ += meanstep * (full - meanfull_);
    }
    floordb_ = std::max(floordb_, 10.0 * std::log10(minfloor));
    framesum_ = 0.0;
    fullsum_ = 0.0;
    framecount_ = 0;
  }

  if (started_) {
    const double floor = floorpower();
    const bool high = power_ > above_ * floor;
    if (high && !active_) {
      active_ = true;
      first_ = last_ = lastlow_ = n;
      peak_ = 0.0;
      sum_ = 0.0;
    }
    if (active_) {
      // Its decay: from the last sample above the threshold down to the low threshold, once.
      if (high) {
        last_ = lastlow_ = n;
        decaying_ = true;
      } else if (decaying_ && power_ > decayratio * floor) {
        lastlow_ = n;
      } else {
        decaying_ = false;
      }
      peak_ = std::max(peak_, power_);
      sum_ += power_;
      if (n - last_ >= space) close();
    }
  }

  if (started_) onsound(n);

  const long out = n - delay_samples;
  if (out < 0) return 0.0;
  return x_[out & mask] * gain_[out & mask];
}

// A crash on a louder sound (a word, a keyed tone): a burst over the sound's own level of the
// last 20 ms by `overcontext`, as high over the floor as a crash in a pause, that ends within 30
// ms and after which the sound goes on at its level (a burst followed by more of itself is an
// onset, a plosive before its vowel).
void crashremover::onsound(long n) noexcept {
  const double floor = floorpower();
  slow_ += slowstep * (power_ - slow_);
  if (checking_ > 0) {
    checksum_ += power_;
    checkpeak_ = std::max(checkpeak_, power_);
    checkleast_ = std::min(checkleast_, slow_);
    if (--checking_ == 0) {
      // A plosive at the end of a word is spared here as in a pause.
      const bool plosive = bfirst_ - soundend_ < aftersound && bpeak_ <= soundpower_;
      // The sound is back at its level after the burst: on average over the next 15 ms, or (when
      // another crash follows close on this one) for a moment, with nothing in them as loud as
      // the burst itself (a vowel after its plosive is louder).
      const bool back = (checksum_ / checkspan < returnratio * bcontext_ &&
                         checkpeak_ < afterburst * bcontext_) ||
                        (checkleast_ < returnratio * bcontext_ && checkpeak_ < bpeak_);
      if (back && !plosive) takeout(bfirst_ - before, blast_);
    }
  }
  // The stretches over half the burst level: a voice's pitch pulses follow each other within
  // 12 ms, a crash stands alone.
  const bool over = power_ > 0.5 * overcontext * context_;
  if (over && !wasover_ && n - overend_ > flicker) {
    overstart_ = n;
    previousover_ = overend_;
  }
  if (over) overend_ = n;
  wasover_ = over;
  if (!burst_) {
    if (checking_ == 0 && power_ > overcontext * context_ && power_ > peakextra * above_ * floor &&
        overstart_ - previousover_ > alone) {
      burst_ = true;
      bfirst_ = blast_ = n;
      bcontext_ = context_;
      bpeak_ = power_;
    } else {
      context_ += contextstep * (power_ - context_);
    }
    return;
  }
  if (power_ > 0.5 * overcontext * bcontext_) blast_ = n;
  bpeak_ = std::max(bpeak_, power_);
  if (n - bfirst_ > longest) {
    burst_ = false;  // too long for a crash: the sound has risen
    context_ = power_;
    return;
  }
  if (n - blast_ >= burstspace) {
    burst_ = false;
    checking_ = checkspan;
    checksum_ = 0.0;
    checkpeak_ = 0.0;
    checkleast_ = 1e300;
  }
}

// The stretch has ended: a crash is taken out, a longer sound is remembered.
void crashremover::close() noexcept {
  active_ = false;
  const long length = last_ - first_ + 1;
  const double mean = sum_ / static_cast<double>(n_ - first_);
  if (length > longest) {
    soundend_ = last_;
    soundpower_ = mean;
    return;
  }
  // A short sound right after a longer one, and no louder: a plosive, the end of a word.
  if (first_ - soundend_ < aftersound && peak_ <= soundpower_) return;
  if (peak_ < peakextra * above_ * floorpower()) return;
  takeout(first_ - before, std::max(last_, lastlow_));
}

void crashremover::takeout(long from, long to) noexcept {
  const long now = n_ - 1;
  from = std::max(from, now - delay_samples + 1);
  to = std::min(to, now - halfwidth);
  if (to <= from) return;
  // The level it is turned down to: the floor's, or where the crash sits on a louder sound (a
  // keyed tone, a vowel) that sound's, the lesser of its power over 20 ms before and after.
  const auto mean = [this](long a, long b) {
    double sum = 0.0;
    for (long i = a; i < b; ++i) sum += x_[i & mask] * x_[i & mask];
    return sum / static_cast<double>(std::max(b - a, 1L));
  };
  const double earlier = mean(from - context, from);
  const long afterend = std::min(to + 1 + context, now + 1);
  const double later = afterend - (to + 1) >= context / 4 ? mean(to + 1, afterend) : earlier;
  const double target = std::max(meanfull_, std::min(earlier, later));
  double sum = 0.0;
  for (long i = from - halfwidth; i <= from + halfwidth; ++i) sum += x_[i & mask] * x_[i & mask];
  for (long i = from; i <= to; ++i) {
    if (i > from) {
      const double in = x_[(i + halfwidth) & mask], outgoing = x_[(i - halfwidth - 1) & mask];
      sum += in * in - outgoing * outgoing;
    }
    const double local = std::max(sum, 0.0) / (2 * halfwidth + 1);
    double g = local > target ? std::sqrt(target / local) : 1.0;
    // Faded in and out at the ends: a raised cosine over `fade` samples.
    const long edge = std::min(i - from, to - i);
    if (edge < fade) {
      const double w = 0.5 - 0.5 * std::cos(3.141592653589793 * (edge + 0.5) / fade);
      g = 1.0 - w * (1.0 - g);
    }
    gain_[i & mask] = std::min(gain_[i & mask], g);
  }
  if (from > lasttaken_) found = (found + 1) % 1000000000;
  lasttaken_ = std::max(lasttaken_, to);
}

void crashremover::filterpart(blockspan block, int from, int to) noexcept {
  for (int i = from; i < to; ++i) block[i] = filter(block[i]);
}

void crashfilter::setup(const published_values& v, chainmutex& chain) {
  if (v.on(ctl::crash)) {
    if (crash == nullptr) {
      auto made = std::make_unique<crashremover>();  // allocated outside the lock
      const std::lock_guard lock(chain);
      crash = std::move(made);
      found.store(0, std::memory_order_relaxed);
    }
    return;
  }
  std::unique_ptr<crashremover> old;
  {
    const std::lock_guard lock(chain);
    old = std::move(crash);
  }
  // `old` is freed here, with the chain running again.
}

int crashfilter::part(blockspan block, const published_values& v, int from, int to) {
  crashremover* const t = v.on(ctl::crash) ? crash.get() : nullptr;
  if (t == nullptr) return to;
  t->setthreshold(std::clamp(v.get(ctl::crashthreshold), 5, 20));
  t->filterpart(block, from, to);
  if (to == blocksize) found.store(t->found, std::memory_order_relaxed);
  return to;
}

}  // namespace sonavix
