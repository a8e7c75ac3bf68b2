// The settings form's table against the form's definition: creation order, the settable controls'
// class, tag, range, default, enabled state and event, and the tag scheme that persistence,
// language files and the mixer panel rely on.
#include "settings/components.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sonavix {
namespace {

// Compares the table returned by components() with expected values written out by hand, so a
// changed row in the table fails here instead of surfacing in a saved file or a translation.
// Position is the common key: index() turns an id into a position, findcomponent() turns a name
// into one, and components() is subscripted with either, so the first test, which proves that the
// three agree, carries the others. The later tests either look up chosen rows or walk the table in
// order and sort components by the bits of their tags. They only read the table, so they can run
// in any order.
const component& at(ctl c) { return components()[index(c)]; }

// A tag packs independent marks into its hex digits, and this one looks at the third digit. 272 is
// 0x110 and 256 is 0x100, so both match, while 16 is 0x010 and does not. Negative tags are refused
// before the mask, since their high bits are set and say nothing about marks.
bool captionbit(std::int32_t tag) { return tag >= 0 && (tag & 0xF00) == 0x100; }
// Tests the fourth hex digit in the same way: 4368 is 0x1110 and 4384 is 0x1120, so both match,
// and both also satisfy captionbit.
bool itembit(std::int32_t tag) { return tag >= 0 && (tag & 0xF000) == 0x1000; }
// Returns the second hex digit still in place, not shifted down, so callers compare with 0x10,
// 0x20 or 0x40. For example 272 gives 0x10, 4384 gives 0x20 and 64 gives 0x40. A small tag such as
// 4 gives 0, as does a negative one.
int group(std::int32_t tag) { return tag >= 0 ? (tag & 0xF0) : 0; }

// "1, 5 to 8, 10" -> {1, 5, 6, 7, 8, 10}
std::set<int> numbers(const std::string& list) {
  // A set, so a number given twice counts once and the result can be compared directly with
  // positions gathered in a loop.
  std::set<int> out;
  std::stringstream in(list);
  std::string part;
  while (std::getline(in, part, ',')) {
    int a = 0, b = 0;
    // sscanf returns 2 only when both ends of a range were read. For " 10" it returns 1, which
    // sends the part to the single number branch.
    if (std::sscanf(part.c_str(), " %d to %d", &a, &b) == 2) {
      // Both ends belong to the range: "5 to 8" adds 5, 6, 7 and 8.
      for (int i = a; i <= b; ++i) out.insert(i);
    } else {
      // stoi skips the blank left after the comma. It throws when a part has no number, so a stray
      // comma between two entries ends the test with an error instead of being ignored.
      out.insert(std::stoi(part));
    }
  }
  return out;
}

// Pairs an enumerator with its spelling, so that one row can check both the id and the name at a
// position.
struct named {
  ctl id;
  const char* name;
};
// Builds both fields from one token, so the id and the string in a row cannot drift apart. The
// spelling is therefore case sensitive, as in Tpein beside tpfreq.
#define N(x) \
  named { ctl::x, #x }

// The creation order as the form defines it.
const named order[] = {
    N(PageControl1), N(TabSheet2),       N(Bevel1),
    N(Bevel2),       N(Bevel3),          N(Label1),
    N(Label2),       N(Label3),          N(Label4),
    N(Bevel4),       N(Label5),          N(Label6),
    N(Label7),       N(Label8),          N(Label9),
    N(Label10),      N(Label11),         N(Bevel5),
    N(Label12),      N(Label13),         N(Label14),
    N(Label15),      N(Label16),         N(Label17),
    N(Label18),      N(Label19),         N(Bevel6),
    N(Label20),      N(Label21),         N(Label22),
    N(Label23),      N(Label24),         N(Label25),
    N(Label26),      N(Label27),         N(Label28),
    N(Label29),      N(Label30),         N(Label31),
    N(Label34),      N(label49),         N(Label35),
    N(Label43),      N(Bevel7),          N(Label44),
    N(hpein),        N(hpfreq),          N(tpfreq),
    N(bf1freq),      N(bf2freq),         N(bf1ein),
    N(bf1breit),     N(bf2breit),        N(bf2ein),
    N(hpord),        N(tpord),           N(filtercharackt),
    N(bf1rast),      N(bf2rast),         N(bf1sperr),
    N(bf2sperr),     N(Tpein),           N(Button3),
    N(TabSheet4),    N(Label45),         N(Label46),
    N(Label47),      N(Label48),         N(Label50),
    N(Label51),      N(Label52),         N(Label53),
    N(Label54),      N(Label55),         N(Label56),
    N(Label57),      N(Label58),         N(Label59),
    N(Label60),      N(Label61),         N(Label62),
    N(Label63),      N(Label64),         N(Label65),
    N(Label66),      N(Label67),         N(Label68),
    N(Label69),      N(Label70),         N(Label71),
    N(Label72),      N(Label73),         N(Label74),
    N(Label75),      N(Bevel8),          N(Bevel9),
    N(Bevel10),      N(Bevel11),         N(Bevel12),
    N(TrackBar1),    N(TrackBar2),       N(TrackBar3),
    N(TrackBar4),    N(TrackBar5),       N(CheckBox4),
    N(CheckBox8),    N(CheckBox9),       N(CheckBox10),
    N(CheckBox11),   N(CheckBox13),      N(CheckBox14),
    N(TrackBar7),    N(TrackBar8),       N(CheckBox12),
    N(CheckBox18),   N(CheckBox19),      N(TabSheet1),
    N(RadioGroup1),  N(GroupBox1),       N(Label33),
    N(Label36),      N(Label37),         N(Label38),
    N(Label79),      N(rauschein),       N(rauschpegel),
    N(rauschauto),   N(squelchpegel),    N(StaticText1),
    N(CheckBox3),    N(CheckBox15),      N(GroupBox9),
    N(CheckBox6),    N(CheckBox5),       N(UpDown1),
    N(UpDown2),      N(UpDown3),         N(GroupBox4),
    N(Label80),      N(CheckBox16),      N(TrackBar10),
    N(GroupBox8),    N(Label76),         N(CheckBox7),
    N(TrackBar9),    N(TrackBar6),       N(TabSheet3),
    N(GroupBox2),    N(fftglatt),        N(bgfarbe),
    N(lighton),      N(colorchoice),     N(Radiolevel),
    N(GroupBox7),    N(Combotaste),      N(Edittaste),
    N(tastbeleg),    N(GroupBox5),       N(Label32),
    N(CheckBox29),   N(ComboBox1),       N(ComboBoxmixereingang),
    N(CheckBox17),   N(CheckBox20),      N(CheckBox1),
    N(TrackBar12),   N(CheckBox25),      N(CheckBox26),
    N(CheckBox30),   N(trackbareingang), N(Button2),
    N(GroupBox6),    N(LabelDigaus),     N(Label39),
    N(Label40),      N(TrackBarwaveaus), N(TrackBardigaus),
    N(ComboBox2),    N(TrackBar11),      N(Button1),
    N(CheckBox21),   N(CheckBox22),      N(ComboBox3),
    N(TrackBar13),   N(CheckBox23),      N(CheckBox24),
    N(CheckBox27),   N(CheckBox28),      N(ColorDialog1),
};
#undef N

TEST(Components, CreationOrderNamesAndLookup) {
  // The two size checks are assertions because the loop below subscripts both arrays up to 188; a
  // shorter array must end the test before it is read past its end. Adding a component means
  // changing this number here and in the loop.
  ASSERT_EQ(std::size(order), 189u);
  ASSERT_EQ(components().size(), 189u);
  for (int i = 0; i < 189; ++i) {
    SCOPED_TRACE(order[i].name);
    // The enumerator's value has to equal the row's position, because at() and the other tests use
    // index() as a direct subscript into the table.
    EXPECT_EQ(index(order[i].id), i);
    EXPECT_EQ(components()[i].name, order[i].name);
    EXPECT_EQ(findcomponent(order[i].name), i);
  }
  EXPECT_EQ(findcomponent("HPEIN"), -1);  // names compare exactly
  EXPECT_EQ(findcomponent("hpein "), -1);
  EXPECT_EQ(findcomponent(""), -1);
  EXPECT_EQ(findcomponent("Label49"), -1);  // the form spells it label49
}

// Every control that holds a value, as the form's tables give it.
struct control {
  // The key of the row: the test finds the component by this string, so the order of the rows has
  // no meaning.
  const char* name;
  cls klass;
  std::int32_t tag;
  // For a radio group the range is that of the item positions, so two items give 0 to 1. The combo
  // boxes have -1 in all three fields, and a check box runs from 0 to 1.
  int minimum, maximum, initial;
  evt event;
  bool enabled;
};

// Short names that keep each row of the table below on one line.
constexpr evt fmu = evt::filtmodusupdate;
constexpr evt mix = evt::mixerupdate;
constexpr evt none = evt::none;
using enum cls;

// The tag decides more than it seems to. CheckBox15 has 256 (0x100), which marks its caption but
// leaves the group digit 0, so the walk that gathers the preset switches passes over it; its
// neighbour CheckBox3 has 272 (0x110) and is gathered. Changing a tag here therefore usually means
// changing the lists in the tests further down too.
const control settable[] = {
    // IIR Filter
    {"hpein", TCheckBox, 272, 0, 1, 0, fmu, true},
    {"hpfreq", TTrackBar, 16, 20, 1000, 500, fmu, true},
    {"tpfreq", TTrackBar, 16, 1000, 4000, 2500, fmu, true},
    {"bf1freq", TTrackBar, 16, 100, 4000, 2000, fmu, true},
    {"bf2freq", TTrackBar, 16, 100, 4000, 2000, fmu, true},
    {"bf1ein", TCheckBox, 272, 0, 1, 0, fmu, true},
    {"bf1breit", TTrackBar, 16, 1, 21, 11, fmu, true},
    {"bf2breit", TTrackBar, 16, 1, 21, 11, fmu, true},
    {"bf2ein", TCheckBox, 272, 0, 1, 0, fmu, true},
    {"hpord", TTrackBar, 16, 1, 5, 2, fmu, true},
    {"tpord", TTrackBar, 16, 1, 5, 2, fmu, true},
    {"filtercharackt", TRadioGroup, 272, 0, 1, 0, fmu, true},
    {"bf1rast", TCheckBox, 272, 0, 1, 0, fmu, true},
    {"bf2rast", TCheckBox, 272, 0, 1, 0, fmu, true},
    {"bf1sperr", TCheckBox, 272, 0, 1, 0, fmu, true},
    {"bf2sperr", TCheckBox, 272, 0, 1, 0, fmu, true},
    {"Tpein", TCheckBox, 272, 0, 1, 0, fmu, true},
    // FIR Filter
    {"TrackBar1", TTrackBar, 16, 1, 21, 11, fmu, true},
    {"TrackBar2", TTrackBar, 16, 100, 4000, 2000, fmu, true},
    {"TrackBar3", TTrackBar, 16, 1, 21, 11, fmu, true},
    {"TrackBar4", TTrackBar, 16, 100, 4000, 2000, fmu, true},
    {"TrackBar5", TTrackBar, 16, 20, 1000, 500, fmu, true},
    {"CheckBox4", TCheckBox, 272, 0, 1, 0, fmu, true},
    {"CheckBox8", TCheckBox, 272, 0, 1, 0, fmu, true},
    {"CheckBox9", TCheckBox, 272, 0, 1, 0, fmu, true},
    {"CheckBox10", TCheckBox, 272, 0, 1, 0, fmu, false},
    {"CheckBox11", TCheckBox, 272, 0, 1, 0, fmu, true},
    {"CheckBox13", TCheckBox, 272, 0, 1, 0, fmu, false},
    {"CheckBox14", TCheckBox, 272, 0, 1, 0, fmu, true},
    {"TrackBar7", TTrackBar, 16, 4, 9, 4, fmu, true},
    {"TrackBar8", TTrackBar, 16, 1000, 4000, 2500, fmu, true},
    {"CheckBox12", TCheckBox, 272, 0, 1, 0, fmu, true},
    {"CheckBox18", TCheckBox, 272, 0, 1, 0, evt::firupdate, true},
    {"CheckBox19", TCheckBox, 272, 0, 1, 0, evt::firupdate, true},
    // Erweiterte Filter
    {"RadioGroup1", TRadioGroup, 4368, 0, 4, 0, fmu, true},
    {"rauschein", TCheckBox, 272, 0, 1, 0, fmu, true},
    {"rauschpegel", TTrackBar, 16, 0, 40, 10, fmu, true},
    {"rauschauto", TCheckBox, 272, 0, 1, 0, fmu, true},
    {"squelchpegel", TTrackBar, 0, 0, 40, 0, fmu, false},
    {"CheckBox3", TCheckBox, 272, 0, 1, 0, fmu, true},
    {"CheckBox15", TCheckBox, 256, 0, 1, 0, fmu, false},
    {"CheckBox6", TCheckBox, 272, 0, 1, 0, fmu, true},
    {"CheckBox5", TCheckBox, 272, 0, 1, 0, fmu, true},
    {"UpDown1", TUpDown, 0, -100, 100, 0, evt::UpDown1Click, true},
    {"UpDown2", TUpDown, 1, -100, 100, 0, evt::UpDown1Click, true},
    {"UpDown3", TUpDown, 2, -100, 100, 0, evt::UpDown1Click, true},
    {"CheckBox16", TCheckBox, 272, 0, 1, 0, fmu, true},
    {"TrackBar10", TTrackBar, 16, 10, 30, 10, fmu, false},
    {"CheckBox7", TCheckBox, 272, 0, 1, 0, fmu, true},
    {"TrackBar9", TTrackBar, 16, 10, 30, 10, fmu, true},
    {"TrackBar6", TTrackBar, 16, 10, 1000, 10, fmu, true},
    // Optionen
    {"fftglatt", TRadioGroup, 4384, 0, 3, 0, none, true},
    {"bgfarbe", TRadioGroup, 4384, 0, 3, 0, evt::bgfarbeClick, true},
    {"lighton", TCheckBox, 4384, 0, 1, 0, evt::bgfarbeClick, true},
    {"Radiolevel", TRadioGroup, 4384, 0, 2, 0, fmu, true},
    {"Combotaste", TComboBox, -2, -1, -1, -1, evt::tastbelegClick, true},
    {"CheckBox29", TCheckBox, 2, 0, 1, 0, none, true},
    {"ComboBox1", TComboBox, 32, -1, -1, -1, mix, true},
    {"ComboBoxmixereingang", TComboBox, 64, -1, -1, -1, mix, true},
    {"CheckBox17", TCheckBox, 4, 0, 1, 0, mix, false},
    {"CheckBox20", TCheckBox, 4, 0, 1, 0, mix, false},
    {"CheckBox1", TCheckBox, 288, 0, 1, 0, none, true},
    {"TrackBar12", TTrackBar, 2, 0, 10, 5, mix, true},
    {"CheckBox25", TCheckBox, 2, 0, 1, 0, none, false},
    {"CheckBox26", TCheckBox, 2, 0, 1, 0, none, false},
    {"CheckBox30", TCheckBox, 4, 0, 1, 0, mix, true},
    {"trackbareingang", TTrackBar, 4, 0, 10, 5, mix, true},
    {"TrackBarwaveaus", TTrackBar, 3, 0, 10, 5, mix, true},
    {"TrackBardigaus", TTrackBar, 32, 0, 10, 5, mix, true},
    {"ComboBox2", TComboBox, 32, -1, -1, -1, mix, true},
    {"TrackBar11", TTrackBar, 32, 0, 10, 5, mix, true},
    {"CheckBox21", TCheckBox, 3, 0, 1, 0, mix, false},
    {"CheckBox22", TCheckBox, 3, 0, 1, 0, mix, false},
    {"ComboBox3", TComboBox, 64, -1, -1, -1, mix, true},
    {"TrackBar13", TTrackBar, 1, 0, 10, 5, mix, true},
    {"CheckBox23", TCheckBox, 1, 0, 1, 0, mix, false},
    {"CheckBox24", TCheckBox, 1, 0, 1, 0, mix, false},
    {"CheckBox27", TCheckBox, 1, 0, 1, 0, mix, true},
    {"CheckBox28", TCheckBox, 3, 0, 1, 0, mix, true},
};

// Decides which classes must have a row in settable. Buttons, labels and the edit field are not
// among them; the test after the next one checks the buttons and the edit field.
bool holdsvalue(cls k) {
  return k == TCheckBox || k == TTrackBar || k == TRadioGroup || k == TComboBox || k == TUpDown;
}

// Works in both directions: each row must match the table, and then each value-holding component
// of the table must have a row. The second pass is what makes a newly added control fail until it
// is listed.
TEST(Components, EverySettableControlAsTheFormDefinesIt) {
  std::set<std::string> listed;
  for (const control& want : settable) {
    SCOPED_TRACE(want.name);
    const int i = findcomponent(want.name);
    // findcomponent gives -1 for an unknown name, and the subscript below must not be reached with
    // that, hence an assertion and not an expectation.
    ASSERT_GE(i, 0);
    listed.insert(want.name);
    const component& c = components()[i];
    EXPECT_EQ(c.klass, want.klass);
    EXPECT_EQ(c.tag, want.tag);
    EXPECT_EQ(c.minimum, want.minimum);
    EXPECT_EQ(c.maximum, want.maximum);
    EXPECT_EQ(c.initial, want.initial);
    EXPECT_EQ(c.event, want.event);
    EXPECT_EQ(c.enabled, want.enabled);
  }
  // Nothing that holds a value is missing from the list above.
  for (const component& c : components()) {
    if (holdsvalue(c.klass)) {
      // The component's name is streamed because this loop has no trace of its own to say which
      // control failed.
      EXPECT_TRUE(listed.count(std::string(c.name))) << c.name;
    }
  }
}

TEST(Components, ButtonsAndOtherComponentsAsTheFormDefinesThem) {
  // Leaves out the range and default that control has and adds the caption instead, since these
  // components hold no value in the sense of holdsvalue.
  struct other {
    ctl id;
    cls klass;
    std::int32_t tag;
    const char* caption;
    evt event;
    bool enabled;
  };
  const other rows[] = {
      {ctl::Button3, TButton, -1, "Create lngfile", evt::Button3Click, true},
      {ctl::colorchoice, TButton, 256, "WähleFarbe", evt::colorchoiceClick, true},
      {ctl::tastbeleg, TButton, 256, "Speichern", evt::tastbelegClick, true},
      {ctl::Button2, TButton, 0, "save_DSPoff", mix, true},
      {ctl::Button1, TButton, 0, "Reset", mix, true},
      {ctl::Edittaste, TEdit, 0, "", none, true},
      {ctl::StaticText1, TStaticText, 256, "Rauschsperrepegel", none, false},
      {ctl::GroupBox1, TGroupBox, 256, "Rauschredudtion", none, true},
      {ctl::GroupBox9, TGroupBox, 256, "Frequenzverschiebung", none, true},
      {ctl::GroupBox4, TGroupBox, 256, "Tonefilter", none, true},
      {ctl::GroupBox8, TGroupBox, 256, "Peakfilter", none, true},
      {ctl::GroupBox2, TGroupBox, 256, "Anzeige", none, true},
      {ctl::GroupBox7, TGroupBox, 256, "Tastenbelegungen", none, true},
      {ctl::GroupBox5, TGroupBox, 256, "Eingang", none, true},
      {ctl::GroupBox6, TGroupBox, 256, "Ausgang", none, true},
      {ctl::TabSheet2, TTabSheet, 256, "IIR Filter", none, true},
      {ctl::TabSheet4, TTabSheet, 256, "FIR Filter", none, true},
      {ctl::TabSheet1, TTabSheet, 256, "Erweiterte Filter ", none, true},
      {ctl::TabSheet3, TTabSheet, 256, "Optionen", none, true},
      {ctl::PageControl1, TPageControl, 0, "", none, true},
      {ctl::ColorDialog1, TColorDialog, 0, "", none, true},
  };
  for (const other& r : rows) {
    const component& c = at(r.id);
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(c.klass, r.klass);
    EXPECT_EQ(c.tag, r.tag);
    // Captions are compared to the last character, so the blank at the end of "Erweiterte Filter "
    // and the spelling "Rauschredudtion" are part of the expectation and must not be tidied up on
    // one side alone.
    EXPECT_EQ(c.caption, r.caption);
    EXPECT_EQ(c.event, r.event);
    EXPECT_EQ(c.enabled, r.enabled);
  }
  EXPECT_EQ(designcaption, "Filtereinstellungen");
}

TEST(Components, CaptionAndItemBitsSelectTheTranslatedComponents) {
  // These are positions in creation order, not tags. Inserting a component moves the positions of
  // those after it, and the list has to move with them.
  const std::set<int> captions = numbers(
      "1, 5 to 8, 10 to 16, 39, 42, 45, 50, 53, 56 to 61, 63 to 69, 82, 83, 88 to 90, 104 to 110, "
      "113 to 119, 124, 126, 129, 131 to 133, 137, 139, 141, 146 to 153, 156 to 158, 164, "
      "171 to 174");
  // Guards the list itself: a mistyped range would change the count and stop here, before it could
  // be mistaken for a fault in the table.
  ASSERT_EQ(captions.size(), 74u);
  // And four German texts the form's tags left out of translation, so that an English form has
  // none: label49 "für Kurzwellenhörer", StaticText1, CheckBox15 and the click filter's CheckBox7.
  std::set<int> translated = captions;
  // In the order above these are the positions of label49, StaticText1, CheckBox15 and CheckBox7.
  // With them the expected set has 78 members.
  translated.insert({40, 128, 130, 143});
  std::set<int> got, items;
  for (int i = 0; i < ncomponents; ++i) {
    const component& c = components()[i];
    if (captionbit(c.tag)) {
      got.insert(i);
      EXPECT_FALSE(c.caption.empty()) << c.name;  // the template writes every one of them
    }
    // lighton (a check box) carries 4384 too; only lists take part in the item translation.
    if (itembit(c.tag) && (c.klass == TRadioGroup || c.klass == TComboBox)) items.insert(i);
  }
  EXPECT_EQ(got, translated);
  // The positions of RadioGroup1, fftglatt, bgfarbe and Radiolevel. filtercharackt is a radio
  // group with items as well, but its tag 272 (0x110) has no item mark, so it stays out.
  EXPECT_EQ(items, (std::set<int>{117, 148, 149, 152}));
}

TEST(Components, RadioGroupsCarryTheirItems) {
  using list = std::vector<std::string_view>;
  // The order of the strings matters, because a radio group's value is the position of the chosen
  // item.
  const std::pair<ctl, list> rows[] = {
      {ctl::filtercharackt, {"Butterworth", "Tschebyscheff 3 dB"}},
      {ctl::RadioGroup1, {"aus", "50 Hz", "60 Hz", "feste Freq", "freilaufend"}},
      {ctl::fftglatt, {"Keine", "Mittel", "Hoch", "Spitzen"}},
      {ctl::bgfarbe, {"LCDgrün", "LCDblau", "LCDrot", "Deine"}},
      {ctl::Radiolevel, {"Spitze", "Effektiv", "Dynamik"}},
  };
  for (const auto& [id, want] : rows) {
    const component& c = at(id);
    EXPECT_EQ(list(c.items.begin(), c.items.end()), want) << c.name;
    // Ties the range to the list: RadioGroup1 has five items, so its maximum must be 4. An item
    // added without raising the maximum fails here.
    EXPECT_EQ(c.maximum, static_cast<int>(want.size()) - 1) << c.name;
  }
  // Counting the groups shows that the five rows above cover them all, while the other branch
  // requires that no other class carries items, combo boxes included.
  int groups = 0;
  for (const component& c : components()) {
    if (c.klass == TRadioGroup)
      ++groups;
    else
      EXPECT_TRUE(c.items.empty()) << c.name;
  }
  EXPECT_EQ(groups, 5);
}

// The persistence walks the table in creation order; the slot layout of config.dat is the result.
TEST(Components, PresetAndGeneralWalksGiveTheFileLayout) {
  std::vector<std::string> positions, switches, generalbytes, generalpositions, selectors;
  for (const component& c : components()) {
    const std::string name(c.name);
    // Groups look at one digit only, so the caption and item marks do not matter here: 16, 272 and
    // 4368 all land in 0x10. Within a group the class then separates the sliders from the rest.
    switch (group(c.tag)) {
      case 0x10:
        (c.klass == TTrackBar ? positions : switches).push_back(name);
        break;
      case 0x20:
        (c.klass == TTrackBar ? generalpositions : generalbytes).push_back(name);
        break;
      case 0x40:
        // Here the class is checked and not used to choose a list, so a slider tagged 64 would be
        // reported and still appear among the selectors.
        EXPECT_EQ(c.klass, TComboBox) << name;
        selectors.push_back(name);
        break;
      default:
        break;
    }
  }
  using v = std::vector<std::string>;
  // Vectors are compared, not sets, because the order is what counts. TrackBar10 stands before
  // TrackBar9 since it is created first, and sorting the names would hide a change of order.
  // squelchpegel has tag 0 and so does not appear.
  EXPECT_EQ(positions,
            (v{"hpfreq", "tpfreq", "bf1freq", "bf2freq", "bf1breit", "bf2breit", "hpord", "tpord",
               "TrackBar1", "TrackBar2", "TrackBar3", "TrackBar4", "TrackBar5", "TrackBar7",
               "TrackBar8", "rauschpegel", "TrackBar10", "TrackBar9", "TrackBar6"}));
  EXPECT_EQ(switches, (v{"hpein",      "bf1ein",     "bf2ein",     "filtercharackt", "bf1rast",
                         "bf2rast",    "bf1sperr",   "bf2sperr",   "Tpein",          "CheckBox4",
                         "CheckBox8",  "CheckBox9",  "CheckBox10", "CheckBox11",     "CheckBox13",
                         "CheckBox14", "CheckBox12", "CheckBox18", "CheckBox19",     "RadioGroup1",
                         "rauschein",  "rauschauto", "CheckBox3",  "CheckBox6",      "CheckBox5",
                         "CheckBox16", "CheckBox7"}));
  // ComboBox1 and ComboBox2 have tag 32 and are gathered here, unlike the two combo boxes tagged
  // 64, which form the selectors.
  EXPECT_EQ(generalbytes, (v{"fftglatt", "bgfarbe", "lighton", "Radiolevel", "ComboBox1",
                             "CheckBox1", "ComboBox2"}));
  EXPECT_EQ(generalpositions, (v{"TrackBardigaus", "TrackBar11"}));
  EXPECT_EQ(selectors, (v{"ComboBoxmixereingang", "ComboBox3"}));
}

TEST(Components, MixerPanelLinesByTag) {
  // Line n's controls carry tag n; the shift buttons UpDown2/UpDown3 share tags 1 and 2 but are no
  // mixer controls: mixerupdate is not attached to them.
  std::vector<std::string> lines[5];
  for (const component& c : components()) {
    // The bounds on the tag also protect the subscript: the array has five entries so that a
    // line's number can be used directly, entry 0 stays empty, and tags such as -1 or 272 must not
    // reach it.
    if (c.tag >= 1 && c.tag <= 4 && c.klass != TUpDown) lines[c.tag].push_back(std::string(c.name));
  }
  using v = std::vector<std::string>;
  EXPECT_EQ(lines[1], (v{"TrackBar13", "CheckBox23", "CheckBox24", "CheckBox27"}));
  // Three of these, CheckBox29, CheckBox25 and CheckBox26, have no event in the table above, so a
  // control's line has to be taken from its tag and not from its handler.
  EXPECT_EQ(lines[2], (v{"CheckBox29", "TrackBar12", "CheckBox25", "CheckBox26"}));
  EXPECT_EQ(lines[3], (v{"TrackBarwaveaus", "CheckBox21", "CheckBox22", "CheckBox28"}));
  EXPECT_EQ(lines[4], (v{"CheckBox17", "CheckBox20", "CheckBox30", "trackbareingang"}));
}

TEST(Components, ParentsAreCreatedFirstAndHoldTheirChildren) {
  for (int i = 0; i < ncomponents; ++i) {
    const component& c = components()[i];
    SCOPED_TRACE(std::string(c.name));
    const int p = index(c.parent);
    // The page control and the colour dialog have no parent, which the table expresses by naming
    // the component itself. They must leave the loop here, since the check below demands a parent
    // with a smaller position.
    if (c.klass == TPageControl || c.klass == TColorDialog) {
      EXPECT_EQ(p, i);
      continue;
    }
    // Lets a form be built in one pass over the table, as the parent exists by the time a child
    // needs it. It also guarantees that the climb through the group boxes further down ends,
    // because each step goes to a smaller position.
    ASSERT_LT(p, i);
    const component& parent = components()[p];
    if (c.klass == TTabSheet) {
      EXPECT_EQ(c.parent, ctl::PageControl1);
    } else {
      EXPECT_TRUE(parent.klass == TTabSheet || parent.klass == TGroupBox);
    }
    if (parent.klass == TGroupBox) {  // children lie inside their group box
      // The comparison with the parent's width and height works without adding the parent's own
      // corner, so left and top are measured from the group box.
      EXPECT_GE(c.where.left, 0);
      EXPECT_GE(c.where.top, 0);
      EXPECT_LE(c.where.left + c.where.width, parent.where.width);
      EXPECT_LE(c.where.top + c.where.height, parent.where.height);
    }
  }
  // The tab sheets in page order, each owning the components up to the next one.
  const ctl pages[] = {ctl::TabSheet2, ctl::TabSheet4, ctl::TabSheet1, ctl::TabSheet3};
  // The last entry is no page but the position of ColorDialog1, which ends the fourth range. The
  // components checked are thus 2 to 62, 64 to 115, 117 to 145 and 147 to 187.
  const int first[] = {1, 63, 116, 146, 188};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(index(pages[k]), first[k]);
    for (int i = first[k] + 1; i < first[k + 1]; ++i) {
      // A control inside a group box names the box as its parent, so the climb goes on until it
      // meets something that is not a group box, which must be the page.
      ctl owner = components()[i].parent;
      while (at(owner).klass == TGroupBox) owner = at(owner).parent;
      EXPECT_EQ(owner, pages[k]) << components()[i].name;
    }
  }
}

TEST(Components, LabelsAndBevelsOfEachPage) {
  struct counts {
    // Both ends are included. On each page labels and bevels add up to the whole range, 36 + 7 =
    // 43 for positions 2 to 44 and 30 + 5 = 35 for 64 to 98, so nothing else may stand between
    // them.
    int first, last, labels, bevels, captioned;
  };
  // IIR page 2..44 (with label49, translated too), FIR page 64..98.
  const counts pages[] = {{2, 44, 36, 7, 14}, {64, 98, 30, 5, 11}};
  for (const counts& p : pages) {
    int labels = 0, bevels = 0, captioned = 0;
    for (int i = p.first; i <= p.last; ++i) {
      const component& c = components()[i];
      if (c.klass == TLabel) {
        ++labels;
        EXPECT_FALSE(c.caption.empty()) << c.name;
        // Labels are either marked for caption translation (256) or not (-1 and 0). Another value
        // would put a label into a group or onto a mixer line.
        EXPECT_TRUE(c.tag == 256 || c.tag == -1 || c.tag == 0) << c.name;
        if (c.tag == 256) ++captioned;
      }
      if (c.klass == TBevel) ++bevels;
    }
    EXPECT_EQ(labels, p.labels);
    EXPECT_EQ(bevels, p.bevels);
    EXPECT_EQ(captioned, p.captioned);
  }
  // The labels firupdate rewrites stand beside their width slider, low to high.
  struct widthlabels {
    ctl slider, low, mid, high;
  };
  for (const widthlabels& w :
       {widthlabels{ctl::TrackBar3, ctl::Label73, ctl::Label74, ctl::Label75},
        widthlabels{ctl::TrackBar1, ctl::Label55, ctl::Label59, ctl::Label60}}) {
    EXPECT_EQ(at(w.low).caption, "0.01");
    EXPECT_EQ(at(w.mid).caption, "rel.");
    EXPECT_EQ(at(w.high).caption, "0.2");
    // The slider's right edge. The three labels may start up to 8 units to either side of it, so
    // small shifts in the layout pass while a label placed at another slider does not.
    const int right = at(w.slider).where.left + at(w.slider).where.width;
    for (ctl l : {w.low, w.mid, w.high}) EXPECT_NEAR(at(l).where.left, right, 8);
    // A smaller top lies higher on the page, so the labels run downwards from "0.01" through
    // "rel." to "0.2".
    EXPECT_LT(at(w.low).where.top, at(w.mid).where.top);
    EXPECT_LT(at(w.mid).where.top, at(w.high).where.top);
  }
  EXPECT_EQ(at(ctl::Label35).caption, "Sonavix");
  EXPECT_EQ(at(ctl::Label44).caption, "Version 0.7a");
  EXPECT_EQ(at(ctl::Label44).tag, -1);
  // One string holds all six numbers, so the runs of blanks between them are part of the
  // comparison.
  EXPECT_EQ(at(ctl::Label69).caption, "16       32       64    128     256     512");
}

TEST(Components, SliderLookAndStyles) {
  // The rows are a sample of sliders, vertical and horizontal ones, and not the full set; a new
  // slider does not need a row here.
  struct look {
    ctl id;
    bool vertical;
    int frequency, linesize, pagesize;
  };
  const look rows[] = {
      {ctl::hpfreq, true, 100, 1, 2},      {ctl::tpfreq, true, 300, 1, 2},
      {ctl::bf1breit, true, 2, 1, 2},      {ctl::hpord, false, 1, 2, 1},
      {ctl::tpord, false, 1, 2, 1},        {ctl::TrackBar7, false, 1, 2, 1},
      {ctl::rauschpegel, false, 10, 1, 2}, {ctl::TrackBar9, false, 5, 1, 2},
      {ctl::TrackBar6, true, 1, 1, 2},     {ctl::TrackBardigaus, false, 1, 1, 2},
      {ctl::TrackBar12, true, 1, 1, 2},
  };
  for (const look& r : rows) {
    const component& c = at(r.id);
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(c.vertical, r.vertical);
    EXPECT_EQ(c.frequency, r.frequency);
    EXPECT_EQ(c.linesize, r.linesize);
    EXPECT_EQ(c.pagesize, r.pagesize);
  }
  for (ctl u : {ctl::UpDown1, ctl::UpDown2, ctl::UpDown3}) EXPECT_TRUE(at(u).wrap);
  std::vector<std::string> lists;
  for (const component& c : components())
    if (c.dropdownlist) lists.push_back(std::string(c.name));
  // The whole table is searched, so the flag on a further component fails as surely as its absence
  // on one of these three. ComboBox1 and ComboBox2 must not have it.
  EXPECT_EQ(lists, (std::vector<std::string>{"Combotaste", "ComboBoxmixereingang", "ComboBox3"}));
}

}  // namespace
}  // namespace sonavix
