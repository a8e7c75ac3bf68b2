#include "settings/optionen.h"

#include <algorithm>

namespace sonavix {

namespace {

bool holdsitemindex(cls k) { return k == cls::TRadioGroup || k == cls::TComboBox; }

}  // namespace

std::uint32_t lcdcolorfor(int bgfarbe, bool lighton, std::uint32_t customcolor,
                          std::uint32_t previous) {
  std::uint32_t base = 0;
  switch (bgfarbe) {
    case 0:  // "LCDgrün"
      base = colorref(104, 144, 120);
      break;
    case 1:  // "LCDblau"
      base = colorref(104, 148, 174);
      break;
    case 2:  // "LCDrot"
      base = colorref(217, 109, 13);
      break;
    case 3:  // "Deine"
      base = customcolor & 0xFFFFFF;
      break;
    default:
      return previous;
  }
  if (!lighton) return base;
  const auto raise = [base](int shift) {
    return static_cast<int>(std::min<std::uint32_t>(((base >> shift) & 0xFF) + 32, 255));
  };
  return colorref(raise(0), raise(8), raise(16));
}

toptions::toptions() : formcaption_(designcaption) {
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

void toptions::subscribe(optionlistener* listener) {
  if (listener != nullptr &&
      std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void toptions::unsubscribe(optionlistener* listener) {
  // Cleared, not erased: a notification in progress walks the list by index.
  std::replace(listeners_.begin(), listeners_.end(), listener,
               static_cast<optionlistener*>(nullptr));
}

void toptions::notify(ctl c, change what, const optionlistener* from) {
  // A listener may change the model again while it is told: the list is compacted only once the
  // outermost notification is done.
  ++notifying_;
  for (std::size_t i = 0; i < listeners_.size(); ++i)
    if (listeners_[i] != nullptr && listeners_[i] != from) listeners_[i]->changed(c, what);
  if (--notifying_ == 0) std::erase(listeners_, nullptr);
}

void toptions::store(ctl c, int v, bool raiseevent, const optionlistener* from) {
  componentstate& s = state_[index(c)];
  const int before = s.value;
  s.value = clampvalue(c, v);
  published_.set(c, s.value);
  // Views first, so that a handler reading them, or changing the value again, finds them current.
  if (s.value != before) notify(c, change::value, from);
  if (raiseevent && sink_ != nullptr) sink_->raise(definition(c).event, c, 0);
}

void toptions::setvalue(ctl c, int v) {
  const bool changed = clampvalue(c, v) != value(c);
  const bool silent = definition(c).klass == cls::TComboBox;
  store(c, v, changed && !silent, nullptr);
}

void toptions::uservalue(ctl c, int v, const optionlistener* from) { store(c, v, true, from); }

void toptions::click(ctl c, int arg) {
  if (sink_ != nullptr) sink_->raise(definition(c).event, c, arg);
}

void toptions::setrange(ctl c, int minimum, int maximum) {
  componentstate& s = state_[index(c)];
  const int before = s.value;
  const bool changed = s.minimum != minimum || s.maximum != std::max(minimum, maximum);
  s.minimum = minimum;
  s.maximum = std::max(minimum, maximum);
  s.value = std::clamp(s.value, s.minimum, s.maximum);
  published_.set(c, s.value);
  if (changed) notify(c, change::range);
  if (s.value != before) notify(c, change::value);
}

void toptions::setfrequency(ctl c, int ticks) {
  componentstate& s = state_[index(c)];
  if (s.frequency == ticks) return;
  s.frequency = ticks;
  notify(c, change::frequency);
}

void toptions::setitems(ctl c, std::vector<std::string> items) {
  componentstate& s = state_[index(c)];
  const int before = s.value;
  s.items = std::move(items);
  if (holdsitemindex(definition(c).klass)) {
    s.value = clampvalue(c, s.value);
    published_.set(c, s.value);
  }
  notify(c, change::items);
  if (s.value != before) notify(c, change::value);
}

void toptions::setcaption(ctl c, std::string text) {
  componentstate& s = state_[index(c)];
  if (s.caption == text) return;
  s.caption = std::move(text);
  notify(c, change::caption);
}

void toptions::setenabled(ctl c, bool on) {
  componentstate& s = state_[index(c)];
  if (s.enabled == on) return;
  s.enabled = on;
  notify(c, change::enabled);
}

void toptions::settext(ctl c, std::string text, const optionlistener* from) {
  componentstate& s = state_[index(c)];
  if (s.text == text) return;
  s.text = std::move(text);
  notify(c, change::text, from);
}

void toptions::setformcaption(std::string text) {
  if (formcaption_ == text) return;
  formcaption_ = std::move(text);
  notify(ctl::PageControl1, change::formcaption);
}

}  // namespace sonavix
