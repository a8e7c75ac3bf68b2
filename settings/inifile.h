// Settings persistence: the preset table and config.dat.
//
// Which controls are saved is decided by their tag (bits 4-7): 0x10 the preset group, saved in
// every preset slot; 0x20 the general group and 0x40 the mixer selectors, saved once in the file's
// general block. Walking the controls in creation order, each group hands out 32-bit positions to
// track bars and bytes to check boxes, radio groups and combo boxes; the positions that walk gives
// are the file format.
//
// config.dat (1452 bytes, little-endian): a 72-byte header ("Sonavix config file", version 700),
// the 92-byte general block and seven 184-byte preset slots (slot 0 the working settings, 1..6 the
// preset keys). Interface thread only.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/optionen.h"
#include "settings/resultfile.h"

namespace sonavix {

inline constexpr std::size_t presetslotsize = 184;
inline constexpr int presetcount = 7;
inline constexpr std::size_t configsize = 1452;
inline constexpr std::int32_t configversion = 700;
inline constexpr std::string_view configsignature = "Sonavix config file";
inline constexpr int presetgroup = 0x10;
inline constexpr int generalgroup = 0x20;
inline constexpr int mixergroup = 0x40;
inline constexpr std::size_t presetnamemax = 16;  // characters

// One preset slot as the file holds it.
struct presetslot {
  std::uint8_t namelength = 0;               // 0..16
  std::array<std::uint8_t, 16> name{};       // Windows-1252
  std::array<std::int32_t, 31> positions{};  // track bars of the preset group, in walk order
  std::array<std::uint8_t, 32> switches{};   // check boxes and radio groups, in walk order
  double shiftfreq = 0.0;                    // Hz

  // The name as UTF-8.
  std::string displayname() const;
  // The first 16 characters of `text` (UTF-8); '?' for a character Windows-1252 lacks.
  void setname(std::string_view text);

  std::array<std::uint8_t, presetslotsize> bytes() const;
  // Name characters past the length and the entries no control uses are dropped.
  static presetslot frombytes(std::span<const std::uint8_t, presetslotsize> bytes);
};

// What loadconfig found.
enum class configstatus { loaded, missing, unreadable, foreign, truncated };
std::string_view describe(configstatus status);

class inifile {
 public:
  // Every slot starts as the form's current controls. `shiftfreq` is the frequency shift's amount,
  // stored in every slot.
  inifile(toptions& form, std::atomic<double>& shiftfreq);

  // Copies the preset group of the controls, the first 16 characters of Edittaste and shiftfreq
  // into `slot` (0..6).
  void savepreset(int slot);
  // Sets the preset group of the controls and shiftfreq from `slot`: positions are clamped to their
  // slider's range, an index beyond a radio group's last item selects the last item. The two FIR
  // width sliders take the range and labels of their loaded "abs. Bandbreite" state first.
  // The name is not touched. Raises the controls' events: clear settingsready around it.
  void loadpreset(int slot);

  // The file's content for the current controls, variables and preset table.
  std::vector<std::uint8_t> configbytes() const;
  // Writes configbytes() to savename(file) as replacefile does (through a temporary of its own that
  // replaces the file only when complete and synced). Returns an empty string, or why the file
  // could not be written (it is then left as it was).
  std::string saveconfig(const std::filesystem::path& file) const;
  // A config file that loadconfig found but could not use (unreadable, foreign, truncated) is
  // never replaced: saving to its name writes asidename(file) ("config.dat.new") instead, until a
  // load of that name succeeds or finds nothing.
  std::filesystem::path savename(const std::filesystem::path& file) const;
  // What was wrong with such a kept file and where the settings go instead, for the user; empty
  // when none is kept.
  std::string keptnote() const;
  // Fills every slot from the current controls, then reads `file` (at most 1 MB of it): when it is
  // a complete config.dat of version 700, takes its preset table and applies the stored values of
  // `group` (generalgroup: the general controls and the window, preset key, page, display and
  // colour variables; mixergroup: the two mixer source lists). Otherwise applies nothing.
  configstatus loadconfig(int group, const std::filesystem::path& file);

  // Start-up: loadconfig (general group), loadpreset (0), preset key 1 when none was saved, the
  // preset selector filled and the name of slot 1 in Edittaste. Call with settingsready clear.
  configstatus startupload(const std::filesystem::path& file);
  // Fills Combotaste with "k:name" for the slots 1..6, selects item 0 and puts slot 1's name into
  // Edittaste.
  void fillpresetlist();

  // The preset editor (Combotaste picked or tastbeleg pressed). Returns the preset number stored by
  // tastbeleg (1..6), else 0.
  int tastbelegClick(ctl sender);
  // The command-line tool: start-up from `config` (none when empty), then slot `preset` (1..6; 0
  // for none) as its preset key would load it. Call with settingsready clear. Returns a warning
  // when a file was given but ignored.
  std::string commandline(const std::filesystem::path& config, int preset);
  // Preset key k (1..6): loads slot k with the handlers held off, then runs filtmodusupdate once
  // through `handlers`.
  void presetkey(int k, eventsink& handlers);

  std::array<presetslot, presetcount> presets;

 private:
  configstatus readconfig(int group, const std::filesystem::path& file, std::string& why);

  toptions& form_;
  std::atomic<double>& shiftfreq_;
  keptfile kept_;  // a file found but not usable
};

// The two FIR width sliders take the range, tick interval and labels that their "abs. Bandbreite"
// boxes call for (1..100 when checked, 1..21 when not); their positions are clamped to it, not
// reset. For values loaded or set with the handlers held off.
void fitfirwidths(toptions& form);

}  // namespace sonavix
