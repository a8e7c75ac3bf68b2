// Where the desktop program keeps its settings (config.dat, sonavix.ini, the language files it
// looks for and the language template it writes), and which language file the settings form starts
// in.
//
// The settings directory, in this order:
//   1. the directory the user names (sonavix --settings-dir DIR);
//   2. the working directory, when it holds a config.dat (how existing settings keep working);
//   3. $XDG_CONFIG_HOME/sonavix, or ~/.config/sonavix where XDG_CONFIG_HOME is unset, empty or
//      relative (the XDG base directory rules).
// The language: a language file in the settings directory, when there is one; otherwise the
// design texts (German) under a German locale, and the shipped English file under every other.
//
// Plain functions over values; the *fromenvironment helpers read the process environment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sonavix {

// How the settings directory was chosen.
enum class settingsorigin {
  chosen,      // named on the command line
  workingdir,  // the working directory holds config.dat
  xdg,         // $XDG_CONFIG_HOME/sonavix or ~/.config/sonavix
};

struct settingsdir {
  std::filesystem::path dir;  // absolute
  settingsorigin origin = settingsorigin::xdg;
};

// The environment variables the rule reads.
struct settingsenv {
  std::string xdgconfighome;  // XDG_CONFIG_HOME
  std::string home;           // HOME
};
settingsenv settingsenvfromenvironment();

inline constexpr std::string_view configname = "config.dat";
inline constexpr std::string_view appdirname = "sonavix";  // under $XDG_CONFIG_HOME

// The base directory of a user's configuration: XDG_CONFIG_HOME when it is absolute (relative
// values are invalid under the XDG rules), else ~/.config with an absolute HOME, else empty.
std::filesystem::path configbase(const settingsenv& env);

// The settings directory for `chosen` (empty: none named) started in `workingdir` (absolute).
// A relative `chosen` is taken from the working directory. With neither an absolute
// XDG_CONFIG_HOME nor an absolute HOME the working directory is used.
settingsdir findsettingsdir(const std::filesystem::path& chosen,
                            const std::filesystem::path& workingdir, const settingsenv& env);

// One line for the user: the directory and why it was chosen.
std::string describe(const settingsdir& place);

// Creates `dir` and its missing parents (new ones readable by the owner only, as the XDG rules
// ask). Returns an empty string, or why it could not be made (also when `dir` is not a directory).
std::string makesettingsdir(const std::filesystem::path& dir);

// The locale that decides the language of messages: LC_ALL, else LC_MESSAGES, else LANG (the first
// that is set and not empty); empty when none is.
struct localeenv {
  std::string lcall;
  std::string lcmessages;
  std::string lang;
};
localeenv localeenvfromenvironment();
std::string messagelocale(const localeenv& env);
// True for a German locale ("de", "de_DE.UTF-8", "de_AT@euro" ...).
bool germanlocale(std::string_view locale);

inline constexpr std::string_view englishlngname = "english.lng";
inline constexpr std::string_view germanlngname = "deutsch.lng";

// The files shipped with the program, beside its binary: <bindir>/../share/sonavix.
std::filesystem::path datadirof(const std::filesystem::path& bindir);

// The language file the settings form starts with, and why.
struct languagechoice {
  std::filesystem::path file;  // empty: the design texts
  std::string why;             // for the start-up message
};
// A language file in `settings` wins; else the design texts under a German `locale`; else
// <datadir>/english.lng (the design texts, when that file is missing, with the reason said).
languagechoice chooselanguage(const std::filesystem::path& settings,
                              const std::filesystem::path& datadir, std::string_view locale);

}  // namespace sonavix
