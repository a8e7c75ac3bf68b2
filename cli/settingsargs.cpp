/*
 * Turns NAME=VALUE texts and the other settings options into the state of an engine, and turns
 * that state back into files and a printed table. parseassignment checks one text against the form
 * without changing it; buildsettings applies the results in a fixed order: config file, preset,
 * assignments, FIR widths, shift, DSP switch, then the design of the filters. Assignments meant
 * for a later moment go through checkrange and applyasuser instead. For saving,
 * configresult::prepare has to come first, then saveendconfig, then commit. Bad command-line input
 * throws usage_error, file trouble run_error.
 */
#include "cli/settingsargs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <system_error>

#include "settings/controlnames.h"

namespace sonavix {

namespace {

// Names the same five classes that hasvalue accepts; a class outside them gives an empty text,
// which listcontrols prints as a blank KIND column.
std::string_view kindname(cls k) {
  switch (k) {
    case cls::TTrackBar:
      return "slider";
    case cls::TCheckBox:
      return "check box";
    case cls::TRadioGroup:
      return "radio group";
    case cls::TComboBox:
      return "combo box";
    case cls::TUpDown:
      return "up-down";
    default:
      return "";
  }
}

// Accepts the text only if the number uses all of it: "12" passes, while "12x", "", a lone "+" and
// a number too large for T fail. After a failure such as "12x", `out` may already hold 12, so
// callers must not use it.
template <typename T>
bool parsenumber(std::string_view s, T& out) {
  // std::from_chars takes a minus sign but no plus sign, so "+5" would be refused without this.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// Describes the range for messages and for the table, from the form's present state: a combo box
// with 4 items gives "-1..3". Slider limits come from the form too, so the text for a FIR width
// slider changes with its box.
std::string rangetext(const toptions& form, ctl c) {
  const component& d = definition(c);
  switch (d.klass) {
    case cls::TCheckBox:
      return "0..1";
    case cls::TRadioGroup:
    case cls::TComboBox: {
      const int n = static_cast<int>(form.items(c).size());
      return n == 0 ? "-1 (no items)" : "-1.." + std::to_string(n - 1);
    }
    default:
      return std::to_string(form.minimum(c)) + ".." + std::to_string(form.maximum(c));
  }
}

// The FIR width sliders' range follows their "abs. Bandbreite" boxes, which may be set later on
// the command line: they are checked against the widest range here and again once all are set.
bool iswidthslider(ctl c) { return c == ctl::TrackBar1 || c == ctl::TrackBar3; }
constexpr int widestwidth = 100;

// In range: a value the control holds as it is.
bool inrange(const toptions& form, ctl c, int v) {
  // Only the upper limit is loosened: a width of 90 passes here even while the slider's present
  // maximum is lower, and the later check decides.
  if (iswidthslider(c)) return v >= form.minimum(c) && v <= widestwidth;
  return form.clampvalue(c, v) == v;
}

// True for the components that hold a value the user can set.
bool hasvalue(cls k) {
  return k == cls::TTrackBar || k == cls::TCheckBox || k == cls::TRadioGroup ||
         k == cls::TComboBox || k == cls::TUpDown;
}

// A shift in Hz: -4000..4000, rounded to 0.1 Hz (halves to even).
double parseshift(const std::string& text) {
  double hz = 0.0;
  // std::from_chars also reads "inf" and "nan". A NaN compares false with both limits below and
  // would slip through them, so it has to be refused here.
  if (!parsenumber(std::string_view(text), hz) || !std::isfinite(hz))
    throw usage_error("malformed frequency '" + text + "' for the shift (expected Hz)");
  if (hz < -4000.0 || hz > 4000.0)
    throw usage_error("shift " + text + " Hz is out of range: -4000..4000 Hz");
  // 12.34 becomes 123.4, then 123, then 12.3; the half in 0.25 goes to the even neighbour, giving
  // 0.2.
  return std::nearbyint(hz * 10.0) / 10.0;
}

}  // namespace

assignment parseassignment(const toptions& form, const std::string& text, bool pseudo) {
  // The first equals sign splits the text, so further ones belong to the value. "=5" is refused
  // here; "NAME=" gets past and fails later as a malformed value.
  const auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0)
    throw usage_error("expected NAME=VALUE, got '" + text + "'");
  const std::string name = text.substr(0, eq);
  const std::string value = text.substr(eq + 1);
  assignment a;
  a.text = text;
  // Without `pseudo` the two special names fall through to the ordinary lookup and are treated
  // like any other control name.
  if (pseudo && name == "shiftfreq") {
    a.kind = assignment::target::shiftfreq;
    a.hz = parseshift(value);
    return a;
  }
  if (pseudo && name == "dspoff") {
    a.kind = assignment::target::dspoff;
    // Compared as text, not as a number, so "+1" and "01" are refused.
    if (value != "0" && value != "1") throw usage_error("dspoff takes 0 or 1, got '" + value + "'");
    a.value = value == "1" ? 1 : 0;
    return a;
  }
  int i = findcomponent(name);
  // The alias is tried not only when no component has this name but also when the one found holds
  // no value, so such a component cannot hide an alias spelled the same. The test for a negative
  // index must stay first, as it guards the array access.
  if (i < 0 || !hasvalue(allcomponents()[i].klass)) i = findalias(name);
  if (i < 0 || !hasvalue(allcomponents()[i].klass))
    throw usage_error("unknown control '" + name + "' (see --list-controls)");
  a.control = static_cast<ctl>(i);
  if (!parsenumber(std::string_view(value), a.value))
    throw usage_error("malformed value '" + value + "' for " + name + " (expected an integer)");
  if (!inrange(form, a.control, a.value))
    throw usage_error(name + "=" + value + " is out of range: " + name + " takes " +
                      rangetext(form, a.control));
  return a;
}

// Unlike the check at parsing, this one gives the FIR width sliders no extra room: the value must
// survive clampvalue in the form's present state. The pseudo-controls pass at once, since their
// limits are fixed and were checked when parsed.
void checkrange(const toptions& form, const assignment& a, const std::string& when) {
  if (a.kind != assignment::target::control || form.clampvalue(a.control, a.value) == a.value)
    return;
  const std::string name(components()[index(a.control)].name);
  std::string why = a.text + " " + when + " is out of range: " + name + " takes " +
                    rangetext(form, a.control) + " then";
  if (iswidthslider(a.control))
    why +=
        std::string(" (its \"abs. Bandbreite\" box ") +
        (form.checked(a.control == ctl::TrackBar3 ? ctl::CheckBox18 : ctl::CheckBox19) ? "is on"
                                                                                       : "is off") +
        ")";
  throw usage_error(why);
}

void buildsettings(engine& e, const settingsargs& args, bool warn) {
  toptions& form = e.options;
  // Stays false while the values below are loaded and set; e.optionsready() at the end completes
  // the start-up, so nothing that sets a value here should move after it.
  form.settingsready = false;
  // Only a named file that cannot be found or reached stops the run. One that exists but does not
  // load merely causes the warning further down.
  if (struct stat st{}; !args.config.empty() && ::stat(args.config.c_str(), &st) != 0) {
    std::string why = std::generic_category().message(errno);
    // The system's message continues our sentence after a colon, so "No such file" becomes "no
    // such file".
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    throw run_error("cannot read the config file '" + args.config + "': " + why);
  }
  // The desktop program's start-up, up to the point where the settings are ready: the device lists,
  // config.dat, the working preset, the preset list and our own controls' file. There is no screen:
  // the window's place is kept as saved.
  startupplaces places;
  places.config = args.config;
  places.screenwidth = places.screenheight = std::numeric_limits<int>::max() / 2;
  const configstatus status = e.optionsload(places);
  if (warn && !args.config.empty() && status != configstatus::loaded)
    std::fprintf(stderr,
                 "sonavix-filter: warning: ignored the config file '%s' (%s); using the defaults\n",
                 args.config.c_str(), std::string(describe(status)).c_str());
  if (const extrastatus extras = e.extrasloaded();
      warn && (extras == extrastatus::broken || extras == extrastatus::unreadable))
    std::fprintf(stderr, "sonavix-filter: warning: %s is %s: its controls keep their defaults\n",
                 extrasettings::beside(args.config).string().c_str(),
                 std::string(describe(extras)).c_str());
  // Then the preset asked for, as its key would load it.
  if (args.preset >= 1 && args.preset < presetcount) {
    // Slot 0 is the working preset and needs no load here; 0 and numbers outside the slots leave
    // the settings as the config file gave them.
    form.presetkey = args.preset;
    e.ini.loadpreset(args.preset);
  }
  std::vector<assignment> sets;
  for (const std::string& text : args.set) {
    // Each assignment is set before the next is parsed, so a later one is checked against the form
    // as the earlier ones left it.
    sets.push_back(parseassignment(form, text, false));
    form.setvalue(sets.back().control, sets.back().value);
    const controlname* n = controlnameof(sets.back().control);
    if (warn && n != nullptr && n->reaches == reach::nothing)
      std::fprintf(stderr,
                   "sonavix-filter: warning: --set %s has no effect: the form shows %s disabled "
                   "and nothing reads it\n",
                   text.c_str(), std::string(components()[index(n->control)].name).c_str());
  }
  // The FIR width sliders take the range their loaded "abs. Bandbreite" boxes call for, then the
  // positions asked for.
  fitfirwidths(form);
  // A second pass is needed because fitfirwidths may have moved the sliders and a box may have
  // been set after its slider. The value is set and read back; a difference means the range did
  // not admit it. With 20 and then 30 for one slider, both must fit and 30 remains.
  for (const assignment& a : sets) {
    if (!iswidthslider(a.control)) continue;
    form.setvalue(a.control, a.value);
    if (form.value(a.control) != a.value)
      throw usage_error(
          a.text + " is out of range: " + std::string(definition(a.control).name) + " takes " +
          rangetext(form, a.control) + " with its \"abs. Bandbreite\" box " +
          (form.checked(a.control == ctl::TrackBar3 ? ctl::CheckBox18 : ctl::CheckBox19) ? "on"
                                                                                         : "off"));
  }
  if (args.shift) e.setshiftfreq(parseshift(*args.shift));
  e.sig.dspoff.store(args.dspoff);
  // The rest of start-up: settings ready, the colours, every filter designed from them.
  e.optionsready();
  e.updategains();
}

void applyasuser(engine& e, const assignment& a) {
  switch (a.kind) {
    case assignment::target::shiftfreq:
      e.setshiftfreq(a.hz);
      break;
    case assignment::target::dspoff:
      // The key is pressed only when the state differs from the one asked for, so repeating
      // dspoff=1 changes nothing.
      if (e.sig.dspoff.load() != (a.value != 0)) e.dspoffkey();
      break;
    case assignment::target::control:
      e.options.uservalue(a.control, a.value);
      break;
  }
}

// Settles both destinations before opening either, so the notices appear even if opening then
// fails. The first error ends the work: the second file is not tried once the first has failed.
std::string configresult::prepare(const engine& e, const std::string& path) {
  const std::string extrapath = extrasettings::beside(path).string();
  const std::string configto = e.ini.savename(path).string();
  const std::string extrato = e.extras.savename(extrapath).string();
  for (const auto& [asked, to] : {std::pair{path, configto}, std::pair{extrapath, extrato}})
    if (asked != to)
      std::fprintf(stderr,
                   "sonavix-filter: notice: '%s' could not be used and is kept; the settings are "
                   "saved to '%s'\n",
                   asked.c_str(), to.c_str());
  if (std::string err = config.prepare(configto, false); !err.empty()) return err;
  return extras.prepare(extrato, false);
}

std::string configresult::commit() {
  if (std::string err = config.commit(); !err.empty()) return err;
  return extras.commit();
}

void saveendconfig(engine& e, configresult& files) {
  // The current settings must be in slot 0 before configbytes collects the file's contents, or the
  // file would carry the slot's earlier state.
  e.ini.savepreset(0);
  const std::vector<std::uint8_t> bytes = e.ini.configbytes();
  std::string err = files.config.write(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // Runs only if the first write succeeded, so the error thrown is the first one met.
  if (err.empty()) err = files.extras.write(e.extras.text());
  if (!err.empty()) throw run_error(err);
}

std::string listcontrols(const toptions& form, const std::string& pattern) {
  const auto lower = [](std::string_view text) {
    std::string t(text);
    std::transform(t.begin(), t.end(), t.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return t;
  };
  const std::string want = lower(pattern);
  std::ostringstream out;
  // A column of `width` characters, or the text and one space when it is longer.
  const auto column = [&out](std::string_view text, std::size_t width) {
    // Columns count characters, not bytes: the form's captions have umlauts.
    const auto chars = static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped: "ü" is two bytes
      // but counts as one column.
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
    // A text of 20 characters in a column of 21 gets one space, and so does one that fills or
    // exceeds the width, so neighbouring columns never touch.
    out << text << std::string(chars < width ? width - chars : 1, ' ');
  };
  // The spacing of these headings matches the widths 21, 22, 13, 12 and 9 used for the rows below;
  // change them together.
  out << "ALIAS                NAME                  KIND         RANGE       DEFAULT  "
         "PAGE / GROUP: CAPTION / ITEMS -- WHAT IT DOES\n";
  for (const controlname& n : controlnames()) {
    const ctl c = n.control;
    const component& d = definition(c);
    std::ostringstream place;
    place << n.page << " / " << n.group << ":";
    if (!d.caption.empty()) place << " \"" << d.caption << '"';
    const auto& items = form.items(c);
    // The number printed before each item is the VALUE that selects it, counted from 0.
    for (std::size_t k = 0; k < items.size(); ++k) place << ' ' << k << "=\"" << items[k] << '"';
    place << " -- " << n.does;
    switch (n.reaches) {
      case reach::display:
        place << " [display only]";
        break;
      case reach::mixer:
        place << " [mixer and devices: no effect on files]";
        break;
      case reach::nothing:
        place << " [disabled on the form]";
        break;
      case reach::sound:
        break;
    }
    // Built before the filter because the pattern is searched in it as well, including the items
    // and the bracketed notes: "mixer" finds every control marked that way.
    const std::string rest = place.str();
    if (!want.empty() && lower(n.alias).find(want) == std::string::npos &&
        lower(d.name).find(want) == std::string::npos &&
        lower(rest).find(want) == std::string::npos)
      continue;
    column(n.alias, 21);
    column(d.name, 22);
    column(kindname(d.klass), 13);
    column(rangetext(form, c), 12);
    // This is the form's present value, so the DEFAULT column is right only for a form whose
    // defaults have not been changed.
    column(std::to_string(form.value(c)), 9);
    out << rest << '\n';
  }
  // The pseudo-controls are not in controlnames(), so they get their own rows after the others,
  // filtered by name and description alone.
  const auto pseudo = [&](std::string_view name, std::string_view range, std::string_view what) {
    if (!want.empty() && lower(name).find(want) == std::string::npos &&
        lower(what).find(want) == std::string::npos)
      return;
    column(name, 21);
    column("-", 22);
    column("pseudo", 13);
    column(range, 12);
    column("0", 9);
    out << what << '\n';
  };
  pseudo("dspoff", "0..1", "the DSP-off key (--at only)");
  pseudo("shiftfreq", "-4000..4000", "frequency shift, Hz (--at only; --shift before the run)");
  return out.str();
}

}  // namespace sonavix
