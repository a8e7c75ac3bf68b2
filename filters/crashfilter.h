// Static-crash remover: finds the short impulsive bursts of atmospheric static (QRN, 1 to 30 ms)
// against the running noise floor and turns each down to the floor, leaving speech and keyed CW
// alone. An extra stage before the spectral noise reduction, off by default.
//
// Finding: the signal above 300 Hz (a second-order high-pass: the slow swings of pink or rumbling
// noise are no crashes), its power over about a millisecond (a one-pole average of x^2) against
// the noise floor, tracked on 64-sample frames (5.8 ms) as a low quantile of their level in dB (up
// 0.02 dB a frame, down 0.3 dB: about the 6 % point, which speech and crashes barely lift; it
// follows a fall of the noise within a fraction of a second and a rise by 3.4 dB a second). A
// stretch above the floor by the threshold (the user's control, 5..20 dB) that ends within 30 ms,
// with 12 ms below the threshold on either side of it, and whose highest power is 6 dB over the
// threshold, is a crash; anything longer is speech, a keyed tone or a change of the noise, and
// is left alone. Stretches less than 12 ms apart are one: the pitch pulses of a voice, a plosive
// and the vowel after it, a keyed mark and its edges are never a crash. A short stretch within
// 250 ms after a longer sound (speech) that is no louder than that sound's mean power is a
// plosive or the end of a word and is left alone too.
//
// On a louder sound (a word, a keyed tone) a crash is a burst 10 dB over that sound's own level
// (its power over the last 20 ms) and as high over the floor as a crash in a pause, that ends
// within 30 ms, with no other burst within 15 ms before it (a voice's pitch pulses follow each
// other closer), after which the sound goes on at its level: over the next 15 ms within 8 dB of
// it and never 13 dB over it, or, where a second crash follows close on the first, its power over
// 4 ms back within 8 dB of it at least once and nothing in the 15 ms as loud as the burst (a burst
// followed by more of itself is an onset, a plosive before its vowel, which is louder).
//
// Removing: over the crash (from 1.5 ms before it to where its decay falls within 4 dB of the
// floor) each sample is scaled so that its power over 1.5 ms around it is no more than the
// floor's mean power (over the whole band), or, on a louder sound, that sound's (the lesser of
// its power over 20 ms before and after the crash): what the crash leaves is what was around it,
// which the spectral stage after it treats with the rest. The scaling is faded in and out over
// 1 ms.
//
// Delay: 512 samples (46.4 ms), constant while the stage is on (a crash is known once it has
// ended). Samples outside a crash pass unchanged, only delayed: clean speech and CW come out
// bit for bit as they went in. Storage is fixed; the audio path allocates nothing.
//
// Threads: setup on the interface thread; part on the audio thread under the chain lock.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "settings/optionen.h"
#include "signal/chainmutex.h"
#include "signal/waveiounit.h"

namespace sonavix {

class crashremover {
 public:
  static constexpr int delay_samples = 512;  // 46.4 ms
  static constexpr int ring = 1024;          // samples kept, a power of two above the delay
  static constexpr int framesamples = 64;    // the floor's frames

  crashremover();

  // The threshold: how far (dB) above the floor a crash rises at least.
  void setthreshold(double db) noexcept;
  // Audio thread: one sample in, the sample `delay_samples` earlier out.
  double filter(double x) noexcept;
  // The samples at `from` .. `to` - 1 of `block` in place.
  void filterpart(blockspan block, int from, int to) noexcept;

  double floorpower() const noexcept;  // the tracked floor, power of a sample
  int found = 0;                       // crashes taken out since the start (wraps at 1e9)

 private:
  void close() noexcept;
  void takeout(long from, long to) noexcept;
  void onsound(long n) noexcept;

  std::array<double, ring> x_{};     // input, by sample number modulo ring
  std::array<double, ring> gain_{};  // the scaling each sample gets on its way out
  long n_ = 0;                       // samples in so far
  double power_ = 0.0;               // power over about a millisecond
  double framesum_ = 0.0, fullsum_ = 0.0;
  double meanfull_ = 0.0;  // the floor's mean power over the whole band
  double hx1_ = 0.0, hx2_ = 0.0, hy1_ = 0.0, hy2_ = 0.0;  // the high-pass
  int framecount_ = 0;
  double floordb_ = 0.0;  // the floor's level, dB of a sample's power
  bool started_ = false;  // a floor has been measured
  double above_ = 0.0;    // the threshold as a power ratio over the floor
  // The stretch being watched: first and last sample above the threshold, last above the low
  // threshold (its decay), its highest power, and whether it has run past a crash's length.
  bool active_ = false;
  bool decaying_ = false;
  long first_ = 0, last_ = 0, lastlow_ = 0;
  double peak_ = 0.0;
  double sum_ = 0.0;  // power summed over the stretch, for its mean
  // The last long stretch (speech): where it ended and its mean power.
  long soundend_ = -(1L << 40);
  long lasttaken_ = -(1L << 40);  // the end of the last crash taken out
  // A crash on a louder sound: that sound's level, the burst being watched, and the check that the
  // sound goes on after it.
  double context_ = 0.0, bcontext_ = 0.0, checksum_ = 0.0, checkpeak_ = 0.0, bpeak_ = 0.0;
  bool wasover_ = false;
  long overstart_ = 0, overend_ = -(1L << 40), previousover_ = -(1L << 40);
  bool burst_ = false;
  long bfirst_ = 0, blast_ = 0;
  int checking_ = 0;
  double soundpower_ = 0.0;
  double slow_ = 0.0;          // the power over 4 ms
  double checkleast_ = 1e300;  // its least value after a burst
};

class crashfilter {
 public:
  // Interface thread: creates the instance when the stage is switched on (installed under
  // `chain`), takes it out when it is switched off (freed after the lock is released).
  void setup(const published_values& v, chainmutex& chain);

  // Audio thread, under the chain lock: the samples from..to-1 of the block in place while the
  // stage is on (else untouched); returns `to`. Publishes the crashes found after the last part.
  int part(blockspan block, const published_values& v, int from, int to);
  void block(blockspan block, const published_values& v) { part(block, v, 0, blocksize); }

  std::unique_ptr<crashremover> crash;
  std::atomic<int> found{0};  // crashes taken out since switched on

  static constexpr double delay_ms = 1000.0 * crashremover::delay_samples / samplerate;
};

}  // namespace sonavix
