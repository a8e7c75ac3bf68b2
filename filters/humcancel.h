// Hum canceller: removes mains hum and its harmonics up to 5 kHz by subtracting a synthetic copy,
// an extra mode beside the hum filter.
//
// An oscillator at the tracked mains frequency gives every harmonic k as a phasor e^(j k phase);
// one complex weight per harmonic (an adaptive noise canceller with that phasor as reference,
// complex LMS on the residual of all harmonics) holds the harmonic's amplitude and phase.
//
// Frequency: every block each harmonic's weight turns by k times the oscillator's error, so each
// measures the frequency; a Kalman filter over frequency and drift combines them, each weighted
// by the inverse of its scatter as its coherence tells it (the power of the weight's mean against
// its mean power, over about eight blocks). Only harmonics held as hum steer, so speech, whose
// weights wander, does not pull the estimate; a steady drift is followed without lag. The
// frequency stays within the nominal +-1.2 Hz.
//
// Gating: a harmonic is subtracted only once it is audible, its coherence has passed 0.7 for four
// blocks in a row and its own turn agrees with the common frequency within 0.05 Hz (once three
// are held, 0.5 for one block does); it is let go after 2 s below 0.2. Until then nothing is taken
// out: without hum nothing locks and the signal passes bit for bit. Every weight adapts with a
// time constant of 0.15 s, a notch about 2 Hz wide in the speech at each harmonic held. No delay:
// each sample is corrected as it passes. Storage is fixed (100 harmonics); the audio path
// allocates nothing.
//
// Either mains frequency: two such cancellers, at 50 and at 60 Hz, listen to the signal at once
// from the start, neither taking anything out; the first to hold two of its lowest four harmonics
// (which the other frequency's harmonics never come near) takes the hum out and runs alone, until
// it has held them for none of 1.5 s, when both listen again.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "settings/optionen.h"
#include "signal/chainmutex.h"
#include "signal/waveiounit.h"

namespace sonavix {

inline constexpr int humcancelsize = 100;  // harmonics a canceller holds at most

// One canceller at one nominal mains frequency.
class humbank {
 public:
  // Restarts at `nominal_hz` (clamped to 16..400 Hz) with every weight cleared.
  void setup(double nominal_hz);
  // Removes the hum from `block` in place; with `take` false it only listens (the weights adapt,
  // the harmonics lock, but nothing is taken out and the block passes bit for bit).
  void block(blockspan block, bool take);

  double nominal() const { return nominal_; }
  double frequency() const { return freq_; }
  int harmonics() const { return count_; }
  double amplitude(int k) const;
  bool subtracting(int k) const;
  int held() const;
  int lowheld() const;  // harmonics held among the lowest four

 private:
  // The reference phasors at the next sample and their turn per sample, split into parts so that
  // the per-sample loops over the harmonics run in vector registers.
  std::array<double, humcancelsize> zr_{}, zi_{};
  std::array<double, humcancelsize> rr_{}, ri_{};
  std::array<double, humcancelsize> wr_{}, wi_{};  // weights
  std::array<double, humcancelsize> pr_{}, pi_{};  // weights at the end of the last block
  std::array<double, humcancelsize> mr_{}, mi_{};  // mean weight, turned with the tracked phase
  std::array<double, humcancelsize> mp_{};         // mean weight power
  std::array<double, humcancelsize> gain_{};       // share subtracted, 0..1, ramped per block
  std::array<double, humcancelsize> mu_{};         // step of each weight (0 past count_)
  std::array<bool, humcancelsize> locked_{};
  std::array<int, humcancelsize> low_{};   // blocks in a row below the coherence to let go
  std::array<int, humcancelsize> high_{};  // ... and steady enough to take
  int count_ = 0;
  double nominal_ = 50.0;
  double freq_ = 50.0;     // Hz
  double est_ = 50.0;      // the Kalman filter's frequency estimate, Hz
  double driftest_ = 0.0;  // ... and drift, Hz per block
  double pff_ = 0.0;       // ... and its variance
  // The two Kalman filters (steady, wandering) the estimate above is chosen from: frequency (Hz),
  // drift (Hz per block), their covariance, and the smoothed square of their innovations.
  struct track {
    double est, drift, pff, pfd, pdd, score;
  };
  std::array<track, 2> tracks_{};
  double followed_ = 50.0;                    // the oscillator's frequency as the weights follow it
  std::array<double, humcancelsize> rate_{};  // each weight's mean turn per block, radians
  double phase_ = 0.0;    // the fundamental's phase at the next sample, radians 0..2 pi
  bool washeld_ = false;  // a harmonic was held after the last block
};

class mainscanceller {
 public:
  static constexpr int maxharmonics = humcancelsize;
  static constexpr double topfreq = 5000.0;  // highest harmonic cancelled, Hz
  static constexpr double drift = 1.2;       // the frequency stays within nominal +- this, Hz

  // Interface thread, or under the chain lock (a few microseconds): restarts at `nominal_hz`
  // (clamped to 16..400 Hz) with every weight cleared. With `automains` the canceller listens
  // at 50 and 60 Hz at once, from the start, takes out the hum of the first whose lowest
  // harmonics lock, and listens at both again once that one has held nothing for 1.5 s.
  void setup(double nominal_hz, bool automains = false);
  // Audio thread: removes the hum from `block` in place. Allocates nothing, never blocks.
  void block(blockspan block);

  double frequency() const { return shown().frequency(); }          // the tracked frequency, Hz
  int harmonics() const { return shown().harmonics(); }             // harmonics at or below 5 kHz
  double amplitude(int k) const { return shown().amplitude(k); }    // harmonic k's (1-based)
  bool subtracting(int k) const { return shown().subtracting(k); }  // harmonic k is taken out
  int held() const { return shown().held(); }                       // harmonics being taken out

 private:
  // The bank taking the hum out, or while both listen the one nearer to a lock.
  const humbank& shown() const;

  std::array<humbank, 2> banks_;
  bool automains_ = false;
  int chosen_ = 0;  // the bank taking the hum out; -1 while both listen
  int idle_ = 0;    // blocks without its lowest harmonics held
};

// The stage as the chain runs it, switched by `humcancel`; `humcancelmode` picks 50 Hz, 60 Hz,
// either as found, or `humcancelfreq` (16..400 Hz).
class humcancel {
 public:
  // Interface thread: creates the canceller when the stage is switched on (allocated outside the
  // lock, installed under `chain`), restarts it under the lock when the mode or the frequency
  // changes, takes it out when switched off (freed after the lock is released).
  void setup(const published_values& v, chainmutex& chain);
  // Audio thread, under the chain lock: removes the hum from `block` while the stage is on, then
  // publishes the tracked frequency and the harmonics taken out. Allocates nothing.
  void block(blockspan block, const published_values& v);
  // The same in parts from..to-1, the parts of a block in turn, returning how far the block is
  // finished: while the stage is on it needs the whole block, so nothing is finished (0) until the
  // last part (to == blocksize), when the whole block is filtered; while off, `to`.
  int part(blockspan block, const published_values& v, int from, int to);

  std::unique_ptr<mainscanceller> canceller;
  std::atomic<double> frequency{0.0};  // Hz, 0 while off
  std::atomic<int> harmonics{0};       // harmonics being taken out

 private:
  double nominal_ = 0.0;
  bool automains_ = false;
};

}  // namespace sonavix
