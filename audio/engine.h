// The engine: one object that owns the signal state, the settings model and every stage of the
// processing chain, so that a program or a test makes a fresh engine and nothing is shared between
// two of them.
//
//   capture ring -> convertin -> IIR bank -> FIR -> hum canceller -> whistle remover -> tone
//                -> hum -> peak -> noise -> static crashes -> spectral -> level -> shift
//                -> fade (only the block after a DSP-off switch)
//   (while DSP is off the stages filter a copy of the input that is not played, so that they
//   follow the sound and come back without a seam; the listener hears the input)
//                -> convertout (gain, key click, clip, round) -> playback ring
//   after a block's last part: the display copy, and the block tap (the captured and the played
//   16-bit block, for a recorder and the waterfall)
//
// Every stage has the same shape: `part(block, values, from, to)` filters samples from..to-1 of
// the block in progress, the parts of a block in turn, and returns how far the block is finished.
// A stage that works sample by sample returns `to`; one that needs the whole block (the hum
// canceller, the whistle remover, while on) returns 0 until its last part has come, then filters
// the block and returns blocksize; the spectral stage returns the end of its last whole hop. The
// chain keeps a cursor for each stage (how far it has been given the block) and gives each stage
// what the stage before it has finished beyond that, so a block that comes in parts is filtered
// just as a whole one, and its samples leave the chain as soon as the last stage has finished
// them: while the hum canceller and the whistle remover are off, part by part. A new stage is one
// line in processpart and one more cursor. The level meter, the shift, the fade and convertout
// follow what the spectral stage has finished.
//
// Threads: processblock runs on the audio thread and holds `chain` for the whole block. Every other
// member function runs on the interface thread; a setup takes `chain` only to install what it
// built.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "audio/audiostream.h"
#include "audio/bypassfade.h"
#include "display/fft.h"
#include "display/pegel.h"
#include "filters/crashfilter.h"
#include "filters/firfilter.h"
#include "filters/freqtune.h"
#include "filters/humcancel.h"
#include "filters/humfilter.h"
#include "filters/iirfilter.h"
#include "filters/noisefilter.h"
#include "filters/peakfilter.h"
#include "filters/spectralnr.h"
#include "filters/whistle.h"
#include "mixer/mixerpanel.h"
#include "settings/extrasettings.h"
#include "settings/inifile.h"
#include "settings/optionen.h"
#include "signal/blocktap.h"
#include "signal/chainmutex.h"
#include "signal/waveiounit.h"

namespace sonavix {

// What the engine asks of the display: the drawing that its start-up, its handlers and its keys
// call for. The desktop program implements it; headless, the engine's own instance does nothing.
class displayhooks {
 public:
  virtual ~displayhooks() = default;
  virtual void displayinit() {}      // start-up: the drawing surfaces, before the first colour
  virtual void lcdclear() {}         // the LCD in lcdcolor, header pictures and preset name
  virtual void statusicons() {}      // status top and column, then statusvalues
  virtual void statusvalues() {}     // the status column's numbers
  virtual void oberflupdate() {}     // the current page's scale, once displayready is set
  virtual void presetname() {}       // the header's preset number and name after a preset key
  virtual void presetstored(int) {}  // slot N's number and name, after Speichern stored it
  virtual void goodbye() {}          // the farewell picture, at every power-off tick
  // The recorder's button on the settings form (the desktop program records; headless, nothing).
  virtual void recordclick() {}
  // The colour choice's dialog: the colour taken, or none when it was cancelled.
  virtual std::optional<std::uint32_t> choosecolor() { return std::nullopt; }
};

// What the display shows, taken at once on the interface thread: the last processed pair of blocks
// (always one pair, never the input of one block with the output of another) and the values the
// audio thread leaves.
struct displaysnapshot {
  std::array<double, blocksize> in{};   // inblock: the input, dry
  std::array<double, blocksize> out{};  // outblock: the filtered block before gain and key click
  double humfreq = 0.0;                 // Hz, the hum filter's tracked frequency
  int peakcount = 0;                    // peaks replaced, modulo 10000
  double inlevel = 0.0;                 // the level meter's followers
  double outlevel = 0.0;
  double shiftfreq = 0.0;    // Hz, the frequency shift
  double bf1rastfreq = 0.0;  // Hz, the band filters' tracked centre frequencies
  double bf2rastfreq = 0.0;
  bool dspoff = false;
  bool muteon = false;
  double humcancelfreq = 0.0;  // Hz, the hum canceller's tracked frequency (0 while off)
  int humcancelheld = 0;       // ... and the harmonics it takes out (0: not locked)
  std::array<double, whistletracker::maxtones>
      whistlefreqs{};  // Hz, whistles being removed (0: none)
};

// Where start-up finds and keeps things, and the screen the main window must stay reachable on.
struct startupplaces {
  std::filesystem::path langdir;  // the language file is looked for (and the template written)
                                  // here; empty: none
  std::filesystem::path config;   // config.dat; empty: none is read
  int screenwidth = 1024;
  int screenheight = 768;
  std::filesystem::path langfile;  // the language file used when langdir holds none; empty: none
};

// How far a stage has been given the block in progress, and how far it has finished it.
struct stagecursor {
  int given = 0;
  int done = 0;
};

// Where the power-off sequence stands after a tick of its timer.
enum class poweroffstep { running, closewindow };

class engine final : public eventsink {
 public:
  engine();
  engine(const engine&) = delete;
  engine& operator=(const engine&) = delete;

  // Audio thread: the work for one filled capture buffer in ring slot `slot`. Allocates nothing.
  void processblock(int slot);
  // Audio thread: the same in parts, for a block that arrives in chunks: samples from..to-1 of
  // ring slot `slot` (a multiple of 32 samples), the parts of a block in order from 0 to
  // blocksize. Each per-block step stays where it is in processblock: the settings, DSP off, the
  // gains and the key click are taken at the block's start, the band filters' redesign, the
  // meter's readings, the peak count and the display copy come after its last part; so the output
  // is processblock's, sample for sample. Returns the end of what is in outring for this block
  // (the spectral stage finishes its samples hop by hop: up to 255 samples may wait for the next
  // part; never any after the block's last part). Allocates nothing.
  int processpart(int slot, int from, int to);
  // Interface thread, with the stream closed: the block in progress (if any) is given up, the next
  // part starts a block. Also marks whether parts come from a live stream, for the handlers below.
  void partsended();
  void setchunked(bool live) { chunked_ = live; }

  // Start-up, shutdown and the keys run on the interface thread and are the same for every program.
  //
  // The settings form's creation: the language file, the device lists, config.dat, the working
  // preset, the main window kept reachable, the preset list, settingsready, the display surfaces,
  // the colours, every filter design, displayready and the page's scale. Only the device
  // enumeration touches the sound card; the back end is set on `stream` before. Returns how
  // config.dat was found.
  configstatus optionsinit(const startupplaces& places);
  // The same in two halves, for a program that sets controls of its own between them with the
  // handlers held off: optionsload ends with settingsready clear after the preset list,
  // optionsready sets it and does the rest.
  configstatus optionsload(const startupplaces& places);
  void optionsready();
  // How the last start-up found our own controls' file.
  extrastatus extrasloaded() const { return extrasloaded_; }
  // The first tick of the start-up timer: opens the stream on the chosen devices and the mixer,
  // selects the saved mixer sources and draws the page's scale.
  void startaudio();
  // Every 100 to 200 ms while the stream should run: watches it (audiostream::watch) and, when a
  // retry listed the devices anew, gives the device lists their new items and the chosen devices
  // their new numbers, found by name; when the stream is back, the mixers are opened anew. The
  // settings and the filters stay as they are.
  audiostream::watchevent watchaudio();
  // The END key's part in the engine: the power-off sequence begins.
  void poweroff() { shutdown_ = true; }
  bool shuttingdown() const { return shutdown_; }
  // A tick of the power-off timer: the farewell picture at every tick, the stream closed at the
  // second, the window to be closed after the seventh.
  poweroffstep shutdowntick();
  int shutdownticks() const { return shutdownticks_; }
  // The settings form's destruction, however the program ends: the stream is closed first (no
  // block runs against settings going away), then the working slot and config.dat are saved.
  // Returns an empty string or why config.dat could not be written.
  std::string formdestroy();
  // What start-up and formdestroy have to tell the user about the settings files, oldest first,
  // each once: a language file that cannot be used, a config.dat or sonavix.ini that is there but
  // could not be read (kept as it is, the defaults used) and where its settings were saved instead.
  std::vector<std::string> takenotes();

  // Interface thread: what the display shows, in one call.
  void snapshot(displaysnapshot& s);

  // Handlers of the settings form. Each does nothing while settingsready is clear.
  void filtmodusupdate(ctl sender);  // redesigns every stage in a fixed order
  void firupdate(ctl sender);        // FIR width controls, then the FIR design
  void mixerupdate(ctl sender);      // the gains (and, with a mixer, the mixer panel)
  // The DSP-off key: toggles dspoff, then the gains follow.
  void dspoffkey();
  // The colour selection: lcdcolor from bgfarbe, lighton and customcolor, then the LCD redrawn.
  void bgfarbeClick();
  // The colour button: the display's dialog picks customcolor, then the colour selection.
  void colorchoiceClick();
  // The gain rule: outgain and beepgain from the output and key-click volumes, Mute and DSP off.
  void updategains();
  // The low-latency choice (lowlatency): the stream's chunk size, and the stream reopened with it
  // once it runs. Item 0 is whole blocks; 1..4 chunks of 512, 256, 128 and 64 samples.
  void latencyupdate();
  static int lowlatencychunk(int item);

  // Interface thread: a consistent copy of the last processed pair of blocks.
  void displaycopy(blockspan dispin, blockspan dispout);
  // Interface thread: from the next block on, every block's captured and played 16-bit samples go
  // to `tap` (none: null). Once this returns, the tap given before is no longer called.
  void settap(blocktap* tap);

  void setdisplay(displayhooks* hooks) { display_ = hooks != nullptr ? hooks : &nodisplay_; }
  displayhooks& display() { return *display_; }
  const startupplaces& places() const { return places_; }

  // The model raises its events here.
  void raise(evt e, ctl sender, int arg) override;

  signalstate sig;
  toptions options;
  mixerpanel mixer{options, sig};  // devices, sources and the sound card's mixer

  // The frequency shift's amount in Hz, -4000..4000 (not a control of the form; kept in presets).
  double shiftfreq() const { return shift.shiftfreq.load(); }
  void setshiftfreq(double hz) { shift.shiftfreq.store(hz); }
  // The display's floors under the level meter's readings (0.0001), stored back so that the meter
  // continues from them.
  void raiselevelfloors();
  // Before the first block of a file run: which of the chain's measurements it reads. The level
  // meter runs only for `levels` (a report asks for them); the noise floor and gain follow the
  // signal while the gain is off only for `noisegain` (the gain is switched on at some time).
  void measurefor(bool levels, bool noisegain) {
    level.measuring = levels;
    noise.following = noisegain;
  }

 private:
  // Tests look at the stages through this; no program does.
  friend struct engineaccess;

  // The stages, in chain order. Only processblock and the handlers reach them, under `chain`.
  iirfilter iir;
  firfilter fir;
  humcancel humcanceller;  // hum canceller, off by default
  whistleremover whistle;  // whistle remover, off by default
  tonefilter tone;
  humfilter hum;
  peakfilter peak;
  noisefilter noise;    // noise reduction
  crashfilter crash;    // static-crash remover, off by default
  spectralnr spectral;  // spectral noise reduction, off by default
  pegel level;
  freqtune shift;
  bypassfade fade;  // into and out of DSP off without a click, where the program plays the input

  // Held by the audio thread for a whole block, or one part of it; in chunked mode a setup's
  // install waits for the end of a block begun in parts.
  chainmutex chain;

 public:
  fft analysis;  // the display's spectrum analysis, on the interface thread

  inifile ini{options, shift.shiftfreq};  // the preset table and config.dat
  extrasettings extras{options};          // our own controls, in a file beside config.dat

 private:
  displayhooks nodisplay_;
  displayhooks* display_ = &nodisplay_;
  startupplaces places_;
  extrastatus extrasloaded_ = extrastatus::missing;
  std::vector<std::string> notes_;
  bool shutdown_ = false;
  int shutdownticks_ = 0;

  void beginblock();
  void endblock();

  // The block in progress, audio thread: its settings and what convertout and the fade apply.
  published_values blockvalues_;
  outputgains blockgains_;
  bool blockdspoff_ = false;
  int ready_ = 0;  // samples of the block already in outring
  // The stages' cursors in the block in progress, in chain order: one for each stage processpart
  // runs (iir to shift).
  std::array<stagecursor, 11> cursors_{};
  // What the stages filter while DSP is off (the listener hears the input instead).
  std::array<double, blocksize> background_{};
  std::atomic<bool> chunked_{false};

  std::mutex handoff_;
  std::array<double, blocksize> handin_{};
  std::array<double, blocksize> handout_{};
  blocktap* tap_ = nullptr;  // under handoff_

 public:
  long listings_ = -1;        // the stream's listing the device lists show
  audiostream stream{*this};  // last, so that it closes before anything it uses goes away
};

}  // namespace sonavix
