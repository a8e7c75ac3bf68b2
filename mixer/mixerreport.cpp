/*
 * Writes a plain-text account of what mixer access finds for one input and one output device.
 * mixerlisting opens both mixers, lets lister print the input side and then the output side, and
 * ends with the bypass section, which needs the source names both sides left behind. Within a side
 * the destination's own controls come first, then those of its source lines, printed by the same
 * line method. Mixer access refills one shared name list when it scans a line or lists sources, so
 * names are copied or printed before the next such call.
 */
#include "mixer/mixerreport.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <vector>

#include "mixer/mixerpanel.h"

namespace sonavix {

namespace {

std::string hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

const char* kindof(std::uint32_t type) {
  // The two exact types are tested before the classes, so a mute is called a mute even where its
  // class bits are those of a switch.
  if (type == type_mute) return "mute";
  if (type == type_volume) return "volume";
  if ((type & class_mask) == class_switch) return "switch";
  if ((type & class_mask) == class_list) return "list";
  return "other";
}

std::string valuetext(const std::vector<std::uint32_t>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) s += (i == 0 ? "" : " ") + std::to_string(v[i]);
  return s;
}

class lister {
 public:
  // a_ is built on names_, so names_ has to stay declared before it.
  lister(mixerinterface& m, std::ostream& o) : m_(m), o_(o), a_(names_) { a_.setmixer(&m); }

  void side(const char* title, const std::string& device, std::uint32_t componenttype,
            std::string (*mixername)(std::string_view)) {
    const bool input = componenttype == dst_wavein;
    o_ << title << " device: " << (device.empty() ? "default" : quoted(device)) << "\n";
    if (mixername != nullptr) o_ << "  mixer: " << mixername(device) << "\n";
    // The handles come from mixeropen, which must have run. Both early returns below leave this
    // side's source names empty, and bypass() then finds no matching pair.
    const mixerhandle h = input ? a_.inmixer() : a_.outmixer();
    if (h == nomixer) {
      o_ << "  no mixer\n";
      return;
    }
    const auto dest = m_.destination(h, componenttype);
    if (!dest) {
      o_ << "  no " << (input ? "wave-input" : "speakers") << " destination\n";
      return;
    }
    o_ << "  " << (input ? "wave-input" : "speakers") << " destination " << quoted(dest->name)
       << ": line " << hex(dest->lineid) << ", destination " << dest->destination << ", "
       << dest->connections << " source line(s)\n";
    tmixline& master = input ? a_.inmaster : a_.outmaster;
    line("    ", master);

    tmixsources& sources = input ? a_.insources : a_.outsources;
    a_.listsources(sources);
    // A copy, since the line calls in the loop below refill names_. The bound covers a name list
    // shorter than the source count.
    const std::vector<std::string> sourcenames(
        names_.begin(), names_.begin() + std::min<std::size_t>(names_.size(), sources.count));
    (input ? recording_ : playback_) = sourcenames;
    o_ << "  " << (input ? "recording" : "playback") << " sources: " << sources.count;
    if (sources.multiplexer) {
      // With one value per item, "0 1 0" means that the second source is selected.
      const auto selected = a_.getcontrols(sources.listcontrol, h);
      o_ << ", items of the list control " << hex(sources.listcontrol.controlid) << " (values "
         << valuetext(selected) << ")\n";
    } else {
      o_ << ", source lines with controls\n";
    }
    for (int i = 0; i < sources.count; ++i) {
      const std::uint32_t id = sources.sources[static_cast<std::size_t>(i)];
      o_ << "    " << i << "  "
         << quoted(i < static_cast<int>(sourcenames.size()) ? sourcenames[i] : "") << ": line "
         << hex(id) << "\n";
      // A separate record keeps the scan from overwriting the source line that mixer access holds.
      // line() needs the mixer and the identifier set.
      tmixline source;
      source.mixer = h;
      source.lineid = id;
      line("        ", source);
    }
  }

  mixeraccess& access() { return a_; }

  // Which path lets the listener hear the radio while DSP is off.
  void bypass() {
    // The inner loop stops at the first recording source that a playback entry plays, so an entry
    // is listed once at most. There is no recorded bypass memory to consult here, which is why the
    // software line is named as the one in use.
    std::string lines;
    for (const std::string& p : playback_) {
      for (const std::string& r : recording_) {
        if (!playsrecording(p, {r})) continue;
        lines += (lines.empty() ? "" : ", ") + quoted(p) + " (plays " + quoted(r) + ")";
        break;
      }
    }
    o_ << "DSP-off bypass:\n"
       << "  playback lines that play a recording source: " << (lines.empty() ? "none" : lines)
       << "\n"
       << "  used: the software line " << quoted(softlinename)
       << ": with DSP off the program plays the unfiltered input at its output volume\n";
    if (!lines.empty())
      o_ << "  to use a hardware line instead, choose it as the playback source in the settings "
            "form and press \"save_DSPoff\"; the source list then shows "
         << quoted(std::string(softlinename) + " (not used: LINE)") << "\n";
  }

 private:
  // A line's controls as the mixer gives them, then the four slots mixer access fills.
  void line(const std::string& indent, tmixline& l) {
    // Read straight from the mixer and not through mixer access, so controls that fit none of the
    // four slots show up as well.
    const auto controls = m_.controls(l.mixer, l.lineid);
    if (controls.empty()) o_ << indent << "no controls\n";
    for (const mixercontrolinfo& c : controls) {
      // A control without items gets one value, a list control one per item: a selector with three
      // items gets three places.
      std::vector<std::uint32_t> v(c.items == 0 ? 1 : c.items, 0);
      m_.getvalues(l.mixer, c.id, v);
      o_ << indent << "control " << hex(c.id) << "  " << kindof(c.type) << " " << hex(c.type)
         << (c.items != 0 ? "  " + std::to_string(c.items) + " items" : "") << "  "
         << quoted(c.name) << " = " << valuetext(v) << "\n";
      if (c.items != 0) {
        for (const mixeritem& it : m_.items(l.mixer, c.id, c.items))
          o_ << indent << "  item " << quoted(it.name) << ": line " << hex(it.param) << "\n";
      }
    }
    // Fills the slots of l and puts the control names in names_, where entry 0 is the mute and
    // entries 1 and 2 are the switches.
    a_.scancontrols(l);
    const auto name = [&](std::size_t i) { return i < names_.size() ? names_[i] : std::string(); };
    const auto slot = [&](const char* what, const tmixctrl& s, std::size_t entry) {
      o_ << indent << "  " << what << ": ";
      if (!s.present) {
        o_ << "absent\n";
        return;
      }
      o_ << hex(s.controlid) << " " << quoted(name(entry)) << " = " << a_.getcontrol(s, l.mixer)
         << "\n";
    };
    o_ << indent << "slots:\n";
    slot("mute", l.mute, 0);
    o_ << indent << "  volume: ";
    if (l.volume.present) {
      // The position is the one the panel's track bar would show: 45871 gives position 3.
      const std::uint32_t v = a_.getcontrol(l.volume, l.mixer);
      o_ << hex(l.volume.controlid) << " = " << v << " (position " << volumeposition(v) << ")\n";
    } else {
      o_ << "absent\n";
    }
    slot("switch 1", l.switch1, 1);
    slot("switch 2", l.switch2, 2);
  }

  mixerinterface& m_;
  std::ostream& o_;
  std::vector<std::string> names_;
  std::vector<std::string> playback_;  // the source names of each side
  std::vector<std::string> recording_;
  mixeraccess a_;
};

}  // namespace

std::string mixerlisting(mixerinterface& mixer, const std::string& indevice,
                         const std::string& outdevice, std::string (*mixername)(std::string_view)) {
  std::ostringstream o;
  lister l(mixer, o);
  l.access().mixeropen(indevice, outdevice);
  l.side("input", indevice, dst_wavein, mixername);
  l.side("output", outdevice, dst_speakers, mixername);
  l.bypass();
  l.access().setmixer(nullptr);  // closes both mixers
  return o.str();
}

}  // namespace sonavix
