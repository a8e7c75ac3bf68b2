// Peak filter: replaces impulsive clicks by predicted samples. The chain's fifth stage.
//
// A leaking normalised LMS predictor (32 taps, step 0.1) predicts every sample from the ones before
// it. Every 10 samples `analyse` looks at the squared prediction errors of the last 100 samples:
// their sum less the 30 largest, over 100, is a reference that a few clicks cannot raise, and each
// of the 10 samples in the middle of that window whose squared error exceeds `threshold` times the
// reference is replaced by its prediction. The output is the input 55 samples (5 ms) late.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/waveiounit.h"
#include "filters/noisefilter.h"
#include "settings/optionen.h"

namespace sonavix {

class tpeakfilter {
 public:
  static constexpr std::int32_t taps = lmsstep::taps;
  static constexpr double mu = 0.1;
  static constexpr int window = 100;  // samples analysed together
  static constexpr int group = 10;    // samples decided by one analysis
  static constexpr int dropped = 30;  // largest errors left out of the reference

  tpeakfilter() noexcept;

  // Audio thread: one input sample in, one output sample (55 samples old, or its prediction) out.
  double filter(double a) noexcept;
  // The block in place, the same as filter on each sample in turn.
  void filterblock(blockspan block) noexcept;
  // Fills `outbuf` with the decisions for the middle of the window; called by `filter`.
  void analyse() noexcept;

  std::array<double, window> rawring{};   // the last 100 inputs
  lmsstep::ring history;                  // predictor input; slot `lmspos` is the oldest
  std::array<double, group> outbuf{};     // the outputs for the current group of 10
  std::array<double, window> predring{};  // the prediction of each sample in rawring
  lmsstep::taparray weights{};
  std::int32_t lmspos = 0;     // 0..31
  std::int32_t ringpos = 0;    // 0..99, the oldest sample in rawring
  std::int32_t outpos = 0;     // 0..9
  double power = 0.0;          // peak-hold power of the input
  double threshold = 10.0;     // detection factor, 10^(TrackBar9 / 10)
  isa vectors = fastestisa();  // the version of the predictor's block routine filterblock runs

  std::int32_t replaced = 0;  // samples replaced since peakblock last added them to peakcount
  double reference = 0.0;     // the last analysis's reference, kept for inspection

  // filterblock's work after each prediction, also for loops that run this stage beside others:
  // for sample i of the block (its input at in[-i]) with prediction y, the output into out[i].
  struct decider {
    tpeakfilter& p;
    const double* in;
    double* out;
    void operator()(int i, double y) noexcept;
  };

 private:
  // What follows the prediction of input `a`: the analysis when a group starts, the sample into
  // the window, the output.
  double decide(double a, double y) noexcept;
  friend struct decider;
  void rankgroup(int g) noexcept;

  // What analyse needs, kept up to date sample by sample (errors, sums) and group by group (the
  // largest errors) so that an analysis costs a few hundred operations rather than thirty scans of
  // the window; every value is the one a direct computation from rawring and predring gives, bit
  // for bit.
  std::array<double, window> errring_{};   // (rawring - predring)^2 at the same positions
  std::array<double, group> windowsum_{};  // the sum of the errors since each of the last ten
                                           // analyses, added oldest first: the window's sum once
                                           // it is 100 samples long
  // The thirty largest positive errors over 100 of the window, largest first, and of parts of it:
  // the window is always the groups of ten 0..g refreshed since group 0 was (the prefix, kept up to
  // date group by group) and the groups g + 1..9 as they were when group 9 last was (the
  // suffixes, made then), so that an analysis merges one group into the prefix and the prefix with
  // one suffix. Every list is followed by a -1, below any error, where its merge stops.
  struct toplist {
    std::array<double, dropped + 1> v{};
    std::int32_t n = 0;
  };
  std::array<std::array<double, group + 1>, group> grouptop_{};  // each group's errors, sorted
  std::array<std::int32_t, group> groupcount_{};
  std::array<toplist, 2> prefix_{};  // the current one is prefix_[current_]
  int current_ = 0;
  std::array<toplist, group + 1> suffix_{};  // suffix_[k]: groups k..9; suffix_[10] empty
  toplist largest_;                          // the window's
};

class peakfilter {
 public:
  // Interface thread: creates the instance on the first call, sets `threshold` on every call (both
  // under `chain`).
  void peaksetup(const published_values& v, std::mutex& chain);
  // Audio thread, under the chain lock: filters the block while CheckBox7 is on, then reduces
  // peakcount modulo 10000 in any case.
  void peakblock(blockspan block, const published_values& v);

  std::unique_ptr<tpeakfilter> peak;
  std::atomic<int> peakcount{0};  // replaced peaks, modulo 10000
};

}  // namespace sonavix
