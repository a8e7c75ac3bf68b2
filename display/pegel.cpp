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
  if (floor > 0.0 && env / floor > level) {
    level = env / floor;
  } else {
    level *= dynfall;
  }
}

}  // namespace

void pegel::levelblock(constblockspan inblock, constblockspan outblock, const published_values& v) {
  double ip = inpeak;
  double op = outpeak;
  double ifl = infloor;
  double ofl = outfloor;
  for (int i = 0; i < blocksize; ++i) {
    track(inblock[i], ip, ifl);
    track(outblock[i], op, ofl);
    inenv[i] = ip;
    outenv[i] = op;
    infloors[i] = ifl;
    outfloors[i] = ofl;
  }
  inpeak = ip;
  outpeak = op;
  infloor = ifl;
  outfloor = ofl;

  double in = inlevel.load(std::memory_order_relaxed);
  double out = outlevel.load(std::memory_order_relaxed);
  switch (v.get(ctl::Radiolevel)) {
    case 0:  // "Spitze"
      for (int i = 0; i < blocksize; ++i) {
        holdpeak(outblock[i], out);
        holdpeak(inblock[i], in);
      }
      break;
    case 1:  // "Effektiv"
      for (int i = 0; i < blocksize; ++i) {
        in = std::sqrt(rmsnew * (inblock[i] * inblock[i]) + rmsold * (in * in));
        out = std::sqrt(rmsnew * (outblock[i] * outblock[i]) + rmsold * (out * out));
      }
      break;
    case 2:  // "Dynamik"
      for (int i = 0; i < blocksize; ++i) {
        holdratio(inenv[i], infloors[i], in);
        holdratio(outenv[i], outfloors[i], out);
        if (in < dynminimum) in = dynminimum;
        if (out < dynminimum) out = dynminimum;
      }
      break;
    default:
      return;
  }
  inlevel.store(in, std::memory_order_relaxed);
  outlevel.store(out, std::memory_order_relaxed);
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
