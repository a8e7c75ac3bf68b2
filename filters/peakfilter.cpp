#include "filters/peakfilter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#ifdef __SSE2__
#include <immintrin.h>
#endif

namespace sonavix {

namespace {

// What an analysis subtracts, over 100, for an error it finds no more positive ones for: the -1 a
// removed entry holds. It ends every list, below all of their entries.
constexpr double mark = -1.0 / tpeakfilter::window;

// Where entry t (0..31, largest or smallest first) of a list is kept: the lists are eight vectors
// of four, and the merge below compares entries 16 and 8 apart as whole vectors, the ones 4, 2 and
// 1 apart within pairs of vectors, and leaves entry t in vector 2 (t / 8) + (bit 1 of t), lane
// (bit 2 of t) + 2 (bit 0 of t).
constexpr int listslot(int t) {
  return 8 * (t >> 3) + 4 * ((t >> 1) & 1) + ((t >> 2) & 1) + 2 * (t & 1);
}
// The entry kept at place `slot`.
constexpr int listentry(int slot) {
  return 8 * (slot >> 3) + 2 * ((slot >> 2) & 1) + 4 * (slot & 1) + ((slot >> 1) & 1);
}
static_assert([] {
  for (int t = 0; t < 32; ++t)
    if (listentry(listslot(t)) != t) return false;
  return true;
}());

// The vector operations of the ranking, on vectors of four doubles, in each version. A version's
// routines take and give their vectors by reference and are inlined into that version's entry
// points only (which are flattened); every operation gives the same bits in every version.
#ifdef SONAVIX_HAVE_AVX2
#define SONAVIX_AVX2 __attribute__((target("avx2")))
struct avx2lanes {
  using vec = __m256d;
  SONAVIX_AVX2 static void load(vec& r, const double* p) { r = _mm256_loadu_pd(p); }
  SONAVIX_AVX2 static void store(double* p, const vec& x) { _mm256_storeu_pd(p, x); }
  SONAVIX_AVX2 static void broadcast(vec& r, double x) { r = _mm256_set1_pd(x); }
  SONAVIX_AVX2 static void set(vec& r, double x0, double x1, double x2, double x3) {
    r = _mm256_set_pd(x3, x2, x1, x0);
  }
  SONAVIX_AVX2 static void max(vec& r, const vec& a, const vec& b) { r = _mm256_max_pd(a, b); }
  SONAVIX_AVX2 static void min(vec& r, const vec& a, const vec& b) { r = _mm256_min_pd(a, b); }
  // lo = a0 b0 a2 b2, hi = a1 b1 a3 b3.
  SONAVIX_AVX2 static void interleave(vec& lo, vec& hi, const vec& a, const vec& b) {
    const vec l = _mm256_unpacklo_pd(a, b), h = _mm256_unpackhi_pd(a, b);
    lo = l;
    hi = h;
  }
  // lo = a0 a1 b0 b1, hi = a2 a3 b2 b3.
  SONAVIX_AVX2 static void halves(vec& lo, vec& hi, const vec& a, const vec& b) {
    const vec l = _mm256_permute2f128_pd(a, b, 0x20), h = _mm256_permute2f128_pd(a, b, 0x31);
    lo = l;
    hi = h;
  }
  // r = e / d where e > 0, else m; bit j of the result: lane j's e > 0.
  SONAVIX_AVX2 static int scaledpositive(vec& r, const vec& e, const vec& d, const vec& m) {
    const vec positive = _mm256_cmp_pd(e, _mm256_setzero_pd(), _CMP_GT_OQ);
    r = _mm256_blendv_pd(m, _mm256_div_pd(e, d), positive);
    return _mm256_movemask_pd(positive);
  }
  // Bit j: e / ref / threshold > 1 in lane j.
  SONAVIX_AVX2 static int exceeding(const vec& e, const vec& ref, const vec& threshold) {
    const vec r = _mm256_div_pd(_mm256_div_pd(e, ref), threshold);
    return _mm256_movemask_pd(_mm256_cmp_pd(r, _mm256_set1_pd(1.0), _CMP_GT_OQ));
  }
  // Bit j: e / ref > threshold in lane j.
  SONAVIX_AVX2 static int over(const vec& e, const vec& ref, const vec& threshold) {
    return _mm256_movemask_pd(_mm256_cmp_pd(_mm256_div_pd(e, ref), threshold, _CMP_GT_OQ));
  }
};
#endif

#ifdef __SSE2__
// A vector of four as two of two.
struct sse2lanes {
  struct vec {
    __m128d l, h;
  };
  static void load(vec& r, const double* p) { r = {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)}; }
  static void store(double* p, const vec& x) {
    _mm_storeu_pd(p, x.l);
    _mm_storeu_pd(p + 2, x.h);
  }
  static void broadcast(vec& r, double x) { r = {_mm_set1_pd(x), _mm_set1_pd(x)}; }
  static void set(vec& r, double x0, double x1, double x2, double x3) {
    r = {_mm_set_pd(x1, x0), _mm_set_pd(x3, x2)};
  }
  static void max(vec& r, const vec& a, const vec& b) {
    r = {_mm_max_pd(a.l, b.l), _mm_max_pd(a.h, b.h)};
  }
  static void min(vec& r, const vec& a, const vec& b) {
    r = {_mm_min_pd(a.l, b.l), _mm_min_pd(a.h, b.h)};
  }
  static void interleave(vec& lo, vec& hi, const vec& a, const vec& b) {
    const vec l = {_mm_unpacklo_pd(a.l, b.l), _mm_unpacklo_pd(a.h, b.h)};
    const vec h = {_mm_unpackhi_pd(a.l, b.l), _mm_unpackhi_pd(a.h, b.h)};
    lo = l;
    hi = h;
  }
  static void halves(vec& lo, vec& hi, const vec& a, const vec& b) {
    const vec l = {a.l, b.l}, h = {a.h, b.h};
    lo = l;
    hi = h;
  }
  static __m128d scaledpositive(__m128d e, __m128d d, __m128d m, __m128d positive) {
    return _mm_or_pd(_mm_and_pd(positive, _mm_div_pd(e, d)), _mm_andnot_pd(positive, m));
  }
  static int scaledpositive(vec& r, const vec& e, const vec& d, const vec& m) {
    const __m128d pl = _mm_cmpgt_pd(e.l, _mm_setzero_pd()),
                  ph = _mm_cmpgt_pd(e.h, _mm_setzero_pd());
    r = {scaledpositive(e.l, d.l, m.l, pl), scaledpositive(e.h, d.h, m.h, ph)};
    return _mm_movemask_pd(pl) | _mm_movemask_pd(ph) << 2;
  }
  static int exceeding(const vec& e, const vec& ref, const vec& threshold) {
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d rl = _mm_div_pd(_mm_div_pd(e.l, ref.l), threshold.l);
    const __m128d rh = _mm_div_pd(_mm_div_pd(e.h, ref.h), threshold.h);
    return _mm_movemask_pd(_mm_cmpgt_pd(rl, one)) | _mm_movemask_pd(_mm_cmpgt_pd(rh, one)) << 2;
  }
  static int over(const vec& e, const vec& ref, const vec& threshold) {
    const __m128d rl = _mm_div_pd(e.l, ref.l), rh = _mm_div_pd(e.h, ref.h);
    return _mm_movemask_pd(_mm_cmpgt_pd(rl, threshold.l)) |
           _mm_movemask_pd(_mm_cmpgt_pd(rh, threshold.h)) << 2;
  }
};
using baselinelanes = sse2lanes;
#else
// Elsewhere four doubles one by one.
struct plainlanes {
  using vec = std::array<double, 4>;
  static void load(vec& r, const double* p) { std::copy_n(p, 4, r.begin()); }
  static void store(double* p, const vec& x) { std::copy_n(x.begin(), 4, p); }
  static void broadcast(vec& r, double x) { r.fill(x); }
  static void set(vec& r, double x0, double x1, double x2, double x3) { r = {x0, x1, x2, x3}; }
  static void max(vec& r, const vec& a, const vec& b) {
    for (int j = 0; j < 4; ++j) r[j] = a[j] > b[j] ? a[j] : b[j];
  }
  static void min(vec& r, const vec& a, const vec& b) {
    for (int j = 0; j < 4; ++j) r[j] = a[j] < b[j] ? a[j] : b[j];
  }
  static void interleave(vec& lo, vec& hi, const vec& a, const vec& b) {
    const vec l = {a[0], b[0], a[2], b[2]}, h = {a[1], b[1], a[3], b[3]};
    lo = l;
    hi = h;
  }
  static void halves(vec& lo, vec& hi, const vec& a, const vec& b) {
    const vec l = {a[0], a[1], b[0], b[1]}, h = {a[2], a[3], b[2], b[3]};
    lo = l;
    hi = h;
  }
  static int scaledpositive(vec& r, const vec& e, const vec& d, const vec& m) {
    int bits = 0;
    for (int j = 0; j < 4; ++j) {
      r[j] = e[j] > 0.0 ? e[j] / d[j] : m[j];
      bits |= (e[j] > 0.0 ? 1 : 0) << j;
    }
    return bits;
  }
  static int exceeding(const vec& e, const vec& ref, const vec& threshold) {
    int bits = 0;
    for (int j = 0; j < 4; ++j) bits |= (e[j] / ref[j] / threshold[j] > 1.0 ? 1 : 0) << j;
    return bits;
  }
  static int over(const vec& e, const vec& ref, const vec& threshold) {
    int bits = 0;
    for (int j = 0; j < 4; ++j) bits |= (e[j] / ref[j] > threshold[j] ? 1 : 0) << j;
    return bits;
  }
};
using baselinelanes = plainlanes;
#endif

// The larger of two vectors' lanes into `first`, the smaller into `second` (the other way round
// when sorting smallest first). The entries are positive (or +0) or the mark, never not-a-number,
// so the larger is well defined and the same in every version.
template <class L, bool down>
inline void exchange(typename L::vec& first, typename L::vec& second) {
  typename L::vec hi, lo;
  L::max(hi, first, second);
  L::min(lo, first, second);
  first = down ? hi : lo;
  second = down ? lo : hi;
}

// Sorts x, the larger of each pair of entries at the same place in two lists of 32 (one sorted
// largest first and the other smallest first, either way round), into `out`, largest first if
// `down`, else smallest first. Those larger entries are the 32 largest of the two lists in a
// bitonic order (falling, then rising), which five rounds of exchanges sort. Equal values are the
// same value whichever list gives them.
template <class L, bool down>
inline void sorttop(typename L::vec (&x)[8], double* out) {
  using vec = typename L::vec;
#pragma GCC unroll 4
  for (int q = 0; q < 4; ++q) exchange<L, down>(x[q], x[q + 4]);  // 16 apart
#pragma GCC unroll 4
  for (const int q : {0, 1, 4, 5}) exchange<L, down>(x[q], x[q + 2]);  // 8 apart
#pragma GCC unroll 4
  for (int m = 0; m < 4; ++m) {
    // The pair holds entries 8 m + (bit 1 in the vector, bit 2 and bit 0 in the lane); each step
    // below moves the bit to be compared into the vector.
    vec& v0 = x[2 * m];
    vec& v1 = x[2 * m + 1];
    vec s, t;
    L::interleave(s, t, v0, v1);  // bit 2 in the vector
    exchange<L, down>(s, t);      // 4 apart
    L::interleave(v0, v1, s, t);  // bit 1
    exchange<L, down>(v0, v1);    // 2 apart
    L::halves(s, t, v0, v1);      // bit 0
    exchange<L, down>(s, t);      // 1 apart
    L::halves(v0, v1, s, t);      // bit 1 again, as listslot has it
  }
#pragma GCC unroll 8
  for (int q = 0; q < 8; ++q) L::store(out + 4 * q, x[q]);
}

// The 32 largest of two lists, one sorted largest first and the other smallest first, into `out`
// (which may be either of them), sorted as sorttop sorts them.
template <class L, bool down>
inline void mergetop(const double* a, const double* b, double* out) {
  typename L::vec x[8];
#pragma GCC unroll 8
  for (int q = 0; q < 8; ++q) {
    typename L::vec u, w;
    L::load(u, a + 4 * q);
    L::load(w, b + 4 * q);
    L::max(x[q], u, w);
  }
  sorttop<L, down>(x, out);
}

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

}  // namespace

// The ranking and the analysis in each vector version (L: the vector operations).
struct peakranking {
  static constexpr int window = tpeakfilter::window;
  static constexpr int group = tpeakfilter::group;

  // Brings the largest errors up to date for group g (ring positions 10 g .. 10 g + 9), whose ten
  // samples have just replaced the ones of 100 samples ago: the group's positive errors sorted, the
  // prefix extended by them (started again at group 0), the window's list merged from the prefix
  // and the suffix of the groups after g; after group 9 the rebuild of the suffixes begins.
  template <class L>
  static void rankgroup(tpeakfilter& p, int g) noexcept {
    using vec = typename L::vec;
    vec hundred, marks;
    L::broadcast(hundred, window);
    L::broadcast(marks, mark);
    // Errors of 0 (and not-a-number) are never ranked. Dividing by 100 keeps the order (a rounded
    // division never reverses it, and what it makes equal is subtracted as the same value), so
    // each error is divided once here rather than at every analysis it is taken in. The errors
    // are loaded one by one: the last ones were stored a moment ago, one by one, and a store is
    // forwarded only to loads within it. The two lanes past the group hold zeros.
    const double* errors = p.errring_.data() + g * group;
    std::array<double, 12> scaled;
    int positive = 0;
#pragma GCC unroll 3
    for (int q = 0; q < 3; ++q) {
      vec e, r;
      const int j = 4 * q;
      L::set(e, errors[j], errors[j + 1], q < 2 ? errors[j + 2] : 0.0, q < 2 ? errors[j + 3] : 0.0);
      positive |= L::scaledpositive(r, e, hundred, marks) << 4 * q;
      L::store(scaled.data() + 4 * q, r);
    }
    const int m = std::popcount(static_cast<unsigned>(positive & 0x3ff));
    std::array<double, group> fresh;
    std::copy_n(scaled.begin(), group, fresh.begin());
    sortdescending(fresh);
    p.windowcount_ += m - p.groupcount_[g];
    p.groupcount_[g] = m;

    // The group's list both ways, made in registers (the merges take them from there, not back
    // from memory): largest first its entries fill vectors 0..2, smallest first vectors 5..7. The
    // other vectors of both hold marks for good, and the larger of a mark and an entry is the
    // entry.
    const auto entry = [&](int t) { return t < group ? fresh[t] : mark; };
    vec down[3], up[3];
#pragma GCC unroll 3
    for (int q = 0; q < 3; ++q) {
      const int j = 4 * q;
      L::set(down[q], entry(listentry(j)), entry(listentry(j + 1)), entry(listentry(j + 2)),
             entry(listentry(j + 3)));
      const int r = 4 * (q + 5);
      L::set(up[q], entry(31 - listentry(r)), entry(31 - listentry(r + 1)),
             entry(31 - listentry(r + 2)), entry(31 - listentry(r + 3)));
      L::store(p.groupdown_[g].data() + j, down[q]);
      L::store(p.groupup_[g].data() + r, up[q]);
    }

    // The prefix of group 0 is its own list; the last one is the window's list.
    vec x[8];
    if (g == 0) {
      const double* after = suffix(p, 1);
#pragma GCC unroll 8
      for (int q = 0; q < 8; ++q) {
        L::load(x[q], after + 4 * q);
        if (q < 3) L::max(x[q], x[q], down[q]);
      }
      sorttop<L, true>(x, p.largest_.data());
      return;
    }
    const double* before = g == 1 ? p.groupdown_[0].data() : p.prefix_.data();
    double* prefix = g == group - 1 ? p.largest_.data() : p.prefix_.data();
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) {
      L::load(x[q], before + 4 * q);
      if (q >= 5) L::max(x[q], x[q], up[q - 5]);
    }
    sorttop<L, true>(x, prefix);
    if (g < group - 1) {
      mergetop<L, true>(prefix, suffix(p, g + 1), p.largest_.data());
    } else {
      p.rebuild_ = group - 2;
    }
  }

  static const double* suffix(const tpeakfilter& p, int k) noexcept {
    return k == group - 1 ? p.groupup_[group - 1].data() : p.suffix_[k].data();
  }

  // The suffix rebuild_ (groups rebuild_..9) from the one after it, then the next one down. One
  // on each of the eight samples after group 9's analysis: suffix 1 is ready for group 0's.
  template <class L>
  static void rebuild(tpeakfilter& p) noexcept {
    const int k = p.rebuild_;
    mergetop<L, false>(p.groupdown_[k].data(), suffix(p, k + 1), p.suffix_[k].data());
    p.rebuild_ = k - 1;
  }

  // The reference is the window's error sum over 100, less the largest error over 100 thirty times
  // over, each time the largest positive error not yet taken (when none is left, the oldest entry
  // is taken again: its error if that is 0 and still there, else -1, which raises the reference by
  // 0.01). The ranking holds the positive errors in that order, so the thirty subtractions are done
  // with the same values in the same order as thirty scans of the window would do them.
  template <class L>
  static void analyse(tpeakfilter& p) noexcept {
    while (p.rebuild_ != 0) rebuild<L>(p);  // only if called before the samples that do it
    rankgroup<L>(p, (p.ringpos / group + group - 1) % group);
    double& sum = p.windowsum_[p.ringpos / group];
    double ref = sum / window;
    sum = 0.0;  // the window starting with this sample
    p.windowsum_[group] = p.windowsum_[group + 1] = 0.0;

    // Past the positive errors the list holds marks; the first of them becomes the oldest entry's
    // value. Subtraction 30 would take the entry written when all thirty are positive.
    const int taken = std::min(tpeakfilter::dropped, p.windowcount_);
    double oldest = p.errring_[p.ringpos];
    if (oldest > 0.0) oldest = -1.0;  // taken already
    double* largest = p.largest_.data();
    largest[listslot(taken)] = oldest / window;
#pragma GCC unroll 30
    for (int t = 0; t < tpeakfilter::dropped; ++t) ref = ref - largest[listslot(t)];
    p.reference = ref;

    // A sample is a peak if r = error / ref / threshold > 1. A zero reference makes r infinite for
    // a nonzero error (a peak) and not a number for a zero error (no peak), as intended. For a
    // threshold t of positive sign the second division is a comparison: q / t rounds to more than 1
    // exactly when q > t (for q <= t the quotient is at most 1; the next double above t divided by
    // t exceeds 1 by more than half the spacing of doubles above 1, and so rounds up; infinities
    // and not-a-number compare alike both ways). The ten errors decided lie side by side, the
    // first few of the ring being repeated behind it.
    const int k0 = (p.ringpos + 45) % window;
    using vec = typename L::vec;
    vec refs, thresholds;
    L::broadcast(refs, ref);
    L::broadcast(thresholds, p.threshold);
    const bool positive = !std::signbit(p.threshold);
    int peaks = 0;
#pragma GCC unroll 3
    for (int q = 0; q < 3; ++q) {
      vec e;
      L::load(e, p.errring_.data() + k0 + 4 * q);
      peaks |= (positive ? L::over(e, refs, thresholds) : L::exceeding(e, refs, thresholds))
               << 4 * q;
    }
    peaks &= 0x3ff;
    for (int i = 0; i < group; ++i) {
      const int k = k0 + i < window ? k0 + i : k0 + i - window;
      const double* from = (peaks >> i & 1) != 0 ? p.predring.data() : p.rawring.data();
      p.outbuf[i] = from[k];
    }
    p.replaced += std::popcount(static_cast<unsigned>(peaks));
  }

  [[gnu::flatten]] static void analysebaseline(tpeakfilter& p) noexcept {
    analyse<baselinelanes>(p);
  }
  [[gnu::flatten]] static void rebuildbaseline(tpeakfilter& p) noexcept {
    rebuild<baselinelanes>(p);
  }
#ifdef SONAVIX_HAVE_AVX2
  __attribute__((target("avx2"), flatten)) static void analyseavx2(tpeakfilter& p) noexcept {
    analyse<avx2lanes>(p);
  }
  __attribute__((target("avx2"), flatten)) static void rebuildavx2(tpeakfilter& p) noexcept {
    rebuild<avx2lanes>(p);
  }
#endif
};

tpeakfilter::tpeakfilter() noexcept {
  // Every list empty.
  for (toplist& l : groupdown_) l.fill(mark);
  for (toplist& l : groupup_) l.fill(mark);
  prefix_.fill(mark);
  for (toplist& l : suffix_) l.fill(mark);
  largest_.fill(mark);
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
  if (outpos == 0) {
    analyse();  // before this sample enters the window
  } else if (rebuild_ != 0) {
    rebuildstep();
  }
  const double out = outbuf[outpos];

  rawring[ringpos] = a;
  predring[ringpos] = y;
  const double diff = a - y;
  const double e = diff * diff;
  errring_[ringpos] = e;
  errring_[ringpos < 8 ? ringpos + window : ringpos] = e;  // the first eight also behind the ring
  // The ten sums and two spare ones as three vectors of four: the same additions, fewer steps.
  const double4 ev = {e, e, e, e};
#pragma GCC unroll 3
  for (int q = 0; q < 3; ++q) {
    auto* s = reinterpret_cast<double4*>(windowsum_.data() + 4 * q);
    *s = *s + ev;
  }

  ringpos = ringpos == window - 1 ? 0 : ringpos + 1;
  outpos = outpos == group - 1 ? 0 : outpos + 1;
  return out;
}

void tpeakfilter::analyse() noexcept {
#ifdef SONAVIX_HAVE_AVX2
  if (vectors == isa::avx2) return peakranking::analyseavx2(*this);
#endif
  peakranking::analysebaseline(*this);
}

void tpeakfilter::rebuildstep() noexcept {
#ifdef SONAVIX_HAVE_AVX2
  if (vectors == isa::avx2) return peakranking::rebuildavx2(*this);
#endif
  peakranking::rebuildbaseline(*this);
}

// Each prediction goes on at once to the analyses, which the predictor does not wait for: their
// work runs beside its chain from sample to sample. Slot (lmspos - 1 - k) mod 32 is the sample
// k + 1 back; a block is a whole number of turns of the ring, so lmspos ends where it started.
void tpeakfilter::decider::operator()(int i, double y) noexcept { out[i] = p.decide(in[-i], y); }

// Weight (k + 1) mod 32 pairs with the sample k + 1 back, slot (lmspos - 1 - k) mod 32.
void tpeakfilter::lineup(std::span<const double> block, std::span<double> line,
                         lmsstep::taparray& w) const noexcept {
  static_assert(blocksize % taps == 0);
  const std::size_t n = block.size();
  std::reverse_copy(block.begin(), block.end(), line.begin());
  for (int k = 0; k < taps; ++k) line[n + k] = history.slot((lmspos - 1 - k) & (taps - 1));
  for (int k = 0; k < taps; ++k) w[k] = weights[(k + 1) % taps];
}

void tpeakfilter::keephistory(std::span<const double> line, const lmsstep::taparray& w) noexcept {
  for (int k = 0; k < taps; ++k) weights[(k + 1) % taps] = w[k];
  for (int k = 0; k < taps; ++k) history.store((lmspos - 1 - k) & (taps - 1), line[k]);
}

void tpeakfilter::filterblock(blockspan block) noexcept { filterpart(block); }

void tpeakfilter::filterpart(std::span<double> block) noexcept {
  const int count = static_cast<int>(block.size());
  std::array<double, blocksize + taps> line;
  const std::span<double> used(line.data(), block.size() + taps);
  lmsstep::taparray w;
  lineup(block, used, w);
  std::array<double, blocksize> y;
  decider d{*this, line.data() + count - 1, block.data()};
  lmsstep::runblock<true, true>(vectors, mu, w.data(), power, line.data(), block.data(), y.data(),
                                d, count);
  keephistory(used, w);
}

void peakfilter::peaksetup(const published_values& v, chainmutex& chain) {
  std::unique_ptr<tpeakfilter> fresh;
  if (!peak) fresh = std::make_unique<tpeakfilter>();
  const double threshold = std::pow(10.0, v.get(ctl::TrackBar9) / 10.0);
  const std::lock_guard<chainmutex> lock(chain);
  if (fresh) peak = std::move(fresh);
  peak->threshold = threshold;
}

tpeakfilter* peakfilter::running(const published_values& v) const {
  return v.on(ctl::CheckBox7) ? peak.get() : nullptr;
}

void peakfilter::publishcount() {
  int count = peakcount.load(std::memory_order_relaxed);
  if (peak) count += std::exchange(peak->replaced, 0);
  peakcount.store(count % 10000, std::memory_order_relaxed);
}

int peakfilter::part(blockspan block, const published_values& v, int from, int to) {
  if (tpeakfilter* const p = running(v)) p->filterpart(block.subspan(from, to - from));
  if (to == blocksize) publishcount();
  return to;
}

}  // namespace sonavix
