/*
 * Turns the values of the appended controls, the waterfall place and the device names into text
 * and back. load reads the file with a size limit, passes the bytes to apply and reports the
 * outcome to kept_. save later asks kept_ which name to write, so load has to come before save for
 * an unusable file to be spared. apply first resets everything to defaults, then parses into local
 * variables and changes the form again only when the last line has passed.
 */
#include "settings/extrasettings.h"

#include <charconv>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "settings/inifile.h"

namespace sonavix {

namespace {

constexpr std::string_view section = "[controls]";
constexpr std::string_view waterfallsection = "[waterfall]";
constexpr std::string_view devicesection = "[devices]";
constexpr std::size_t largest = 64 * 1024;

// Shared by text() and apply(), so the controls that are written are the same ones that are reset
// and accepted back.
bool holdsvalue(cls k) {
  return k == cls::TTrackBar || k == cls::TCheckBox || k == cls::TRadioGroup ||
         k == cls::TComboBox || k == cls::TUpDown;
}

std::string_view trim(std::string_view s) {
  // The carriage return is in the set so that lines ending in CR LF parse like those ending in LF.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The whole text has to be one number that fits an int: "+20" gives 20, while "", "20x" and
// "99999999999" give nothing. from_chars takes no leading plus, so it is removed first.
std::optional<int> integer(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::string_view describe(extrastatus status) {
  switch (status) {
    case extrastatus::loaded:
      return "loaded";
    case extrastatus::missing:
      return "missing";
    case extrastatus::unreadable:
      return "unreadable";
    case extrastatus::broken:
      return "broken";
  }
  return "";
}

std::string extrasettings::text() const {
  std::string out = "# Sonavix: settings beyond config.dat\n";
  out += section;
  out += '\n';
  for (int k = 0; k < nowncomponents; ++k) {
    const component& d = owncomponents()[k];
    if (!holdsvalue(d.klass)) continue;
    out += d.name;
    out += '=';
    // Entry k of the own table is control ncomponents + k, because the appended controls are
    // numbered after the form's.
    out += std::to_string(form_.value(static_cast<ctl>(ncomponents + k)));
    out += '\n';
  }
  // Width 0 stands for no place kept. Leaving the section out makes the next load end with width 0
  // again.
  if (waterfall.width > 0) {
    out += waterfallsection;
    out += "\nleft=" + std::to_string(waterfall.left) + "\ntop=" + std::to_string(waterfall.top) +
           "\nwidth=" + std::to_string(waterfall.width) +
           "\nheight=" + std::to_string(waterfall.height) + "\n";
  }
  // A device name with a line break would spill onto a second line, which could make the next load
  // reject the whole file. Such a name is written as empty.
  const auto oneline = [](const std::string& s) {
    return s.find_first_of("\r\n") == std::string::npos ? s : std::string();
  };
  out += devicesection;
  out += "\ninput=" + oneline(inputdevice) + "\noutput=" + oneline(outputdevice) + "\n";
  return out;
}

std::string extrasettings::save(const std::filesystem::path& file) const {
  return replacefile(savename(file).string(), text());
}

std::filesystem::path extrasettings::savename(const std::filesystem::path& file) const {
  return kept_.savename(file);
}

std::string extrasettings::keptnote() const {
  return kept_.note(
      "it is kept as it is, our own stages start at their defaults, and their settings");
}

extrastatus extrasettings::apply(std::string_view content) {
  // The reset comes before the size check and the parsing, so each early return below leaves the
  // defaults in force.
  for (int k = 0; k < nowncomponents; ++k) {
    const component& d = owncomponents()[k];
    if (holdsvalue(d.klass)) form_.setvalue(static_cast<ctl>(ncomponents + k), d.initial);
  }
  waterfall = {};
  inputdevice.clear();
  outputdevice.clear();
  if (content.size() > largest) return extrastatus::broken;

  // The whole file is checked before a value is taken: a broken one applies nothing.
  std::vector<std::pair<ctl, int>> values;
  windowplace place;
  bool insection = false;
  bool ours = false;
  bool inwaterfall = false;
  std::string input;
  std::string output;
  bool devices = false;
  while (!content.empty()) {
    const std::size_t eol = content.find('\n');
    const std::string_view line = trim(content.substr(0, eol));
    // The last line may lack a line feed: everything left is then taken and the loop ends.
    // Otherwise at least the line feed is removed, so each turn shortens the content.
    content.remove_prefix(eol == std::string_view::npos ? content.size() : eol + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return extrastatus::broken;
      // An unknown section is accepted and leaves all three flags false. Its entries are skipped
      // but still have to be well formed.
      insection = true;
      ours = line == section;
      inwaterfall = line == waterfallsection;
      devices = line == devicesection;
      continue;
    }
    // The first equals sign splits the line, so a device name may itself contain one.
    const std::size_t eq = line.find('=');
    if (!insection || eq == std::string_view::npos || eq == 0) return extrastatus::broken;
    if (devices) {
      const std::string_view key = trim(line.substr(0, eq));
      if (key == "input") input = trim(line.substr(eq + 1));
      if (key == "output") output = trim(line.substr(eq + 1));
      continue;
    }
    // The number is checked before the section or the name is considered, so "abc" as a value
    // breaks the file even under an unknown name.
    const std::optional<int> v = integer(trim(line.substr(eq + 1)));
    if (!v) return extrastatus::broken;
    if (inwaterfall) {
      const std::string_view key = trim(line.substr(0, eq));
      if (key == "left") place.left = *v;
      if (key == "top") place.top = *v;
      if (key == "width") place.width = *v;
      if (key == "height") place.height = *v;
      continue;
    }
    if (!ours) continue;
    // The lower bound also drops a negative result before it can index the table.
    const int i = findcomponent(trim(line.substr(0, eq)));
    // Only our own controls: the form's are config.dat's.
    if (i < ncomponents || !holdsvalue(allcomponents()[i].klass)) continue;
    // A name given twice is stored twice and set in file order, so the later value wins.
    values.emplace_back(static_cast<ctl>(i), *v);
  }
  for (const auto& [c, v] : values) form_.setvalue(c, v);
  // A place needs a sensible size; the window itself keeps it on a screen.
  if (place.width > 0 && place.height > 0 && place.width <= 16384 && place.height <= 16384)
    waterfall = place;
  inputdevice = std::move(input);
  outputdevice = std::move(output);
  return extrastatus::loaded;
}

extrastatus extrasettings::load(const std::filesystem::path& file) {
  const settingsread r = readsettingsfile(file.string(), largest);
  extrastatus status = extrastatus::unreadable;
  std::string why;
  switch (r.status) {
    case settingsread::state::missing:
      // Empty content passes as well formed and resets everything. The status it returns is
      // dropped, because the case itself decides what load reports.
      apply({});
      status = extrastatus::missing;
      break;
    case settingsread::state::unreadable:
      apply({});
      why = "cannot be read: " + r.why;
      break;
    case settingsread::state::toolarge:
      apply({});
      status = extrastatus::broken;
      why = "is larger than 64 KB, more than a settings file of ours holds";
      break;
    case settingsread::state::read:
      status = apply(r.bytes);
      if (status == extrastatus::broken) why = "is not a settings file of ours or is damaged";
      break;
  }
  // A missing file counts as good: there is nothing to preserve, so saving may use its name.
  kept_.loaded(file, status == extrastatus::loaded || status == extrastatus::missing, why);
  return status;
}

std::filesystem::path extrasettings::beside(const std::filesystem::path& config) {
  return config.parent_path() / filename;
}

}  // namespace sonavix
