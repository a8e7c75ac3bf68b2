/*
 * Turns NAME=VALUE texts into checked assignments, loads them into the engine's settings before a
 * run, applies single ones during it, and writes or lists the settings. An assignment is parsed
 * and range-checked against the form first, and only then set, so bad input ends in usage_error
 * before that value reaches a control. buildsettings keeps settingsready false until the config,
 * the assignments and the shift are all in place; an exception on the way leaves it false. The
 * parser, the range texts and the listing share one notion of which component kinds hold a value.
 */
#include "cli/settingsargs.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace sonavix {

namespace {

// An empty name is the result for kinds that hasvalue rejects; listcontrols skips those rows
// before asking. A new kind needs an entry in both functions.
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

template <typename T>
bool parsenumber(std::string_view s, T& out) {
  // std::from_chars does not accept a leading plus sign, so "+5" is cut to "5" first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The number must use up the whole text: "12x" stops at the x and fails, as do an empty text and
  // a value too large for T. out may already be written when this returns false.
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

std::string rangetext(const toptions& form, ctl c) {
  const component& d = definition(c);
  switch (d.klass) {
    case cls::TCheckBox:
      return "0..1";
    case cls::TRadioGroup:
    case cls::TComboBox: {
      const int n = static_cast<int>(form.items(c).size());
      // Item indexes count from 0, and -1 is shown as allowed too: four items give "-1..3".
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
  if (iswidthslider(c)) return v >= form.minimum(c) && v <= widestwidth;
  // A value that clamping leaves unchanged lies within the control's range.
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
  // from_chars also reads "nan" and "inf" as doubles. The finite check is needed because a NaN
  // compares false with both limits below and would pass them.
  if (!parsenumber(std::string_view(text), hz) || !std::isfinite(hz))
    throw usage_error("malformed frequency '" + text + "' for the shift (expected Hz)");
  // The limits apply before rounding, so 4000.04 is refused although it would round to 4000.0.
  if (hz < -4000.0 || hz > 4000.0)
    throw usage_error("shift " + text + " Hz is out of range: -4000..4000 Hz");
  // For example, 12.34 becomes 123.4, then 123, then 12.3.
  return std::nearbyint(hz * 10.0) / 10.0;
}

}  // namespace

assignment parseassignment(const toptions& form, const std::string& text, bool pseudo) {
  // The first equals sign splits the text, so any later one belongs to the value. An empty value
  // gets past this point and is refused by the checks on the value.
  const auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0)
    throw usage_error("expected NAME=VALUE, got '" + text + "'");
  const std::string name = text.substr(0, eq);
  const std::string value = text.substr(eq + 1);
  assignment a;
  a.text = text;
  // The pseudo names are tried before the component table. Their assignments leave control at its
  // default, so a reader must look at kind first.
  if (pseudo && name == "shiftfreq") {
    a.kind = assignment::target::shiftfreq;
    a.hz = parseshift(value);
    return a;
  }
  if (pseudo && name == "dspoff") {
    a.kind = assignment::target::dspoff;
    if (value != "0" && value != "1") throw usage_error("dspoff takes 0 or 1, got '" + value + "'");
    a.value = value == "1" ? 1 : 0;
    return a;
  }
  const int i = findcomponent(name);
  // The test for a negative index must come first, as it keeps a failed lookup from indexing the
  // table.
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

void buildsettings(engine& e, const settingsargs& args) {
  toptions& form = e.options;
  form.settingsready = false;
  if (const std::string w = e.ini.commandline(args.config, args.preset); !w.empty())
    std::fprintf(stderr, "sonavix-filter: warning: %s\n", w.c_str());
  // Our own controls from the file beside the config file; without one, their defaults.
  if (!args.config.empty()) {
    const std::filesystem::path extra = extrasettings::beside(args.config);
    const extrastatus status = e.extras.load(extra);
    if (status == extrastatus::broken || status == extrastatus::unreadable)
      std::fprintf(stderr, "sonavix-filter: warning: %s is %s: its controls keep their defaults\n",
                   extra.string().c_str(), std::string(describe(status)).c_str());
  }
  std::vector<assignment> sets;
  for (const std::string& text : args.set) {
    // Passing false rules out the pseudo names, so every entry in sets has a valid control for the
    // calls below.
    sets.push_back(parseassignment(form, text, false));
    // Each value is set before the next text is parsed, so later assignments are checked against a
    // form that already holds the earlier ones.
    form.setvalue(sets.back().control, sets.back().value);
  }
  // The FIR width sliders take the range their loaded "abs. Bandbreite" boxes call for, then the
  // positions asked for.
  fitfirwidths(form);
  for (const assignment& a : sets) {
    if (!iswidthslider(a.control)) continue;
    form.setvalue(a.control, a.value);
    // Reading the value back shows whether the slider could hold it. A width of 80 passes the
    // first check, which allows up to 100, but is refused here if the fitted range makes the
    // slider hold something else.
    if (form.value(a.control) != a.value)
      throw usage_error(
          a.text + " is out of range: " + std::string(definition(a.control).name) + " takes " +
          rangetext(form, a.control) + " with its \"abs. Bandbreite\" box " +
          (form.checked(a.control == ctl::TrackBar3 ? ctl::CheckBox18 : ctl::CheckBox19) ? "on"
                                                                                         : "off"));
  }
  if (args.shift) e.shift.shiftfreq.store(parseshift(*args.shift));
  e.sig.dspoff.store(args.dspoff);
  form.settingsready = true;
  e.updategains();
  e.filtmodusupdate(ctl::PageControl1);
}

void applyasuser(engine& e, const assignment& a) {
  switch (a.kind) {
    case assignment::target::shiftfreq:
      e.shift.shiftfreq.store(a.hz);
      break;
    case assignment::target::dspoff:
      // The key is used only when the wanted state differs from the present one, so asking for the
      // current state does nothing.
      if (e.sig.dspoff.load() != (a.value != 0)) e.dspoffkey();
      break;
    case assignment::target::control:
      e.options.uservalue(a.control, a.value);
      break;
  }
}

void saveendconfig(engine& e, const settingsargs& args) {
  if (!args.saveconfig) return;
  // The working preset has to take up the current settings before the file is written. If writing
  // the config fails, the extras are not attempted; if the extras fail, the config has already
  // been saved.
  e.ini.savepreset(0);
  if (std::string err = e.ini.saveconfig(*args.saveconfig); !err.empty()) throw run_error(err);
  if (std::string err = e.extras.save(extrasettings::beside(*args.saveconfig)); !err.empty())
    throw run_error(err);
}

std::string listcontrols(const toptions& form) {
  std::ostringstream out;
  // A column of `width` characters, or the text and one space when it is longer.
  const auto column = [&out](std::string_view text, std::size_t width) {
    out << text << std::string(text.size() < width ? width - text.size() : 1, ' ');
  };
  out << "NAME                  KIND         RANGE       DEFAULT  CAPTION / ITEMS\n";
  for (int i = 0; i < ntablecomponents; ++i) {
    const component& d = allcomponents()[i];
    if (!hasvalue(d.klass)) continue;
    const ctl c = static_cast<ctl>(i);
    // The widths 22, 13, 12 and 9 match the heading line and the two fixed rows at the end; change
    // them together.
    column(d.name, 22);
    column(kindname(d.klass), 13);
    column(rangetext(form, c), 12);
    // The DEFAULT column shows the form's value at the time of the call, so the form must still
    // hold its defaults.
    column(std::to_string(form.value(c)), 9);
    if (!d.caption.empty()) out << '"' << d.caption << '"';
    const auto& items = form.items(c);
    // A space goes before each item except a first one with no caption ahead of it: items A and B
    // give 0="A" 1="B".
    for (std::size_t k = 0; k < items.size(); ++k)
      out << (k == 0 && d.caption.empty() ? "" : " ") << k << "=\"" << items[k] << '"';
    if (!d.enabled) out << " (disabled)";
    out << '\n';
  }
  // The pseudo-controls are not in the component table, so their rows are written by hand, and the
  // shift limits here repeat those in parseshift.
  out << "dspoff                pseudo       0..1        0        the DSP-off key (--at only)\n";
  out << "shiftfreq             pseudo       -4000..4000 0        frequency shift, Hz (--at "
         "only)\n";
  return out.str();
}

}  // namespace sonavix
