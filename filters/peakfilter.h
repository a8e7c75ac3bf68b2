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
#include <span>

#include "filters/predictor.h"
#include "settings/optionen.h"
#include "signal/chainmutex.h"
#include "signal/waveiounit.h"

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
  // The same on a part of a block (a multiple of 32 samples, at most a block).
  void filterpart(std::span<double> block) noexcept;
  // The block routine's input: the block reversed behind the 32 samples before it (as
  // lmsstep::runblock reads it) and the weights in the order it pairs them with those samples; and
  // both taken back after the block.
  void lineup(std::span<const double> block, std::span<double> line,
              lmsstep::taparray& w) const noexcept;
  void keephistory(std::span<const double> line, const lmsstep::taparray& w) noexcept;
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

  // filterblock's work after each prediction, which runs beside the predictor's chain: for sample
  // i of the block (its input at in[-i]) with prediction y, the output into out[i].
  struct decider {
    tpeakfilter& p;
    const double* in;
    double* out;
    void operator()(int i, double y) noexcept;
  };

 private:
  // What follows the prediction of input `a`: the analysis when a group starts (or one step of the
  // suffixes' rebuild on the samples after group 9's), the sample into the window, the output.
  double decide(double a, double y) noexcept;
  friend struct decider;
  friend struct peakranking;  // the ranking's routines, one per vector version (peakfilter.cpp)
  void rebuildstep() noexcept;

  // What analyse needs, kept up to date sample by sample (errors, sums) and group by group (the
  // largest errors) so that an analysis costs a few hundred operations rather than thirty scans of
  // the window; every value is the one a direct computation from rawring and predring gives, bit
  // for bit.
  //
  // (rawring - predring)^2 at the same positions, and behind them the first eight again, so that
  // the ten errors an analysis decides (and the vectors of four that hold them) never wrap.
  alignas(32) std::array<double, window + 12> errring_{};
  // The sum of the errors since each of the last ten analyses, added oldest first: the window's sum
  // once it is 100 samples long. Two more sums, never read, make three whole vectors of four.
  alignas(32) std::array<double, 12> windowsum_{};

  // The largest positive errors over 100, of the window and of parts of it, as lists of 32 sorted
  // values (after the positive ones, marks of -0.01, below any of them). The window is always the
  // groups of ten 0..g refreshed since group 0 was (the prefix, kept up to date group by group)
  // and the groups g + 1..9 as they were when group 9 last was (the suffixes, made again from them
  // on the eight samples after it), so that an analysis merges one group into the prefix and the
  // prefix with one suffix. A merge is a sorting network on whole vectors: no branch, no chain
  // from one value to the next. The lists keep their entries in the order that network leaves
  // them in (see `listslot` in peakfilter.cpp).
  static constexpr int listsize = 32;
  using toplist = std::array<double, listsize>;
  alignas(32) std::array<toplist, group> groupdown_{};  // each group's errors, largest first
  alignas(32) std::array<toplist, group> groupup_{};    // the same, smallest first
  std::array<std::int32_t, group> groupcount_{};        // each group's positive errors
  std::int32_t windowcount_ = 0;                        // the window's, their sum
  alignas(32) toplist prefix_{};                        // largest first
  // suffix_[k]: groups k..9, smallest first, for k = 1..8 (for k = 9 groupup_[9] serves).
  alignas(32) std::array<toplist, group> suffix_{};
  alignas(32) toplist largest_{};  // the window's, largest first
  std::int32_t rebuild_ = 0;       // the next suffix to make again, counting down to 1; 0 when done
};

// The stage as the engine holds it: the `tpeakfilter` instance (made by the first setup), run on
// each block while the filter is on, and the count of replaced samples it publishes.
class peakfilter {
 public:
  // Interface thread: creates the instance on the first call, sets `threshold` on every call (both
  // under `chain`).
  void peaksetup(const published_values& v, chainmutex& chain);
  // Audio thread, under the chain lock: filters the block while CheckBox7 is on, then reduces
  // peakcount modulo 10000 in any case. Or the part from..to-1 (a multiple of 32) of the block,
  // the parts in turn; the count is reduced after the last. Returns `to`.
  void peakblock(blockspan block, const published_values& v) { part(block, v, 0, blocksize); }
  int part(blockspan block, const published_values& v, int from, int to);
  std::unique_ptr<tpeakfilter> peak;
  std::atomic<int> peakcount{0};  // replaced peaks, modulo 10000

 private:
  // The instance that runs in this block (null: none), and the samples it replaced added to
  // peakcount after it ran.
  tpeakfilter* running(const published_values& v) const;
  void publishcount();
};

}  // namespace sonavix
