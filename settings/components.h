// The settings form's components as data: their identities in creation order and the static
// description of each (class, parent, place, tag, caption, items, range, default, enabled, event).
// The order and the count are part of the form's definition: config.dat and the language files
// address components by these indices.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace sonavix {

// The whole table, one row per component in creation order: the form's components, then ours.
// Each row is X(name, kind, parent, left, top, width, height, tag, ...) and the kind's own columns:
//   pgc, tab, grp      the page control; a page (caption); a group box (caption)
//   lbl, bev           a label (caption; sized to its text, width and height 0); a bevel line
//   chk                a check box: caption, event, on/off (enabled)
//   trk, vtrk          a horizontal / vertical track bar: minimum, maximum, default, event, on/off,
//                      tick interval, step of the arrow keys, step of page up/down
//   rad                a radio group: caption, its items (a list in components.cpp), event
//   btn, stx           a button: caption, event; a static text: caption, on/off
//   upd                a vertical, wrapping up-down control: minimum, maximum, event
//   cmb                a combo box: event, droplist (style drop-down list) or editable
//   edt, dlg           an edit field; the colour dialog
// The name is the component's, the enumerator of ctl and the name a settings file uses; the parent
// is a page, a group box or (pages) the page control; the page control and the colour dialog name
// themselves. Events: fmu (filtmodusupdate), mix (mixerupdate) or the handler's name.
//
// To add a control of our own: append its row at the end of SONAVIX_OWN_COMPONENTS (a new page
// starts with its tab row; parents come before their children). The enumerator, the name and the
// count follow from the row; tag 0 (labels -1) keeps it out of config.dat and the language files,
// and the extra settings file (settings/extrasettings.h) saves it by name. A control that holds a
// value also takes its alias in settings/controlnames.cpp (a test finds one missing). A radio
// group's items are a list beside the builders in components.cpp. Every line of a list but its last
// ends in a backslash, and a comment inside a list is written /* */ (a // would end the list). The
// form's own list never changes: config.dat and the language files address its components by index.
// clang-format off
#define SONAVIX_FORM_COMPONENTS(X) \
 /* name                  kind  parent       left  top wide high   tag  then by kind */ \
  X(PageControl1,         pgc,  PageControl1,   0,   0, 536, 362,    0) \
  /* Page "IIR Filter". */ \
  X(TabSheet2,            tab,  PageControl1,   4,  24, 528, 334,  256, "IIR Filter") \
  X(Bevel1,               bev,  TabSheet2,     96,  32,   3, 209,    0) \
  X(Bevel2,               bev,  TabSheet2,    200,  32,   3, 209,    0) \
  X(Bevel3,               bev,  TabSheet2,    368,  32,   3, 209,    0) \
  X(Label1,               lbl,  TabSheet2,     24,   8,   0,   0,  256, "Hochpaß") \
  X(Label2,               lbl,  TabSheet2,    136,   8,   0,   0,  256, "Tiefpaß") \
  X(Label3,               lbl,  TabSheet2,    256,   8,   0,   0,  256, "Bandfilter1") \
  X(Label4,               lbl,  TabSheet2,    416,   8,   0,   0,  256, "Bandfilter2") \
  X(Bevel4,               bev,  TabSheet2,    -40,  24, 569,   3,    0) \
  X(Label5,               lbl,  TabSheet2,    112,  32,   0,   0,  256, "Grenzfrequenz") \
  X(Label6,               lbl,  TabSheet2,    208,  32,   0,   0,  256, "Mittenfrequenz") \
  X(Label7,               lbl,  TabSheet2,    296,  32,   0,   0,  256, "Bandbreite") \
  X(Label8,               lbl,  TabSheet2,    376,  32,   0,   0,  256, "Mittenfrequenz") \
  X(Label9,               lbl,  TabSheet2,    459,  32,   0,   0,  256, "Bandbreite") \
  X(Label10,              lbl,  TabSheet2,     24, 184,   0,   0,  256, "Ordnung") \
  X(Label11,              lbl,  TabSheet2,    120, 184,   0,   0,  256, "Ordnung") \
  X(Bevel5,               bev,  TabSheet2,    -40, 248, 569,   3,    0) \
  X(Label12,              lbl,  TabSheet2,     18, 232,   0,   0,   -1, widthscale) \
  X(Label13,              lbl,  TabSheet2,    115, 232,   0,   0,   -1, widthscale) \
  X(Label14,              lbl,  TabSheet2,     56,  56,   0,   0,   -1, "20") \
  X(Label15,              lbl,  TabSheet2,     56,  96,   0,   0,   -1, "500") \
  X(Label16,              lbl,  TabSheet2,     56, 136,   0,   0,   -1, "1000") \
  X(Label17,              lbl,  TabSheet2,    160,  56,   0,   0,   -1, "1000") \
  X(Label18,              lbl,  TabSheet2,    160,  96,   0,   0,   -1, "2500") \
  X(Label19,              lbl,  TabSheet2,    160, 136,   0,   0,   -1, "4000") \
  X(Bevel6,               bev,  TabSheet2,    200, 256,   3,  41,    0) \
  X(Label20,              lbl,  TabSheet2,    264,  56,   0,   0,   -1, "100") \
  X(Label21,              lbl,  TabSheet2,    264,  96,   0,   0,   -1, "2000") \
  X(Label22,              lbl,  TabSheet2,    264, 136,   0,   0,   -1, "4000") \
  X(Label23,              lbl,  TabSheet2,    336,  56,   0,   0,   -1, "0.01") \
  X(Label24,              lbl,  TabSheet2,    336, 136,   0,   0,   -1, "0.2") \
  X(Label25,              lbl,  TabSheet2,    424,  56,   0,   0,   -1, "100") \
  X(Label26,              lbl,  TabSheet2,    424,  96,   0,   0,   -1, "2000") \
  X(Label27,              lbl,  TabSheet2,    424, 136,   0,   0,   -1, "4000") \
  X(Label28,              lbl,  TabSheet2,    336,  96,   0,   0,   -1, "rel.") \
  X(Label29,              lbl,  TabSheet2,    496,  56,   0,   0,   -1, "0.01") \
  X(Label30,              lbl,  TabSheet2,    496, 144,   0,   0,   -1, "0.2") \
  X(Label31,              lbl,  TabSheet2,    496,  96,   0,   0,   -1, "rel.") \
  X(Label34,              lbl,  TabSheet2,    224, 280,   0,   0,  256, "Digital Signal Verarbeitungs Software ") \
  X(label49,              lbl,  TabSheet2,    264, 312,   0,   0,  256, "für Kurzwellenhörer") \
  X(Label35,              lbl,  TabSheet2,    240, 256,   0,   0,    0, "Sonavix") \
  X(Label43,              lbl,  TabSheet2,      8,  32,   0,   0,  256, "Grenzfrequenz") \
  X(Bevel7,               bev,  TabSheet2,    408, 254,   3,  43,    0) \
  X(Label44,              lbl,  TabSheet2,    272, 296,   0,   0,   -1, "Version 0.7a") \
  X(hpein,                chk,  TabSheet2,     24, 160,  57,  17,  272, "aktiv",              fmu,          on) \
  X(hpfreq,               vtrk, TabSheet2,     16,  48,  35, 110,   16,   20, 1000,  500, fmu, on,  100,  1,   2) \
  X(tpfreq,               vtrk, TabSheet2,    120,  48,  35, 110,   16, 1000, 4000, 2500, fmu, on,  300,  1,   2) \
  X(bf1freq,              vtrk, TabSheet2,    224,  48,  35, 110,   16,  100, 4000, 2000, fmu, on,  400,  1,   2) \
  X(bf2freq,              vtrk, TabSheet2,    384,  48,  35, 110,   16,  100, 4000, 2000, fmu, on,  400,  1,   2) \
  X(bf1ein,               chk,  TabSheet2,    240, 168,  49,  17,  272, "aktiv",              fmu,          on) \
  X(bf1breit,             vtrk, TabSheet2,    296,  48,  35, 110,   16,    1,   21,   11, fmu, on,    2,  1,   2) \
  X(bf2breit,             vtrk, TabSheet2,    454,  48,  35, 110,   16,    1,   21,   11, fmu, on,    2,  1,   2) \
  X(bf2ein,               chk,  TabSheet2,    408, 168,  57,  17,  272, "aktiv",              fmu,          on) \
  X(hpord,                trk,  TabSheet2,      8, 200,  80,  33,   16,    1,    5,    2, fmu, on,    1,  2,   1) \
  X(tpord,                trk,  TabSheet2,    104, 200,  80,  33,   16,    1,    5,    2, fmu, on,    1,  2,   1) \
  X(filtercharackt,       rad,  TabSheet2,     24, 256, 137,  65,  272, "Hp/Tp-Charackter", charackt_items,      fmu) \
  X(bf1rast,              chk,  TabSheet2,    240, 192,  73,  17,  272, "einrasten",          fmu,          on) \
  X(bf2rast,              chk,  TabSheet2,    408, 192,  73,  17,  272, "einrasten",          fmu,          on) \
  X(bf1sperr,             chk,  TabSheet2,    240, 216,  97,  17,  272, "Bandsperre",         fmu,          on) \
  X(bf2sperr,             chk,  TabSheet2,    408, 216,  97,  17,  272, "Bandsperre",         fmu,          on) \
  X(Tpein,                chk,  TabSheet2,    128, 160,  57,  17,  272, "aktiv",              fmu,          on) \
  X(Button3,              btn,  TabSheet2,    432, 280,  75,  25,   -1, "Create lngfile",  Button3Click) \
  /* Page "FIR Filter". */ \
  X(TabSheet4,            tab,  PageControl1,   4,  24, 528, 334,  256, "FIR Filter") \
  X(Label45,              lbl,  TabSheet4,     24,   8,   0,   0,  256, "Hochpaß") \
  X(Label46,              lbl,  TabSheet4,    136,   8,   0,   0,  256, "Tiefpaß") \
  X(Label47,              lbl,  TabSheet4,    256,   8,   0,   0,  256, "Bandfilter1") \
  X(Label48,              lbl,  TabSheet4,    416,   8,   0,   0,  256, "Bandfilter2") \
  X(Label50,              lbl,  TabSheet4,    376,  32,   0,   0,  256, "Mittenfrequenz") \
  X(Label51,              lbl,  TabSheet4,    459,  32,   0,   0,  256, "Bandbreite") \
  X(Label52,              lbl,  TabSheet4,    264,  56,   0,   0,   -1, "100") \
  X(Label53,              lbl,  TabSheet4,    264,  96,   0,   0,   -1, "2000") \
  X(Label54,              lbl,  TabSheet4,    264, 136,   0,   0,   -1, "4000") \
  X(Label55,              lbl,  TabSheet4,    496,  56,   0,   0,   -1, "0.01") /* low width label of TrackBar1 */ \
  X(Label56,              lbl,  TabSheet4,    424,  56,   0,   0,   -1, "100") \
  X(Label57,              lbl,  TabSheet4,    424,  96,   0,   0,   -1, "2000") \
  X(Label58,              lbl,  TabSheet4,    424, 136,   0,   0,   -1, "4000") \
  X(Label59,              lbl,  TabSheet4,    496,  96,   0,   0,   -1, "rel.") /* middle width label of TrackBar1 */ \
  X(Label60,              lbl,  TabSheet4,    496, 144,   0,   0,   -1, "0.2") /* high width label of TrackBar1 */ \
  X(Label61,              lbl,  TabSheet4,    160, 136,   0,   0,   -1, "4000") \
  X(Label62,              lbl,  TabSheet4,    160,  96,   0,   0,   -1, "2500") \
  X(Label63,              lbl,  TabSheet4,    160,  56,   0,   0,   -1, "1000") \
  X(Label64,              lbl,  TabSheet4,    112,  32,   0,   0,  256, "Grenzfrequenz") \
  X(Label65,              lbl,  TabSheet4,      8,  32,   0,   0,  256, "Grenzfrequenz") \
  X(Label66,              lbl,  TabSheet4,     56,  96,   0,   0,   -1, "500") \
  X(Label67,              lbl,  TabSheet4,     56,  56,   0,   0,   -1, "20") \
  X(Label68,              lbl,  TabSheet4,     56, 136,   0,   0,   -1, "1000") \
  X(Label69,              lbl,  TabSheet4,     10, 312,   0,   0,   -1, firlength) \
  X(Label70,              lbl,  TabSheet4,    208,  32,   0,   0,  256, "Mittenfrequenz") \
  X(Label71,              lbl,  TabSheet4,    296,  32,   0,   0,  256, "Bandbreite") \
  X(Label72,              lbl,  TabSheet4,     16, 256,   0,   0,  256, "Ordnung") \
  X(Label73,              lbl,  TabSheet4,    336,  56,   0,   0,   -1, "0.01") /* low width label of TrackBar3 */ \
  X(Label74,              lbl,  TabSheet4,    336,  96,   0,   0,   -1, "rel.") /* middle width label of TrackBar3 */ \
  X(Label75,              lbl,  TabSheet4,    336, 136,   0,   0,   -1, "0.2") /* high width label of TrackBar3 */ \
  X(Bevel8,               bev,  TabSheet4,     96,  32,   3, 209,    0) \
  X(Bevel9,               bev,  TabSheet4,    200,  32,   3, 209,    0) \
  X(Bevel10,              bev,  TabSheet4,    368,  32,   3, 209,    0) \
  X(Bevel11,              bev,  TabSheet4,    -40,  24, 569,   3,    0) \
  X(Bevel12,              bev,  TabSheet4,    -40, 248, 569,   3,    0) \
  X(TrackBar1,            vtrk, TabSheet4,    454,  48,  35, 110,   16,    1,   21,   11, fmu, on,    2,  1,   2) \
  X(TrackBar2,            vtrk, TabSheet4,    384,  48,  35, 110,   16,  100, 4000, 2000, fmu, on,  400,  1,   2) \
  X(TrackBar3,            vtrk, TabSheet4,    296,  48,  35, 110,   16,    1,   21,   11, fmu, on,    2,  1,   2) \
  X(TrackBar4,            vtrk, TabSheet4,    224,  48,  35, 110,   16,  100, 4000, 2000, fmu, on,  400,  1,   2) \
  X(TrackBar5,            vtrk, TabSheet4,     16,  48,  35, 110,   16,   20, 1000,  500, fmu, on,  100,  1,   2) \
  X(CheckBox4,            chk,  TabSheet4,     16, 160,  57,  17,  272, "aktiv",              fmu,          on) \
  X(CheckBox8,            chk,  TabSheet4,    120, 160,  57,  17,  272, "aktiv",              fmu,          on) \
  X(CheckBox9,            chk,  TabSheet4,    224, 160,  49,  17,  272, "aktiv",              fmu,          on) \
  X(CheckBox10,           chk,  TabSheet4,    224, 208,  73,  17,  272, "nachführen",         fmu,          off) \
  X(CheckBox11,           chk,  TabSheet4,    224, 192,  97,  17,  272, "Bandsperre",         fmu,          on) \
  X(CheckBox13,           chk,  TabSheet4,    384, 208,  89,  17,  272, "nachführen",         fmu,          off) \
  X(CheckBox14,           chk,  TabSheet4,    384, 192,  97,  17,  272, "Bandsperre",         fmu,          on) \
  X(TrackBar7,            trk,  TabSheet4,      8, 272, 177,  33,   16,    4,    9,    4, fmu, on,    1,  2,   1) \
  X(TrackBar8,            vtrk, TabSheet4,    120,  48,  35, 110,   16, 1000, 4000, 2500, fmu, on,  300,  1,   2) \
  X(CheckBox12,           chk,  TabSheet4,    384, 160,  73,  17,  272, "aktiv",              fmu,          on) \
  X(CheckBox18,           chk,  TabSheet4,    224, 224, 105,  17,  272, "abs. Bandbreite",    firupdate,    on) \
  X(CheckBox19,           chk,  TabSheet4,    384, 224,  97,  17,  272, "abs. Bandbreite",    firupdate,    on) \
  /* Page "Erweiterte Filter ". */ \
  X(TabSheet1,            tab,  PageControl1,   4,  24, 528, 334,  256, "Erweiterte Filter ") \
  X(RadioGroup1,          rad,  TabSheet1,    256, 240, 265,  89, 4368, "Brummfilter",      brumm_items,         fmu) \
  X(GroupBox1,            grp,  TabSheet1,      0,   8, 241, 321,  256, "Rauschredudtion") \
  X(Label33,              lbl,  GroupBox1,     16,  48,   0,   0,  256, "Rauschpegel") \
  X(Label36,              lbl,  GroupBox1,      8,  96,   0,   0,   -1, "-50") \
  X(Label37,              lbl,  GroupBox1,     96,  96,   0,   0,   -1, "-30") \
  X(Label38,              lbl,  GroupBox1,    184,  96,   0,   0,   -1, "-10") \
  X(Label79,              lbl,  GroupBox1,    171, 304,   0,   0,    0, "not optimized") \
  X(rauschein,            chk,  GroupBox1,     16,  24, 105,  17,  272, "dyn. Verstärkung",   fmu,          on) \
  X(rauschpegel,          trk,  GroupBox1,      8,  64, 193,  33,   16,    0,   40,   10, fmu, on,   10,  1,   2) \
  X(rauschauto,           chk,  GroupBox1,     96,  48,  81,  17,  272, "automatisch",        fmu,          on) \
  X(squelchpegel,         trk,  GroupBox1,      8, 192, 193,  33,    0,    0,   40,    0, fmu, off,  10,  1,   2) \
  X(StaticText1,          stx,  GroupBox1,     16, 176,  96,  17,  256, "Rauschsperrepegel", off) \
  X(CheckBox3,            chk,  GroupBox1,     16, 264, 105,  17,  272, "dyn. Filterung",     fmu,          on) \
  X(CheckBox15,           chk,  GroupBox1,     16, 152, 105,  17,  256, "Rauschsperre",       fmu,          off) \
  X(GroupBox9,            grp,  TabSheet1,    256,   8, 265,  81,  256, "Frequenzverschiebung") \
  X(CheckBox6,            chk,  GroupBox9,      8,  24,  97,  17,  272, "aktiv",              fmu,          on) \
  X(CheckBox5,            chk,  GroupBox9,      8,  48,  97,  17,  272, "Invertieren",        fmu,          on) \
  X(UpDown1,              upd,  GroupBox9,    136,  16,  25,  41,    0, -100, 100, UpDown1Click) \
  X(UpDown2,              upd,  GroupBox9,    160,  16,  25,  41,    1, -100, 100, UpDown1Click) \
  X(UpDown3,              upd,  GroupBox9,    184,  16,  25,  41,    2, -100, 100, UpDown1Click) \
  X(GroupBox4,            grp,  TabSheet1,    256,  96, 265,  65,  256, "Tonefilter") \
  X(Label80,              lbl,  GroupBox4,    192,  48,   0,   0,    0, "not optimized") \
  X(CheckBox16,           chk,  GroupBox4,      8,  24,  73,  17,  272, "aktiv",              fmu,          on) \
  X(TrackBar10,           trk,  GroupBox4,     96,  16, 150,  25,   16,   10,   30,   10, fmu, off,   5,  1,   2) \
  X(GroupBox8,            grp,  TabSheet1,    256, 168, 265,  65,  256, "Peakfilter") \
  X(Label76,              lbl,  GroupBox8,    192,  48,   0,   0,    0, "not optimized") \
  X(CheckBox7,            chk,  GroupBox8,      8,  24,  73,  17,  272, "aktiv",              fmu,          on) \
  X(TrackBar9,            trk,  GroupBox8,     96,  16, 150,  25,   16,   10,   30,   10, fmu, on,    5,  1,   2) \
  X(TrackBar6,            vtrk, TabSheet1,    456, 248,  25,  73,   16,   10, 1000,   10, fmu, on,    1,  1,   2) \
  /* Page "Optionen". */ \
  X(TabSheet3,            tab,  PageControl1,   4,  24, 528, 334,  256, "Optionen") \
  X(GroupBox2,            grp,  TabSheet3,      8,   8, 345, 129,  256, "Anzeige") \
  X(fftglatt,             rad,  GroupBox2,      8,  16,  81, 105, 4384, "FFT-Glättung",     fft_items,           none) \
  X(bgfarbe,              rad,  GroupBox2,     96,  16, 153, 105, 4384, "Hintergrundfarbe", farbe_items,         bgfarbeClick) \
  X(lighton,              chk,  GroupBox2,    176,  56,  57,  17, 4384, "Hell",               bgfarbeClick, on) \
  X(colorchoice,          btn,  GroupBox2,    176,  88,  65,  25,  256, "WähleFarbe",      colorchoiceClick) \
  X(Radiolevel,           rad,  GroupBox2,    256,  16,  73, 105, 4384, "Levelmeter",       level_items,         fmu) \
  X(GroupBox7,            grp,  TabSheet3,    360,   8, 161, 129,  256, "Tastenbelegungen") \
  X(Combotaste,           cmb,  GroupBox7,     16,  28, 129,  21,   -2, tastbelegClick, droplist) \
  X(Edittaste,            edt,  GroupBox7,     16,  64, 129,  21,    0) \
  X(tastbeleg,            btn,  GroupBox7,     40,  96,  75,  25,  256, "Speichern",       tastbelegClick) \
  X(GroupBox5,            grp,  TabSheet3,      8, 144, 241, 185,  256, "Eingang") \
  X(Label32,              lbl,  GroupBox5,      8, 104,   0,   0,  256, "SummIn") \
  X(CheckBox29,           chk,  GroupBox5,     40, 128,  81,  17,    2, "mute",               none,         on) \
  X(ComboBox1,            cmb,  GroupBox5,      8,  16, 169,  21,   32, mix,            editable) \
  X(ComboBoxmixereingang, cmb,  GroupBox5,    112,  96, 121,  21,   64, mix,            droplist) \
  X(CheckBox17,           chk,  GroupBox5,    152, 144,  81,  17,    4, "control0",           mix,          off) \
  X(CheckBox20,           chk,  GroupBox5,    152, 160,  81,  17,    4, "control1",           mix,          off) \
  X(CheckBox1,            chk,  GroupBox5,      8,  48,  97,  17,  288, "init vor Ausgang",   none,         on) \
  X(TrackBar12,           vtrk, GroupBox5,      8, 118,  25,  59,    2,    0,   10,    5, mix, on,    1,  1,   2) \
  X(CheckBox25,           chk,  GroupBox5,     40, 144,  81,  17,    2, "control0",           none,         off) \
  X(CheckBox26,           chk,  GroupBox5,     40, 160,  81,  17,    2, "control1",           none,         off) \
  X(CheckBox30,           chk,  GroupBox5,    152, 128,  81,  17,    4, "CheckBox30",         mix,          on) \
  X(trackbareingang,      vtrk, GroupBox5,    120, 120,  25,  59,    4,    0,   10,    5, mix, on,    1,  1,   2) \
  X(Button2,              btn,  GroupBox5,    128,  48,  73,  25,    0, "save_DSPoff",     mix) \
  X(GroupBox6,            grp,  TabSheet3,    256, 144, 265, 185,  256, "Ausgang") \
  X(LabelDigaus,          lbl,  GroupBox6,      8,  48,   0,   0,  256, "Digaus") \
  X(Label39,              lbl,  GroupBox6,     96,  48,   0,   0,  256, "Beep") \
  X(Label40,              lbl,  GroupBox6,      8, 104,   0,   0,  256, "SummAus") \
  X(TrackBarwaveaus,      vtrk, GroupBox6,    136, 120,  25,  57,    3,    0,   10,    5, mix, on,    1,  1,   2) \
  X(TrackBardigaus,       trk,  GroupBox6,      8,  64,  62,  25,   32,    0,   10,    5, mix, on,    1,  1,   2) \
  X(ComboBox2,            cmb,  GroupBox6,      8,  16, 177,  21,   32, mix,            editable) \
  X(TrackBar11,           trk,  GroupBox6,     96,  64,  62,  25,   32,    0,   10,    5, mix, on,    1,  1,   2) \
  X(Button1,              btn,  GroupBox6,    200,  24,  49,  25,    0, "Reset",           mix) \
  X(CheckBox21,           chk,  GroupBox6,    168, 144,  89,  17,    3, "control0",           mix,          off) \
  X(CheckBox22,           chk,  GroupBox6,    168, 160,  89,  17,    3, "control1",           mix,          off) \
  X(ComboBox3,            cmb,  GroupBox6,    136,  96, 121,  21,   64, mix,            droplist) \
  X(TrackBar13,           vtrk, GroupBox6,      8, 118,  25,  59,    1,    0,   10,    5, mix, on,    1,  1,   2) \
  X(CheckBox23,           chk,  GroupBox6,     40, 144,  81,  17,    1, "control0",           mix,          off) \
  X(CheckBox24,           chk,  GroupBox6,     40, 160,  81,  17,    1, "control1",           mix,          off) \
  X(CheckBox27,           chk,  GroupBox6,     40, 128,  89,  17,    1, "mute",               mix,          on) \
  X(CheckBox28,           chk,  GroupBox6,    168, 128,  89,  17,    3, "mute",               mix,          on) \
  X(ColorDialog1,         dlg,  ColorDialog1,   0,   0,   0,   0,    0)

// Our own controls, appended so that the form's keep their numbers. Their tags select no config.dat
// group (the extra settings file saves them by name); those with words carry the caption bit 256
// (and the radio groups the item bit, 4352), so that language files translate them by number as
// they do the form's; the scale labels keep -1.
#define SONAVIX_OWN_COMPONENTS(X) \
 /* name                  kind  parent       left  top wide high   tag  then by kind */ \
  /* Page "Spektralfilter": the spectral noise reduction in the left half. */ \
  X(TabSheet5,            tab,  PageControl1,   4,  24, 528, 334,  256, "Spektralfilter") \
  X(GroupBox10,           grp,  TabSheet5,      8,   8, 257, 193,  256, "Spektrale Rauschminderung") \
  X(spectralnr,           chk,  GroupBox10,     8,  24,  97,  17,  256, "aktiv",              fmu,          on) \
  X(Label81,              lbl,  GroupBox10,     8,  48,   0,   0,  256, "Stärke (größte Dämpfung, dB)") \
  X(spectralstrength,     trk,  GroupBox10,     8,  64, 193,  33,    0,    0,   40,   30, fmu, on,   10,  1,   2) \
  X(Label82,              lbl,  GroupBox10,     8,  96,   0,   0,   -1, "0") \
  X(Label83,              lbl,  GroupBox10,    96,  96,   0,   0,   -1, "20") \
  X(Label84,              lbl,  GroupBox10,   184,  96,   0,   0,   -1, "40") \
  X(spectralmode,         rad,  GroupBox10,     8, 112, 113,  65, 4352, "Rauschschätzung",  spectralmode_items,  fmu) \
  X(Label85,              lbl,  GroupBox10,   128, 112,   0,   0,  256, "Lernzeit 1..10 s") \
  X(spectrallearnsec,     trk,  GroupBox10,   128, 128, 121,  25,    0,    1,   10,    2, fmu, on,    1,  1,   2) \
  X(spectrallearn,        btn,  GroupBox10,   136, 160, 105,  25,  256, "Rauschen lernen", spectrallearnClick) \
  /* Right half: the hum canceller (mains 50 Hz, 60 Hz, either as found, or a frequency of the */ \
  /* user's, each followed within 1.2 Hz) and the whistle remover (with a range of CW tones it */ \
  /* leaves alone). */ \
  X(GroupBox11,           grp,  TabSheet5,    272,   8, 249, 145,  256, "Brummkompensation") \
  X(humcancel,            chk,  GroupBox11,     8,  24,  97,  17,  256, "aktiv",              fmu,          on) \
  X(humcancelmode,        rad,  GroupBox11,     8,  48, 113,  89, 4352, "Netzfrequenz",     humcancelmode_items, fmu) \
  X(Label86,              lbl,  GroupBox11,   128,  48,   0,   0,  256, "frei, 16..400 Hz") \
  X(humcancelfreq,        trk,  GroupBox11,   128,  64, 113,  33,    0,   16,  400,   50, fmu, on,   50,  1,  10) \
  X(GroupBox12,           grp,  TabSheet5,    272, 160, 249, 161,  256, "Pfeiftonentferner") \
  X(whistle,              chk,  GroupBox12,     8,  24,  97,  17,  256, "aktiv",              fmu,          on) \
  X(whistlespare,         chk,  GroupBox12,     8,  48, 177,  17,  256, "CW-Bereich schonen", fmu,          on) \
  X(Label87,              lbl,  GroupBox12,     8,  72,   0,   0,  256, "CW-Bereich von (Hz)") \
  X(whistlesparelow,      trk,  GroupBox12,     8,  88, 233,  25,    0,  100, 3000,  400, fmu, on,  500, 10, 100) \
  X(Label88,              lbl,  GroupBox12,     8, 112,   0,   0,  256, "bis (Hz)") \
  X(whistlesparehigh,     trk,  GroupBox12,     8, 128, 233,  25,    0,  100, 3000, 1000, fmu, on,  500, 10, 100) \
  /* Left half, below the noise reduction: the static-crash remover and its threshold (how far */ \
  /* above the noise floor a burst rises at least to be taken for a crash). */ \
  X(GroupBox13,           grp,  TabSheet5,      8, 208, 257, 113,  256, "Knackstörungen (Statik)") \
  X(crash,                chk,  GroupBox13,     8,  24,  97,  17,  256, "aktiv",              fmu,          on) \
  X(Label89,              lbl,  GroupBox13,     8,  48,   0,   0,  256, "Schwelle über dem Rauschen (dB)") \
  X(crashthreshold,       trk,  GroupBox13,     8,  64, 193,  33,    0,    5,   20,    8, fmu, on,    1,  1,   2) \
  X(Label90,              lbl,  GroupBox13,     8,  96,   0,   0,   -1, "5") \
  X(Label91,              lbl,  GroupBox13,   184,  96,   0,   0,   -1, "20") \
  /* Page "Live": what belongs to listening live. The recorder (a button that starts and */ \
  /* stops it, R on the panel; what it keeps; the folder it writes to, filled in by the program), */ \
  /* the waterfall window (open or not, W on the panel; its colours) and the stream's latency. */ \
  X(TabSheet6,            tab,  PageControl1,   4,  24, 528, 334,  256, "Live") \
  X(GroupBox14,           grp,  TabSheet6,      8,   8, 513, 145,  256, "Aufnahme") \
  X(recordbutton,         btn,  GroupBox14,     8,  32, 129,  25,  256, "Aufnahme ein/aus", recordClick) \
  X(recordsource,         rad,  GroupBox14,   160,  16, 129,  81, 4352, "Aufnehmen",        recordsource_items, none) \
  X(Label92,              lbl,  GroupBox14,     8, 112,   0,   0,  256, "Dateien in") \
  X(Label93,              lbl,  GroupBox14,    96, 112,   0,   0,   -1, "~/Music/Sonavix") \
  X(GroupBox15,           grp,  TabSheet6,      8, 160, 257, 129,  256, "Wasserfall") \
  X(waterfall,            chk,  GroupBox15,     8,  24, 177,  17,  256, "Fenster zeigen",     none,         on) \
  X(waterfallcolors,      rad,  GroupBox15,     8,  48, 129,  65, 4352, "Farben",           waterfallcolors_items, none) \
  X(lowlatency,           rad,  TabSheet6,    272, 160, 249, 105, 4352, "Latenz", lowlatency_items, latencyupdate) \
  X(Label94,              lbl,  TabSheet6,      8, 304,   0,   0,  256, "Tasten am Gerät: R Aufnahme, W Wasserfall")
// clang-format on

#define SONAVIX_CTL_ENUMERATOR(id, ...) id,
#define SONAVIX_CTL_COUNT(...) +1

// Every component of the table, by creation index.
enum class ctl : int {
  SONAVIX_FORM_COMPONENTS(SONAVIX_CTL_ENUMERATOR) SONAVIX_OWN_COMPONENTS(SONAVIX_CTL_ENUMERATOR)
};

// The settings form's own components: config.dat and the language files address exactly these,
// by index.
inline constexpr int ncomponents = 0 SONAVIX_FORM_COMPONENTS(SONAVIX_CTL_COUNT);
static_assert(ncomponents == 189, "config.dat and the language files address 189 components");

// Ours (saved by name in a settings file of our own, see settings/extrasettings.h).
inline constexpr int nowncomponents = 0 SONAVIX_OWN_COMPONENTS(SONAVIX_CTL_COUNT);
inline constexpr int ntablecomponents = ncomponents + nowncomponents;

#undef SONAVIX_CTL_COUNT
#undef SONAVIX_CTL_ENUMERATOR

// The settings form's own caption as designed (language number 1000).
inline constexpr std::string_view designcaption = "Filtereinstellungen";

inline constexpr int index(ctl c) { return static_cast<int>(c); }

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
  latencyupdate,  // the live mode's chunk size: the stream reopened
  recordClick,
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
