/*
 * Keeps a small model of mixer cards in maps and answers the mixer interface from it. A test first
 * builds cards, where lines and controls refer to each other by identifier. The code under test
 * then opens a device by name and gets a handle, which cardof turns back into the card for each
 * later query or write. Opens, closes, writes and calls on dead handles are recorded along the
 * way.
 */
#include "tests/support/fakemixer.h"

#include <algorithm>
#include <stdexcept>

namespace sonavix::testing {

std::uint32_t fakemixer::adddestination(const std::string& device, std::uint32_t componenttype,
                                        const std::string& name) {
  // Creates the card on first use. The other building calls look it up with at(), which throws for
  // a device that has no destination yet.
  card& c = cards_[device];
  // Lines and controls draw from the same counter, so a first destination, its source and a
  // control get 1, 2 and 3.
  const std::uint32_t id = c.nextid++;
  line& l = c.lines[id];
  l.name = name;
  l.componenttype = componenttype;
  l.destination = true;
  c.destinations.push_back(id);
  return id;
}

std::uint32_t fakemixer::addsource(const std::string& device, std::uint32_t destline,
                                   const std::string& name) {
  card& c = cards_.at(device);
  const std::uint32_t id = c.nextid++;
  c.lines[id].name = name;
  c.lines.at(destline).sources.push_back(id);
  return id;
}

std::uint32_t fakemixer::addcontrol(const std::string& device, std::uint32_t lineid,
                                    std::uint32_t type, const std::string& name,
                                    std::uint32_t items, std::uint32_t value) {
  card& c = cards_.at(device);
  const std::uint32_t id = c.nextid++;
  control k;
  k.info = {id, type, items, name};
  // At least one value exists even for a control without items, so values[0] can be used
  // everywhere. Four items with value 1 start as 1, 0, 0, 0.
  k.values.assign(items == 0 ? 1 : items, 0);
  k.values[0] = value;
  c.controls[id] = std::move(k);
  c.lines.at(lineid).controls.push_back(id);
  return id;
}

void fakemixer::setitems(const std::string& device, std::uint32_t id,
                         std::vector<mixeritem> items) {
  cards_.at(device).controls.at(id).items = std::move(items);
}

void fakemixer::setvalue(const std::string& device, std::uint32_t id, std::uint32_t value) {
  // Changes the card directly and leaves `writes` alone, so a test can tell its own changes from
  // those made through a handle.
  cards_.at(device).controls.at(id).values[0] = value;
}

// Looks up with find, so asking for an unknown card or control gives null and creates nothing.
const fakemixer::control* fakemixer::controlof(const std::string& device, std::uint32_t id) const {
  const auto c = cards_.find(device);
  if (c == cards_.end()) return nullptr;
  const auto k = c->second.controls.find(id);
  return k == c->second.controls.end() ? nullptr : &k->second;
}

std::uint32_t fakemixer::value(const std::string& device, std::uint32_t id) const {
  const control* k = controlof(device, id);
  if (k == nullptr) throw std::out_of_range("no such control");
  return k->values[0];
}

std::vector<std::uint32_t> fakemixer::values(const std::string& device, std::uint32_t id) const {
  const control* k = controlof(device, id);
  if (k == nullptr) throw std::out_of_range("no such control");
  return k->values;
}

std::set<mixerhandle> fakemixer::openhandles() const {
  std::set<mixerhandle> s;
  for (const auto& [h, device] : handles_) s.insert(h);
  return s;
}

mixerhandle fakemixer::open(std::string_view wavedevice) {
  const std::string device(wavedevice);
  // Recorded before the checks, so refused opens are listed too.
  opened.push_back(device);
  if (absent_.contains(device) || !cards_.contains(device)) return nomixer;
  // Handles are not reused: one that was closed stays unknown, and later calls on it can be
  // counted.
  const mixerhandle h = next_++;
  handles_[h] = device;
  return h;
}

void fakemixer::close(mixerhandle h) {
  // A second close of the same handle counts as a stale call and not as a close.
  if (handles_.erase(h) == 0) {
    ++stalecalls;
    return;
  }
  ++closes;
}

fakemixer::card* fakemixer::cardof(mixerhandle h) {
  const auto i = handles_.find(h);
  if (i == handles_.end()) {
    // Queries on nomixer, the result of a refused open, just find no card and are not counted as
    // stale.
    if (h != nomixer) ++stalecalls;
    return nullptr;
  }
  // Cards are never removed, so the device behind an open handle is still there.
  return &cards_.at(i->second);
}

std::optional<mixerlineinfo> fakemixer::destination(mixerhandle h, std::uint32_t componenttype) {
  card* c = cardof(h);
  if (c == nullptr) return {};
  // The first destination of the wanted type wins. Its position d is what source() expects as
  // `dest`, not the line identifier.
  for (std::uint32_t d = 0; d < c->destinations.size(); ++d) {
    const line& l = c->lines.at(c->destinations[d]);
    if (l.componenttype == componenttype)
      return mixerlineinfo{c->destinations[d], d, static_cast<std::uint32_t>(l.sources.size()),
                           l.name};
  }
  return {};
}

std::optional<mixerlineinfo> fakemixer::source(mixerhandle h, std::uint32_t dest,
                                               std::uint32_t index) {
  card* c = cardof(h);
  if (c == nullptr || dest >= c->destinations.size()) return {};
  const line& d = c->lines.at(c->destinations[dest]);
  if (index >= d.sources.size()) return {};
  const std::uint32_t id = d.sources[index];
  return mixerlineinfo{id, dest, 0, c->lines.at(id).name};
}

std::vector<mixercontrolinfo> fakemixer::controls(mixerhandle h, std::uint32_t lineid) {
  card* c = cardof(h);
  std::vector<mixercontrolinfo> out;
  if (c == nullptr || !c->lines.contains(lineid)) return out;
  for (std::uint32_t id : c->lines.at(lineid).controls) out.push_back(c->controls.at(id).info);
  return out;
}

std::vector<mixeritem> fakemixer::items(mixerhandle h, std::uint32_t controlid,
                                        std::uint32_t count) {
  card* c = cardof(h);
  if (c == nullptr || !c->controls.contains(controlid)) return {};
  std::vector<mixeritem> out = c->controls.at(controlid).items;
  if (out.size() > count) out.resize(count);
  return out;
}

void fakemixer::getvalues(mixerhandle h, std::uint32_t controlid, std::span<std::uint32_t> v) {
  // Cleared first, so an unknown handle or control reads as zeros, and so do places beyond the
  // stored values: a stored 7 read into three places gives 7, 0, 0.
  std::fill(v.begin(), v.end(), 0u);
  card* c = cardof(h);
  if (c == nullptr || !c->controls.contains(controlid)) return;
  const std::vector<std::uint32_t>& have = c->controls.at(controlid).values;
  std::copy_n(have.begin(), std::min(have.size(), v.size()), v.begin());
}

void fakemixer::setvalues(mixerhandle h, std::uint32_t controlid,
                          std::span<const std::uint32_t> v) {
  card* c = cardof(h);
  if (c == nullptr || !c->controls.contains(controlid)) return;
  // The record keeps the whole request, while the control keeps its size: writing 5, 6 to a single
  // value records both and stores 5.
  writes.push_back({handles_.at(h), controlid, {v.begin(), v.end()}});
  std::vector<std::uint32_t>& have = c->controls.at(controlid).values;
  std::copy_n(v.begin(), std::min(have.size(), v.size()), have.begin());
}

}  // namespace sonavix::testing
