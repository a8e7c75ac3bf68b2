// Whistle remover: finds steady carriers (heterodyne whistles) and subtracts each while it lasts,
// sparing speech and keyed CW. An extra mode beside the tone filter.
//
// Finding: every block, a 2048-point Hann spectrum of the input gives its narrow peaks (10 dB
// over their surroundings, 150 Hz..5 kHz). A peak found again in the following blocks within
// 3 Hz (missing at most two blocks in a row) becomes a candidate, followed by a lock-in of its own
// whose phase from block to block refines its frequency and whose amplitude over quarter blocks
// (23 ms) is its envelope. A candidate is a whistle once it has lasted 1.0 s, its spectral peak
// kept within 2 Hz and its frequency within 4 Hz, and its envelope fell below 0.3 of its level in
// at most one quarter block in twenty: a vowel or a speech harmonic moves or ends sooner, and a
// keyed tone drops to the noise between its elements, so neither qualifies. Tones inside the
// spared CW range are never taken when that option is on.
//
// Removing: each whistle (up to four at once) gets an oscillator started from its candidate's
// phase and frequency and one complex weight started from its lock-in, adapted by LMS on the
// residual (time constant 0.05 s for the first half second, then 0.3 s, a notch a fraction of a
// hertz wide); the weight's turn from block to block steers the oscillator (a second-order
// frequency-locked loop, correcting 0.3 of the error per block at first, then 0.1). A whistle is
// let go, faded out over one block, when the input at its frequency falls below a quarter of what
// it was. No delay: analysis looks only back.
//
// Storage is fixed; the audio path allocates nothing.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "dsp/radix2fft.h"
#include "settings/optionen.h"
#include "signal/chainmutex.h"
#include "signal/waveiounit.h"

namespace sonavix {

class whistletracker {
 public:
  static constexpr int maxtones = 4;
  static constexpr int maxcandidates = 12;
  static constexpr int fftsize = 2048;

  whistletracker();  // the window

  // Interface thread, or under the chain lock: restarts with nothing found. With `spare`, steady
  // tones between sparelow_hz and sparehigh_hz are left alone.
  void setup(bool spare, double sparelow_hz, double sparehigh_hz);
  // Under the chain lock: the spared range changed; whistles inside it are let go.
  void setspare(bool spare, double sparelow_hz, double sparehigh_hz);
  // Audio thread: removes the whistles from `block` in place. Allocates nothing, never blocks.
  void block(blockspan block);

  int active() const;            // whistles being removed
  double tonefreq(int i) const;  // the i-th one's frequency, Hz (0: slot free)

 private:
  struct candidate {
    bool used = false;
    int age = 0;                          // blocks since found
    int missed = 0;                       // blocks in a row without its spectral peak
    double freq = 0.0;                    // Hz, refined by the lock-in
    double start = 0.0;                   // frequency once settled (block 3)
    double peakmin = 0.0, peakmax = 0.0;  // the spectral peaks it was matched with, Hz
    double phase = 0.0;                   // lock-in reference phase at the next sample
    double lr = 0.0, li = 0.0;            // last block's lock-in (complex amplitude)
    double level = 0.0;                   // mean lock-in amplitude
    int quarters = 0;                     // envelope values seen
    int dropouts = 0;                     // ... of them well below the level
  };
  struct tone {
    bool used = false;
    bool leaving = false;
    int age = 0;
    int low = 0;  // blocks in a row with the input below a quarter
    double freq = 0.0;
    double slope = 0.0;
    double phase = 0.0;
    double wr = 0.0, wi = 0.0;  // weight
    double pr = 0.0, pi = 0.0;  // weight at the end of the last block
    double level = 0.0;         // input amplitude at its frequency when taken
    double gain = 0.0;          // share subtracted, ramped per block
  };

  void analyse();                     // spectrum, peaks, candidates over the newest block in hist_
  void follow(constblockspan input);  // every candidate's lock-in over the block
  void take();                        // qualified candidates into free tone slots

  std::array<double, fftsize> hist_{};  // the last fftsize input samples, oldest first
  std::array<double, fftsize> window_{};
  radix2fft fft_{fftsize};
  std::array<double, fftsize> re_{}, im_{};
  std::array<double, fftsize / 2> power_{};
  std::array<candidate, maxcandidates> cand_{};
  std::array<tone, maxtones> tones_{};
  bool spare_ = false;
  double sparelow_ = 0.0, sparehigh_ = 0.0;
};

// The stage as the chain runs it, switched by `whistle`; `whistlespare` leaves tones between
// `whistlesparelow` and `whistlesparehigh` (Hz) alone.
class whistleremover {
 public:
  // Interface thread: creates the remover when the stage is switched on (allocated outside the
  // lock, installed under `chain`), passes a changed spared range under the lock, takes it out
  // when switched off (freed after the lock is released).
  void setup(const published_values& v, chainmutex& chain);
  // Audio thread, under the chain lock: removes the whistles from `block` while the stage is on,
  // then publishes how many it is removing and their frequencies. Allocates nothing.
  void block(blockspan block, const published_values& v);
  // The same in parts from..to-1, the parts of a block in turn, returning how far the block is
  // finished: while the stage is on it needs the whole block, so nothing is finished (0) until the
  // last part (to == blocksize), when the whole block is filtered; while off, `to`.
  int part(blockspan block, const published_values& v, int from, int to);

  std::unique_ptr<whistletracker> remover;
  std::atomic<int> count{0};  // whistles being removed
  // Each tone slot's frequency in Hz, 0 while the slot is free or the stage is off.
  std::array<std::atomic<double>, whistletracker::maxtones> tonefreqs{};

 private:
  bool spare_ = false;
  int sparelow_ = 0, sparehigh_ = 0;
};

}  // namespace sonavix
