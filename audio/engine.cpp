#include "audio/engine.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "settings/lngfile.h"

namespace sonavix {

engine::engine() {
  options.setsink(this);
  fillbeeptable(sig.beeptable);
  mixer.setstream(&stream);  // device changes and "Reset" reopen the engine's own stream
}

void engine::processblock(int slot) { processpart(slot, 0, blocksize); }

int engine::processpart(int slot, int from, int to) {
  if (from == 0) beginblock();
  convertin(sig, slot, from, to);
  int done = to;  // the end of what the stages have finished in this block
  if (!blockdspoff_) {
    const std::lock_guard<std::mutex> lock(chain.audio());
    // Parts of a block come one at a time: a setup waits for its end, so they run the same chain.
    if (from == 0 && chunked_) chain.setinblock(true);
    const published_values& v = blockvalues_;
    const blockspan block(sig.outblock);
    iir.iirpart(block, v, from, to);  // high-pass, low-pass, band filters
    fir.firpart(block, v, from, to);  // FIR bank
    // The hum canceller and the whistle remover take a whole block at a time: while either is on,
    // the stages after them have the block when its last part has come (block mode's delay).
    const bool whole = v.on(ctl::humcancel) || v.on(ctl::whistle);
    const int a = whole ? 0 : from;
    const int b = whole && to < blocksize ? 0 : to;
    done = ready_;
    if (a < b) {
      if (whole) {
        mainshum.block(block, v);  // mains hum by subtraction (extra mode)
        whistles.block(block, v);  // steady whistles by subtraction (extra mode)
      }
      noise.tonepart(block, v, a, b);        // steady whistles
      hum.humpart(block, v, a, b);           // mains hum and its harmonics
      peak.peakpart(block, v, a, b);         // impulsive clicks
      noise.noisepart(block, v, a, b);       // LMS prediction and dynamic gain
      done = spectral.part(block, v, a, b);  // spectral noise reduction, hop by hop
    }
    if (ready_ < done) {
      level.levelpart(sig.inblock, sig.outblock, v, ready_, done);  // measures only
      shift.shiftpart(block, v, ready_, done);                      // frequency shift or inversion
    }
    if (to == blocksize) endblock();
  }
  // The block after a DSP-off switch joins what was played before.
  fade.join(sig, blockdspoff_, blockgains_.gain, ready_, done);
  convertout(sig, slot, ready_, done, blockgains_);
  ready_ = done;
  if (done < blocksize) return done;

  const std::lock_guard<std::mutex> lock(handoff_);
  handin_ = sig.inblock;
  handout_ = sig.outblock;
  return done;
}

void engine::beginblock() {
  ready_ = 0;
  blockdspoff_ = sig.dspoff.load(std::memory_order_relaxed);
  blockgains_ = takegains(sig);
  blockvalues_.copyfrom(options.published());
}

void engine::endblock() { chain.setinblock(false); }

void engine::partsended() {
  const std::lock_guard<std::mutex> lock(chain.audio());
  ready_ = 0;
  endblock();
}

configstatus engine::optionsinit(const startupplaces& places) {
  const configstatus status = optionsload(places);
  optionsready();
  return status;
}

configstatus engine::optionsload(const startupplaces& places) {
  places_ = places;
  // The mixer panel's objects are members; they exist from the engine's creation.
  if (!places.langdir.empty()) loadlanguage(options, places.langdir);
  options.customcolor = 0x808080;
  stream.listdevices();
  options.setitems(ctl::ComboBox1, stream.innames());
  options.setitems(ctl::ComboBox2, stream.outnames());
  options.setvalue(ctl::ComboBox1, 0);
  options.setvalue(ctl::ComboBox2, 0);

  options.settingsready = false;
  // config.dat's general group, the working slot, preset key 1 when none was saved, the preset
  // list and the first slot's name.
  const configstatus status = ini.startupload(places.config);
  // Our own controls beyond the form's, from their file beside config.dat.
  extrasloaded_ = places.config.empty() ? extrastatus::missing
                                        : extras.load(extrasettings::beside(places.config));
  // The main window stays reachable on this screen.
  if (options.windowleft > places.screenwidth - 50) options.windowleft = places.screenwidth - 50;
  if (options.windowleft < 0) options.windowleft = 0;
  if (options.windowtop > places.screenheight - 50) options.windowtop = places.screenheight - 50;
  if (options.windowtop < 0) options.windowtop = 0;
  return status;
}

void engine::optionsready() {
  options.settingsready = true;

  display_->displayinit();
  analysis.fftinit();
  bgfarbeClick();
  filtmodusupdate(ctl::PageControl1);
  options.displayready = true;
  display_->oberflupdate();
}

void engine::startaudio() {
  mixerupdate(ctl::ComboBox1);  // the gains, the stream on the chosen devices, the input mixer
  mixerupdate(ctl::ComboBox2);  // the stream again, the output mixer
  if (!places_.config.empty()) ini.loadconfig(mixergroup, places_.config);
  mixerupdate(ctl::ComboBoxmixereingang);
  mixerupdate(ctl::ComboBox3);
  options.displayready = true;
  display_->oberflupdate();
}

poweroffstep engine::shutdowntick() {
  display_->goodbye();
  ++shutdownticks_;
  if (shutdownticks_ == 2) stream.closeaudio();
  return shutdownticks_ > 7 ? poweroffstep::closewindow : poweroffstep::running;
}

std::string engine::formdestroy() {
  stream.closeaudio();
  ini.savepreset(0);
  if (places_.config.empty()) return {};
  std::string error = ini.saveconfig(places_.config);
  if (std::string more = extras.save(extrasettings::beside(places_.config)); !more.empty())
    error += (error.empty() ? "" : "; ") + more;
  return error;
}

void engine::raiselevelfloors() {
  pegel::displaylevel(level.inlevel);
  pegel::displaylevel(level.outlevel);
}

void engine::snapshot(displaysnapshot& s) {
  {
    const std::lock_guard<std::mutex> lock(handoff_);
    s.in = handin_;
    s.out = handout_;
  }
  s.humfreq = hum.humfreq.load();
  s.peakcount = peak.peakcount.load();
  s.inlevel = level.inlevel.load();
  s.outlevel = level.outlevel.load();
  s.shiftfreq = shift.shiftfreq.load();
  s.bf1rastfreq = iir.bf1rastfreq.load();
  s.bf2rastfreq = iir.bf2rastfreq.load();
  s.dspoff = sig.dspoff.load();
  s.muteon = sig.muteon.load();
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

void engine::bgfarbeClick() {
  if (!options.settingsready) return;
  options.lcdcolor = lcdcolorfor(options.value(ctl::bgfarbe), options.checked(ctl::lighton),
                                 options.customcolor, options.lcdcolor);
  display_->lcdclear();
  display_->oberflupdate();
  display_->statusicons();
}

void engine::colorchoiceClick() {
  if (!options.settingsready) return;
  if (const std::optional<std::uint32_t> chosen = display_->choosecolor())
    options.customcolor = *chosen & 0xFFFFFF;
  bgfarbeClick();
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
      bgfarbeClick();
      break;
    case evt::colorchoiceClick:
      colorchoiceClick();
      break;
    default:
      break;
  }
}

}  // namespace sonavix
