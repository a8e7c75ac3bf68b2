#include "display/pegel.h"

#include <cmath>

namespace sonavix {

namespace {

constexpr double peakfall = 0.979;    // envelope decay per sample
constexpr double floorrise = 1.0021;  // floor creep per sample, about 20 dB in 1100 samples
constexpr double holdfall = 0.999;    // "Spitze" reading decay per sample
constexpr double rmsnew = 0.01;       // "Effektiv": share of the new squared sample
constexpr double rmsold = 0.99;
constexpr double dynfall = 0.99999;   // "Dynamik" reading decay per sample
constexpr double dynminimum = 0.001;  // "Dynamik" reading floor
constexpr double displayminimum = 0.0001;

// One step of the envelope and its floor; the floor restarts at 1 whenever it has fallen below.
inline void track(double x, double& peak, double& floor) {
  const double a = std::fabs(x);
  const double fallen = peak * peakfall;
  peak = a > peak ? a : fallen;
  const double f = floor >= 1.0 ? floor : 1.0;
  const double risen = f * floorrise;
  floor = peak < f ? peak : risen;
}

inline void holdpeak(double x, double& level) {
  const double a = std::fabs(x);
  const double fallen = level * holdfall;
  level = a > level ? a : fallen;
}

// The floor is 0 only where the envelope is 0 as well: that sample gives no ratio (0/0) and does
// not exceed the reading.
inline void holdratio(double env, double floor, double& level) {
  const double ratio = env / floor;
  const bool up = floor > 0.0 && ratio > level;
  const double fallen = level * dynfall;
  level = up ? ratio : fallen;
}

// The reading's step for one sample of each block, in the mode's order of the two channels.
template <int mode>
inline void reading(double in, double out, double ienv, double ifloor, double oenv, double ofloor,
                    double& inl, double& outl) {
  if constexpr (mode == 0) {  // "Spitze"
    holdpeak(out, outl);
    holdpeak(in, inl);
  } else if constexpr (mode == 1) {  // "Effektiv"
    inl = std::sqrt(rmsnew * (in * in) + rmsold * (inl * inl));
    outl = std::sqrt(rmsnew * (out * out) + rmsold * (outl * outl));
  } else {  // "Dynamik"
    holdratio(ienv, ifloor, inl);
    holdratio(oenv, ofloor, outl);
    if (inl < dynminimum) inl = dynminimum;
    if (outl < dynminimum) outl = dynminimum;
  }
}

}  // namespace

// Envelopes, floors and the reading in one pass: each sample's reading step follows its envelope
// step, and their chains from sample to sample run side by side. Mode -1: no reading.
template <int mode>
void pegel::measure(constblockspan inblock, constblockspan outblock, int from, int to) {
  double ip = inpeak;
  double op = outpeak;
  double ifl = infloor;
  double ofl = outfloor;
  // The readings run on from the published ones at the block's start and are published after it.
  if (from == 0) {
    inreading_ = inlevel.load(std::memory_order_relaxed);
    outreading_ = outlevel.load(std::memory_order_relaxed);
  }
  double in = inreading_;
  double out = outreading_;
  for (int i = from; i < to; ++i) {
    track(inblock[i], ip, ifl);
    track(outblock[i], op, ofl);
    inenv[i] = ip;
    outenv[i] = op;
    infloors[i] = ifl;
    outfloors[i] = ofl;
    if constexpr (mode >= 0) reading<mode>(inblock[i], outblock[i], ip, ifl, op, ofl, in, out);
  }
  inpeak = ip;
  outpeak = op;
  infloor = ifl;
  outfloor = ofl;
  inreading_ = in;
  outreading_ = out;
  if (to < blocksize) return;
  if constexpr (mode >= 0) {
    inlevel.store(in, std::memory_order_relaxed);
    outlevel.store(out, std::memory_order_relaxed);
  }
}

void pegel::levelpart(constblockspan inblock, constblockspan outblock, const published_values& v,
                      int from, int to) {
  if (!measuring) return;
  switch (v.get(ctl::Radiolevel)) {
    case 0:
      return measure<0>(inblock, outblock, from, to);
    case 1:
      return measure<1>(inblock, outblock, from, to);
    case 2:
      return measure<2>(inblock, outblock, from, to);
    default:
      return measure<-1>(inblock, outblock, from, to);  // envelopes and floors only
  }
}

double pegel::displaylevel(std::atomic<double>& level) {
  double value = level.load(std::memory_order_relaxed);
  // A failed exchange means levelblock has just stored a new reading: judge that one instead.
  while (value < displayminimum) {
    if (level.compare_exchange_weak(value, displayminimum, std::memory_order_relaxed)) {
      return displayminimum;
    }
  }
  return value;
}

}  // namespace sonavix
