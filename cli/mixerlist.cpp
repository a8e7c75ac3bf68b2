/*
 * Resolves the input and output choices to full device names, then prints the ALSA mixer report
 * for them. Both are settled before the mixer object is made, so a bad choice throws with nothing
 * printed. An empty name stands for the default device.
 */
#include "cli/mixerlist.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <vector>

#include "cli/settingsargs.h"
#include "mixer/mixerreport.h"
#include "platform/alsamixer.h"
#include "platform/portaudiodevice.h"

namespace sonavix {

namespace {

std::string lower(std::string s) {
  // A negative char, as in a UTF-8 name, would be undefined behaviour in tolower.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A device by number, by its whole name or by the one name that contains it (case ignored).
std::string pickname(const std::vector<std::string>& names, const std::string& given,
                     const char* side) {
  if (given.empty() || given == "-1") return {};
  const std::string what = std::string(side) + " device '" + given + "'";
  if (std::all_of(given.begin(), given.end(), [](unsigned char c) { return std::isdigit(c); })) {
    // Eight digits fit a long; longer input becomes -1, which the range check rejects, so stol
    // cannot overflow.
    const long n = given.size() < 9 ? std::stol(given) : -1;
    if (n < 0 || n >= static_cast<long>(names.size()))
      throw run_error("there is no " + what + " (see --list-devices)");
    return names[static_cast<std::size_t>(n)];
  }
  // An exact name wins over partial ones: with "USB" and "USB 2" listed, "USB" is not ambiguous.
  if (std::find(names.begin(), names.end(), given) != names.end()) return given;
  std::vector<std::string> found;
  for (const std::string& n : names)
    if (lower(n).find(lower(given)) != std::string::npos) found.push_back(n);
  if (found.size() == 1) return found.front();
  throw run_error("the " + what + (found.empty() ? " does not exist" : " is ambiguous") +
                  " (see --list-devices)");
}

}  // namespace

int runlistmixer(const std::string& input, const std::string& output) {
  std::string in;
  std::string out;
  // With both defaults, a failing device list cannot stop the report.
  if (!input.empty() || !output.empty()) {  // names only from the device list
    portaudiodevices devices;
    if (!devices.ok()) throw run_error(devices.error());
    in = pickname(devices.inputnames(), input, "input");
    out = pickname(devices.outputnames(), output, "output");
  }
  alsamixer mix;
  std::cout << mixerlisting(mix, in, out, &alsamixer::mixername);
  return 0;
}

}  // namespace sonavix
