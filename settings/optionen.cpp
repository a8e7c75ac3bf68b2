/*
 * Holds the changes to the settings model. New values pass through clampvalue and are stored and
 * published before an event goes to the sink, so a handler already sees the new state.
 */
#include "settings/optionen.h"

#include <algorithm>

namespace sonavix {

namespace {

bool holdsitemindex(cls k) { return k == cls::TRadioGroup || k == cls::TComboBox; }

}  // namespace

toptions::toptions() : formcaption(designcaption) {
  const auto table = allcomponents();
  for (int i = 0; i < ntablecomponents; ++i) {
    const component& d = table[i];
    componentstate& s = state_[i];
    s.minimum = d.minimum;
    s.maximum = d.maximum;
    s.frequency = d.frequency;
    s.value = d.initial;
    s.enabled = d.enabled;
    s.caption = std::string(d.caption);
    for (std::string_view item : d.items) s.items.emplace_back(item);
    published_.set(static_cast<ctl>(i), s.value);
  }
}

// An index outside the items becomes -1, no selection: with 3 items, 3 gives -1. Any nonzero check
// box value becomes 1.
int toptions::clampvalue(ctl c, int v) const {
  const componentstate& s = state_[index(c)];
  switch (definition(c).klass) {
    case cls::TTrackBar:
    case cls::TUpDown:
      return std::clamp(v, s.minimum, s.maximum);
    case cls::TCheckBox:
      return v != 0 ? 1 : 0;
    case cls::TRadioGroup:
    case cls::TComboBox:
      return (v < 0 || v >= static_cast<int>(s.items.size())) ? -1 : v;
    default:
      return v;
  }
}

void toptions::store(ctl c, int v, bool raiseevent) {
  componentstate& s = state_[index(c)];
  s.value = clampvalue(c, v);
  published_.set(c, s.value);
  if (raiseevent && sink_ != nullptr) sink_->raise(definition(c).event, c, 0);
}

void toptions::setvalue(ctl c, int v) {
  // Compares the clamped value, before store overwrites the old one: a track bar at its maximum 10
  // that is set to 15 stays at 10 and raises nothing.
  const bool changed = clampvalue(c, v) != value(c);
  const bool silent = definition(c).klass == cls::TComboBox;
  store(c, v, changed && !silent);
}

void toptions::uservalue(ctl c, int v) { store(c, v, true); }

void toptions::click(ctl c, int arg) {
  if (sink_ != nullptr) sink_->raise(definition(c).event, c, arg);
}

void toptions::setrange(ctl c, int minimum, int maximum) {
  componentstate& s = state_[index(c)];
  s.minimum = minimum;
  // std::clamp needs minimum <= maximum, so a range of 5 to 3 becomes 5 to 5.
  s.maximum = std::max(minimum, maximum);
  s.value = std::clamp(s.value, s.minimum, s.maximum);
  published_.set(c, s.value);
}

void toptions::setitems(ctl c, std::vector<std::string> items) {
  componentstate& s = state_[index(c)];
  // Must come before clampvalue, which checks the selection against the new item count.
  s.items = std::move(items);
  if (holdsitemindex(definition(c).klass)) {
    s.value = clampvalue(c, s.value);
    published_.set(c, s.value);
  }
}

}  // namespace sonavix
