/*
 * Converts the form's state to and from a binary file of fixed layout and keeps the preset slots
 * in memory. walkgroup lists the controls of one group in table order, and that order alone
 * decides which byte belongs to which control, for writing and reading alike. loadconfig reads and
 * checks through readconfig and tells kept_ the outcome, which saveconfig follows when it picks a
 * name. startupload then applies slot 0 and fills the preset list. A preset stored later stays in
 * memory until saveconfig writes the file.
 */
#include "settings/inifile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <system_error>

#include "settings/firwidths.h"
#include "settings/lngfile.h"

namespace sonavix {

namespace {

constexpr std::size_t headersize = 72;
constexpr std::size_t generaloffset = 72;  // general block in the file
constexpr std::size_t presetoffset = 164;  // preset table in the file
constexpr std::size_t versionoffset = 68;

// Offsets inside the general block.
constexpr std::size_t selectorbytes = 0;      // mixer selectors, 6 bytes
// The parts adjoin: 6 selector bytes, 14 switch bytes up to 20, then 11 positions of four bytes up
// to 64, where the window's place starts. The colour at 88 ends the block at 92, which is 164 -
// 72. Raising a maximum would run into the next part.
constexpr std::size_t generalbytes = 6;       // general switch bytes, 14
constexpr std::size_t generalpositions = 20;  // general positions, 11
constexpr std::size_t windowleft = 64;
constexpr std::size_t windowtop = 68;
constexpr std::size_t presetkeyat = 72;
constexpr std::size_t activepageat = 76;
constexpr std::size_t displaymodeat = 80;
constexpr std::size_t filterviewat = 84;
constexpr std::size_t customcolorat = 88;
constexpr std::size_t selectormax = 6, generalbytemax = 14, generalpositionmax = 11;

// Offsets inside a preset slot.
constexpr std::size_t slotname = 1;
// From 20 to 144 there is room for 31 positions of four bytes, from 144 to 176 for 32 switch
// bytes, and the shift takes the eight bytes after them.
constexpr std::size_t slotpositions = 20;
constexpr std::size_t slotswitches = 144;
constexpr std::size_t slotshift = 176;

// Stores the low byte first whatever the machine's own order: 700 becomes BC 02 00 00.
void put32(std::span<std::uint8_t> at, std::size_t offset, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) at[offset + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

std::uint32_t get32(std::span<const std::uint8_t> at, std::size_t offset) {
  std::uint32_t v = 0;
  // The byte is widened to unsigned before the shift, so a top byte of 0x80 or more does not pass
  // through a signed int.
  for (int k = 0; k < 4; ++k) v |= std::uint32_t{at[offset + k]} << (8 * k);
  return v;
}

std::int32_t geti32(std::span<const std::uint8_t> at, std::size_t offset) {
  return static_cast<std::int32_t>(get32(at, offset));
}

// Bits 4 to 7 of the tag name the group, so 0x23 and 0x20 both belong to group 0x20. A negative
// tag falls into group 0.
int group(std::int32_t tag) { return tag >= 0 ? (tag & 0xF0) : 0; }

// The controls of a persistence group in creation order: track bars take positions, check boxes,
// radio groups and combo boxes take bytes.
struct walk {
  std::vector<ctl> positions;
  std::vector<ctl> switches;
};

// The position in these lists is the position in the file. Adding, removing or moving a control of
// a group in the table shifts the stored place of those after it, so existing files would be read
// into the wrong controls. The appended controls lie beyond ncomponents and do not take part.
walk walkgroup(int g) {
  walk w;
  for (int i = 0; i < ncomponents; ++i) {
    const component& d = components()[i];
    if (group(d.tag) != g) continue;
    switch (d.klass) {
      case cls::TTrackBar:
        w.positions.push_back(static_cast<ctl>(i));
        break;
      case cls::TCheckBox:
      case cls::TRadioGroup:
      case cls::TComboBox:
        w.switches.push_back(static_cast<ctl>(i));
        break;
      default:
        break;
    }
  }
  return w;
}

std::uint8_t switchbyte(const toptions& form, ctl c) {
  if (components()[index(c)].klass == cls::TCheckBox) return form.checked(c) ? 1 : 0;
  return static_cast<std::uint8_t>(form.value(c) & 0xFF);  // -1, nothing selected, is 255
}

// Reverses switchbyte within the limits of the control. Radio groups and combo boxes are checked
// against their current items, so their lists have to be filled before a load.
void applybyte(toptions& form, ctl c, std::uint8_t b) {
  switch (components()[index(c)].klass) {
    case cls::TCheckBox:
      form.setvalue(c, b != 0 ? 1 : 0);
      break;
    case cls::TRadioGroup: {  // beyond the last item: the last item
      const int n = static_cast<int>(form.items(c).size());
      // With three items a stored 7 selects item 2; with no items the result is -1.
      form.setvalue(c, std::min<int>(b, n - 1));
      break;
    }
    case cls::TComboBox:  // 255 or an item that is no longer there: nothing selected
      form.setvalue(c, b == 255 || b >= form.items(c).size() ? -1 : b);
      break;
    default:
      break;
  }
}

// A stored shift that is no number or out of range would detune or silence the output.
double saneshift(double hz) { return std::isfinite(hz) ? std::clamp(hz, -4000.0, 4000.0) : 0.0; }

// A value outside the range is replaced, not clamped: within(9, 0, 3, 2) gives 2, not 3.
int within(std::int32_t v, int lo, int hi, int otherwise) {
  return v >= lo && v <= hi ? v : otherwise;
}

}  // namespace

std::string presetslot::displayname() const {
  const auto* chars = reinterpret_cast<const char*>(name.data());
  return cp1252toutf8(std::string_view(chars, std::min<std::size_t>(namelength, name.size())));
}

// The text is cut by utf8prefix before it is converted. Clearing the array first leaves no tail of
// a longer earlier name behind the new one.
void presetslot::setname(std::string_view text) {
  const std::string bytes = utf8tocp1252(utf8prefix(text, presetnamemax));
  name.fill(0);
  std::copy(bytes.begin(), bytes.end(), name.begin());
  namelength = static_cast<std::uint8_t>(bytes.size());
}

std::array<std::uint8_t, presetslotsize> presetslot::bytes() const {
  std::array<std::uint8_t, presetslotsize> out{};
  out[0] = namelength;
  std::copy_n(name.begin(), std::min<std::size_t>(namelength, name.size()), out.begin() + slotname);
  for (std::size_t k = 0; k < positions.size(); ++k)
    put32(out, slotpositions + 4 * k, static_cast<std::uint32_t>(positions[k]));
  std::copy(switches.begin(), switches.end(), out.begin() + slotswitches);
  // The double is stored as its bit pattern, low byte first, so it comes back exactly: 1.0 ends in
  // the bytes F0 3F after six zeros.
  const auto bits = std::bit_cast<std::uint64_t>(shiftfreq);
  for (int k = 0; k < 8; ++k) out[slotshift + k] = static_cast<std::uint8_t>(bits >> (8 * k));
  return out;
}

presetslot presetslot::frombytes(std::span<const std::uint8_t, presetslotsize> bytes) {
  presetslot p;
  // A damaged length byte, say 255, is cut to presetnamemax, so the copy below stays inside the
  // name.
  p.namelength = static_cast<std::uint8_t>(std::min<std::size_t>(bytes[0], presetnamemax));
  std::copy_n(bytes.begin() + slotname, p.namelength, p.name.begin());
  // Only as many values are taken as the group has controls; bytes of the slot beyond them are not
  // carried over.
  const walk w = walkgroup(presetgroup);
  for (std::size_t k = 0; k < std::min(w.positions.size(), p.positions.size()); ++k)
    p.positions[k] = geti32(bytes, slotpositions + 4 * k);
  for (std::size_t k = 0; k < std::min(w.switches.size(), p.switches.size()); ++k)
    p.switches[k] = bytes[slotswitches + k];
  std::uint64_t bits = 0;
  for (int k = 0; k < 8; ++k) bits |= std::uint64_t{bytes[slotshift + k]} << (8 * k);
  // The shift is kept as stored, even if it is not a number. loadpreset passes it through
  // saneshift before it is used.
  p.shiftfreq = std::bit_cast<double>(bits);
  return p;
}

std::string_view describe(configstatus status) {
  switch (status) {
    case configstatus::loaded:
      return "loaded";
    case configstatus::missing:
      return "no such file";
    case configstatus::unreadable:
      return "cannot be read";
    case configstatus::foreign:
      return "not a Sonavix config file of version 700";
    case configstatus::truncated:
      return "shorter than a complete config file";
  }
  return "";
}

// Each slot starts as a copy of the form's values at construction, so a slot can be loaded before
// any file has been read.
inifile::inifile(toptions& form, std::atomic<double>& shiftfreq)
    : form_(form), shiftfreq_(shiftfreq) {
  for (int s = 0; s < presetcount; ++s) savepreset(s);
}

// Takes the slot's name from the edit box as well as the values from the controls, so the box has
// to hold the wanted name before the call. A slot out of range is ignored.
void inifile::savepreset(int slot) {
  if (slot < 0 || slot >= presetcount) return;
  presetslot& p = presets[slot];
  const walk w = walkgroup(presetgroup);
  p.positions.fill(0);
  p.switches.fill(0);
  for (std::size_t k = 0; k < std::min(w.positions.size(), p.positions.size()); ++k)
    p.positions[k] = form_.value(w.positions[k]);
  for (std::size_t k = 0; k < std::min(w.switches.size(), p.switches.size()); ++k)
    p.switches[k] = switchbyte(form_, w.switches[k]);
  p.setname(form_.text(ctl::Edittaste));
  p.shiftfreq = shiftfreq_.load();
}

void inifile::loadpreset(int slot) {
  if (slot < 0 || slot >= presetcount) return;
  const presetslot& p = presets[slot];
  const walk w = walkgroup(presetgroup);
  // Switches first, so that the width sliders have the range of their loaded "abs. Bandbreite"
  // state before their positions come (the walk meets TrackBar3 before CheckBox18).
  for (std::size_t k = 0; k < std::min(w.switches.size(), p.switches.size()); ++k)
    applybyte(form_, w.switches[k], p.switches[k]);
  // The slider ranges are set directly because the FIR handler, which shares these rules, may be
  // held off while values are loaded.
  fitfirwidths(form_);
  for (std::size_t k = 0; k < std::min(w.positions.size(), p.positions.size()); ++k)
    form_.setvalue(w.positions[k], p.positions[k]);
  // The slot itself keeps the stored number; what goes to the shared shift is made sane: 9000
  // becomes 4000 and a NaN becomes 0.
  shiftfreq_.store(saneshift(p.shiftfreq));
}

// The buffer starts as zeros, so bytes that no control or field fills are zero in the file.
std::vector<std::uint8_t> inifile::configbytes() const {
  std::vector<std::uint8_t> file(configsize, 0);
  const std::span<std::uint8_t> all(file);

  file[0] = static_cast<std::uint8_t>(configsignature.size());
  std::copy(configsignature.begin(), configsignature.end(), file.begin() + 1);
  put32(all, versionoffset, static_cast<std::uint32_t>(configversion));

  const std::span<std::uint8_t> general = all.subspan(generaloffset, presetoffset - generaloffset);
  const walk g = walkgroup(generalgroup);
  for (std::size_t k = 0; k < std::min(g.switches.size(), generalbytemax); ++k)
    general[generalbytes + k] = switchbyte(form_, g.switches[k]);
  for (std::size_t k = 0; k < std::min(g.positions.size(), generalpositionmax); ++k)
    put32(general, generalpositions + 4 * k,
          static_cast<std::uint32_t>(form_.value(g.positions[k])));
  const walk m = walkgroup(mixergroup);
  // k counts all switches of the mixer group, not just the combo boxes. A control of another class
  // leaves its byte at zero and the later selectors keep their places; readconfig counts the same
  // way.
  for (std::size_t k = 0; k < std::min(m.switches.size(), selectormax); ++k)
    if (components()[index(m.switches[k])].klass == cls::TComboBox)
      general[selectorbytes + k] = switchbyte(form_, m.switches[k]);
  put32(general, windowleft, static_cast<std::uint32_t>(form_.windowleft));
  put32(general, windowtop, static_cast<std::uint32_t>(form_.windowtop));
  put32(general, presetkeyat, static_cast<std::uint32_t>(form_.presetkey));
  put32(general, activepageat, static_cast<std::uint32_t>(form_.activepage));
  put32(general, displaymodeat, static_cast<std::uint32_t>(form_.displaymode));
  put32(general, filterviewat, static_cast<std::uint32_t>(form_.filterview));
  put32(general, customcolorat, form_.customcolor);

  for (int s = 0; s < presetcount; ++s) {
    const auto slot = presets[s].bytes();
    std::copy(slot.begin(), slot.end(), file.begin() + presetoffset + presetslotsize * s);
  }
  return file;
}

std::string inifile::saveconfig(const std::filesystem::path& file) const {
  const std::vector<std::uint8_t> bytes = configbytes();
  return replacefile(savename(file).string(),
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// readconfig fills why just for a file that cannot be read; the other outcomes are worded by
// describe. A missing file counts as good for kept_, so saving may create it.
configstatus inifile::loadconfig(int group, const std::filesystem::path& file) {
  std::string why;
  const configstatus status = readconfig(group, file, why);
  kept_.loaded(file, status == configstatus::loaded || status == configstatus::missing,
               why.empty() ? std::string(describe(status)) : "cannot be read: " + why);
  return status;
}

std::filesystem::path inifile::savename(const std::filesystem::path& file) const {
  return kept_.savename(file);
}

std::string inifile::keptnote() const {
  return kept_.note("it is kept as it is, the defaults are used, and the settings");
}

configstatus inifile::readconfig(int group, const std::filesystem::path& file, std::string& why) {
  // All slots are refilled from the form first. Whatever return follows, no preset of an earlier
  // load survives a failed one.
  for (int s = 0; s < presetcount; ++s) savepreset(s);

  // More than a config file's size is read only to see that there is more: a file far larger
  // than ours is not read whole.
  const settingsread r = readsettingsfile(file.string(), settingslimit);
  if (r.status == settingsread::state::missing) return configstatus::missing;
  if (r.status == settingsread::state::unreadable) {
    why = r.why;
    return configstatus::unreadable;
  }
  if (r.status == settingsread::state::toolarge) return configstatus::foreign;
  // Bytes behind a complete file that the read limit let through are ignored.
  const std::size_t got = std::min(r.bytes.size(), configsize);
  const std::span<const std::uint8_t> all(reinterpret_cast<const std::uint8_t*>(r.bytes.data()),
                                          got);

  // The header: the signature's length byte and text, then the version.
  const std::size_t signend = 1 + configsignature.size();
  // The length is tested first, so an empty file is reported as foreign without touching all[0].
  // With a whole signature but too few bytes, the file counts as truncated instead.
  if (got < signend || all[0] != configsignature.size() ||
      !std::equal(configsignature.begin(), configsignature.end(), all.begin() + 1))
    return configstatus::foreign;
  if (got < headersize) return configstatus::truncated;
  if (geti32(all, versionoffset) != configversion) return configstatus::foreign;
  // A file cut short applies nothing: it would mix stored values with whatever followed.
  if (got < configsize) return configstatus::truncated;

  // The presets are replaced whichever group was asked for; the group selects which of the form's
  // general or mixer controls are set below.
  for (int s = 0; s < presetcount; ++s)
    presets[s] = presetslot::frombytes(
        all.subspan(presetoffset + presetslotsize * s).first<presetslotsize>());

  const std::span<const std::uint8_t> general =
      all.subspan(generaloffset, presetoffset - generaloffset);
  if (group == generalgroup) {
    const walk g = walkgroup(generalgroup);
    for (std::size_t k = 0; k < std::min(g.switches.size(), generalbytemax); ++k)
      applybyte(form_, g.switches[k], general[generalbytes + k]);
    for (std::size_t k = 0; k < std::min(g.positions.size(), generalpositionmax); ++k)
      form_.setvalue(g.positions[k], geti32(general, generalpositions + 4 * k));

    form_.windowleft = geti32(general, windowleft);
    form_.windowtop = geti32(general, windowtop);
    // Values the display and the form use as indices: a foreign value falls back to the default.
    form_.presetkey = within(geti32(general, presetkeyat), 0, 6, 0);
    form_.activepage = within(geti32(general, activepageat), 0, 3, 2);
    form_.displaymode = within(geti32(general, displaymodeat), 0, 2, 0);
    form_.filterview = within(geti32(general, filterviewat), 0, 2, 0);
    // Just the low 24 bits are kept, so a stored 0xFF102030 becomes 0x102030.
    form_.customcolor = get32(general, customcolorat) & 0xFFFFFF;
  } else if (group == mixergroup) {
    const walk m = walkgroup(mixergroup);
    for (std::size_t k = 0; k < std::min(m.switches.size(), selectormax); ++k)
      if (components()[index(m.switches[k])].klass == cls::TComboBox)
        applybyte(form_, m.switches[k], general[selectorbytes + k]);
  }
  return configstatus::loaded;
}

// The order matters: loadconfig leaves the slots filled even when it fails, so slot 0 can be
// applied in either case, and the list takes its names from those same slots.
configstatus inifile::startupload(const std::filesystem::path& file) {
  const configstatus status = loadconfig(generalgroup, file);
  loadpreset(0);
  // A stored key of 0 is shown as preset 1, but the values in force are still those of slot 0.
  if (form_.presetkey == 0) form_.presetkey = 1;
  fillpresetlist();
  return status;
}

void inifile::fillpresetlist() {
  std::vector<std::string> items;
  // Slot 0 is left out of the list, so item i stands for slot i + 1. tastbelegClick relies on that
  // offset.
  for (int k = 1; k < presetcount; ++k)
    items.push_back(std::to_string(k) + ":" + presets[k].displayname());
  form_.setitems(ctl::Combotaste, std::move(items));
  form_.setvalue(ctl::Combotaste, 0);
  form_.settext(ctl::Edittaste, presets[1].displayname());
}

// Returns the number of the slot that was stored, or 0 when nothing was. Picking an item just
// shows its name for editing; the button stores the form into that slot.
int inifile::tastbelegClick(ctl sender) {
  const int i = form_.value(ctl::Combotaste);
  // Nothing picked (or a list not yet filled): no slot to show or store.
  if (i < 0 || i >= presetcount - 1 || i >= static_cast<int>(form_.items(ctl::Combotaste).size()))
    return 0;
  if (sender == ctl::Combotaste) {
    form_.settext(ctl::Edittaste, presets[i + 1].displayname());
    return 0;
  }
  if (sender != ctl::tastbeleg) return 0;
  savepreset(i + 1);
  std::vector<std::string> items = form_.items(ctl::Combotaste);
  // The entry is rebuilt after savepreset, which has just taken the new name from the edit box.
  // With item 2 picked, slot 3 is stored and its entry starts with "3:".
  items[i] = std::to_string(i + 1) + ":" + presets[i + 1].displayname();
  form_.setitems(ctl::Combotaste, std::move(items));
  return i + 1;
}

// The start-up load runs first because it fills the slots that a chosen preset is then loaded
// from. A preset number outside 1 to presetcount - 1 is ignored and the start-up values stay.
std::string inifile::commandline(const std::filesystem::path& config, int preset) {
  const configstatus status = startupload(config);
  std::string warning;
  // An empty path gives no warning, while a named file that is missing does.
  if (!config.empty() && status != configstatus::loaded)
    warning = "ignored the config file '" + config.string() + "' (" +
              std::string(describe(status)) + "); using the defaults";
  if (preset >= 1 && preset < presetcount) {
    form_.presetkey = preset;
    loadpreset(preset);
  }
  return warning;
}

void inifile::presetkey(int k, eventsink& handlers) {
  if (k < 1 || k >= presetcount) return;
  form_.presetkey = k;
  // With settingsready cleared, the events of the many single changes are held back, and one
  // filtmodusupdate at the end covers the whole preset. The flag has to be set again before that
  // event is raised.
  form_.settingsready = false;
  loadpreset(k);
  form_.settingsready = true;
  handlers.raise(evt::filtmodusupdate, ctl::PageControl1, 0);
}

// Both check boxes have to hold their final state before this call, because it derives the slider
// ranges from them; positions outside a new range are clamped.
void fitfirwidths(toptions& form) {
  firwidthcontrols(form, 1, form.checked(ctl::CheckBox18));
  firwidthcontrols(form, 2, form.checked(ctl::CheckBox19));
}

}  // namespace sonavix
