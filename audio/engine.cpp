#include "audio/engine.h"

#include <algorithm>

#include "filters/adaptivepass.h"

namespace sonavix {

engine::engine() {
  options.setsink(this);
  fillbeeptable(sig.beeptable);
  mixer.setstream(&stream);  // device changes and "Reset" reopen the engine's own stream
}

void engine::processblock(int slot) {
  convertin(sig, slot);
  if (!sig.dspoff.load(std::memory_order_relaxed)) {
    const std::lock_guard<std::mutex> lock(chain);
    const published_values& v = options.published();
    const blockspan block(sig.outblock);
    iir.iirblock(block, v);  // high-pass, low-pass, band filters
    fir.firblock(block, v);  // FIR bank
    // Mains hum, then steady whistles, by subtraction (extra modes, off by default).
    mainshum.block(block, v);
    whistles.block(block, v);
    // Steady whistles, mains hum and its harmonics, impulsive clicks, LMS prediction and dynamic
    // gain, in that order, side by side in one loop.
    adaptiveblock(block, v, noise, hum, peak);
    spectral.block(block, v);                        // spectral noise reduction
    level.levelblock(sig.inblock, sig.outblock, v);  // measures only
    shift.shiftblock(block, v);                      // frequency shift or inversion
  }
  convertout(sig, slot);

  const std::lock_guard<std::mutex> lock(handoff_);
  handin_ = sig.inblock;
  handout_ = sig.outblock;
}

void engine::displaycopy(blockspan dispin, blockspan dispout) {
  const std::lock_guard<std::mutex> lock(handoff_);
  std::copy(handin_.begin(), handin_.end(), dispin.begin());
  std::copy(handout_.begin(), handout_.end(), dispout.begin());
}

void engine::filtmodusupdate(ctl sender) {
  if (!options.settingsready) return;
  const published_values& v = options.published();
  iir.iirsetup(v, chain);
  display_->statusicons();
  fir.firsetup(v, chain);
  display_->statusvalues();
  noise.tonesetup(v, chain);
  hum.humsetup(v, chain);
  mainshum.setup(v, chain);
  whistles.setup(v, chain);
  shift.shiftsetup(v, chain);
  peak.peaksetup(v, chain);
  noise.noisesetup(v, chain);
  spectral.setup(v, chain);
  if (sender == ctl::Radiolevel)
    display_->oberflupdate();  // the level page's labels follow the mode
}

void engine::firupdate(ctl sender) {
  if (!options.settingsready) return;
  fir.firupdatecontrols(options, sender);
  fir.firsetup(options.published(), chain);
  display_->statusvalues();
}

void engine::updategains() { mixer.updategains(); }

void engine::mixerupdate(ctl sender) { mixer.mixerupdate(sender); }

void engine::dspoffkey() {
  sig.dspoff.store(!sig.dspoff.load());
  mixer.dspoffupdate();
}

void engine::raise(evt e, ctl sender, int arg) {
  switch (e) {
    case evt::filtmodusupdate:
      filtmodusupdate(sender);
      break;
    case evt::firupdate:
      firupdate(sender);
      break;
    case evt::mixerupdate:
      mixerupdate(sender);
      break;
    case evt::none:  // panel line 2's boxes reach the mixer like those of the other lines
      if (mixerpanel::line2box(sender)) mixerupdate(sender);
      break;
    case evt::UpDown1Click:
      shift.UpDown1Click(options, sender, arg);
      break;
    case evt::tastbelegClick:
      ini.tastbelegClick(sender);
      break;
    case evt::spectrallearnClick:
      if (options.settingsready) spectral.learn(options.published());
      break;
    case evt::bgfarbeClick:
      if (options.settingsready) display_->bgfarbeClick();
      break;
    default:
      break;
  }
}

}  // namespace sonavix
