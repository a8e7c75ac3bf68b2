// Our own settings file beside config.dat: the controls appended to the settings form's table
// (stages beyond the form) by name, since config.dat keeps its fixed layout of the form's 189.
//
//   # Sonavix: settings beyond config.dat
//   [controls]
//   spectralnr=1
//   spectralstrength=20
//   [waterfall]
//   left=120
//   top=400
//   width=720
//   height=400
//   [devices]
//   input=USB Audio Device Mono
//   output=Built-in Audio Analog Stereo
//
// [devices] holds the chosen sound devices by their full names (config.dat has only their numbers
// in the lists, which change when a card comes back under another number): text to the line's end.
// Every appended control that holds a value (track bar, check box, radio group, combo box,
// up-down) is written as `name=value` under [controls], in table order. Reading takes a value for
// every name it knows (clamped to what the control holds) and ignores names it does not know and
// other sections, so files of newer and older versions both load. [waterfall] keeps the waterfall
// window's place and size (device-independent pixels), written once it has been placed. A file
// that is missing, unreadable or broken (a line that is neither blank, a comment, a section nor
// `name=integer` or, under [devices], `name=text`, an entry before any section, more than 64 KB:
// refused unread) leaves every appended control at its default (and no window place), and the
// file is kept (see savename).
// Interface thread only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "settings/optionen.h"
#include "settings/resultfile.h"

namespace sonavix {

enum class extrastatus { loaded, missing, unreadable, broken };
std::string_view describe(extrastatus status);

class extrasettings {
 public:
  static constexpr std::string_view filename = "sonavix.ini";

  explicit extrasettings(toptions& form) : form_(form) {}

  // A window's place and size; width 0: none kept.
  struct windowplace {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const windowplace&) const = default;
  };
  windowplace waterfall;
  // The chosen devices' names ([devices]); empty: none remembered.
  std::string inputdevice;
  std::string outputdevice;

  // The file's content for the current values of the appended controls.
  std::string text() const;
  // Writes text() to savename(file) as replacefile does. Returns an empty string, or why the file
  // could not be written (it is then left as it was).
  std::string save(const std::filesystem::path& file) const;
  // A file that load found but could not use (unreadable, broken) is never replaced: saving to
  // its name writes asidename(file) ("sonavix.ini.new") instead, until a load of that name
  // succeeds or finds nothing.
  std::filesystem::path savename(const std::filesystem::path& file) const;
  // What was wrong with such a kept file and where the settings go instead; empty when none is.
  std::string keptnote() const;
  // Sets every appended control to its default (and no window place), then takes the values of
  // `file` when it is well
  // formed. The values are set as the program sets them (events raised on a change): clear
  // settingsready around it.
  extrastatus load(const std::filesystem::path& file);
  // The same from the file's content.
  extrastatus apply(std::string_view content);

  // Our file beside `config` (config.dat or whatever name it was given).
  static std::filesystem::path beside(const std::filesystem::path& config);

 private:
  toptions& form_;
  keptfile kept_;  // a file found but not usable
};

}  // namespace sonavix
