/*
 * Holds the table of the form's components as constant data, built entirely by the compiler. Each
 * row of the two row lists names a builder function, which fills the columns its class has and
 * leaves the other fields at their defaults; the builders share row() and captioned().
 * Compile-time checks then hold the table to its enumeration, to distinct names and to parents
 * before children. The functions at the end hand out views of that one table or look up a row by
 * enumerator or name.
 */
#include "settings/components.h"

#include <array>

namespace sonavix {

namespace {

// The row builders, one per class: each takes the name, the parent, the place and the tag, then
// the class's own columns (see the table in components.h).
using enum ctl;
using enum evt;
constexpr evt fmu = filtmodusupdate;
constexpr evt mix = mixerupdate;
constexpr bool on = true;
constexpr bool off = false;
constexpr bool droplist = true;
constexpr bool editable = false;

// Fields not named here keep the defaults of `component`, and the initializers must follow its
// declaration order. The name is kept as a view, so its text must outlive the table; the literal
// made by SONAVIX_ROW does.
constexpr component row(std::string_view name, cls klass, ctl parent, int left, int top, int width,
                        int height, std::int32_t tag) {
  return {.name = name,
          .klass = klass,
          .parent = parent,
          .where = {left, top, width, height},
          .tag = tag};
}

// A row built here must give itself as `parent`, or wellformed() fails; the same holds for dlg.
constexpr component pgc(std::string_view name, ctl parent, int l, int t, int w, int h,
                        std::int32_t tag) {
  return row(name, cls::TPageControl, parent, l, t, w, h, tag);
}

constexpr component dlg(std::string_view name, ctl parent, int l, int t, int w, int h,
                        std::int32_t tag) {
  return row(name, cls::TColorDialog, parent, l, t, w, h, tag);
}

constexpr component bev(std::string_view name, ctl parent, int l, int t, int w, int h,
                        std::int32_t tag) {
  return row(name, cls::TBevel, parent, l, t, w, h, tag);
}

constexpr component edt(std::string_view name, ctl parent, int l, int t, int w, int h,
                        std::int32_t tag) {
  return row(name, cls::TEdit, parent, l, t, w, h, tag);
}

constexpr component captioned(std::string_view name, cls klass, ctl parent, int l, int t, int w,
                              int h, std::int32_t tag, std::string_view caption) {
  component c = row(name, klass, parent, l, t, w, h, tag);
  c.caption = caption;
  return c;
}

constexpr component tab(std::string_view name, ctl parent, int l, int t, int w, int h,
                        std::int32_t tag, std::string_view caption) {
  return captioned(name, cls::TTabSheet, parent, l, t, w, h, tag, caption);
}

constexpr component grp(std::string_view name, ctl parent, int l, int t, int w, int h,
                        std::int32_t tag, std::string_view caption) {
  return captioned(name, cls::TGroupBox, parent, l, t, w, h, tag, caption);
}

constexpr component lbl(std::string_view name, ctl parent, int l, int t, int w, int h,
                        std::int32_t tag, std::string_view caption) {
  return captioned(name, cls::TLabel, parent, l, t, w, h, tag, caption);
}

constexpr component stx(std::string_view name, ctl parent, int l, int t, int w, int h,
                        std::int32_t tag, std::string_view caption, bool enabled) {
  component c = captioned(name, cls::TStaticText, parent, l, t, w, h, tag, caption);
  c.enabled = enabled;
  return c;
}

constexpr component btn(std::string_view name, ctl parent, int l, int t, int w, int h,
                        std::int32_t tag, std::string_view caption, evt event) {
  component c = captioned(name, cls::TButton, parent, l, t, w, h, tag, caption);
  c.event = event;
  return c;
}

// A check box holds 0 or 1, starting at 0.
constexpr component chk(std::string_view name, ctl parent, int l, int t, int w, int h,
                        std::int32_t tag, std::string_view caption, evt event, bool enabled) {
  component c = captioned(name, cls::TCheckBox, parent, l, t, w, h, tag, caption);
  c.maximum = 1;
  c.event = event;
  c.enabled = enabled;
  return c;
}

// Minimum, maximum and initial are neighbouring ints, as are the last three columns, so a swapped
// pair in a row still compiles.
constexpr component trk(std::string_view name, ctl parent, int l, int t, int w, int h,
                        std::int32_t tag, int minimum, int maximum, int initial, evt event,
                        bool enabled, int frequency, int linesize, int pagesize) {
  component c = row(name, cls::TTrackBar, parent, l, t, w, h, tag);
  c.minimum = minimum;
  c.maximum = maximum;
  c.initial = initial;
  c.event = event;
  c.enabled = enabled;
  c.frequency = frequency;
  c.linesize = linesize;
  c.pagesize = pagesize;
  return c;
}

constexpr component vtrk(std::string_view name, ctl parent, int l, int t, int w, int h,
                         std::int32_t tag, int minimum, int maximum, int initial, evt event,
                         bool enabled, int frequency, int linesize, int pagesize) {
  component c = trk(name, parent, l, t, w, h, tag, minimum, maximum, initial, event, enabled,
                    frequency, linesize, pagesize);
  c.vertical = true;
  return c;
}

// A radio group's item index runs from 0 to its last item.
constexpr component rad(std::string_view name, ctl parent, int l, int t, int w, int h,
                        std::int32_t tag, std::string_view caption,
                        std::span<const std::string_view> items, evt event) {
  component c = captioned(name, cls::TRadioGroup, parent, l, t, w, h, tag, caption);
  // The row keeps a view, not a copy: the items must have static storage, like the arrays below,
  // or the table would not be a constant expression.
  c.items = items;
  // Five items, as in brumm_items, give a maximum of 4. The cast comes before the subtraction so
  // that an empty list would give -1 instead of wrapping round in unsigned arithmetic.
  c.maximum = static_cast<int>(items.size()) - 1;
  c.event = event;
  return c;
}

constexpr component upd(std::string_view name, ctl parent, int l, int t, int w, int h,
                        std::int32_t tag, int minimum, int maximum, evt event) {
  component c = row(name, cls::TUpDown, parent, l, t, w, h, tag);
  c.minimum = minimum;
  c.maximum = maximum;
  c.event = event;
  c.vertical = true;
  c.wrap = true;
  return c;
}

// A combo box's lists are filled at run time: no item selected (-1) until then.
constexpr component cmb(std::string_view name, ctl parent, int l, int t, int w, int h,
                        std::int32_t tag, evt event, bool dropdownlist) {
  component c = row(name, cls::TComboBox, parent, l, t, w, h, tag);
  c.minimum = -1;
  c.maximum = -1;
  c.initial = -1;
  c.event = event;
  c.dropdownlist = dropdownlist;
  return c;
}

// The radio groups' items.
constexpr std::array<std::string_view, 2> charackt_items{"Butterworth", "Tschebyscheff 3 dB"};
constexpr std::array<std::string_view, 5> brumm_items{"aus", "50 Hz", "60 Hz", "feste Freq",
                                                      "freilaufend"};
constexpr std::array<std::string_view, 4> fft_items{"Keine", "Mittel", "Hoch", "Spitzen"};
constexpr std::array<std::string_view, 4> farbe_items{"LCDgrün", "LCDblau", "LCDrot", "Deine"};
constexpr std::array<std::string_view, 3> level_items{"Spitze", "Effektiv", "Dynamik"};
constexpr std::array<std::string_view, 2> spectralmode_items{"fortlaufend", "gelernt"};
constexpr std::array<std::string_view, 4> humcancelmode_items{"50 Hz", "60 Hz", "automatisch",
                                                              "frei"};
// The order counts, since the item index is the group's value: here the block size is 1024 halved
// index times, so index 0 is 1024 and index 4 is 64.
constexpr std::array<std::string_view, 5> lowlatency_items{
    "ganze Blöcke zu 1024 (Standard)", "Stücke zu 512", "Stücke zu 256", "Stücke zu 128",
    "Stücke zu 64"};
constexpr std::array<std::string_view, 3> recordsource_items{"beide", "Eingang", "Ausgang"};
constexpr std::array<std::string_view, 2> waterfallcolors_items{"viridis", "klassisch"};

// Two scale captions under the sliders.
constexpr std::string_view widthscale = "2  4   6  8  10";
constexpr std::string_view firlength = "16       32       64    128     256     512";

// Turns a row (id, lbl, ...) into the call lbl("id", ...), with a trailing comma so that the two
// lists join into one initializer. The form's rows must come first: components() and
// owncomponents() cut the table at ncomponents.
#define SONAVIX_ROW(id, kind, ...) kind(#id, __VA_ARGS__),
constexpr std::array<component, ntablecomponents> table{
    {SONAVIX_FORM_COMPONENTS(SONAVIX_ROW) SONAVIX_OWN_COMPONENTS(SONAVIX_ROW)}};
#undef SONAVIX_ROW

// The enumeration and the table come from the same rows; every row stands at its enumerator, the
// names are distinct (lookups by name find the one), and a parent is created before its children.
#define SONAVIX_AT_ITS_INDEX(id, ...) static_assert(table[index(ctl::id)].name == #id);
SONAVIX_FORM_COMPONENTS(SONAVIX_AT_ITS_INDEX)
SONAVIX_OWN_COMPONENTS(SONAVIX_AT_ITS_INDEX)
#undef SONAVIX_AT_ITS_INDEX

constexpr bool wellformed() {
  for (int i = 0; i < ntablecomponents; ++i) {
    for (int j = 0; j < i; ++j) {
      if (table[j].name == table[i].name) return false;
    }
    // Page controls and colour dialogs are roots, marked by being their own parent; any other row
    // needs a parent with a smaller index. At row 5, a label passes with parent 4 and fails with 5
    // or 6, while a page control passes with 5 alone. This also rules out cycles, but a walk up
    // the parents must stop where a row names itself.
    const int p = index(table[i].parent);
    const bool self = table[i].klass == cls::TPageControl || table[i].klass == cls::TColorDialog;
    if (self ? p != i : p >= i) return false;
  }
  return true;
}
static_assert(wellformed());

}  // namespace

std::span<const component, ncomponents> components() {
  return std::span<const component, ncomponents>(table.data(), ncomponents);
}

std::span<const component, ntablecomponents> allcomponents() { return table; }

// Positions in this span start again at 0: its first element is table[ncomponents], so index(ctl)
// does not fit here without subtracting ncomponents.
std::span<const component, nowncomponents> owncomponents() {
  return std::span<const component, nowncomponents>(table.data() + ncomponents, nowncomponents);
}

// The index is not range-checked, so `c` must be an enumerator that has a row. The reference stays
// valid for the whole run.
const component& definition(ctl c) { return table[index(c)]; }

// Searches both parts of the table for an exact, case-sensitive match. The result is a position in
// allcomponents(), equal to index() of the row's enumerator, or -1 for an unknown name, which must
// be tested before indexing.
int findcomponent(std::string_view name) {
  for (int i = 0; i < ntablecomponents; ++i) {
    if (table[i].name == name) return i;
  }
  return -1;
}

}  // namespace sonavix
