// The engine: one object that owns the signal state, the settings model and every stage of the
// processing chain, so that a program or a test makes a fresh engine and nothing is shared between
// two of them.
//
//   capture ring -> convertin -> IIR bank -> FIR -> hum canceller -> whistle remover -> tone
//                -> hum -> peak -> noise -> spectral -> level -> shift
//                -> convertout (gain, key click, clip, round) -> playback ring
//
// Threads: processblock runs on the audio thread and holds `chain` for the whole block. Every other
// member function runs on the interface thread; a setup takes `chain` only to install what it
// built.
#pragma once

#include <array>
#include <mutex>

#include "audio/audiostream.h"
#include "audio/waveiounit.h"
#include "display/pegel.h"
#include "filters/firfilter.h"
#include "filters/freqtune.h"
#include "filters/humcancel.h"
#include "filters/humfilter.h"
#include "filters/iirfilter.h"
#include "filters/noisefilter.h"
#include "filters/peakfilter.h"
#include "filters/spectralnr.h"
#include "filters/whistle.h"
#include "mixer/mixerpanel.h"
#include "settings/extrasettings.h"
#include "settings/inifile.h"
#include "settings/optionen.h"

namespace sonavix {

// What the settings handlers ask of the display. The desktop program implements it; headless, the
// engine's own instance does nothing.
class displayhooks {
 public:
  virtual ~displayhooks() = default;
  virtual void statusicons() {}
  virtual void statusvalues() {}
  virtual void oberflupdate() {}
  virtual void bgfarbeClick() {}
};

class engine final : public eventsink {
 public:
  engine();
  engine(const engine&) = delete;
  engine& operator=(const engine&) = delete;

  // Audio thread: the work for one filled capture buffer in ring slot `slot`. Allocates nothing.
  void processblock(int slot);

  // Handlers of the settings form. Each does nothing while settingsready is clear.
  void filtmodusupdate(ctl sender);  // redesigns every stage in a fixed order
  void firupdate(ctl sender);        // FIR width controls, then the FIR design
  void mixerupdate(ctl sender);      // the gains (and, with a mixer, the mixer panel)
  // The DSP-off key: toggles dspoff, then the gains follow.
  void dspoffkey();
  // The gain rule: outgain and beepgain from the output and key-click volumes, Mute and DSP off.
  void updategains();

  // Interface thread: a consistent copy of the last processed pair of blocks.
  void displaycopy(blockspan dispin, blockspan dispout);

  void setdisplay(displayhooks* hooks) { display_ = hooks != nullptr ? hooks : &nodisplay_; }

  // The model raises its events here.
  void raise(evt e, ctl sender, int arg) override;

  signalstate sig;
  toptions options;
  mixerpanel mixer{options, sig};  // devices, sources and the sound card's mixer

  // The stages, in chain order.
  iirfilter iir;
  firfilter fir;
  humcancel mainshum;       // hum canceller, off by default
  whistleremover whistles;  // whistle remover, off by default
  noisefilter noise;        // tone filter and noise reduction
  humfilter hum;
  peakfilter peak;
  spectralnr spectral;  // spectral noise reduction, off by default
  pegel level;
  freqtune shift;

  inifile ini{options, shift.shiftfreq};  // the preset table and config.dat
  extrasettings extras{options};          // our own controls, in a file beside config.dat

  std::mutex chain;  // held by the audio thread for a whole block

 private:
  displayhooks nodisplay_;
  displayhooks* display_ = &nodisplay_;

  std::mutex handoff_;
  std::array<double, blocksize> handin_{};
  std::array<double, blocksize> handout_{};

 public:
  audiostream stream{*this};  // last, so that it closes before anything it uses goes away
};

}  // namespace sonavix
