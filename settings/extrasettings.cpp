/*
 * Writes the values of the controls appended after the form's own table as a small text file, and
 * reads them back. Control k of that list has the number ncomponents + k, which ties the table to
 * the form's values. Reading resets every value-holding control first, then parses the whole text
 * into a pending list, and only a text without errors reaches the form. Whatever goes wrong, the
 * outcome is therefore the defaults and never a mix.
 */
#include "settings/extrasettings.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "settings/inifile.h"

namespace sonavix {

namespace {

constexpr std::string_view section = "[controls]";
constexpr std::size_t largest = 64 * 1024;

bool holdsvalue(cls k) {
  return k == cls::TTrackBar || k == cls::TCheckBox || k == cls::TRadioGroup ||
         k == cls::TComboBox || k == cls::TUpDown;
}

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// from_chars takes no leading plus, so one is stripped first. The number must fill the whole text:
// "+20" gives 20, while "20x", an empty value and one too large for int give nothing.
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
    out += std::to_string(form_.value(static_cast<ctl>(ncomponents + k)));
    out += '\n';
  }
  return out;
}

std::string extrasettings::save(const std::filesystem::path& file) const {
  return replacefile(file, text());
}

extrastatus extrasettings::apply(std::string_view content) {
  for (int k = 0; k < nowncomponents; ++k) {
    const component& d = owncomponents()[k];
    if (holdsvalue(d.klass)) form_.setvalue(static_cast<ctl>(ncomponents + k), d.initial);
  }
  if (content.size() > largest) return extrastatus::broken;

  // The whole file is checked before a value is taken: a broken one applies nothing.
  std::vector<std::pair<ctl, int>> values;
  bool insection = false;
  bool ours = false;
  while (!content.empty()) {
    const std::size_t eol = content.find('\n');
    const std::string_view line = trim(content.substr(0, eol));
    content.remove_prefix(eol == std::string_view::npos ? content.size() : eol + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return extrastatus::broken;
      insection = true;
      ours = line == section;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (!insection || eq == std::string_view::npos || eq == 0) return extrastatus::broken;
    const std::optional<int> v = integer(trim(line.substr(eq + 1)));
    // The check stands before the section test, so a value that is no integer breaks the file in a
    // foreign section too.
    if (!v) return extrastatus::broken;
    if (!ours) continue;
    // An index below ncomponents is skipped before it can be used to look into the table.
    const int i = findcomponent(trim(line.substr(0, eq)));
    // Only our own controls: the form's are config.dat's.
    if (i < ncomponents || !holdsvalue(allcomponents()[i].klass)) continue;
    // A name given twice is kept twice and set in file order, so the last one wins.
    values.emplace_back(static_cast<ctl>(i), *v);
  }
  for (const auto& [c, v] : values) form_.setvalue(c, v);
  return extrastatus::loaded;
}

extrastatus extrasettings::load(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    apply({});
    return extrastatus::missing;
  }
  std::ifstream in(file, std::ios::binary);
  std::string content;
  if (in && std::filesystem::is_regular_file(file, ec)) {
    // One byte more than allowed is read, so that apply sees 65537 bytes for an oversized file and
    // calls it broken. A shorter file ends the read early without setting bad().
    content.resize(largest + 1);
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    if (!in.bad()) {
      content.resize(static_cast<std::size_t>(in.gcount()));
      return apply(content);
    }
  }
  apply({});
  return extrastatus::unreadable;
}

std::filesystem::path extrasettings::beside(const std::filesystem::path& config) {
  return config.parent_path() / filename;
}

}  // namespace sonavix
