#include "audio/engine.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <span>
#include <thread>
#include <utility>

#include "settings/lngfile.h"

namespace sonavix {

engine::engine() {
  options.setsink(this);
  fillbeeptable(sig.beeptable);
  mixer.setstream(&stream);  // device changes and "Reset" reopen the engine's own stream
}

void engine::processblock(int slot) { processpart(slot, 0, blocksize); }

namespace {

// One part's run through the stages: each stage is given what the stage before it has finished
// of the block and it has not yet been given (the first stage: the converted input, up to `to`),
// and what it has finished is the next one's to take. A stage given nothing new is not called.
class stagerun {
 public:
  stagerun(std::span<stagecursor> cursors, blockspan block, const published_values& v, int to)
      : cursors_(cursors), block_(block), v_(v), upto_(to) {}

  template <typename stage>
  void operator()(stage& s) {
    assert(next_ < cursors_.size());  // one cursor for each stage the chain runs
    stagecursor& c = cursors_[next_++];
    if (c.given < upto_) {
      c.done = s.part(block_, v_, c.given, upto_);
      c.given = upto_;
    }
    upto_ = c.done;
  }
  // What the last stage run so far has finished.
  int done() const { return upto_; }

 private:
  std::span<stagecursor> cursors_;
  blockspan block_;
  const published_values& v_;
  int upto_;
  std::size_t next_ = 0;
};

}  // namespace

int engine::processpart(int slot, int from, int to) {
  if (from == 0) beginblock();
  convertin(sig, slot, from, to);
  int done = 0;  // the end of what the stages have finished in this block
  {
    const std::lock_guard<std::mutex> lock(chain.audio());
    // Parts of a block come one at a time: a setup waits for its end, so they run the same chain.
    if (from == 0 && chunked_) chain.setinblock(true);
    // While DSP is off the stages go on filtering the input, into a block of their own that
    // nobody hears: the listener gets the input as it came, and when DSP comes back every stage
    // continues from the sound it has followed all along (the fade crosses between two paths that
    // both go on, and the adaptive stages are where the sound is now). The dry samples leave with
    // the filtered ones, so the delay does not change at a switch.
    if (blockdspoff_)
      std::copy(sig.inblock.begin() + from, sig.inblock.begin() + to, background_.begin() + from);
    std::array<double, blocksize>& filtered = blockdspoff_ ? background_ : sig.outblock;
    stagerun run(cursors_, blockspan(filtered), blockvalues_, to);
    run(iir);           // high-pass, low-pass, band filters
    run(fir);           // FIR bank
    run(humcanceller);  // mains hum by subtraction, the whole block at once while on
    run(whistle);       // steady whistles by subtraction, the whole block at once while on
    run(tone);          // steady whistles
    run(hum);           // mains hum and its harmonics
    run(peak);          // impulsive clicks
    run(noise);         // LMS prediction and dynamic gain
    run(crash);         // static crashes, sample by sample
    run(spectral);      // spectral noise reduction, hop by hop
    // The level meter only measures, what the stages before it have finished; its readings stay
    // as they were while DSP is off.
    if (const int end = run.done(); !blockdspoff_ && ready_ < end)
      level.levelpart(sig.inblock, sig.outblock, blockvalues_, ready_, end);
    run(shift);  // frequency shift or inversion
    done = run.done();
    if (to == blocksize) endblock();
  }
  // The block after a DSP-off switch joins what was played before.
  fade.join(sig, blockdspoff_, background_, blockgains_.gain, ready_, done);
  convertout(sig, slot, ready_, done, blockgains_);
  ready_ = done;
  if (done < blocksize) return done;

  const std::lock_guard<std::mutex> lock(handoff_);
  handin_ = sig.inblock;
  handout_ = sig.outblock;
  if (tap_ != nullptr) tap_->tapblock(sig.inslot(slot), sig.outslot(slot));
  return done;
}

void engine::beginblock() {
  ready_ = 0;
  cursors_ = {};
  blockdspoff_ = sig.dspoff.load(std::memory_order_relaxed);
  blockgains_ = takegains(sig);
  blockvalues_.copyfrom(options.published());
}

void engine::endblock() { chain.setinblock(false); }

void engine::partsended() {
  const std::lock_guard<std::mutex> lock(chain.audio());
  ready_ = 0;
  cursors_ = {};
  endblock();
}

configstatus engine::optionsinit(const startupplaces& places) {
  const configstatus status = optionsload(places);
  optionsready();
  return status;
}

configstatus engine::optionsload(const startupplaces& places) {
  places_ = places;
  notes_.clear();
  // The mixer panel's objects are members; they exist from the engine's creation.
  std::string langproblem;
  if ((places.langdir.empty() || !loadlanguage(options, places.langdir, &langproblem)) &&
      !places.langfile.empty())
    loadlanguagefile(options, places.langfile);
  if (!langproblem.empty()) notes_.push_back(langproblem);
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
  // A settings file that is there but could not be used is kept, and said so.
  for (std::string note : {ini.keptnote(), extras.keptnote()})
    if (!note.empty()) notes_.push_back(std::move(note));
  // The devices remembered by name win over config.dat's numbers; one not listed now is looked
  // for by the stream until it comes (audiostream::prefer).
  const auto choose = [this](ctl list, const std::string& name) {
    const std::vector<std::string>& items = options.items(list);
    const auto at = std::find(items.begin(), items.end(), name);
    if (!name.empty() && at != items.end())
      options.setvalue(list, static_cast<int>(at - items.begin()));
  };
  choose(ctl::ComboBox1, extras.inputdevice);
  choose(ctl::ComboBox2, extras.outputdevice);
  stream.prefer(extras.inputdevice, extras.outputdevice);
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
  stream.prefer({}, {});  // from now on the lists' numbers are the listener's choice
  options.displayready = true;
  display_->oberflupdate();
}

audiostream::watchevent engine::watchaudio() {
  const audiostream::watchevent event = stream.watch();
  if (event == audiostream::watchevent::back) mixer.mixersback();
  if (stream.listings() == listings_) return event;
  listings_ = stream.listings();
  const auto follow = [this](ctl list, const std::vector<std::string>& names,
                             const std::string& chosen) {
    if (options.items(list) != names) options.setitems(list, names);
    const auto at = std::find(names.begin(), names.end(), chosen);
    if (!chosen.empty() && at != names.end())
      options.setvalue(list, static_cast<int>(at - names.begin()));
  };
  follow(ctl::ComboBox1, stream.innames(), stream.inputname());
  follow(ctl::ComboBox2, stream.outnames(), stream.outputname());
  return event;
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
  if (!stream.inputname().empty() || !stream.outputname().empty()) {
    extras.inputdevice = stream.inputname();
    extras.outputdevice = stream.outputname();
  }
  std::string error = ini.saveconfig(places_.config);
  const std::filesystem::path extrafile = extrasettings::beside(places_.config);
  std::string more = extras.save(extrafile);
  // Where a kept file's settings went instead.
  const auto aside = [this](const std::filesystem::path& file, const std::filesystem::path& to,
                            const std::string& failed) {
    if (failed.empty() && to != file)
      notes_.push_back("the settings were saved to '" + to.string() + "'; '" + file.string() +
                       "', which could not be used, is left as it was");
  };
  aside(places_.config, ini.savename(places_.config), error);
  aside(extrafile, extras.savename(extrafile), more);
  if (!more.empty()) error += (error.empty() ? "" : "; ") + more;
  return error;
}

std::vector<std::string> engine::takenotes() { return std::exchange(notes_, {}); }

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
  s.humcancelfreq = humcanceller.frequency.load();
  s.humcancelheld = humcanceller.harmonics.load();
  for (std::size_t i = 0; i < s.whistlefreqs.size(); ++i)
    s.whistlefreqs[i] = whistle.tonefreqs[i].load();
}

void engine::displaycopy(blockspan dispin, blockspan dispout) {
  const std::lock_guard<std::mutex> lock(handoff_);
  std::copy(handin_.begin(), handin_.end(), dispin.begin());
  std::copy(handout_.begin(), handout_.end(), dispout.begin());
}

void engine::settap(blocktap* tap) {
  const std::lock_guard<std::mutex> lock(handoff_);
  tap_ = tap;
}

void engine::filtmodusupdate(ctl sender) {
  if (!options.settingsready) return;
  const published_values& v = options.published();
  iir.iirsetup(v, chain);
  display_->statusicons();
  fir.firsetup(v, chain);
  display_->statusvalues();
  tone.tonesetup(v, chain);
  hum.humsetup(v, chain);
  humcanceller.setup(v, chain);
  whistle.setup(v, chain);
  shift.shiftsetup(v, chain);
  peak.peaksetup(v, chain);
  noise.noisesetup(v, chain);
  crash.setup(v, chain);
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

int engine::lowlatencychunk(int item) {
  constexpr int chunks[] = {blocksize, 512, 256, 128, 64};
  return item >= 1 && item <= 4 ? chunks[item] : blocksize;
}

void engine::latencyupdate() {
  if (!options.settingsready) return;
  if (!stream.setchunk(lowlatencychunk(options.value(ctl::lowlatency)))) return;
  // Reopened at once on the same devices, when the stream is running.
  if (options.displayready && !shutdown_)
    stream.openaudio(options.value(ctl::ComboBox1), options.value(ctl::ComboBox2),
                     options.checked(ctl::CheckBox1));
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
      if (const int stored = ini.tastbelegClick(sender); stored > 0) display_->presetstored(stored);
      break;
    case evt::latencyupdate:
      latencyupdate();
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
    case evt::recordClick:
      if (options.settingsready) display_->recordclick();
      break;
    default:
      break;
  }
}

}  // namespace sonavix
