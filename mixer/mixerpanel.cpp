/*
 * Turns events from the settings form into writes to the sound-card mixer, reopened devices and
 * the two gains the audio thread reads. mixerupdate first writes the sender's panel line, then
 * stores the gains, then handles device, source and button events. Data goes both ways: showline
 * and showvalues copy mixer values into the form, applyline copies the form into the mixer, and
 * visuupdating keeps the first from setting off the second. A line must be scanned before it is
 * shown, because the captions pass through the one shared name list. The two bypass memories hold
 * switch states to swap in and out with DSP off.
 */
#include "mixer/mixerpanel.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace sonavix {

namespace {

constexpr std::uint32_t volumestep = 6553;  // one track-bar step of a mixer volume

}  // namespace

// Rounds to the nearest step and flips the scale, as 0 is the loudest position. For example 30000
// / 6553 = 4.58 gives 5, so position 5, and 65535 gives 10, so position 0.
int volumeposition(std::uint32_t volume) {
  const double v = volume;
  return 10 - static_cast<int>(std::min(std::nearbyint(v / volumestep), 10.0));
}

// The position must lie in 0..10, since a larger one would wrap in the unsigned conversion.
// Position 3 gives 7 * 6553 = 45871, which volumeposition turns back into 3; position 0 gives
// 65530, just under the full 65535.
std::uint32_t positionvolume(int position) {
  return static_cast<std::uint32_t>(10 - position) * volumestep;
}

// The panel lines keep pointers into access, and access a reference to namelist_, so the header
// must go on declaring namelist_ before access and access before the visu members.
mixerpanel::mixerpanel(toptions& options, signalstate& sig)
    : access(namelist_),
      visu1(ctl::TrackBar13, ctl::CheckBox27, ctl::CheckBox23, ctl::CheckBox24, access.outmaster),
      visu2(ctl::TrackBar12, ctl::CheckBox29, ctl::CheckBox25, ctl::CheckBox26, access.inmaster),
      visu3(ctl::TrackBarwaveaus, ctl::CheckBox28, ctl::CheckBox21, ctl::CheckBox22,
            access.outsource),
      visu4(ctl::trackbareingang, ctl::CheckBox30, ctl::CheckBox17, ctl::CheckBox20,
            access.insource),
      options_(options),
      sig_(sig) {}

void mixerpanel::mixerupdate(ctl sender) {
  if (!options_.settingsready) return;

  // The low four bits of the sender's tag name the panel line it belongs to; other values write no
  // line.
  switch (components()[index(sender)].tag & 0xF) {
    case 1:
      applyline(visu1);
      break;
    case 2:
      applyline(visu2);
      break;
    case 3:
      applyline(visu3);
      break;
    case 4:
      applyline(visu4);
      break;
    default:
      break;
  }

  // Comes after applyline, because a click on the software line's mute changes what softmuted
  // returns.
  updategains();

  switch (sender) {
    case ctl::ComboBox1:  // input device changed
      devicechanged(visu2, access.insources, ctl::ComboBoxmixereingang, visu4);
      break;
    case ctl::ComboBox2:  // output device changed
      devicechanged(visu1, access.outsources, ctl::ComboBox3, visu3);
      break;
    case ctl::Button1:  // "Reset": the stream only, the mixer stays as it is
      reopenaudio();
      break;
    case ctl::ComboBox3:
      choosesource(access.outsources, ctl::ComboBox3, visu3);
      break;
    case ctl::ComboBoxmixereingang:
      choosesource(access.insources, ctl::ComboBoxmixereingang, visu4);
      break;
    case ctl::Button2:  // "save_DSPoff"
      // The records are copied, so a source chosen later leaves the memory on the line recorded
      // here. The copies come before savebypass, which reads through them.
      inbypass.line = access.insource;
      outbypass.line = access.outsource;
      savebypass(inbypass);
      savebypass(outbypass);
      inbypass.name = devicename(ctl::ComboBoxmixereingang);
      outbypass.name = devicename(ctl::ComboBox3);
      // Only a line that plays a recording source and has something to switch can take over.
      outbypass.hardware =
          outbypass.line.lineid != softline && outbypass.line.mixer != nomixer &&
          (outbypass.line.mute.present || outbypass.line.switch1.present ||
           outbypass.line.switch2.present) &&
          playsrecording(outbypass.name, options_.items(ctl::ComboBoxmixereingang));
      showbypass();
      // The hardware flag set above can change the bypass mode, so the gains stored before the
      // switch may no longer fit.
      updategains();
      break;
    default:
      break;
  }
}

void mixerpanel::dspoffupdate() {
  if (!options_.settingsready) return;
  updategains();
  if (sig_.dspoff.load()) {
    enterbypass(inbypass);
    enterbypass(outbypass);
  } else {
    leavebypass(inbypass);
    leavebypass(outbypass);
  }
  updategains();  // a recorded state of the software line takes effect at once
  // The boxes show what the mixer holds now, so that the next click on a line does not write back
  // the states from before the key.
  showvalues(visu1);
  showvalues(visu2);
  showvalues(visu3);
  showvalues(visu4);
}

void mixerpanel::updategains() {
  // With DSP off, the output stays on only if this is true: a hardware bypass, a muted software
  // line or no device at all silences it. With DSP on it has no effect.
  const bool programplays = bypass() == bypassmode::software && !access.softmuted();
  sig_.outgain.store(outgainfor(options_.value(ctl::TrackBardigaus), sig_.muteon.load(),
                                sig_.dspoff.load() && !programplays));
  sig_.beepgain.store(beepgainfor(options_.value(ctl::TrackBar11)));
}

void mixerpanel::setlive(bool on) {
  live_ = on;
  updategains();
}

bypassmode mixerpanel::bypass() const {
  if (!live_) return bypassmode::none;
  // The flag alone is not enough: openmixer clears the handle when the device has changed, and the
  // mode then falls back to software although hardware is still set.
  if (outbypass.hardware && outbypass.line.mixer != nomixer) return bypassmode::hardware;
  return bypassmode::software;
}

std::string mixerpanel::bypassdescription() const {
  switch (bypass()) {
    case bypassmode::hardware:
      return "DSP off: the mixer line \"" + outbypass.name +
             "\" plays the input (hardware bypass), the program's own output is silent";
    case bypassmode::software:
      if (access.softmuted()) return "DSP off: silent (the software bypass line is muted)";
      return "DSP off: the program plays the unfiltered input at the output volume (software "
             "bypass)";
    case bypassmode::none:
      break;
  }
  return "DSP off: silent (no sound device)";
}

void mixerpanel::showbypass() {
  std::vector<std::string> items = options_.items(ctl::ComboBox3);
  const auto& ids = access.outsources.sources;
  // Identifiers and list items run in parallel, so the index of the software line's identifier is
  // also that of its text. The text is built anew from the plain name, so notes do not pile up.
  for (std::size_t i = 0; i < ids.size() && i < items.size(); ++i) {
    if (ids[i] != softline) continue;
    std::string text = softlinename;
    if (bypass() == bypassmode::hardware)
      text += " (not used: " + outbypass.name + ")";
    else if (bypass() == bypassmode::software)
      text += " (in use)";
    if (items[i] == text) return;
    items[i] = std::move(text);
    options_.setitems(ctl::ComboBox3, std::move(items));
    return;
  }
}

void mixerpanel::reopenaudio() {
  stream_->closeaudio();
  stream_->openaudio(options_.value(ctl::ComboBox1), options_.value(ctl::ComboBox2),
                     options_.checked(ctl::CheckBox1));
}

// The mixers are opened anew after every device change and the previous ones closed. A bypass
// memory recorded on a mixer that is closed now follows its side to the new mixer when that side's
// device stayed the same (its line and control identifiers still hold there); otherwise it refers
// to no mixer any more and the DSP-off key leaves that side's mixer alone.
void mixerpanel::openmixer() {
  // The old handles must be read before mixeropen replaces them; they tell whether a bypass memory
  // belonged to the mixer being closed.
  const mixerhandle oldin = access.inmixer();
  const mixerhandle oldout = access.outmixer();
  const std::string in = devicename(ctl::ComboBox1);
  const std::string out = devicename(ctl::ComboBox2);
  access.mixeropen(in, out);
  live_ = true;
  if (inbypass.line.mixer != nomixer && inbypass.line.mixer == oldin)
    inbypass.line.mixer = in == inname_ ? access.inmixer() : nomixer;
  if (outbypass.line.mixer != nomixer && outbypass.line.mixer == oldout)
    outbypass.line.mixer = out == outname_ ? access.outmixer() : nomixer;
  // Stored only after the comparisons above, which need the names of the previous opening.
  inname_ = in;
  outname_ = out;
}

void mixerpanel::mixersback() {
  if (!live_) return;
  openmixer();
  // Each line is shown before the next is scanned, since every scan puts its names into the same
  // list from entry 0 on.
  for (tmixvisu* visu : {&visu1, &visu2, &visu3, &visu4}) {
    access.scancontrols(*visu->line);
    showline(*visu);
  }
}

void mixerpanel::devicechanged(tmixvisu& master, tmixsources& sources, ctl list, tmixvisu& source) {
  reopenaudio();
  openmixer();
  access.scancontrols(*master.line);
  showline(master);
  // The side's sources anew, the first one selected; the playback side offers the software line
  // last.
  access.listsources(sources);
  if (&sources == &access.outsources) access.addsoftline(sources);
  // The names are copied out before choosesource, whose scan of the source line reuses the same
  // entries.
  std::vector<std::string> items;
  items.reserve(static_cast<std::size_t>(sources.count));
  for (int i = 0; i < sources.count; ++i) items.push_back(name(static_cast<std::size_t>(i)));
  options_.setitems(list, std::move(items));
  options_.setvalue(list, 0);
  choosesource(sources, list, source);
  showbypass();
  updategains();  // the bypass may have changed with the device
}

void mixerpanel::choosesource(tmixsources& sources, ctl list, tmixvisu& source) {
  access.selectsource(sources, options_.value(list));
  source.line->lineid = sources.selected;
  access.scancontrols(*source.line);
  showline(source);
}

std::string mixerpanel::devicename(ctl list) const {
  const int i = options_.value(list);
  const auto& items = options_.items(list);
  // No valid choice, such as -1 or an empty list, gives an empty name, which mixeropen takes as
  // the default device.
  if (i < 0 || i >= static_cast<int>(items.size())) return {};
  return items[static_cast<std::size_t>(i)];
}

std::string mixerpanel::name(std::size_t entry) const {
  return entry < namelist_.size() ? namelist_[entry] : std::string();
}

void mixerpanel::showline(tmixvisu& visu) {
  visuupdating = true;
  const tmixline& line = *visu.line;

  // Everything is first disabled and given its default caption, so a control the new line lacks
  // does not keep the previous line's state.
  options_.setenabled(visu.volume, false);
  options_.setcaption(visu.mute, "mute");
  options_.setcaption(visu.switch1, "control1");
  options_.setcaption(visu.switch2, "control2");
  options_.setenabled(visu.mute, false);
  options_.setenabled(visu.switch1, false);
  options_.setenabled(visu.switch2, false);

  if (line.volume.present) {
    options_.setenabled(visu.volume, true);
    options_.setvalue(visu.volume, volumeposition(access.getcontrol(line.volume, line.mixer)));
  }
  const auto showbox = [&](const tmixctrl& slot, ctl box, std::size_t entry) {
    if (!slot.present) return;
    options_.setenabled(box, true);
    options_.setcaption(box, name(entry));
    options_.setvalue(box, access.getcontrol(slot, line.mixer) != 0 ? 1 : 0);
  };
  showbox(line.mute, visu.mute, 0);
  showbox(line.switch1, visu.switch1, 1);
  showbox(line.switch2, visu.switch2, 2);

  visuupdating = false;
}

// Unlike showline it needs no names, so it works without a new scan; captions, enabling and the
// volume bar stay as they are.
void mixerpanel::showvalues(tmixvisu& visu) {
  const tmixline& line = *visu.line;
  visuupdating = true;
  for (const auto& [slot, box] :
       {std::pair{&line.mute, visu.mute}, std::pair{&line.switch1, visu.switch1},
        std::pair{&line.switch2, visu.switch2}}) {
    if (slot->present) options_.setvalue(box, access.getcontrol(*slot, line.mixer) != 0 ? 1 : 0);
  }
  visuupdating = false;
}

// Writes every present control of the line, not just the one clicked, so the form must match the
// mixer beforehand. The volume goes out in whole steps: 30000 is shown as position 5, and a click
// on mute writes 32765.
void mixerpanel::applyline(const tmixvisu& visu) {
  if (visuupdating) return;
  const tmixline& line = *visu.line;
  if (line.volume.present)
    access.setcontrol(line.volume, line.mixer, positionvolume(options_.value(visu.volume)));
  const auto applybox = [&](const tmixctrl& slot, ctl box) {
    if (slot.present) access.setcontrol(slot, line.mixer, options_.checked(box) ? 1u : 0u);
  };
  applybox(line.mute, visu.mute);
  applybox(line.switch1, visu.switch1);
  applybox(line.switch2, visu.switch2);
}

void mixerpanel::savebypass(tmixsave& save) {
  const tmixline& line = save.line;
  if (line.mute.present) save.bypassmute = access.getcontrol(line.mute, line.mixer);
  if (line.switch1.present) save.bypassswitch1 = access.getcontrol(line.switch1, line.mixer);
  if (line.switch2.present) save.bypassswitch2 = access.getcontrol(line.switch2, line.mixer);
}

// Each present state is read before it is overwritten. With mute at 0 and 1 recorded, normalmute
// becomes 0, the mixer gets 1, and leavebypass writes 0 again. A second call without leavebypass
// between would take the bypass states for the normal ones.
void mixerpanel::enterbypass(tmixsave& save) {
  const tmixline& line = save.line;
  if (line.mute.present) {
    save.normalmute = access.getcontrol(line.mute, line.mixer);
    access.setcontrol(line.mute, line.mixer, save.bypassmute);
  }
  if (line.switch1.present) {
    save.normalswitch1 = access.getcontrol(line.switch1, line.mixer);
    access.setcontrol(line.switch1, line.mixer, save.bypassswitch1);
  }
  if (line.switch2.present) {
    save.normalswitch2 = access.getcontrol(line.switch2, line.mixer);
    access.setcontrol(line.switch2, line.mixer, save.bypassswitch2);
  }
}

// Restores the states from before the key, so switch changes made on this line while DSP was off
// are dropped.
void mixerpanel::leavebypass(tmixsave& save) {
  const tmixline& line = save.line;
  if (line.mute.present) access.setcontrol(line.mute, line.mixer, save.normalmute);
  if (line.switch1.present) access.setcontrol(line.switch1, line.mixer, save.normalswitch1);
  if (line.switch2.present) access.setcontrol(line.switch2, line.mixer, save.normalswitch2);
}

}  // namespace sonavix
