// The desktop program as a user meets it: sonavix in a real X server (Xvfb) with a private
// PulseAudio server as its sound card. The 2ndOPT key opens the settings form; picking the input
// device in its list reopens the stream on that device, and a tone played into the receiver's side
// still comes out of the speakers.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/skinlayout.h"
#include "tests/support/pulseserver.h"
#include "tests/support/xserver.h"

namespace sonavix::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The output of a shell command.
std::string output(const std::string& command) {
  std::string text;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    pclose(p);
  }
  return text;
}

// The ids of the record streams the sound server has open: a new one is a stream opened anew.
std::set<std::string> recordstreams() {
  std::set<std::string> ids;
  std::istringstream lines(output("pactl list short source-outputs 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty()) ids.insert(line.substr(0, line.find('\t')));
  return ids;
}

void xdo(const std::string& args) {
  ASSERT_EQ(std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()), 0) << args;
}

TEST(Settingsformdesktop, TheFormOpensAndPickingTheInputDeviceReopensTheStreamWithSound) {
  pulseserver server;  // its environment is this process's: the children reach it
  const xserver x;
  x.exportdisplay();

  // The program in a working directory of its own (config.dat and language files live there).
  const std::string work = server.file("work");
  fs::create_directories(work);
  // Its settings there by name; the form in the design texts, as a German desktop has it.
  child program({"sh", "-c",
                 "cd '" + work +
                     "' && LANG=de_DE.UTF-8 LC_ALL= LC_MESSAGES= exec '" SONAVIX_BIN_DIR
                     "/sonavix' --settings-dir ."},
                server.file("sonavix.out"), server.file("sonavix.err"));
  ASSERT_TRUE(waitfor(
      [] { return !output("xdotool search --onlyvisible --name '^Sonavix$'").empty(); }, 15.0))
      << "the main window did not appear";
  // The first timer tick opens the sound card: a record stream appears on the server.
  ASSERT_TRUE(waitfor([] { return !recordstreams().empty(); }, 10.0)) << server.log();
  const std::set<std::string> before = recordstreams();

  // The 2ndOPT key on the main window (at 201, 111 without a config.dat).
  const skinkeyplace& key = placeof(skinkey::secondopt);
  xdo("mousemove " + std::to_string(201 + key.x + 12) + " " + std::to_string(111 + key.y + 7) +
      " click 1");
  ASSERT_TRUE(waitfor(
      [] { return !output("xdotool search --onlyvisible --name '^Filtereinstellungen$'").empty(); },
      10.0))
      << "the settings form did not open";
  const std::string form = output("xdotool search --onlyvisible --name '^Filtereinstellungen$'");
  const std::string id = form.substr(0, form.find('\n'));
  xdo("windowfocus --sync " + id);  // no window manager: the focus set directly

  // The page "Optionen", then the input device list: a click gives it the focus (Escape closes
  // its drop-down again) and typing the device's name picks it, as in any list of names.
  xdo("mousemove --window " + id + " 275 12 click 1");
  xdo("mousemove --window " + id + " 102 194 click 1");
  std::this_thread::sleep_for(300ms);
  xdo("key Escape");
  xdo("type --delay 60 radiomon");
  ASSERT_TRUE(waitfor(
      [&] {
        const std::set<std::string> now = recordstreams();
        return !now.empty() && std::none_of(now.begin(), now.end(),
                                            [&](const std::string& s) { return before.count(s); });
      },
      10.0))
      << "the stream was not reopened";
  std::this_thread::sleep_for(500ms);

  // Sound still flows: a tone into the receiver's side, heard on the speakers (at the program's
  // default volume, a sixteenth).
  writewav16(server.file("tone.wav"), sine16(1000.0, 8000.0, 11025 * 3));
  recorder rec("speakers.monitor", server.file("out.wav"));
  std::this_thread::sleep_for(300ms);
  play("radio", server.file("tone.wav"));
  std::this_thread::sleep_for(500ms);
  const std::vector<double> heard = rec.stop();
  double loudest = 0.0;
  for (std::size_t from = 0; from + 11025 <= heard.size(); from += 2205)
    loudest = std::max(loudest, windowrms(heard, from, 11025));
  EXPECT_GT(loudest, 8000.0 / std::sqrt(2.0) / 16.0 * 0.5) << server.log();

  program.signal(SIGTERM);  // ends as a session's end would, saving config.dat
  EXPECT_EQ(program.wait(15.0), 0);
  EXPECT_TRUE(fs::exists(work + "/config.dat"));
}

}  // namespace
}  // namespace sonavix::test
