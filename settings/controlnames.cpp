/*
 * Gives the settings form's adjustable controls readable English aliases, each with the page and
 * group it sits on, a short explanation and the part of the program it affects. All of this is one
 * compile-time table that the three functions at the end only read: controlnames hands it out
 * whole, controlnameof goes from a control to its row, and findalias goes from an alias to the
 * control's creation index in ctl. Nothing changes at run time, so the functions need no set-up
 * and no order of calls. Both searches stop at the first match, so a control or an alias must not
 * appear in two rows.
 */
#include "settings/controlnames.h"

#include <array>

namespace sonavix {

namespace {

// Page titles shared by the rows of the form's own pages, so that rows of one page carry exactly
// the same text. The pages added later, Spektralfilter and Live, are spelled out in their rows
// instead, and a change to one of those titles has to be made in each of its rows.
constexpr std::string_view iir = "IIR Filter";
constexpr std::string_view fir = "FIR Filter";
// The caption of TabSheet1 in components.h ends in a space and this text does not. The page texts
// therefore describe where a control is and are no key for finding its tab by caption; the ctl in
// the row is the link to the component.
constexpr std::string_view ext = "Erweiterte Filter";
constexpr std::string_view opt = "Optionen";

// Short names that keep the rows narrow. The value tells what a control acts on, which need not
// follow from its page: volume and beep-volume are on the options page among the mixer controls
// but count as sound, while the recorder's source and the waterfall count as display.
constexpr reach sound = reach::sound;
constexpr reach display = reach::display;
// Covers more than the mixer lines: the choice of input and output device, the order in which they
// are opened and the stream's latency are marked with it too.
constexpr reach mixer = reach::mixer;
// For controls that are on the form but have no effect. The five rows that use it are also
// disabled in components.h. The reverse does not hold: mixer switches such as CheckBox17 are
// disabled there as well and still count as mixer, so this value cannot be derived from the
// enabled flag.
constexpr reach nothing = reach::nothing;

// The array's length is deduced from the rows, so a new row needs no count changed; the deduction
// needs elements of one type, which is why each row names controlname. The form's controls come in
// creation order, but ours do not: lowlatency stands before crash here and after it in ctl. A
// row's position is therefore no component index, and a search cannot rely on sorted rows. The
// explanations say what the bare number means and must agree with the ranges in components.h:
// fir-length runs from 4 to 9, so 2^4 = 16 to 2^9 = 512 taps.
constexpr std::array table{
    controlname{ctl::hpein, "highpass", iir, "Hochpaß", "IIR high-pass on", sound},
    controlname{ctl::hpfreq, "highpass-freq", iir, "Hochpaß", "high-pass cutoff, Hz", sound},
    controlname{ctl::tpfreq, "lowpass-freq", iir, "Tiefpaß", "low-pass cutoff, Hz", sound},
    controlname{ctl::bf1freq, "band1-freq", iir, "Bandfilter1", "band filter 1 centre, Hz", sound},
    controlname{ctl::bf2freq, "band2-freq", iir, "Bandfilter2", "band filter 2 centre, Hz", sound},
    controlname{ctl::bf1ein, "band1", iir, "Bandfilter1", "IIR band filter 1 on", sound},
    controlname{ctl::bf1breit, "band1-width", iir, "Bandfilter1",
                "band filter 1 width, per cent of the centre", sound},
    controlname{ctl::bf2breit, "band2-width", iir, "Bandfilter2",
                "band filter 2 width, per cent of the centre", sound},
    controlname{ctl::bf2ein, "band2", iir, "Bandfilter2", "IIR band filter 2 on", sound},
    controlname{ctl::hpord, "highpass-order", iir, "Hochpaß", "high-pass sections n (order 2n)",
                sound},
    controlname{ctl::tpord, "lowpass-order", iir, "Tiefpaß", "low-pass sections n (order 2n)",
                sound},
    controlname{ctl::filtercharackt, "iir-type", iir, "Hochpaß/Tiefpaß",
                "high- and low-pass response: 0 Butterworth, 1 Chebyshev", sound},
    controlname{ctl::bf1rast, "band1-lock", iir, "Bandfilter1",
                "band filter 1 locks on to the strongest tone", sound},
    controlname{ctl::bf2rast, "band2-lock", iir, "Bandfilter2",
                "band filter 2 locks on to the strongest tone", sound},
    controlname{ctl::bf1sperr, "band1-stop", iir, "Bandfilter1", "band filter 1 as band-stop",
                sound},
    controlname{ctl::bf2sperr, "band2-stop", iir, "Bandfilter2", "band filter 2 as band-stop",
                sound},
    controlname{ctl::Tpein, "lowpass", iir, "Tiefpaß", "IIR low-pass on", sound},
    controlname{ctl::TrackBar1, "fir-band2-width", fir, "Bandfilter2",
                "FIR band filter 2 width (range follows fir-band2-absolute)", sound},
    controlname{ctl::TrackBar2, "fir-band2-freq", fir, "Bandfilter2",
                "FIR band filter 2 centre, Hz", sound},
    controlname{ctl::TrackBar3, "fir-band1-width", fir, "Bandfilter1",
                "FIR band filter 1 width (range follows fir-band1-absolute)", sound},
    controlname{ctl::TrackBar4, "fir-band1-freq", fir, "Bandfilter1",
                "FIR band filter 1 centre, Hz", sound},
    controlname{ctl::TrackBar5, "fir-highpass-freq", fir, "Hochpaß", "FIR high-pass cutoff, Hz",
                sound},
    controlname{ctl::CheckBox4, "fir-highpass", fir, "Hochpaß", "FIR high-pass on", sound},
    controlname{ctl::CheckBox8, "fir-lowpass", fir, "Tiefpaß", "FIR low-pass on", sound},
    controlname{ctl::CheckBox9, "fir-band1", fir, "Bandfilter1", "FIR band filter 1 on", sound},
    controlname{ctl::CheckBox10, "fir-band1-track", fir, "Bandfilter1", "no effect", nothing},
    controlname{ctl::CheckBox11, "fir-band1-stop", fir, "Bandfilter1",
                "FIR band filter 1 as band-stop", sound},
    controlname{ctl::CheckBox13, "fir-band2-track", fir, "Bandfilter2", "no effect", nothing},
    controlname{ctl::CheckBox14, "fir-band2-stop", fir, "Bandfilter2",
                "FIR band filter 2 as band-stop", sound},
    controlname{ctl::TrackBar7, "fir-length", fir, "Ordnung",
                "FIR length 2^n taps: 4 = 16 .. 9 = 512", sound},
    controlname{ctl::TrackBar8, "fir-lowpass-freq", fir, "Tiefpaß", "FIR low-pass cutoff, Hz",
                sound},
    controlname{ctl::CheckBox12, "fir-band2", fir, "Bandfilter2", "FIR band filter 2 on", sound},
    controlname{ctl::CheckBox18, "fir-band1-absolute", fir, "Bandfilter1",
                "FIR band filter 1 width in absolute steps", sound},
    controlname{ctl::CheckBox19, "fir-band2-absolute", fir, "Bandfilter2",
                "FIR band filter 2 width in absolute steps", sound},
    controlname{ctl::RadioGroup1, "hum", ext, "Brummfilter",
                "hum filter: 0 off, 1 50 Hz, 2 60 Hz, 3 fixed, 4 free-running", sound},
    controlname{ctl::rauschein, "noise-reduction", ext, "Rauschredudtion", "dynamic gain on",
                sound},
    controlname{ctl::rauschpegel, "noise-level", ext, "Rauschredudtion", "manual noise threshold",
                sound},
    controlname{ctl::rauschauto, "noise-auto", ext, "Rauschredudtion", "automatic threshold",
                sound},
    controlname{ctl::squelchpegel, "squelch-level", ext, "Rauschredudtion", "no effect", nothing},
    controlname{ctl::CheckBox3, "noise-filter", ext, "Rauschredudtion",
                "dynamic filtering (prediction) on", sound},
    controlname{ctl::CheckBox15, "squelch", ext, "Rauschredudtion", "no effect", nothing},
    controlname{ctl::CheckBox6, "shift", ext, "Frequenzverschiebung", "frequency shift on", sound},
    controlname{ctl::CheckBox5, "shift-invert", ext, "Frequenzverschiebung", "spectrum inversion",
                sound},
    controlname{ctl::UpDown1, "shift-step1", ext, "Frequenzverschiebung",
                "shift amount, first step size", sound},
    controlname{ctl::UpDown2, "shift-step2", ext, "Frequenzverschiebung",
                "shift amount, second step size", sound},
    controlname{ctl::UpDown3, "shift-step3", ext, "Frequenzverschiebung",
                "shift amount, third step size", sound},
    controlname{ctl::CheckBox16, "tone-filter", ext, "Tonefilter",
                "tone filter on: removes steady tones", sound},
    controlname{ctl::TrackBar10, "tone-filter-level", ext, "Tonefilter", "no effect", nothing},
    controlname{ctl::CheckBox7, "click-filter", ext, "Peakfilter",
                "peak filter on: removes clicks and crackles", sound},
    controlname{ctl::TrackBar9, "click-filter-factor", ext, "Peakfilter",
                "how far above the noise a click must be", sound},
    controlname{ctl::TrackBar6, "hum-freq", ext, "Brummfilter",
                "hum frequency for \"fixed\" and \"free-running\", Hz", sound},
    controlname{ctl::fftglatt, "spectrum-smoothing", opt, "Anzeige", "spectrum smoothing", display},
    controlname{ctl::bgfarbe, "display-colour", opt, "Anzeige", "display background colour",
                display},
    controlname{ctl::lighton, "display-bright", opt, "Anzeige", "brighter display", display},
    controlname{ctl::Radiolevel, "level-meter", opt, "Anzeige", "level meter mode", display},
    controlname{ctl::Combotaste, "preset-slot", opt, "Tastenbelegungen", "preset slot to edit",
                display},
    controlname{ctl::CheckBox29, "mixer2-mute", opt, "Eingang", "mixer line 2 mute", mixer},
    controlname{ctl::ComboBox1, "input-device", opt, "Eingang", "input device", mixer},
    controlname{ctl::ComboBoxmixereingang, "recording-source", opt, "Eingang",
                "mixer recording source", mixer},
    controlname{ctl::CheckBox17, "mixer4-switch1", opt, "Eingang", "mixer line 4 switch", mixer},
    controlname{ctl::CheckBox20, "mixer4-switch2", opt, "Eingang", "mixer line 4 switch", mixer},
    controlname{ctl::CheckBox1, "open-input-first", opt, "Eingang",
                "open the input device before the output", mixer},
    controlname{ctl::TrackBar12, "mixer2-volume", opt, "Eingang", "mixer line 2 volume", mixer},
    controlname{ctl::CheckBox25, "mixer2-switch1", opt, "Eingang", "mixer line 2 switch", mixer},
    controlname{ctl::CheckBox26, "mixer2-switch2", opt, "Eingang", "mixer line 2 switch", mixer},
    controlname{ctl::CheckBox30, "mixer4-mute", opt, "Eingang", "mixer line 4 switch", mixer},
    controlname{ctl::trackbareingang, "mixer4-volume", opt, "Eingang", "mixer line 4 volume",
                mixer},
    controlname{ctl::TrackBarwaveaus, "mixer3-volume", opt, "Ausgang", "mixer line 3 volume",
                mixer},
    controlname{ctl::TrackBardigaus, "volume", opt, "Ausgang",
                "output volume: gain 2^(1-n), 1 = unity", sound},
    controlname{ctl::ComboBox2, "output-device", opt, "Ausgang", "output device", mixer},
    controlname{ctl::TrackBar11, "beep-volume", opt, "Ausgang", "key-click volume", sound},
    controlname{ctl::CheckBox21, "mixer3-switch1", opt, "Ausgang", "mixer line 3 switch", mixer},
    controlname{ctl::CheckBox22, "mixer3-switch2", opt, "Ausgang", "mixer line 3 switch", mixer},
    controlname{ctl::ComboBox3, "playback-source", opt, "Ausgang", "mixer playback source", mixer},
    controlname{ctl::TrackBar13, "mixer1-volume", opt, "Ausgang", "mixer line 1 volume", mixer},
    controlname{ctl::CheckBox23, "mixer1-switch1", opt, "Ausgang", "mixer line 1 switch", mixer},
    controlname{ctl::CheckBox24, "mixer1-switch2", opt, "Ausgang", "mixer line 1 switch", mixer},
    controlname{ctl::CheckBox27, "mixer1-mute", opt, "Ausgang", "mixer line 1 mute", mixer},
    controlname{ctl::CheckBox28, "mixer3-mute", opt, "Ausgang", "mixer line 3 mute", mixer},
    // Our own stages' controls, after the form's.
    controlname{ctl::spectralnr, "spectral-nr", "Spektralfilter", "Spektrale Rauschminderung",
                "spectral noise reduction on/off", sound},
    controlname{ctl::spectralstrength, "spectral-nr-strength", "Spektralfilter",
                "Spektrale Rauschminderung", "largest attenuation, dB", sound},
    controlname{ctl::spectralmode, "spectral-nr-mode", "Spektralfilter",
                "Spektrale Rauschminderung", "noise estimate: 0 continuous, 1 learned", sound},
    controlname{ctl::spectrallearnsec, "spectral-nr-learn-seconds", "Spektralfilter",
                "Spektrale Rauschminderung", "seconds the learned mode listens to the noise",
                sound},
    controlname{ctl::humcancel, "humcancel", "Spektralfilter", "Brummkompensation",
                "hum canceller on/off: each mains harmonic subtracted", sound},
    controlname{ctl::humcancelmode, "humcancel-mode", "Spektralfilter", "Brummkompensation",
                "mains: 0 50 Hz, 1 60 Hz, 2 either (found), 3 the frequency below", sound},
    controlname{ctl::humcancelfreq, "humcancel-freq", "Spektralfilter", "Brummkompensation",
                "mains frequency in Hz for mode 3", sound},
    controlname{ctl::whistle, "whistle", "Spektralfilter", "Pfeiftonentferner",
                "whistle remover on/off: steady tones subtracted, keyed tones kept", sound},
    controlname{ctl::whistlespare, "whistle-spare", "Spektralfilter", "Pfeiftonentferner",
                "leave steady tones in the CW range below alone", sound},
    controlname{ctl::whistlesparelow, "whistle-spare-low", "Spektralfilter", "Pfeiftonentferner",
                "lowest frequency of the CW range, Hz", sound},
    controlname{ctl::whistlesparehigh, "whistle-spare-high", "Spektralfilter", "Pfeiftonentferner",
                "highest frequency of the CW range, Hz", sound},
    controlname{ctl::lowlatency, "low-latency", "Live", "Latenz",
                "desktop program's stream: 0 whole blocks, 1..4 chunks of 512, 256, 128, 64",
                mixer},
    controlname{ctl::crash, "static-crash", "Spektralfilter", "Knackstörungen (Statik)",
                "static-crash remover on/off: bursts of 1 to 30 ms turned down to the noise floor",
                sound},
    controlname{ctl::crashthreshold, "crash-threshold", "Spektralfilter", "Knackstörungen (Statik)",
                "how far a crash rises above the noise floor at least, dB", sound},
    controlname{ctl::recordsource, "record-source", "Live", "Aufnahme",
                "what the recorder keeps: 0 both, 1 input, 2 output", display},
    controlname{ctl::waterfall, "waterfall", "Live", "Wasserfall", "waterfall window open",
                display},
    controlname{ctl::waterfallcolors, "waterfall-colours", "Live", "Wasserfall",
                "waterfall colours: 0 viridis, 1 classic", display},
};

}  // namespace

// The span refers to the table itself, which has static storage, so it stays valid for the whole
// run and the caller owns nothing. Rows come in table order, and entry i does not describe ctl(i),
// unlike in the component spans: entry 0 is hpein, whose creation index is 45.
std::span<const controlname> controlnames() { return table; }

// Looks for the row by comparing the control in each one. The pointer leads into the static table,
// so it may be kept and must not be freed.
const controlname* controlnameof(ctl c) {
  // The loop variable has to be a reference: its address is returned, and the address of a copy
  // would dangle as soon as the function ended.
  for (const controlname& n : table)
    if (n.control == c) return &n;
  // Reached for components without a row, such as labels, group boxes and buttons. The button
  // spectrallearn, for example, is a valid ctl with a component entry and still gives null, so
  // code that walks the whole component table must test the result before reading it.
  return nullptr;
}

// Translates an alias to the creation index that ctl and the component table use, not to the row's
// position: "highpass" is in row 0 and gives 45, "band1" is in row 5 and gives 50. It knows only
// aliases, while findcomponent takes component names, so "hpein" is not found here. A few words,
// such as "whistle", are both.
int findalias(std::string_view alias) {
  // The whole text must match, including upper and lower case, so "band1" does not stop at
  // "band1-freq" or "band1-width", although those rows come first.
  for (const controlname& n : table)
    if (n.alias == alias) return index(n.control);
  // Zero could not stand for a failed search, because it is the index of PageControl1. Callers
  // must check for -1 before turning the result into a ctl or using it as an index.
  return -1;
}

}  // namespace sonavix
