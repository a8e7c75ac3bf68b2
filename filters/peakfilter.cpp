#include "filters/peakfilter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sonavix {

namespace {

// Entries of a descending ranking greater than x (`above`) or not less than x (`atleast`), for
// x > 0: a branch-free binary search, stopped at the end of the list by the -1 padding.
int above(const std::array<double, 128>& r, double x) noexcept {
  int pos = 0;
  for (int step = 64; step > 0; step /= 2) pos += r[pos + step - 1] > x ? step : 0;
  return pos;
}

int atleast(const std::array<double, 128>& r, double x) noexcept {
  int pos = 0;
  for (int step = 64; step > 0; step /= 2) pos += r[pos + step - 1] >= x ? step : 0;
  return pos;
}

}  // namespace

double tpeakfilter::filter(double a) noexcept {
  const double* past = history.window(lmspos);
  const double y = lmsstep::predict(weights, past);
  if (a * a > power) {
    power = a * a;
  } else {
    power = power * 0.9999;
  }
  if (!(power >= 1.0)) power = 1.0;
  const double m = ((a - y) / taps) / power * mu;
  lmsstep::adaptleak(weights, past, m);
  history.store(lmspos, a);

  if (outpos == 0) analyse();  // before this sample enters the window
  const double out = outbuf[outpos];

  rawring[ringpos] = a;
  predring[ringpos] = y;
  const double diff = a - y;
  const double e = diff * diff;
  rank(errring_[ringpos], e);
  errring_[ringpos] = e;
  for (double& s : windowsum_) s += e;

  lmspos = (lmspos + 1) % taps;
  ringpos = (ringpos + 1) % window;
  outpos = (outpos + 1) % group;
  return out;
}

// The reference is the window's error sum over 100, less the largest error over 100 thirty times
// over, each time the largest positive error not yet taken (when none is left, the oldest entry is
// taken again: its error if that is 0 and still there, else -1, which raises the reference by
// 0.01). The ranking holds the positive errors in that order, so the thirty subtractions are done
// with the same values in the same order as thirty scans of the window would do them.
void tpeakfilter::analyse() noexcept {
  double& sum = windowsum_[ringpos / group];
  double reference = sum / window;
  sum = 0.0;  // the window starting with this sample

  const int taken = std::min<int>(rankedcount_, dropped);
  for (int t = 0; t < taken; ++t) reference = reference - ranked_[t] / window;
  if (taken < dropped) {
    double oldest = errring_[ringpos];
    if (oldest > 0.0) oldest = -1.0;  // taken already
    for (int t = taken; t < dropped; ++t) {
      reference = reference - oldest / window;
      oldest = -1.0;
    }
  }

  // A zero reference makes r infinite for a nonzero error (a peak) and not a number for a zero
  // error (no peak), as intended.
  for (int i = 0; i < group; ++i) {
    const int k = (ringpos + 45 + i) % window;
    const double r = errring_[k] / reference / threshold;
    if (r > 1.0) {
      outbuf[i] = predring[k];
      ++replaced;
    } else {
      outbuf[i] = rawring[k];
    }
  }
}

// Replaces the error `gone` (the sample leaving the window) by `come` (the one entering) in the
// ranking; only positive errors are ranked.
void tpeakfilter::rank(double gone, double come) noexcept {
  double* r = ranked_.data();
  const bool out = gone > 0.0;
  const bool in = come > 0.0;
  if (out && in) {
    if (come == gone) return;
    const int i = above(ranked_, gone);  // an entry equal to `gone`
    if (come > gone) {
      const int p = atleast(ranked_, come);  // <= i
      std::copy_backward(r + p, r + i, r + i + 1);
      r[p] = come;
    } else {
      const int q = above(ranked_, come) - 1;  // >= i
      std::copy(r + i + 1, r + q + 1, r + i);
      r[q] = come;
    }
  } else if (out) {
    const int i = above(ranked_, gone);
    std::copy(r + i + 1, r + rankedcount_, r + i);
    --rankedcount_;
    r[rankedcount_] = -1.0;
  } else if (in) {
    const int p = atleast(ranked_, come);
    std::copy_backward(r + p, r + rankedcount_, r + rankedcount_ + 1);
    r[p] = come;
    ++rankedcount_;
  }
}

void peakfilter::peaksetup(const published_values& v, std::mutex& chain) {
  std::unique_ptr<tpeakfilter> fresh;
  if (!peak) fresh = std::make_unique<tpeakfilter>();
  const double threshold = std::pow(10.0, v.get(ctl::TrackBar9) / 10.0);
  const std::lock_guard<std::mutex> lock(chain);
  if (fresh) peak = std::move(fresh);
  peak->threshold = threshold;
}

void peakfilter::peakblock(blockspan block, const published_values& v) {
  int count = peakcount.load(std::memory_order_relaxed);
  if (peak) {
    tpeakfilter& p = *peak;
    if (v.on(ctl::CheckBox7)) {
      for (double& x : block) x = p.filter(x);
    }
    count += std::exchange(p.replaced, 0);
  }
  peakcount.store(count % 10000, std::memory_order_relaxed);
}

}  // namespace sonavix
