// The settings model: the settings form's components as the one store of every setting.
//
// A change of a value, by the user or by the program, stores it, publishes it as a plain atomic
// value for the audio thread and raises the component's event through the event sink (the handlers
// themselves do nothing while `settingsready` is clear). All members are interface-thread only,
// except `published()`, whose values the audio thread reads.
//
// Views (the desktop program's settings form) subscribe as listeners and are told, on the interface
// thread, of every change the model takes: a value, a range, a tick interval, a caption, the items,
// the enabled state, the edit field's text or the form's caption. A view that sets a value from its
// own widget passes itself as `from`, so that its own change does not echo back to it; every other
// listener still hears of it. Listeners never raise events: the events stay one per user action.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/components.h"

namespace sonavix {

// The current value of every component, readable from any thread: a slider's position, a check
// box's state (0/1), a radio group's or combo box's item index.
class published_values {
 public:
  int get(ctl c) const noexcept { return values_[index(c)].load(std::memory_order_relaxed); }
  bool on(ctl c) const noexcept { return get(c) != 0; }
  void set(ctl c, int v) noexcept { values_[index(c)].store(v, std::memory_order_relaxed); }
  // Every value of `other` as it is now: the audio thread's copy for one block, so that the parts
  // of a block all see the same settings. Allocates nothing.
  void copyfrom(const published_values& other) noexcept {
    for (std::size_t i = 0; i < values_.size(); ++i)
      values_[i].store(other.values_[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
  }

 private:
  std::array<std::atomic<std::int32_t>, ntablecomponents> values_{};
};

// Receives the events the components raise; `arg` is the button of an up-down click (+1 up, -1
// down).
class eventsink {
 public:
  virtual void raise(evt e, ctl sender, int arg) = 0;

 protected:
  ~eventsink() = default;
};

// What changed on a component.
enum class change : std::uint8_t {
  value,        // position, state or selection
  range,        // minimum and maximum (the value may have been clamped with it: value follows)
  frequency,    // tick interval of a track bar
  caption,      // a component's caption
  formcaption,  // the form's caption; the component is ctl::PageControl1
  items,        // the items of a radio group or combo box (the selection may follow)
  enabled,      // enabled or disabled
  text,         // the edit field's text
};

// Told of every change of the model, after it is stored. Interface thread.
class optionlistener {
 public:
  virtual void changed(ctl c, change what) = 0;

 protected:
  ~optionlistener() = default;
};

// A colour as the settings keep it: red in the low byte, then green, then blue.
constexpr std::uint32_t colorref(int r, int g, int b) {
  return static_cast<std::uint32_t>(r & 0xFF) | static_cast<std::uint32_t>(g & 0xFF) << 8 |
         static_cast<std::uint32_t>(b & 0xFF) << 16;
}

// The LCD colour the colour settings call for: the base colour of `bgfarbe`'s item (`customcolor`
// for "Deine"), each of red, green and blue raised by 32 up to 255 when `lighton` is ticked; an
// item that is none of the four leaves `previous`.
std::uint32_t lcdcolorfor(int bgfarbe, bool lighton, std::uint32_t customcolor,
                          std::uint32_t previous);

class toptions {
 public:
  toptions();  // every component in its design state
  toptions(const toptions&) = delete;
  toptions& operator=(const toptions&) = delete;

  void setsink(eventsink* sink) { sink_ = sink; }

  // Listeners, any number, told in the order they subscribed. A listener may unsubscribe (itself or
  // another) while being told.
  void subscribe(optionlistener* listener);
  void unsubscribe(optionlistener* listener);

  // Values. The program setting a value raises the event the form would raise: a track bar, check
  // box or radio group whose value changes raises its event; a combo box raises none.
  int value(ctl c) const { return state_[index(c)].value; }
  bool checked(ctl c) const { return value(c) != 0; }
  void setvalue(ctl c, int v);
  // The user moves, ticks or picks a control: stores the value and always raises the event (a combo
  // box's change, too). `from`, the view whose widget it came from, is not told of it.
  void uservalue(ctl c, int v, const optionlistener* from = nullptr);
  // The user clicks a button or an up-down control (arg: +1 up, -1 down).
  void click(ctl c, int arg = 0);

  // Ranges of track bars, up-down controls; setting a range clamps the position and raises nothing.
  int minimum(ctl c) const { return state_[index(c)].minimum; }
  int maximum(ctl c) const { return state_[index(c)].maximum; }
  void setrange(ctl c, int minimum, int maximum);
  // Tick interval of a track bar.
  int frequency(ctl c) const { return state_[index(c)].frequency; }
  void setfrequency(ctl c, int ticks);
  // Clamps v to what the component can hold (its range, its item indices, 0/1).
  int clampvalue(ctl c, int v) const;

  const std::string& caption(ctl c) const { return state_[index(c)].caption; }
  void setcaption(ctl c, std::string text);
  const std::vector<std::string>& items(ctl c) const { return state_[index(c)].items; }
  // Replaces the items; the selection is kept if it still exists, else cleared to -1.
  void setitems(ctl c, std::vector<std::string> items);
  bool enabled(ctl c) const { return state_[index(c)].enabled; }
  void setenabled(ctl c, bool on);
  const std::string& text(ctl c) const { return state_[index(c)].text; }  // the edit field
  void settext(ctl c, std::string text, const optionlistener* from = nullptr);

  const published_values& published() const { return published_; }

  // The form's own caption (designcaption), replaceable by a language file.
  const std::string& formcaption() const { return formcaption_; }
  void setformcaption(std::string text);

  // Variables declared with the settings form.
  bool settingsready = false;
  bool displayready = false;  // the main window draws the display scales only once this is set
  int displaymode = 0;        // display page 0..2
  int filterview = 0;         // status group 0 IIR, 1 FIR, 2 extended filters
  int presetkey = 0;          // the preset key last used, 1..6 once start-up has run
  // Colours are 0x00BBGGRR, red in the low byte, as config.dat stores them (colorref below).
  std::uint32_t customcolor = 0x808080;
  std::uint32_t lcdcolor = 0;  // the LCD background, from bgfarbe, lighton and customcolor
  int activepage = 2;          // page of the settings form shown last
  int windowleft = 201;        // main window position
  int windowtop = 111;

 private:
  struct componentstate {
    int value = 0;
    int minimum = 0;
    int maximum = 0;
    int frequency = 0;
    bool enabled = true;
    std::string caption;
    std::string text;
    std::vector<std::string> items;
  };
  void store(ctl c, int v, bool raiseevent, const optionlistener* from);
  void notify(ctl c, change what, const optionlistener* from = nullptr);

  std::array<componentstate, ntablecomponents> state_;
  published_values published_;
  eventsink* sink_ = nullptr;
  std::string formcaption_;
  std::vector<optionlistener*> listeners_;
  int notifying_ = 0;  // depth of notifications in progress
};

}  // namespace sonavix
