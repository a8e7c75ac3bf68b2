// The settings form's components as data: their identities in creation order and the static
// description of each (class, parent, place, tag, caption, items, range, default, enabled, event).
// The order and the count are part of the form's definition: config.dat and the language files
// address components by these indices.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace sonavix {

// Every component of the settings form, by creation index.
enum class ctl : int {
  PageControl1,
  TabSheet2,
  Bevel1,
  Bevel2,
  Bevel3,
  Label1,
  Label2,
  Label3,
  Label4,
  Bevel4,
  Label5,
  Label6,
  Label7,
  Label8,
  Label9,
  Label10,
  Label11,
  Bevel5,
  Label12,
  Label13,
  Label14,
  Label15,
  Label16,
  Label17,
  Label18,
  Label19,
  Bevel6,
  Label20,
  Label21,
  Label22,
  Label23,
  Label24,
  Label25,
  Label26,
  Label27,
  Label28,
  Label29,
  Label30,
  Label31,
  Label34,
  label49,
  Label35,
  Label43,
  Bevel7,
  Label44,
  hpein,
  hpfreq,
  tpfreq,
  bf1freq,
  bf2freq,
  bf1ein,
  bf1breit,
  bf2breit,
  bf2ein,
  hpord,
  tpord,
  filtercharackt,
  bf1rast,
  bf2rast,
  bf1sperr,
  bf2sperr,
  Tpein,
  Button3,
  TabSheet4,
  Label45,
  Label46,
  Label47,
  Label48,
  Label50,
  Label51,
  Label52,
  Label53,
  Label54,
  Label55,
  Label56,
  Label57,
  Label58,
  Label59,
  Label60,
  Label61,
  Label62,
  Label63,
  Label64,
  Label65,
  Label66,
  Label67,
  Label68,
  Label69,
  Label70,
  Label71,
  Label72,
  Label73,
  Label74,
  Label75,
  Bevel8,
  Bevel9,
  Bevel10,
  Bevel11,
  Bevel12,
  TrackBar1,
  TrackBar2,
  TrackBar3,
  TrackBar4,
  TrackBar5,
  CheckBox4,
  CheckBox8,
  CheckBox9,
  CheckBox10,
  CheckBox11,
  CheckBox13,
  CheckBox14,
  TrackBar7,
  TrackBar8,
  CheckBox12,
  CheckBox18,
  CheckBox19,
  TabSheet1,
  RadioGroup1,
  GroupBox1,
  Label33,
  Label36,
  Label37,
  Label38,
  Label79,
  rauschein,
  rauschpegel,
  rauschauto,
  squelchpegel,
  StaticText1,
  CheckBox3,
  CheckBox15,
  GroupBox9,
  CheckBox6,
  CheckBox5,
  UpDown1,
  UpDown2,
  UpDown3,
  GroupBox4,
  Label80,
  CheckBox16,
  TrackBar10,
  GroupBox8,
  Label76,
  CheckBox7,
  TrackBar9,
  TrackBar6,
  TabSheet3,
  GroupBox2,
  fftglatt,
  bgfarbe,
  lighton,
  colorchoice,
  Radiolevel,
  GroupBox7,
  Combotaste,
  Edittaste,
  tastbeleg,
  GroupBox5,
  Label32,
  CheckBox29,
  ComboBox1,
  ComboBoxmixereingang,
  CheckBox17,
  CheckBox20,
  CheckBox1,
  TrackBar12,
  CheckBox25,
  CheckBox26,
  CheckBox30,
  trackbareingang,
  Button2,
  GroupBox6,
  LabelDigaus,
  Label39,
  Label40,
  TrackBarwaveaus,
  TrackBardigaus,
  ComboBox2,
  TrackBar11,
  Button1,
  CheckBox21,
  CheckBox22,
  ComboBox3,
  TrackBar13,
  CheckBox23,
  CheckBox24,
  CheckBox27,
  CheckBox28,
  ColorDialog1,
  // Controls of our own for stages beyond the form, appended so that the form's keep their
  // numbers: page "Spektralfilter" with the spectral noise reduction.
  TabSheet5,
  GroupBox10,
  spectralnr,
  Label81,
  spectralstrength,
  Label82,
  Label83,
  Label84,
  spectralmode,
  Label85,
  spectrallearnsec,
  spectrallearn,
  // Page "Spektralfilter", right half: the hum canceller and the whistle remover.
  GroupBox11,
  humcancel,
  humcancelmode,
  Label86,
  humcancelfreq,
  GroupBox12,
  whistle,
  whistlespare,
  Label87,
  whistlesparelow,
  Label88,
  whistlesparehigh,
};

// The settings form's own components: config.dat and the language files address exactly these,
// by index.
inline constexpr int ncomponents = 189;

// The settings form's own caption as designed (language number 1000).
inline constexpr std::string_view designcaption = "Filtereinstellungen";

inline constexpr int index(ctl c) { return static_cast<int>(c); }

// The whole table: the form's components, then ours (saved by name in a settings file of our own,
// see settings/extrasettings.h). The last control of our own closes it.
inline constexpr int ntablecomponents = index(ctl::whistlesparehigh) + 1;
inline constexpr int nowncomponents = ntablecomponents - ncomponents;

enum class cls : std::uint8_t {
  TPageControl,
  TTabSheet,
  TBevel,
  TLabel,
  TCheckBox,
  TTrackBar,
  TRadioGroup,
  TButton,
  TGroupBox,
  TStaticText,
  TUpDown,
  TComboBox,
  TEdit,
  TColorDialog,
};

// The handler a component's change or click event runs.
enum class evt : std::uint8_t {
  none,
  filtmodusupdate,
  firupdate,
  mixerupdate,
  tastbelegClick,
  bgfarbeClick,
  colorchoiceClick,
  Button3Click,
  UpDown1Click,
  spectrallearnClick,
};

struct place {
  int left = 0;
  int top = 0;
  int width = 0;  // 0 for labels: sized to their text
  int height = 0;
};

// The design-time description of one component. Ranges and defaults apply to track bars and
// up-down controls (position), check boxes (0/1, max 1), radio groups and combo boxes (item index,
// -1 for none).
struct component {
  std::string_view name;
  cls klass;
  ctl parent;  // the page, group box or the page control; PageControl1 and ColorDialog1 name
               // themselves
  place where{};
  std::int32_t tag;
  std::string_view caption{};
  std::span<const std::string_view> items{};  // radio groups' fixed items
  int minimum = 0;
  int maximum = 0;
  int initial = 0;
  bool enabled = true;
  evt event = evt::none;
  bool vertical = false;      // track bars and up-down controls
  int frequency = 0;          // tick interval of a track bar
  bool dropdownlist = false;  // combo boxes of style drop-down list
  bool wrap = false;          // up-down controls that wrap from one end of the range to the other
  int linesize = 1;           // track bars: step of the arrow keys
  int pagesize = 2;           // track bars: step of page up/down and of a click beside the thumb
};

// The settings form's components in creation order; entry i describes ctl(i).
std::span<const component, ncomponents> components();
// The whole table in creation order (the form's, then ours); entry i describes ctl(i).
std::span<const component, ntablecomponents> allcomponents();
// Our own controls alone, entry i describing ctl(ncomponents + i).
std::span<const component, nowncomponents> owncomponents();
// The entry of any control of the table.
const component& definition(ctl c);

// The component of the whole table called name, if there is one (names compare exactly).
int findcomponent(std::string_view name);

}  // namespace sonavix
