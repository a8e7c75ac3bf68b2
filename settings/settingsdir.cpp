/*
 * Turns environment values and paths into two decisions, where the settings live and which
 * language file the form starts with, and creates the settings directory on request. Environment
 * reads happen only in the two helpers that fill plain structs; the rules then work on those
 * structs, so they can be run with made-up values. Only the directory creation changes the disk.
 */
#include "settings/settingsdir.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "settings/lngfile.h"

namespace sonavix {

namespace fs = std::filesystem;

namespace {

// Folds an unset variable into an empty string, so the rules below need a single test for both
// cases.
std::string envvar(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

settingsenv settingsenvfromenvironment() {
  return {.xdgconfighome = envvar("XDG_CONFIG_HOME"), .home = envvar("HOME")};
}

settingsdir findsettingsdir(const fs::path& chosen, const fs::path& workingdir,
                            const settingsenv& env) {
  // An absolute `chosen` replaces `workingdir` in the join; a relative one is appended, so
  // "../cfg" from "/home/u" gives "/home/cfg".
  if (!chosen.empty()) return {(workingdir / chosen).lexically_normal(), settingsorigin::chosen};
  std::error_code ec;
  if (fs::is_regular_file(workingdir / configname, ec))
    return {workingdir, settingsorigin::workingdir};
  if (const fs::path base = configbase(env); !base.empty())
    return {(base / appdirname).lexically_normal(), settingsorigin::xdg};
  return {workingdir, settingsorigin::workingdir};
}

fs::path configbase(const settingsenv& env) {
  const fs::path xdg(env.xdgconfighome);
  if (xdg.is_absolute()) return xdg;
  const fs::path home(env.home);
  if (home.is_absolute()) return home / ".config";
  return {};
}

std::string describe(const settingsdir& place) {
  switch (place.origin) {
    case settingsorigin::chosen:
      return "settings in " + place.dir.string() + " (--settings-dir)";
    case settingsorigin::workingdir:
      return "settings in " + place.dir.string() + " (the working directory, which holds " +
             std::string(configname) + ")";
    case settingsorigin::xdg:
      break;
  }
  return "settings in " + place.dir.string();
}

std::string makesettingsdir(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (fs::exists(dir, ec)) return dir.string() + " is not a directory";
  // The missing directories from the outermost in, each for its owner alone.
  std::vector<fs::path> missing;
  // Climbs until something exists, so `missing` runs from the innermost directory outwards and is
  // walked in reverse below.
  for (fs::path p = dir; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    // The root is its own parent; without this stop the climb could repeat forever.
    if (p == p.parent_path()) break;
  }
  for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
    // A false result without an error means the directory is already there, which is accepted.
    if (!fs::create_directory(*p, ec) && ec)
      return "cannot create " + p->string() + ": " + ec.message();
    fs::permissions(*p, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  if (!fs::is_directory(dir, ec)) return "cannot create " + dir.string();
  return {};
}

localeenv localeenvfromenvironment() {
  return {.lcall = envvar("LC_ALL"), .lcmessages = envvar("LC_MESSAGES"), .lang = envvar("LANG")};
}

std::string messagelocale(const localeenv& env) {
  if (!env.lcall.empty()) return env.lcall;
  if (!env.lcmessages.empty()) return env.lcmessages;
  return env.lang;
}

// The length test precedes `locale[2]`, so a bare "de" is never indexed past its end.
bool germanlocale(std::string_view locale) {
  // "de" alone or followed by a territory, code set or modifier; not "dev" or "deu".
  return locale.starts_with("de") &&
         (locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@');
}

fs::path datadirof(const fs::path& bindir) {
  // The ".." is resolved in the text alone: "/opt/x/bin" gives "/opt/x/share/sonavix", even if
  // "bin" is a symlink.
  return (bindir / ".." / "share" / appdirname).lexically_normal();
}

languagechoice chooselanguage(const fs::path& settings, const fs::path& datadir,
                              std::string_view locale) {
  if (fs::path own = findlangfile(settings); !own.empty())
    return {own, "the settings directory's " + own.string()};
  if (germanlocale(locale))
    return {{}, "German, the design texts (locale " + std::string(locale) + ")"};
  const fs::path english = datadir / englishlngname;
  std::error_code ec;
  if (!fs::is_regular_file(english, ec))
    return {{}, "German, the design texts: " + english.string() + " is missing"};
  return {english, "English (" + english.string() + ")"};
}

}  // namespace sonavix
