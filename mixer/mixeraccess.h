// Mixer access: finds the sound-card mixer lines that belong to the open wave devices, their
// sources, and sorts each line's controls into the four kinds the mixer panel shows (mute, volume,
// two switches); reads and writes single control values.
//
// The model is a mixer with destination lines (the speakers for playback, the wave input for
// recording), each with source lines; a line has controls; a destination may instead offer its
// sources as the items of one list control (a multiplexer). `mixerinterface` is what a platform
// backend offers; the logic here needs nothing else.
//
// Names found here go to `namelist` from entry 0 on; the list grows to hold every name, whole.
// Interface thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sonavix {

using mixerhandle = std::uint32_t;
inline constexpr mixerhandle nomixer = 0;  // no mixer: every operation on it does nothing

// Component types of the two destinations.
inline constexpr std::uint32_t dst_speakers = 4;
inline constexpr std::uint32_t dst_wavein = 7;

// Control type codes and classes.
inline constexpr std::uint32_t type_mute = 0x20010002;
inline constexpr std::uint32_t type_volume = 0x50030001;
inline constexpr std::uint32_t type_mux = 0x70010001;  // a list control offered by the backends
inline constexpr std::uint32_t class_mask = 0xF0000000;
inline constexpr std::uint32_t class_switch = 0x20000000;
inline constexpr std::uint32_t class_list = 0x70000000;

// Volume controls take 0..65535, mute and switch controls 0 (off) or 1 (on).
inline constexpr std::uint32_t volume_max = 65535;

struct mixerlineinfo {
  std::uint32_t lineid = 0;
  std::uint32_t destination = 0;  // the destination's index in the mixer
  std::uint32_t connections = 0;  // number of source lines (destinations only)
  std::string name;
};

struct mixercontrolinfo {
  std::uint32_t id = 0;
  std::uint32_t type = 0;
  std::uint32_t items = 0;  // 0 for a plain control, the item count for a list control
  std::string name;
};

struct mixeritem {
  std::uint32_t param = 0;  // the line identifier of the source the item stands for
  std::string name;
};

// What a platform mixer offers. Unknown handles, lines and controls give nothing and change
// nothing. Values are one channel: one 32-bit value, or one per item of a list control.
class mixerinterface {
 public:
  virtual ~mixerinterface() = default;
  // The mixer of the wave device called `wavedevice` ("" for the platform's default device);
  // nomixer when there is none. Handles are never reused.
  virtual mixerhandle open(std::string_view wavedevice) = 0;
  virtual void close(mixerhandle h) = 0;
  // The destination line of a component type.
  virtual std::optional<mixerlineinfo> destination(mixerhandle h, std::uint32_t componenttype) = 0;
  // Source `index` (0..connections - 1) of destination number `dest`.
  virtual std::optional<mixerlineinfo> source(mixerhandle h, std::uint32_t dest,
                                              std::uint32_t index) = 0;
  // The controls of a line, in the mixer's order.
  virtual std::vector<mixercontrolinfo> controls(mixerhandle h, std::uint32_t lineid) = 0;
  // The item texts and parameters of a list control with `count` items.
  virtual std::vector<mixeritem> items(mixerhandle h, std::uint32_t controlid,
                                       std::uint32_t count) = 0;
  virtual void getvalues(mixerhandle h, std::uint32_t controlid, std::span<std::uint32_t> v) = 0;
  virtual void setvalues(mixerhandle h, std::uint32_t controlid,
                         std::span<const std::uint32_t> v) = 0;
};

// A mixer interface without any mixer: what a program without a sound card sees.
class nomixerinterface final : public mixerinterface {
 public:
  mixerhandle open(std::string_view) override { return nomixer; }
  void close(mixerhandle) override {}
  std::optional<mixerlineinfo> destination(mixerhandle, std::uint32_t) override { return {}; }
  std::optional<mixerlineinfo> source(mixerhandle, std::uint32_t, std::uint32_t) override {
    return {};
  }
  std::vector<mixercontrolinfo> controls(mixerhandle, std::uint32_t) override { return {}; }
  std::vector<mixeritem> items(mixerhandle, std::uint32_t, std::uint32_t) override { return {}; }
  void getvalues(mixerhandle, std::uint32_t, std::span<std::uint32_t> v) override {
    for (std::uint32_t& x : v) x = 0;
  }
  void setvalues(mixerhandle, std::uint32_t, std::span<const std::uint32_t>) override {}
};

// The software line: a playback source that mixer access offers beside the sound card's own, for
// the program itself playing the unfiltered input while DSP is off. It has one control, a mute
// (1: DSP off stays silent), kept here; no backend is asked about it. Backends never give line or
// control identifiers from 0xFFFFFF00 on.
inline constexpr std::uint32_t softline = 0xFFFFFF01;
inline constexpr std::uint32_t softmutecontrol = 0xFFFFFF02;
inline constexpr const char* softlinename = "Software bypass";

// Whether a playback source line is a direct path for one of the recording sources (the receiver's
// audio heard without the program): its name is that of a recording source, case and the words
// "in", "input", "capture" and "playback" ignored ("Line" plays "Line In"; "Master", "PCM" or
// "Wave" play no recording source).
bool playsrecording(const std::string& playbackline, const std::vector<std::string>& recording);

// A control slot; valid only while `present` is set.
struct tmixctrl {
  std::uint32_t controlid = 0;
  std::uint32_t controltype = 0;
  std::uint32_t items = 0;
  bool present = false;
};

// A line and its four control slots.
struct tmixline {
  mixerhandle mixer = nomixer;
  std::uint32_t lineid = 0;
  std::uint32_t componenttype = 0;
  tmixctrl mute;
  tmixctrl volume;
  tmixctrl switch1;
  tmixctrl switch2;
};

// The sources of a destination: its source lines, or the items of its list control.
struct tmixsources {
  mixerhandle mixer = nomixer;
  std::uint32_t destination = 0;
  std::vector<std::uint32_t> sources;
  int count = 0;
  std::uint32_t componenttype = 0;
  tmixctrl listcontrol;
  std::uint32_t selected = 0;  // 0: none selected
  bool multiplexer = false;
};

class mixeraccess {
 public:
  // `namelist` is the shared name list of the signal state.
  explicit mixeraccess(std::vector<std::string>& namelist) : namelist_(namelist) {}
  mixeraccess(const mixeraccess&) = delete;
  mixeraccess& operator=(const mixeraccess&) = delete;

  // The backend; nullptr stands for no mixer at all. Closes the mixers open on the previous one.
  // A backend closes the mixers still open when it is destroyed.
  void setmixer(mixerinterface* m);

  // Opens the mixers of the open wave input and output devices (names as the device lists show
  // them, "" for the default device), closes those of the previous opening and sets up the six
  // instances for the new ones. Line identifiers found before stay, as the panel relies on them
  // while its device does not change.
  void mixeropen(std::string_view indevice, std::string_view outdevice);
  void findline(tmixline& line);
  void scancontrols(tmixline& line);
  void listsources(tmixsources& sources);
  void selectsource(tmixsources& sources, int index);
  // Appends the software line to a source list (after listsources of the speakers destination);
  // its name goes to the next `namelist` entry. Selecting it switches no multiplexer.
  void addsoftline(tmixsources& sources);
  bool softmuted() const { return softmuted_; }

  // One value of a slot (the first item's of a list control); 0 for a slot that is not present.
  std::uint32_t getcontrol(const tmixctrl& slot, mixerhandle m);
  // One value per item of a list control (one for a plain control).
  std::vector<std::uint32_t> getcontrols(const tmixctrl& slot, mixerhandle m);
  // Writes one value, or one per item; nothing for a slot that is not present.
  void setcontrol(const tmixctrl& slot, mixerhandle m, std::uint32_t value);
  void setcontrol(const tmixctrl& slot, mixerhandle m, std::span<const std::uint32_t> values);

  mixerhandle inmixer() const { return inmixer_; }
  mixerhandle outmixer() const { return outmixer_; }

  // The six instances.
  tmixline outmaster;
  tmixline inmaster;
  tmixsources outsources;
  tmixsources insources;
  tmixline outsource;
  tmixline insource;

 private:
  void setname(std::size_t entry, const std::string& name);
  void closemixers();

  std::vector<std::string>& namelist_;
  nomixerinterface none_;
  mixerinterface* mixer_ = &none_;
  mixerhandle inmixer_ = nomixer;
  mixerhandle outmixer_ = nomixer;
  bool softmuted_ = false;  // the software line's mute
};

}  // namespace sonavix
