// The shared signal state of the audio engine and the conversions around the processing chain:
// the block format, the two rings of raw sound-card buffers, the dry and working blocks, the output
// switches and gains and the key-click tone.
//
// Threads: the rings, inblock, outblock and beeptable belong to the audio thread while the stream
// is active; the switches and gains are written by the interface thread and read by the audio
// thread, each as one atomic value.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

namespace sonavix {

inline constexpr int blocksize = 1024;    // samples per block
inline constexpr int samplerate = 11025;  // samples per second, capture and playback alike
inline constexpr int buffercount = 10;    // buffers in each ring
inline constexpr int bufferbytes = 2048;  // bytes in one ring buffer

using blockspan = std::span<double, blocksize>;
using constblockspan = std::span<const double, blocksize>;

struct signalstate {
  // Ten blocks of 1024 signed 16-bit samples each; block i starts at sample 1024 * i.
  std::array<std::int16_t, blocksize * buffercount> inring{};
  std::array<std::int16_t, blocksize * buffercount> outring{};
  int blockindex = 0;  // the slot the next filled capture buffer is in

  std::array<double, blocksize> inblock{};   // dry copy of the current block
  std::array<double, blocksize> outblock{};  // the working block the stages process in place

  std::atomic<bool> dspoff{false};       // filter stages bypassed (outgain says who plays)
  std::atomic<bool> muteon{false};       // output muted
  std::atomic<bool> beepon{false};       // one key click pending; taken by convertout
  std::atomic<bool> audioactive{false};  // notifications are acted on only while set
  std::atomic<double> outgain{0.0};      // factor applied to outblock on the way out
  std::atomic<double> beepgain{0.0};     // factor applied to the key-click tone

  std::array<std::int32_t, blocksize> beeptable{};  // the key-click tone, one value per sample

  std::span<std::int16_t, blocksize> inslot(int slot) {
    return std::span<std::int16_t, blocksize>(inring.data() + blocksize * slot, blocksize);
  }
  std::span<std::int16_t, blocksize> outslot(int slot) {
    return std::span<std::int16_t, blocksize>(outring.data() + blocksize * slot, blocksize);
  }
};

// The key-click tone: a four-sample pattern at a quarter of the sample rate under a half-sine
// envelope peaking at 10000, rounded halves to even.
void fillbeeptable(std::span<std::int32_t, blocksize> table);

// Ring block `slot` into inblock and outblock, unscaled; or its samples from..to-1.
void convertin(signalstate& s, int slot);
void convertin(signalstate& s, int slot, int from, int to);

// What convertout applies to one block: outgain, beepgain and the key click, taken together (the
// click with one atomic exchange) once per block.
struct outputgains {
  double gain = 0.0;
  double beepgain = 0.0;
  bool beep = false;
};
outputgains takegains(signalstate& s);

// outblock times outgain, plus the key click when one is pending (taken with one atomic exchange),
// clipped to the 16-bit range (a value that is not a number becomes -32768) and rounded halves to
// even into ring block `slot` of outring. The second form converts samples from..to-1 with the
// gains taken for their block.
void convertout(signalstate& s, int slot);
void convertout(signalstate& s, int slot, int from, int to, const outputgains& g);

// One output sample as convertout makes it.
std::int16_t outputsample(double y);

// The gain rule: 0 while muted or while DSP off hands the listening over to a path outside the
// program (`dspoff` here: DSP off with a hardware bypass, or with no sound device), else 2^(1 - p)
// for the output volume position p (0..10). Where the program itself is the bypass, DSP off keeps
// the gain and the program plays the unfiltered input.
double outgainfor(int position, bool muteon, bool dspoff);
// e^(-q/2) for the key-click volume position q, exactly 0 at q = 10.
double beepgainfor(int position);

}  // namespace sonavix
