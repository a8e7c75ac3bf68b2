// The mixer panel of the settings form: the input and output device lists, the recording and
// playback source lists, four panel lines that show and set a mixer line's volume, mute and two
// switches, the program's own output and key-click volume, "Reset" (reopen the stream) and
// "save_DSPoff" (record the mixer's switch states for the bypass). One handler, `mixerupdate`,
// serves them all, recomputes the output gains, reopens the stream when a device changes and
// switches the mixer into and out of its bypass state with the main window's DSP-off key.
//
// The panel lives on the settings model: it reads and sets the form's components through
// `toptions` and never touches a widget. Interface thread only; the audio thread reads only the
// two gains it stores.
#pragma once

#include <cstdint>
#include <string>

#include "mixer/mixeraccess.h"
#include "settings/optionen.h"
#include "signal/waveiounit.h"

namespace sonavix {

// The audio stream as the panel opens and closes it. Device numbers as the device lists number
// them, -1 for the platform's default device.
class streamcontrol {
 public:
  virtual void closeaudio() = 0;
  virtual void openaudio(int indevice, int outdevice, bool inputfirst) = 0;

 protected:
  ~streamcontrol() = default;
};

// One panel line: its volume track bar (0..10, 0 loudest), mute box, two switch boxes and the line
// record it shows.
class tmixvisu {
 public:
  tmixvisu(ctl volumebar, ctl mutebox, ctl switch1box, ctl switch2box, tmixline& shown)
      : volume(volumebar), mute(mutebox), switch1(switch1box), switch2(switch2box), line(&shown) {}

  ctl volume;
  ctl mute;
  ctl switch1;
  ctl switch2;
  tmixline* line;
};

// A mixer volume (0..65535) as a panel line's track bar shows it, and the volume a track-bar
// position sets.
int volumeposition(std::uint32_t volume);
std::uint32_t positionvolume(int position);

// The bypass memory of one mixer line: a copy of the line record taken with "save_DSPoff", the
// states to set while bypassed and the states from before. The volume is not part of it.
class tmixsave {
 public:
  tmixline line;          // no slot present until "save_DSPoff" is first pressed
  std::string name;       // the line's name when it was recorded
  bool hardware = false;  // a sound-card line that plays a recording source (playback side only)
  std::uint32_t normalmute = 0;
  std::uint32_t normalswitch1 = 0;
  std::uint32_t normalswitch2 = 0;
  std::uint32_t bypassmute = 0;
  std::uint32_t bypassswitch1 = 0;
  std::uint32_t bypassswitch2 = 0;
};

// Who lets the listener hear the radio while DSP is off.
//  - hardware: the playback bypass memory holds a sound-card line that plays a recording source
//    ("Line" beside the recording source "Line In") and can be switched: the program's own output
//    is silenced and the mixer switched to the recorded states, as the sound card was meant to be
//    used;
//  - software: otherwise, while the program plays to a sound device (the sound servers, most USB
//    cards, or no "save_DSPoff" on such a line): the program plays the unfiltered input at the
//    output volume, with the key click, silenced only by Mute or by the software line's own mute;
//  - none: no sound device was ever opened (the command line's offline mode): DSP off is silent.
enum class bypassmode { none, hardware, software };

class mixerpanel {
 public:
  mixerpanel(toptions& options, signalstate& sig);
  mixerpanel(const mixerpanel&) = delete;
  mixerpanel& operator=(const mixerpanel&) = delete;

  // The mixer backend and the stream; nullptr for none (nothing is opened, no mixer is found).
  void setmixer(mixerinterface* m) { access.setmixer(m); }
  void setstream(streamcontrol* s) { stream_ = s != nullptr ? s : &nostream_; }

  // The settings form's handler for every control of the panel (and the volume and Mute keys with
  // TrackBardigaus as sender). Does nothing while settingsready is clear.
  void mixerupdate(ctl sender);
  // The handler with the main window as sender: the DSP-off key has just toggled dspoff. The gains
  // follow, and the mixer goes into or out of the bypass recorded with "save_DSPoff".
  void dspoffupdate();

  void showline(tmixvisu& visu);
  void applyline(const tmixvisu& visu);
  void savebypass(tmixsave& save);
  void enterbypass(tmixsave& save);
  void leavebypass(tmixsave& save);

  // The mute and switch boxes of panel line 2, which the form gives no event of their own; the
  // engine passes their clicks to mixerupdate like those of the other lines.
  static bool line2box(ctl c) {
    return c == ctl::CheckBox29 || c == ctl::CheckBox25 || c == ctl::CheckBox26;
  }

  // The mixer enumerations' names, entry by entry as the mixer access finds them.
  std::vector<std::string> namelist_;
  mixeraccess access;
  tmixvisu visu1;  // outmaster: "Ausgang", label "SummAus"
  tmixvisu visu2;  // inmaster: "Eingang", label "SummIn"
  tmixvisu visu3;  // outsource, under the playback source list
  tmixvisu visu4;  // insource, under the recording source list
  tmixsave inbypass;
  tmixsave outbypass;
  bool visuupdating = false;

  // The gain rule: outgain and beepgain from the output and key-click volumes, Mute and DSP off
  // (outgain 0 with DSP off only where the program is not the bypass itself).
  void updategains();

  // The stream came back after an outage (a sound server that was restarted, a card plugged in
  // again): the mixers went with the old server or card. They are opened anew on the same devices
  // and every line shown from them; the lines keep their identifiers.
  void mixersback();

  // The program plays to a sound device: set by every opening of the devices through the panel; a
  // program that opens the stream itself (the command line's live mode) says so here. The gains
  // follow.
  void setlive(bool on);
  bypassmode bypass() const;
  // One line for the user: which bypass DSP off uses now and what the listener hears.
  std::string bypassdescription() const;

 private:
  class nostreamcontrol final : public streamcontrol {
   public:
    void closeaudio() override {}
    void openaudio(int, int, bool) override {}
  };

  void showvalues(tmixvisu& visu);  // the boxes' states only, from the mixer
  void reopenaudio();
  void openmixer();
  // A device of one side changed: the stream is reopened, the mixers too, and the side's
  // destination line, source list and source line are shown anew.
  void devicechanged(tmixvisu& master, tmixsources& sources, ctl list, tmixvisu& source);
  // The source chosen in `list` is selected and its line shown on `source`.
  void choosesource(tmixsources& sources, ctl list, tmixvisu& source);
  std::string devicename(ctl list) const;
  // The software line's item in the playback source list says whether DSP off uses it.
  void showbypass();
  std::string name(std::size_t entry) const;

  toptions& options_;
  signalstate& sig_;
  nostreamcontrol nostream_;
  streamcontrol* stream_ = &nostream_;
  std::string inname_;  // the devices whose mixers are open
  std::string outname_;
  bool live_ = false;
};

}  // namespace sonavix
