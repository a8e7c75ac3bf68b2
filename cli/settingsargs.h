// The settings options of sonavix-filter, shared by the offline and the live mode: NAME=VALUE
// assignments checked against the settings model, and building the engine's settings the way
// start-up builds them.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "settings/resultfile.h"

namespace sonavix {

// A problem with the command line: exit status 2.
class usage_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A problem with a file or a device: exit status 1.
class run_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One NAME=VALUE: a control of the settings model, or the pseudo-controls dspoff and shiftfreq.
struct assignment {
  enum class target { control, dspoff, shiftfreq };
  target kind = target::control;
  ctl control = ctl::PageControl1;
  int value = 0;     // control or dspoff
  double hz = 0.0;   // shiftfreq
  std::string text;  // as given, for messages
};

// Parses NAME=VALUE; NAME is the form's name of the control or its alias. Throws usage_error for an
// unknown name, a malformed number or a value out of the control's design range. `pseudo` admits
// dspoff and shiftfreq.
assignment parseassignment(const toptions& form, const std::string& text, bool pseudo);

// Throws usage_error when the control's value is out of the range it has in `form` now; `when`
// says at which moment ("at 3 s").
void checkrange(const toptions& form, const assignment& a, const std::string& when);

struct settingsargs {
  std::vector<std::string> set;           // --set NAME=VALUE, in order
  std::optional<std::string> shift;       // --shift HZ
  bool dspoff = false;                    // --dsp-off
  std::string config;                     // --config FILE: its general settings and slot 0
  int preset = 0;                         // --preset N: then slot N (1..6)
  std::optional<std::string> saveconfig;  // --save-config FILE: written at the end of the run
  int chunk = blocksize;                  // --chunk N: samples the chain runs on at a time
};

// Builds the settings as start-up does: the form's defaults, every --set in order with the handlers
// held off, --shift, --dsp-off; then settingsready, the gains and one filtmodusupdate. Warnings
// (a config file that is ignored, a control that has no effect) go to stderr when `warn` is set.
// Throws run_error for a --config file that does not exist.
void buildsettings(engine& e, const settingsargs& args, bool warn = true);

// Applies an assignment as a user would at that moment, with settingsready set.
void applyasuser(engine& e, const assignment& a);

// --save-config's two files: config.dat as named, and our own controls' file beside it. A file
// that --config's start-up found but could not use is never replaced: its settings go to
// NAME.new beside it, and a notice on stderr says so.
struct configresult {
  resultfile config;
  resultfile extras;
  // Checks both destinations and opens their temporaries. Empty, or why not.
  std::string prepare(const engine& e, const std::string& path);
  // Commits both. Empty, or why not.
  std::string commit();
};

// --save-config: the settings the run ended with into the working preset, and as config.dat holds
// them, with our own controls beside it, into `files` (prepared before the run; the caller commits
// them with the other results). Throws run_error when a file cannot be written.
void saveendconfig(engine& e, configresult& files);

// The table --list-controls prints: the controls whose alias, name, page, group, caption or
// description contains `pattern` (case ignored; all when empty).
std::string listcontrols(const toptions& form, const std::string& pattern = {});

}  // namespace sonavix
