#include "filters/peakfilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace sonavix {

tpeakfilter::tpeakfilter() noexcept {
  // Every list empty, its end marked.
  for (auto& top : grouptop_) top.fill(-1.0);
  for (toplist& l : prefix_) l.v.fill(-1.0);
  for (toplist& l : suffix_) l.v.fill(-1.0);
  largest_.v.fill(-1.0);
}

double tpeakfilter::filter(double a) noexcept {
  // Weight (k + 1) mod 32 pairs with the sample k + 1 back (weight 0 with the one 32 back), taken
  // in the order of k as the block routine takes it.
  const double* past = history.window(lmspos);
  lmsstep::taparray w, x;
  for (int k = 0; k < taps; ++k) {
    w[k] = weights[(k + 1) % taps];
    x[k] = past[(k + 1) % taps];
  }
  const double y = lmsstep::predict(w, x.data());
  if (a * a > power) {
    power = a * a;
  } else {
    power = power * 0.9999;
  }
  if (!(power >= 1.0)) power = 1.0;
  const double m = ((a - y) / taps) / power * mu;
  lmsstep::adaptleak(weights, past, m);
  history.store(lmspos, a);
  lmspos = (lmspos + 1) % taps;
  return decide(a, y);
}

inline double tpeakfilter::decide(double a, double y) noexcept {
  if (outpos == 0) analyse();  // before this sample enters the window
  const double out = outbuf[outpos];

  rawring[ringpos] = a;
  predring[ringpos] = y;
  const double diff = a - y;
  const double e = diff * diff;
  errring_[ringpos] = e;
  for (double& s : windowsum_) s += e;

  ringpos = (ringpos + 1) % window;
  outpos = (outpos + 1) % group;
  return out;
}

// Each prediction goes on at once to the analyses, which the predictor does not wait for: their
// work runs beside its chain from sample to sample. Slot (lmspos - 1 - k) mod 32 is the sample
// k + 1 back; a block is a whole number of turns of the ring, so lmspos ends where it started.
void tpeakfilter::decider::operator()(int i, double y) noexcept { out[i] = p.decide(in[-i], y); }

void tpeakfilter::filterblock(blockspan block) noexcept {
  static_assert(blocksize % taps == 0);
  std::array<double, blocksize + taps> line;
  for (int i = 0; i < blocksize; ++i) line[blocksize - 1 - i] = block[i];
  for (int k = 0; k < taps; ++k) line[blocksize + k] = history.slot((lmspos - 1 - k) & (taps - 1));
  lmsstep::taparray w;
  for (int k = 0; k < taps; ++k) w[k] = weights[(k + 1) % taps];
  std::array<double, blocksize> y;
  decider d{*this, line.data() + blocksize - 1, block.data()};
  lmsstep::runblock<true, true>(vectors, mu, w.data(), power, line.data(), block.data(), y.data(),
                                d);
  for (int k = 0; k < taps; ++k) weights[(k + 1) % taps] = w[k];
  for (int k = 0; k < taps; ++k) history.store((lmspos - 1 - k) & (taps - 1), line[k]);
}

// The reference is the window's error sum over 100, less the largest error over 100 thirty times
// over, each time the largest positive error not yet taken (when none is left, the oldest entry is
// taken again: its error if that is 0 and still there, else -1, which raises the reference by
// 0.01). The ranking holds the positive errors in that order, so the thirty subtractions are done
// with the same values in the same order as thirty scans of the window would do them.
void tpeakfilter::analyse() noexcept {
  rankgroup((ringpos / group + group - 1) % group);  // the ten samples since the last analysis
  double& sum = windowsum_[ringpos / group];
  double ref = sum / window;
  sum = 0.0;  // the window starting with this sample

  const int taken = largest_.n;
  const double* largest = largest_.v.data();
  for (int t = 0; t < taken; ++t) ref = ref - largest[t];  // each error already over 100
  if (taken < dropped) {
    double oldest = errring_[ringpos];
    if (oldest > 0.0) oldest = -1.0;  // taken already
    for (int t = taken; t < dropped; ++t) {
      ref = ref - oldest / window;
      oldest = -1.0;
    }
  }

  reference = ref;

  // A zero reference makes r infinite for a nonzero error (a peak) and not a number for a zero
  // error (no peak), as intended.
  for (int i = 0; i < group; ++i) {
    const int k = (ringpos + 45 + i) % window;
    const double r = errring_[k] / ref / threshold;
    if (r > 1.0) {
      outbuf[i] = predring[k];
      ++replaced;
    } else {
      outbuf[i] = rawring[k];
    }
  }
}

namespace {

// A sorting network for ten values (29 exchanges), largest first: no branches to mispredict.
void sortdescending(std::array<double, 10>& v) noexcept {
  static constexpr int pairs[29][2] = {
      {4, 9}, {3, 8}, {2, 7}, {1, 6}, {0, 5}, {1, 4}, {6, 9}, {0, 3}, {5, 8}, {0, 2},
      {3, 6}, {7, 9}, {0, 1}, {2, 4}, {5, 7}, {8, 9}, {1, 2}, {4, 6}, {7, 8}, {3, 5},
      {2, 5}, {6, 8}, {1, 3}, {4, 7}, {2, 3}, {6, 7}, {3, 4}, {5, 6}, {4, 5}};
#pragma GCC unroll 29
  for (const auto& [a, b] : pairs) {
    const double hi = std::max(v[a], v[b]);
    const double lo = std::min(v[a], v[b]);
    v[a] = hi;
    v[b] = lo;
  }
}

// The largest min(30, na + nb) of two lists, largest first, each list followed by a value below
// all of its entries. Equal values are the same value whichever list gives them. The entries are
// positive or +0 (the end marks -1), whose order is that of their bits as integers: the comparisons
// run on the integer side, where a load and a compare take half the time, and they bound the merge
// (the compiler's branch on the comparison, predicted, also breaks the chain from step to step).
int mergetop(const double* a, int na, const double* b, int nb, double* out) noexcept {
  const int n = std::min(tpeakfilter::dropped, na + nb);
  int i = 0, j = 0;
  for (int t = 0; t < n; ++t) {
    std::int64_t x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + j, sizeof y);
    const int froma = x >= y ? 1 : 0;
    const std::int64_t z = froma != 0 ? x : y;
    std::memcpy(out + t, &z, sizeof z);
    i += froma;
    j += 1 - froma;
  }
  out[n] = -1.0;
  return n;
}

}  // namespace

// Brings the largest errors up to date for group g (ring positions 10 g .. 10 g + 9), whose ten
// samples have just replaced the ones of 100 samples ago: the group's positive errors sorted, the
// prefix extended by them (or started again at group 0), the window's list merged from the prefix
// and the suffix of the groups after g, and after group 9 the suffixes made again from the groups
// as they now are.
void tpeakfilter::rankgroup(int g) noexcept {
  std::array<double, group> fresh{};
  int m = 0;
  for (int i = 0; i < group; ++i) {
    const double e = errring_[g * group + i];
    // Errors of 0 (and not-a-number) are never ranked. Dividing by 100 keeps the order (a
    // rounded division never reverses it, and what it makes equal is subtracted as the same
    // value), so each error is divided once here rather than at every analysis it is taken in.
    fresh[i] = e > 0.0 ? e / window : -1.0;
    m += e > 0.0 ? 1 : 0;
  }
  sortdescending(fresh);
  std::copy_n(fresh.begin(), m, grouptop_[g].begin());
  grouptop_[g][m] = -1.0;
  groupcount_[g] = m;

  if (g == 0) {
    prefix_[current_].v[0] = -1.0;
    prefix_[current_].n = 0;
  }
  // The prefix alternates between two lists, the one extended and the one it is extended into.
  const toplist& before = prefix_[current_];
  current_ ^= 1;
  toplist& prefix = prefix_[current_];
  prefix.n = mergetop(before.v.data(), before.n, grouptop_[g].data(), m, prefix.v.data());
  const toplist& after = suffix_[g + 1];
  largest_.n = mergetop(prefix.v.data(), prefix.n, after.v.data(), after.n, largest_.v.data());

  if (g == group - 1) {
    for (int k = group - 1; k > 0; --k) {
      suffix_[k].n = mergetop(grouptop_[k].data(), groupcount_[k], suffix_[k + 1].v.data(),
                              suffix_[k + 1].n, suffix_[k].v.data());
    }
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
      p.filterblock(block);
    }
    count += std::exchange(p.replaced, 0);
  }
  peakcount.store(count % 10000, std::memory_order_relaxed);
}

}  // namespace sonavix
