/*
 * Turns what a mixer backend reports into the lines, sources and control slots of a panel.
 * setmixer chooses the backend and mixeropen gets the handles and the two master lines;
 * listsources, selectsource and scancontrols then fill in the structures passed to them, and
 * getcontrol and setcontrol move values through the slots found. The software line is handled here
 * without the backend. Scans write into the same name list from entry 0, so each one overwrites
 * names left by the one before.
 */
#include "mixer/mixeraccess.h"

#include <algorithm>
#include <cctype>

namespace sonavix {

namespace {

// Never 0, so value vectors have a first element and getcontrol can take front().
std::size_t valuecount(const tmixctrl& slot) { return slot.items == 0 ? 1 : slot.items; }

tmixctrl slotof(const mixercontrolinfo& c) { return {c.id, c.type, c.items, true}; }

// A line's name as words, lower case, without the words that only say a side.
std::string plainname(const std::string& name) {
  // "Line In" becomes "line" and "Mic-Boost 2" becomes "mic boost 2"; a name such as "Capture"
  // becomes empty.
  std::string out;
  std::string word;
  const auto flush = [&] {
    if (!word.empty() && word != "in" && word != "input" && word != "capture" && word != "playback")
      out += (out.empty() ? "" : " ") + word;
    word.clear();
  };
  for (const char ch : name) {
    // The cast matters: isalnum and tolower are undefined for negative char values, which bytes
    // above 127 can be.
    if (std::isalnum(static_cast<unsigned char>(ch)))
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    else
      flush();
  }
  // The last word has no separator after it to trigger this.
  flush();
  return out;
}

}  // namespace

bool playsrecording(const std::string& playbackline, const std::vector<std::string>& recording) {
  const std::string p = plainname(playbackline);
  // Without this, "Playback" would match a recording source called "Input", as both reduce to
  // nothing.
  if (p.empty()) return false;
  return std::any_of(recording.begin(), recording.end(),
                     [&](const std::string& r) { return plainname(r) == p; });
}

void mixeraccess::setmixer(mixerinterface* m) {
  // Open handles belong to the previous backend, so they are closed before mixer_ changes; that
  // backend must still exist at this point.
  closemixers();
  mixer_ = m != nullptr ? m : &none_;
}

void mixeraccess::closemixers() {
  if (inmixer_ != nomixer) mixer_->close(inmixer_);
  // Both devices may share one handle, which must be closed only once.
  if (outmixer_ != nomixer && outmixer_ != inmixer_) mixer_->close(outmixer_);
  inmixer_ = nomixer;
  outmixer_ = nomixer;
}

void mixeraccess::setname(std::size_t entry, const std::string& name) {
  // The list grows but never shrinks here, so entries beyond the latest scan may hold older names.
  if (namelist_.size() <= entry) namelist_.resize(entry + 1);
  namelist_[entry] = name;
}

void mixeraccess::mixeropen(std::string_view indevice, std::string_view outdevice) {
  closemixers();
  inmixer_ = mixer_->open(indevice);
  outmixer_ = mixer_->open(outdevice);

  outmaster.mixer = outmixer_;
  outmaster.componenttype = dst_speakers;
  findline(outmaster);
  inmaster.mixer = inmixer_;
  inmaster.componenttype = dst_wavein;
  findline(inmaster);

  outsources.mixer = outmixer_;
  outsources.componenttype = dst_speakers;
  insources.mixer = inmixer_;
  insources.componenttype = dst_wavein;

  outsource.mixer = outmixer_;
  insource.mixer = inmixer_;
}

void mixeraccess::findline(tmixline& line) {
  const auto dest = mixer_->destination(line.mixer, line.componenttype);
  // Without such a destination the identifier becomes 0.
  line.lineid = dest ? dest->lineid : 0;
}

void mixeraccess::scancontrols(tmixline& line) {
  // Only `present` is cleared; the other fields of an unused slot may be stale.
  line.mute.present = false;
  line.volume.present = false;
  line.switch1.present = false;
  line.switch2.present = false;
  if (line.lineid == softline) {
    line.mute = {softmutecontrol, type_mute, 0, true};
    setname(0, std::string(softlinename) + " Mute");
    return;
  }

  std::size_t k = 0;  // switches seen so far
  for (const mixercontrolinfo& c : mixer_->controls(line.mixer, line.lineid)) {
    // A mute code also carries the switch class, so it has to be tested first or it would land in
    // a switch slot.
    if (c.type == type_mute) {
      line.mute = slotof(c);
      setname(0, c.name);
    } else if (c.type == type_volume) {
      line.volume = slotof(c);
    } else if ((c.type & class_mask) == class_switch) {
      // Only two switches get a slot, yet each one is named: a third goes to entry 3.
      if (k == 0) line.switch1 = slotof(c);
      if (k == 1) line.switch2 = slotof(c);
      setname(1 + k, c.name);
      ++k;
    }
  }
}

void mixeraccess::listsources(tmixsources& sources) {
  sources.sources.clear();
  sources.count = 0;
  sources.selected = 0;
  sources.multiplexer = false;
  sources.listcontrol.present = false;

  const auto dest = mixer_->destination(sources.mixer, sources.componenttype);
  if (!dest) return;
  sources.destination = dest->destination;
  std::uint32_t count = dest->connections;

  // A list control replaces the connection count with its own item count; with several, the last
  // one wins.
  for (const mixercontrolinfo& c : mixer_->controls(sources.mixer, dest->lineid)) {
    if ((c.type & class_mask) == class_list) {
      sources.listcontrol = slotof(c);
      count = c.items;
    }
  }

  if (sources.listcontrol.present) {
    sources.multiplexer = true;
    const std::vector<mixeritem> items =
        mixer_->items(sources.mixer, sources.listcontrol.controlid, count);
    // A backend that gives fewer texts than items leaves the list at the texts it gave: an item
    // without a line identifier cannot be selected as a source line.
    const std::size_t n = std::min<std::size_t>(count, items.size());
    for (std::size_t i = 0; i < n; ++i) {
      sources.sources.push_back(items[i].param);
      setname(i, items[i].name);
    }
  } else {
    for (std::uint32_t s = 0; s < count; ++s) {
      const auto line = mixer_->source(sources.mixer, sources.destination, s);
      // Lines without controls are skipped, so list positions can differ from s. The name goes to
      // the same position as the identifier.
      if (!line || mixer_->controls(sources.mixer, line->lineid).empty()) continue;
      setname(sources.sources.size(), line->name);
      sources.sources.push_back(line->lineid);
    }
  }
  sources.count = static_cast<int>(sources.sources.size());
}

void mixeraccess::selectsource(tmixsources& sources, int index) {
  if (sources.count == 0) return;
  // An index of -1 selects the first source, one past the end the last.
  index = std::clamp(index, 0, sources.count - 1);
  sources.selected = sources.sources[static_cast<std::size_t>(index)];
  if (sources.multiplexer && sources.selected != softline) {
    // One value per item, with a single 1: index 2 of 4 items writes 0, 0, 1, 0.
    std::vector<std::uint32_t> values(valuecount(sources.listcontrol), 0);
    if (static_cast<std::size_t>(index) < values.size()) values[index] = 1;
    setcontrol(sources.listcontrol, sources.mixer, values);
  }
}

void mixeraccess::addsoftline(tmixsources& sources) {
  setname(sources.sources.size(), softlinename);
  sources.sources.push_back(softline);
  sources.count = static_cast<int>(sources.sources.size());
}

std::vector<std::uint32_t> mixeraccess::getcontrols(const tmixctrl& slot, mixerhandle m) {
  std::vector<std::uint32_t> values(valuecount(slot), 0);
  // The software mute is answered from softmuted_; a slot that is not present keeps the zeros.
  if (slot.present && slot.controlid == softmutecontrol)
    values[0] = softmuted_ ? 1 : 0;
  else if (slot.present)
    mixer_->getvalues(m, slot.controlid, values);
  return values;
}

std::uint32_t mixeraccess::getcontrol(const tmixctrl& slot, mixerhandle m) {
  return getcontrols(slot, m).front();
}

void mixeraccess::setcontrol(const tmixctrl& slot, mixerhandle m, std::uint32_t value) {
  // On a list control this sets the first item and clears the others, as missing values are filled
  // with 0.
  setcontrol(slot, m, std::span<const std::uint32_t>(&value, 1));
}

void mixeraccess::setcontrol(const tmixctrl& slot, mixerhandle m,
                             std::span<const std::uint32_t> values) {
  if (!slot.present) return;
  if (slot.controlid == softmutecontrol) {
    softmuted_ = !values.empty() && values[0] != 0;
    return;
  }
  // Exactly as many values as the slot has items: missing ones are 0, extra ones are dropped.
  std::vector<std::uint32_t> v(valuecount(slot), 0);
  std::copy_n(values.begin(), std::min(values.size(), v.size()), v.begin());
  mixer_->setvalues(m, slot.controlid, v);
}

}  // namespace sonavix
