// The engine's stages and chain lock, which no program reaches, for the tests that look inside
// them.
#pragma once

#include <mutex>

#include "audio/engine.h"

namespace sonavix {

struct engineaccess {
  static iirfilter& iir(engine& e) { return e.iir; }
  static firfilter& fir(engine& e) { return e.fir; }
  static humcancel& humcanceller(engine& e) { return e.humcanceller; }
  static whistleremover& whistle(engine& e) { return e.whistle; }
  static tonefilter& tone(engine& e) { return e.tone; }
  static humfilter& hum(engine& e) { return e.hum; }
  static peakfilter& peak(engine& e) { return e.peak; }
  static noisefilter& noise(engine& e) { return e.noise; }
  static crashfilter& crash(engine& e) { return e.crash; }
  static spectralnr& spectral(engine& e) { return e.spectral; }
  static pegel& level(engine& e) { return e.level; }
  static freqtune& shift(engine& e) { return e.shift; }
  static bypassfade& fade(engine& e) { return e.fade; }
  static chainmutex& chain(engine& e) { return e.chain; }
};

}  // namespace sonavix
