// The settings model: the settings form's components as the one store of every setting.
//
// A change of a value, by the user or by the program, stores it, publishes it as a plain atomic
// value for the audio thread and raises the component's event through the event sink (the handlers
// themselves do nothing while `settingsready` is clear). All members are interface-thread only,
// except `published()`, whose values the audio thread reads.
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

class toptions {
 public:
  toptions();  // every component in its design state

  void setsink(eventsink* sink) { sink_ = sink; }

  // Values. The program setting a value raises the event the form would raise: a track bar, check
  // box or radio group whose value changes raises its event; a combo box raises none.
  int value(ctl c) const { return state_[index(c)].value; }
  bool checked(ctl c) const { return value(c) != 0; }
  void setvalue(ctl c, int v);
  // The user moves, ticks or picks a control: stores the value and always raises the event (a combo
  // box's change, too).
  void uservalue(ctl c, int v);
  // The user clicks a button or an up-down control (arg: +1 up, -1 down).
  void click(ctl c, int arg = 0);

  // Ranges of track bars, up-down controls; setting a range clamps the position and raises nothing.
  int minimum(ctl c) const { return state_[index(c)].minimum; }
  int maximum(ctl c) const { return state_[index(c)].maximum; }
  void setrange(ctl c, int minimum, int maximum);
  // Tick interval of a track bar.
  int frequency(ctl c) const { return state_[index(c)].frequency; }
  void setfrequency(ctl c, int ticks) { state_[index(c)].frequency = ticks; }
  // Clamps v to what the component can hold (its range, its item indices, 0/1).
  int clampvalue(ctl c, int v) const;

  const std::string& caption(ctl c) const { return state_[index(c)].caption; }
  void setcaption(ctl c, std::string text) { state_[index(c)].caption = std::move(text); }
  const std::vector<std::string>& items(ctl c) const { return state_[index(c)].items; }
  // Replaces the items; the selection is kept if it still exists, else cleared to -1.
  void setitems(ctl c, std::vector<std::string> items);
  bool enabled(ctl c) const { return state_[index(c)].enabled; }
  void setenabled(ctl c, bool on) { state_[index(c)].enabled = on; }
  const std::string& text(ctl c) const { return state_[index(c)].text; }  // the edit field
  void settext(ctl c, std::string text) { state_[index(c)].text = std::move(text); }

  const published_values& published() const { return published_; }

  // The form's own caption (designcaption), replaceable by a language file.
  std::string formcaption;

  // Variables declared with the settings form.
  bool settingsready = false;
  bool displayready = false;  // the main window draws the display scales only once this is set
  int displaymode = 0;        // display page 0..2
  int filterview = 0;         // status group 0 IIR, 1 FIR, 2 extended filters
  int presetkey = 0;          // the preset key last used, 1..6 once start-up has run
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
  void store(ctl c, int v, bool raiseevent);

  std::array<componentstate, ntablecomponents> state_;
  published_values published_;
  eventsink* sink_ = nullptr;
};

}  // namespace sonavix
