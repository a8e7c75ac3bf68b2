// The desktop program as a listener meets it: build/bin/sonavix started in an empty working
// directory on a real X server (Xvfb, no window manager) with a private PulseAudio server as its
// sound card, looked at through screenshots of the screen and worked with real pointer events
// (xdotool). What it shows is compared with the artwork and the LCD drawing computed here.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "audio/engine.h"
#include "gui/grafik.h"
#include "gui/lcdsurface.h"
#include "gui/skin.h"
#include "gui/skinlayout.h"
#include "tests/support/pulseserver.h"
#include "tests/support/wavfixture.h"
#include "tests/support/xserver.h"

namespace sonavix::test {
namespace {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

double since(clock::time_point t) {
  return std::chrono::duration<double>(clock::now() - t).count();
}

// The servers and this process's own connection to the X server, for screenshots.
struct world {
  pulseserver pulse;
  xserver x;
  int argc = 1;
  char name[9] = "dsp_test";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QGuiApplication> app;
  skinpictures pictures;
  lcdsurface lcd;  // for texts as the LCD writes them
  world() {
    x.exportdisplay();
    app = std::make_unique<QGuiApplication>(argc, argv);
    pictures = drawskin();
    lcd.lcdcolor = qRgb(104, 144, 120);
  }
};
world& w() {
  static world instance;
  return instance;
}

// The screen's pixels in r.
QImage grab(const QRect& r) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

QImage plain(QSize size, QRgb colour) {
  QImage out(size, QImage::Format_RGB32);
  out.fill(colour);
  return out;
}

QImage anded(QPoint from, QSize size = iconsheet::iconsize) {
  QImage out = plain(size, w().lcd.lcdcolor);
  andimage(out, QPoint(0, 0), w().pictures.icons, QRect(from, size));
  return out;
}

QImage written(QSize size, const QString& text) {
  QImage out = plain(size, w().lcd.lcdcolor);
  w().lcd.text(out, 0, 0, text);
  return out;
}

QImage keyface(int facerow, bool pressed) {
  return w().pictures.keys.copy(pressed ? 26 : 0, 16 * facerow, 26, 16);
}

// The program, started in `dir`.
class program {
 public:
  explicit program(const std::filesystem::path& dir, std::vector<std::string> args = {}) {
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    // Its settings in `dir` by name; the form in the design texts, as a German desktop has it.
    std::vector<std::string> argv{"env",
                                  "LANG=de_DE.UTF-8",
                                  "LC_ALL=",
                                  "LC_MESSAGES=",
                                  std::string(SONAVIX_BIN_DIR) + "/sonavix",
                                  "--settings-dir",
                                  dir.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    err_ = (dir / "stderr.txt").string();
    started_ = clock::now();
    process_ = std::make_unique<child>(argv, (dir / "stdout.txt").string(), err_);
    std::filesystem::current_path(here);
  }

  // Waits for the main window and its first LCD drawing; false when neither came.
  bool waitforlcd() {
    return waitfor([&] {
      const std::string ids = xdotool({"search", "--onlyvisible", "--name", "^Sonavix$"});
      std::istringstream in(ids);
      for (std::string id; std::getline(in, id);) {
        id_ = id;
        place_ = place();
        if (grab(QRect(place_ + QPoint(34, 60), QSize(1, 1))).pixel(0, 0) == w().lcd.lcdcolor)
          return true;
      }
      return false;
    });
  }
  double startedfor() const { return since(started_); }

  // The window's place on the screen.
  QPoint place() const {
    const std::string g = xdotool({"getwindowgeometry", "--shell", id_});
    int x = -1, y = -1;
    std::istringstream in(g);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("X=", 0) == 0) x = std::stoi(line.substr(2));
      if (line.rfind("Y=", 0) == 0) y = std::stoi(line.substr(2));
    }
    return QPoint(x, y);
  }
  // The window's client area, or a part of it.
  QImage shot(const QRect& r = QRect(0, 0, 540, 184)) { return grab(r.translated(place_)); }

  // Pointer events at client coordinates.
  void moveto(QPoint at) {
    const QPoint s = place_ + at;
    xdotool({"mousemove", std::to_string(s.x()), std::to_string(s.y())});
  }
  // (The X server takes the motion and the click in the order they are sent.)
  void click(QPoint at, int button = 1) {
    const QPoint s = place_ + at;
    xdotool({"mousemove", std::to_string(s.x()), std::to_string(s.y()), "click",
             std::to_string(button)});
  }
  void press(skinkey k) {
    const skinkeyplace& p = placeof(k);
    click(QPoint(p.x + 12, p.y + 7));
  }
  void refresh() { place_ = place(); }
  const std::string& id() const { return id_; }
  // Keys from the keyboard, to the window (given the focus first: there is no window manager).
  void key(const std::string& keys, const char* how = "key") {
    xdotool({"windowfocus", "--sync", id_});
    xdotool({how, keys});
  }

  int wait(double seconds) { return process_->wait(seconds); }
  void signal(int sig) { process_->signal(sig); }
  std::string errors() const { return readtext(err_); }

 private:
  std::unique_ptr<child> process_;
  std::string err_;
  std::string id_;
  QPoint place_;
  clock::time_point started_;
};

// SONAVIX_DSPSHOTS=dir keeps what the window showed at a few moments, for a look at it.
void keep(program& p, const char* name) {
  if (const char* dir = std::getenv("SONAVIX_DSPSHOTS"))
    p.shot().save(QString::fromLocal8Bit(dir) + QStringLiteral("/") + QLatin1String(name) +
                  QStringLiteral(".png"));
}

// The id of the visible window named `name` (a regular expression), or empty.
std::string windownamed(const std::string& name) {
  const std::string ids = xdotool({"search", "--onlyvisible", "--name", name});
  return ids.substr(0, ids.find('\n'));
}

// A window's place and size on the screen, in device pixels.
QRect geometryof(const std::string& id) {
  int x = -1, y = -1, width = -1, height = -1;
  std::istringstream in(xdotool({"getwindowgeometry", "--shell", id}));
  for (std::string line; std::getline(in, line);) {
    const std::string key = line.substr(0, line.find('='));
    const int v = line.find('=') == std::string::npos ? -1 : std::stoi(line.substr(key.size() + 1));
    if (key == "X") x = v;
    if (key == "Y") y = v;
    if (key == "WIDTH") width = v;
    if (key == "HEIGHT") height = v;
  }
  return QRect(x, y, width, height);
}

// What the tag line under the LCD shows with `message` in its place.
QImage tagline(const QString& message, bool warning = false) {
  QImage face = w().pictures.face.copy();
  drawtagline(face, w().pictures.tagground, message, warning);
  return face.copy(tagstrip);
}

// The regions a user looks at.
const QRect presetregion(130, 25, 110, 15);
const QRect grouprect(380, 20, 26, 16);
const QRect muterect(320, 20, 26, 16);
const QRect dspoffrect(350, 20, 26, 16);
const QRect labelstrip(31, 131, 309, 16);  // under the panes: the page's scale labels

// Until the screen shows `expect` in r.
bool shows(program& p, const QRect& r, const QImage& expect, double seconds = 20.0) {
  return waitfor([&] { return p.shot(r) == expect; }, seconds);
}

class dspprogram : public ::testing::Test {
 protected:
  void SetUp() override { w(); }
};

// What a user sees at the first start, every key with real pointer events, power-off by END,
// and a restart that finds page, group, preset and place again.
TEST_F(dspprogram, FirstStartKeysPowerOffAndRestart) {
  tempdir dir;
  const QImage blank = plain(iconsheet::iconsize, w().lcd.lcdcolor);
  QImage pages[3];
  QPoint moved;
  {
    program p(dir.path());
    ASSERT_TRUE(p.waitforlcd()) << p.errors();
    std::printf("first LCD drawn %.2f s after the start (seen from outside)\n", p.startedfor());
    // The design place without config.dat, the LCD colour everywhere the pages leave it.
    EXPECT_EQ(p.place(), QPoint(201, 111));
    EXPECT_EQ(p.shot(QRect(345, 45, 26, 100)), plain(QSize(26, 100), w().lcd.lcdcolor));
    EXPECT_EQ(p.shot(QRect(50, 18, 70, 25)), anded(iconsheet::inputheader.topLeft(), {70, 25}));
    EXPECT_EQ(p.shot(QRect(250, 18, 55, 25)), anded(iconsheet::outputheader.topLeft(), {55, 25}));
    EXPECT_TRUE(shows(p, presetregion, written(presetregion.size(), QStringLiteral("1: "))));
    EXPECT_EQ(p.shot(grouprect), anded(iconsheet::groupiir));
    EXPECT_EQ(p.shot(muterect), blank);
    EXPECT_EQ(p.shot(dspoffrect), blank);
    // The frame, the panel, the keys: the face as drawn, the preset keys with their digits.
    const QImage face = w().pictures.face;
    EXPECT_EQ(p.shot(QRect(0, 0, 540, 10)), face.copy(0, 0, 540, 10));
    EXPECT_EQ(p.shot(QRect(415, 0, 125, 184)).copy(0, 0, 125, 184), [&] {
      QImage f = face.copy(415, 0, 125, 184);
      for (const skinkeyplace& k : skinkeys())
        if (k.facerow != 8)
          for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 26; ++x)
              f.setPixel(k.x - 415 + x, k.y - 1 + y, keyface(k.facerow, false).pixel(x, y));
      return f;
    }()) << "the key panel";
    EXPECT_EQ(p.errors().find("No input"), std::string::npos) << p.errors();
    keep(p, "first");

    // The hit boxes exclude their borders: presses on preset 3's edges do nothing.
    const skinkeyplace& k3 = placeof(skinkey::preset3);
    for (const QPoint at : {QPoint(k3.x, k3.y + 7), QPoint(k3.x + 25, k3.y + 7),
                            QPoint(k3.x + 12, k3.y), QPoint(k3.x + 12, k3.y + 15)})
      p.click(at);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(p.shot(presetregion), written(presetregion.size(), QStringLiteral("1: ")));
    EXPECT_EQ(p.shot(QRect(k3.x, k3.y - 1, 26, 16)), keyface(k3.facerow, false));

    // Preset 3 held: pressed face and its name; released: raised again.
    p.moveto(QPoint(k3.x + 12, k3.y + 7));
    xdotool({"mousedown", "1"});
    EXPECT_TRUE(shows(p, QRect(k3.x, k3.y - 1, 26, 16), keyface(k3.facerow, true)));
    EXPECT_TRUE(shows(p, presetregion, written(presetregion.size(), QStringLiteral("3: "))));
    keep(p, "held");
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(shows(p, QRect(k3.x, k3.y - 1, 26, 16), keyface(k3.facerow, false)));

    // VM2 cycles the groups IIR, FIR, other, IIR; left at FIR.
    for (const QPoint group :
         {iconsheet::groupfir, iconsheet::groupother, iconsheet::groupiir, iconsheet::groupfir}) {
      p.press(skinkey::vm2);
      EXPECT_TRUE(shows(p, grouprect, anded(group))) << group.x() << "," << group.y();
    }
    // A double click is two presses; the right button presses keys too.
    {
      const skinkeyplace& k = placeof(skinkey::vm2);
      const QPoint at = p.place() + QPoint(k.x + 12, k.y + 7);
      xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "--repeat",
               "2", "--delay", "60", "1"});
      EXPECT_TRUE(shows(p, grouprect, anded(iconsheet::groupiir)));
      p.click(QPoint(k.x + 12, k.y + 7), 3);
      EXPECT_TRUE(shows(p, grouprect, anded(iconsheet::groupfir)));
    }
    // VM1 cycles the three pages (each its own scale labels); left at page 1.
    pages[0] = p.shot(labelstrip);
    for (int i = 1; i <= 4; ++i) {
      p.press(skinkey::vm1);
      if (i < 3) {
        EXPECT_TRUE(waitfor([&] { return p.shot(labelstrip) != pages[i - 1]; })) << i;
        std::this_thread::sleep_for(200ms);
        pages[i] = p.shot(labelstrip);
        EXPECT_NE(pages[i], pages[0]);
      } else {
        EXPECT_TRUE(shows(p, labelstrip, pages[i % 3])) << i;
      }
    }
    // DSPoff and Mute put their icons up and take them down again.
    for (const auto& [key, rect, icon] :
         {std::tuple{skinkey::dspoff, dspoffrect, iconsheet::dspoff},
          std::tuple{skinkey::mute, muterect, iconsheet::mute}}) {
      p.press(key);
      EXPECT_TRUE(shows(p, rect, anded(icon)));
      keep(p, key == skinkey::mute ? "mute" : "dspoff");
      p.press(key);
      EXPECT_TRUE(shows(p, rect, blank));
    }

    // Dragging by the top strip: the window follows the pointer (no window manager here).
    const QPoint before = p.place();
    p.moveto(QPoint(470, 7));
    xdotool({"mousedown", "1"});
    for (int step = 1; step <= 6; ++step)
      xdotool({"mousemove", std::to_string(before.x() + 470 + 10 * step),
               std::to_string(before.y() + 7 + 7 * step)});
    xdotool({"mouseup", "1"});
    moved = before + QPoint(60, 42);
    EXPECT_TRUE(waitfor([&] { return p.place() == moved; }))
        << p.place().x() << "," << p.place().y();
    p.refresh();
    // Dragging elsewhere (the LCD) does not move it.
    p.moveto(QPoint(200, 100));
    xdotool({"mousedown", "1"});
    xdotool({"mousemove_relative", "30", "30"});
    xdotool({"mouseup", "1"});
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(p.place(), moved);

    // 2ndOPT: the settings form at the window's left, its top + 186.
    p.press(skinkey::secondopt);
    std::string form;
    EXPECT_TRUE(waitfor([&] {
      form = xdotool({"search", "--onlyvisible", "--name", "^Filtereinstellungen$"});
      return !form.empty();
    }));
    if (!form.empty()) {
      const std::string g =
          xdotool({"getwindowgeometry", "--shell", form.substr(0, form.find('\n'))});
      EXPECT_NE(g.find("X=" + std::to_string(moved.x()) + "\n"), std::string::npos) << g;
      EXPECT_NE(g.find("Y=" + std::to_string(moved.y() + 186) + "\n"), std::string::npos) << g;
    }

    // END: the good-bye picture, the window gone about 1.6 s later, exit status 0, config.dat.
    p.refresh();
    p.press(skinkey::end);
    const clock::time_point pressed = clock::now();
    QImage bye = plain(QSize(230, 60), w().lcd.lcdcolor);
    andimage(bye, QPoint(0, 0), w().pictures.goodbye, w().pictures.goodbye.rect());
    EXPECT_TRUE(shows(p, QRect(90, 45, 230, 60), bye, 3.0));
    keep(p, "goodbye");
    EXPECT_EQ(p.wait(30.0), 0) << p.errors();
    std::printf("window closed %.2f s after END (seen from outside)\n", since(pressed));
    EXPECT_GT(since(pressed), 0.8);  // eight ticks of 200 ms, never fewer
  }
  ASSERT_TRUE(std::filesystem::exists(dir.file("config.dat")));

  {
    program p(dir.path());
    ASSERT_TRUE(p.waitforlcd()) << p.errors();
    EXPECT_EQ(p.place(), moved);
    EXPECT_TRUE(shows(p, presetregion, written(presetregion.size(), QStringLiteral("3: "))));
    EXPECT_EQ(p.shot(grouprect), anded(iconsheet::groupfir));
    EXPECT_TRUE(shows(p, labelstrip, pages[1]));
    // Ended by the window system's way: SIGTERM still saves.
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(30.0), 0) << p.errors();
  }

  // A place far off the screen comes back whole onto it.
  {
    engine e;
    e.options.settingsready = false;
    ASSERT_EQ(e.ini.loadconfig(generalgroup, dir.file("config.dat")), configstatus::loaded);
    EXPECT_EQ(e.options.windowleft, moved.x());
    e.options.windowleft = 5000;
    e.options.windowtop = -20;
    ASSERT_EQ(e.ini.saveconfig(dir.file("config.dat")), "");
  }
  {
    program p(dir.path());
    ASSERT_TRUE(p.waitforlcd()) << p.errors();
    EXPECT_EQ(p.place(), QPoint(1024 - 540, 0));
    p.signal(SIGINT);
    EXPECT_EQ(p.wait(30.0), 0) << p.errors();
  }
  engine e;
  e.options.settingsready = false;
  ASSERT_EQ(e.ini.loadconfig(generalgroup, dir.file("config.dat")), configstatus::loaded);
  EXPECT_EQ(e.options.windowleft, 1024 - 540);
}

// The sound: a 1 kHz tone at the receiver's output comes out of the speakers at the level the
// default volume gives, 6 dB louder after Vol +, silent with Mute, and the stream closes after END
// before the window does.
TEST_F(dspprogram, ToneAtTheDefaultVolumeLouderWithVolPlusSilentWithMuteAndGoneAfterEnd) {
  tempdir dir;
  program p(dir.path());
  ASSERT_TRUE(p.waitforlcd()) << p.errors();
  const double amplitude = 8000.0;
  writewav16(dir.file("tone.wav"), sine16(1000.0, amplitude, 11025 * 20));
  child player({"paplay", "--device=radio", dir.file("tone.wav")});
  std::this_thread::sleep_for(1500ms);
  keep(p, "tone");
  int serial = 0;
  const auto level = [&] {
    recorder r("speakers.monitor", dir.file("out" + std::to_string(++serial) + ".wav"));
    std::this_thread::sleep_for(1200ms);
    const std::vector<double> y = r.stop();
    // The tone's amplitude in stretches of 0.2 s (200 periods), the largest: a stretch that the
    // recorder's start or a late block of a busy machine cut short does not count against it.
    double best = 0.0;
    for (std::size_t from = 0; from + 2205 <= y.size(); from += 2205)
      best = std::max(best,
                      amplitudeat(std::vector<double>(y.begin() + static_cast<long>(from),
                                                      y.begin() + static_cast<long>(from) + 2205),
                                  1000.0));
    return best;
  };
  const auto db = [](double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-9)); };
  // The default output volume (position 5) is a gain of 1/16; the default filters pass 1 kHz.
  const double normal = level();
  std::printf("1 kHz at %.0f in: %.1f out at the default volume\n", amplitude, normal);
  EXPECT_NEAR(db(normal / amplitude), db(1.0 / 16.0), 1.5);
  p.press(skinkey::volplus);
  std::this_thread::sleep_for(300ms);
  const double louder = level();
  EXPECT_NEAR(db(louder / normal), 6.02, 1.0);
  p.press(skinkey::mute);
  // Mute takes effect at the next block and is heard a live delay (about 0.3 s) after that.
  std::this_thread::sleep_for(600ms);
  EXPECT_LT(level(), normal / 100.0);
  p.press(skinkey::mute);
  std::this_thread::sleep_for(300ms);
  EXPECT_NEAR(db(level() / louder), 0.0, 1.0);

  // END: the playback stream leaves the sound server first, then the window closes.
  std::string speakers;  // the sink's index
  {
    std::istringstream sinks(output({"pactl", "list", "short", "sinks"}));
    for (std::string line; std::getline(sinks, line);)
      if (line.find("\tspeakers\t") != std::string::npos)
        speakers = line.substr(0, line.find('\t'));
  }
  ASSERT_FALSE(speakers.empty());
  const auto playing = [&] {
    std::istringstream inputs(output({"pactl", "list", "short", "sink-inputs"}));
    for (std::string line; std::getline(inputs, line);) {
      std::istringstream fields(line);
      std::string index, sink;
      fields >> index >> sink;
      if (sink == speakers) return true;
    }
    return false;
  };
  ASSERT_TRUE(playing());
  p.press(skinkey::end);
  const clock::time_point pressed = clock::now();
  EXPECT_TRUE(waitfor([&] { return !playing(); }));
  const double streamgone = since(pressed);
  EXPECT_EQ(p.wait(30.0), 0) << p.errors();
  const double windowgone = since(pressed);
  std::printf("after END: stream gone %.2f s, window gone %.2f s\n", streamgone, windowgone);
  EXPECT_LT(streamgone, windowgone);
  player.signal(SIGTERM);
}

// A sound device that cannot be opened: said on stderr and shown in the tag line under the LCD,
// the LCD itself as always.
TEST_F(dspprogram, ADeviceThatCannotBeOpenedIsSaidAndShownOutsideTheLcd) {
  tempdir dir;
  const std::string server = getenv("PULSE_SERVER");
  setenv("PULSE_SERVER", ("unix:" + dir.file("nosuchserver")).c_str(), 1);
  program p(dir.path());
  setenv("PULSE_SERVER", server.c_str(), 1);
  ASSERT_TRUE(p.waitforlcd()) << p.errors();
  EXPECT_TRUE(waitfor([&] { return p.errors().find("No input") != std::string::npos; }))
      << p.errors();
  EXPECT_TRUE(waitfor([&] { return p.shot(tagstrip) != w().pictures.face.copy(tagstrip); }));
  keep(p, "nodevice");
  EXPECT_EQ(p.shot(QRect(50, 18, 70, 25)), anded(iconsheet::inputheader.topLeft(), {70, 25}));
  EXPECT_EQ(p.shot(presetregion), written(presetregion.size(), QStringLiteral("1: ")));
  EXPECT_EQ(p.shot(grouprect), anded(iconsheet::groupiir));
  EXPECT_EQ(p.shot(QRect(0, 0, 540, 150)).copy(0, 0, 31, 150),
            w().pictures.face.copy(0, 0, 31, 150));
  p.press(skinkey::end);
  EXPECT_EQ(p.wait(30.0), 0) << p.errors();
  EXPECT_TRUE(std::filesystem::exists(dir.file("config.dat")));
}

// The keyboard: each key of the key map does what a press of its skin key does, the pressed face
// while it is held included; the volume shows in the tag line for a moment; F1 brings the help box
// and Ctrl+Q powers off (a plain Q does nothing).
TEST_F(dspprogram, EveryKeyOfTheKeyMapDoesWhatAPressOfItsSkinKeyDoes) {
  tempdir dir;
  program p(dir.path());
  ASSERT_TRUE(p.waitforlcd()) << p.errors();
  const QImage blank = plain(iconsheet::iconsize, w().lcd.lcdcolor);

  // A preset key held: the pressed face and the preset's number; let go: raised again.
  const skinkeyplace& k3 = placeof(skinkey::preset3);
  p.key("3", "keydown");
  EXPECT_TRUE(shows(p, QRect(k3.x, k3.y - 1, 26, 16), keyface(k3.facerow, true)));
  EXPECT_TRUE(shows(p, presetregion, written(presetregion.size(), QStringLiteral("3: "))));
  keep(p, "key3held");
  p.key("3", "keyup");
  EXPECT_TRUE(shows(p, QRect(k3.x, k3.y - 1, 26, 16), keyface(k3.facerow, false)));
  p.key("5");
  EXPECT_TRUE(shows(p, presetregion, written(presetregion.size(), QStringLiteral("5: "))));

  // G steps the filter groups as VM2 does, a capital G too.
  for (const auto& [keys, group] :
       {std::pair{"g", iconsheet::groupfir}, std::pair{"shift+g", iconsheet::groupother},
        std::pair{"g", iconsheet::groupiir}}) {
    p.key(keys);
    EXPECT_TRUE(shows(p, grouprect, anded(group))) << keys;
  }
  // P steps the pages as VM1 does.
  const QImage page0 = p.shot(labelstrip);
  p.key("p");
  EXPECT_TRUE(waitfor([&] { return p.shot(labelstrip) != page0; }));
  p.key("p");
  p.key("p");
  EXPECT_TRUE(shows(p, labelstrip, page0));
  // D and M (or Space) put their icons up and take them down again.
  for (const auto& [on, off, rect, icon] : {std::tuple{"d", "d", dspoffrect, iconsheet::dspoff},
                                            std::tuple{"m", "space", muterect, iconsheet::mute}}) {
    p.key(on);
    EXPECT_TRUE(shows(p, rect, anded(icon))) << on;
    p.key(off);
    EXPECT_TRUE(shows(p, rect, blank)) << off;
  }

  // + and = louder, - quieter: the volume in the tag line, then the tag line's own text again.
  const QImage ownline = w().pictures.face.copy(tagstrip);
  const skinkeyplace& plus = placeof(skinkey::volplus);
  p.key("plus", "keydown");
  EXPECT_TRUE(shows(p, QRect(plus.x, plus.y - 1, 26, 16), keyface(plus.facerow, true)));
  p.key("plus", "keyup");
  EXPECT_TRUE(shows(p, tagstrip, tagline(QStringLiteral("Volume 6 of 10"))));
  keep(p, "volume");
  p.key("equal");
  EXPECT_TRUE(shows(p, tagstrip, tagline(QStringLiteral("Volume 7 of 10"))));
  p.key("minus");
  EXPECT_TRUE(shows(p, tagstrip, tagline(QStringLiteral("Volume 6 of 10"))));
  const clock::time_point shown = clock::now();
  EXPECT_TRUE(shows(p, tagstrip, ownline, 6.0));
  std::printf("the volume stayed in the tag line %.2f s\n", since(shown));
  EXPECT_GT(since(shown), 1.0);

  // O opens the form under the panel, F1 the help box.
  p.key("o");
  std::string form;
  EXPECT_TRUE(waitfor([&] { return !(form = windownamed("^Filtereinstellungen$")).empty(); }));
  if (!form.empty()) {
    const QRect g = geometryof(form);
    EXPECT_EQ(g.topLeft(), p.place() + QPoint(0, 186)) << g.x() << "," << g.y();
  }
  // The form took the focus, and O's release with it: the key's face is up again all the same.
  const skinkeyplace& opt = placeof(skinkey::secondopt);
  EXPECT_TRUE(shows(p, QRect(opt.x, opt.y - 1, 26, 16), keyface(opt.facerow, false)));
  p.key("F1");
  std::string help;
  EXPECT_TRUE(waitfor([&] { return !(help = windownamed("^Sonavix help$")).empty(); }));
  keep(p, "help");
  if (!help.empty()) {  // Escape closes it
    xdotool({"windowfocus", "--sync", help});
    xdotool({"key", "Escape"});
    EXPECT_TRUE(waitfor([] { return windownamed("^Sonavix help$").empty(); }));
  }

  // A plain Q is no power-off; Ctrl+Q is END.
  p.key("q");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(p.wait(0.0), -1) << "the program ended on a plain Q";
  p.key("ctrl+q");
  QImage bye = plain(QSize(230, 60), w().lcd.lcdcolor);
  andimage(bye, QPoint(0, 0), w().pictures.goodbye, w().pictures.goodbye.rect());
  EXPECT_TRUE(shows(p, QRect(90, 45, 230, 60), bye, 3.0));
  EXPECT_EQ(p.wait(30.0), 0) << p.errors();
  EXPECT_TRUE(std::filesystem::exists(dir.file("config.dat")));
}

// Speichern on the form's Optionen page stores the preset under the slot picked and the LCD shows
// that slot's number and the new name.
TEST_F(dspprogram, SavingAPresetShowsItsNumberAndNameOnTheLcd) {
  tempdir dir;
  program p(dir.path());
  ASSERT_TRUE(p.waitforlcd()) << p.errors();
  p.press(skinkey::secondopt);
  std::string form;
  ASSERT_TRUE(waitfor([&] { return !(form = windownamed("^Filtereinstellungen$")).empty(); }));
  xdotool({"windowfocus", "--sync", form});
  // The page Optionen; slot 2 in the preset list (Combotaste), a name, Speichern.
  const auto clickat = [&](int x, int y) {
    xdotool({"mousemove", "--window", form, std::to_string(x), std::to_string(y), "click", "1"});
    std::this_thread::sleep_for(300ms);
  };
  clickat(275, 12);
  clickat(442, 70);
  xdotool({"key", "Down", "Return"});
  std::this_thread::sleep_for(300ms);
  xdotool({"mousemove", "--window", form, "442", "106", "click", "--repeat", "3", "1"});
  xdotool({"type", "--delay", "30", "Kurzwelle"});
  clickat(439, 140);
  EXPECT_TRUE(
      shows(p, presetregion, written(presetregion.size(), QStringLiteral("2: Kurzwelle")), 5.0));
  keep(p, "presetsaved");
  p.key("ctrl+q");
  EXPECT_EQ(p.wait(30.0), 0) << p.errors();
}

// The low-latency mode says so in the tag line while it runs.
TEST_F(dspprogram, TheTagLineShowsTheChunkSizeWhileTheLowLatencyModeRuns) {
  tempdir dir;
  program p(dir.path(), {"--chunk", "128"});
  ASSERT_TRUE(p.waitforlcd()) << p.errors();
  EXPECT_TRUE(shows(p, tagstrip, tagline(QStringLiteral("Low latency: 128"))));
  keep(p, "lowlatency");
  p.key("ctrl+q");
  EXPECT_EQ(p.wait(30.0), 0) << p.errors();
}

// Saved near the right edge of a 1920 x 1080 screen at scale 1, shown at scale 2 (960 x 540
// device-independent pixels): the whole panel on the screen, and the form that O opens too.
TEST_F(dspprogram, AtScaleTwoThePanelAndTheFormAreWhollyOnTheScreen) {
  const xserver big("1920x1080x24");
  tempdir dir;
  {
    engine e;
    e.options.settingsready = false;
    e.options.windowleft = 1920 - 560;
    e.options.windowtop = 1080 - 250;
    ASSERT_EQ(e.ini.saveconfig(dir.file("config.dat")), "");
  }
  const std::string display = getenv("DISPLAY");
  setenv("DISPLAY", big.display().c_str(), 1);
  setenv("QT_SCALE_FACTOR", "2", 1);
  program p(dir.path());
  unsetenv("QT_SCALE_FACTOR");
  std::string panel;
  EXPECT_TRUE(waitfor([&] { return !(panel = windownamed("^Sonavix$")).empty(); }));
  std::this_thread::sleep_for(1s);
  const QRect screen(0, 0, 1920, 1080);
  const QRect g = geometryof(panel);
  EXPECT_EQ(g.size(), QSize(1080, 368));
  EXPECT_TRUE(screen.contains(g)) << g.x() << "," << g.y();
  EXPECT_EQ(g.topLeft(), QPoint(1920 - 1080, 1080 - 368));
  xdotool({"windowfocus", "--sync", panel});
  xdotool({"key", "o"});
  std::string form;
  EXPECT_TRUE(waitfor([&] { return !(form = windownamed("^Filtereinstellungen$")).empty(); }));
  if (!form.empty()) {
    std::this_thread::sleep_for(500ms);
    const QRect f = geometryof(form);
    EXPECT_EQ(f.size(), QSize(2 * 536, 2 * 362));
    EXPECT_TRUE(screen.contains(f))
        << f.x() << "," << f.y() << " " << f.width() << "x" << f.height();
  }
  if (const char* shots = std::getenv("SONAVIX_DSPSHOTS"))
    output({"import", "-display", big.display(), "-window", "root",
            std::string(shots) + "/scale2.png"});
  xdotool({"windowfocus", "--sync", panel});
  xdotool({"key", "ctrl+q"});
  EXPECT_EQ(p.wait(30.0), 0) << p.errors();
  setenv("DISPLAY", display.c_str(), 1);
  // The place kept is the one shown, in device-independent pixels.
  engine e;
  e.options.settingsready = false;
  ASSERT_EQ(e.ini.loadconfig(generalgroup, dir.file("config.dat")), configstatus::loaded);
  EXPECT_EQ(QPoint(e.options.windowleft, e.options.windowtop), QPoint(960 - 540, 540 - 184));
}

// Under a window manager (openbox): the form is a tool window of the panel (transient for it, a
// utility window, so no task bar lists it), and it goes along when the panel is dragged while it
// sits docked under it; moved away, it stays.
TEST_F(dspprogram, TheFormIsAToolWindowOfThePanelAndFollowsItWhenDocked) {
  const xserver managed("1280x1024x24");
  const std::string display = getenv("DISPLAY");
  setenv("DISPLAY", managed.display().c_str(), 1);
  child wm({"openbox"}, w().pulse.file("openbox.out"), w().pulse.file("openbox.err"));
  std::this_thread::sleep_for(700ms);
  tempdir dir;
  program p(dir.path());
  std::string panel;
  ASSERT_TRUE(waitfor([&] { return !(panel = windownamed("^Sonavix$")).empty(); }));
  std::this_thread::sleep_for(1s);
  QRect before = geometryof(panel);
  xdotool({"mousemove", std::to_string(before.x() + placeof(skinkey::secondopt).x + 12),
           std::to_string(before.y() + placeof(skinkey::secondopt).y + 7), "click", "1"});
  std::string form;
  ASSERT_TRUE(waitfor([&] { return !(form = windownamed("^Filtereinstellungen$")).empty(); }));
  std::this_thread::sleep_for(700ms);

  const std::string props = output({"xprop", "-id", form});
  const std::string panelhex = [&] {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", std::stoul(panel));
    return std::string(text);
  }();
  EXPECT_NE(props.find("WM_TRANSIENT_FOR(WINDOW): window id # " + panelhex), std::string::npos)
      << props;
  EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_UTILITY"),
            std::string::npos)
      << props;
  if (const char* shots = std::getenv("SONAVIX_DSPSHOTS"))
    output({"import", "-display", managed.display(), "-window", "root",
            std::string(shots) + "/openbox.png"});

  // Dragged by its grip, the panel takes the docked form along.
  const auto drag = [&](QPoint by) {
    const QRect g = geometryof(panel);
    xdotool({"mousemove", std::to_string(g.x() + 470), std::to_string(g.y() + 7)});
    xdotool({"mousedown", "1"});
    // The window manager takes the move over only once the program has asked it to; a hand
    // that moves before then moves nothing, so the pointer waits as a hand would.
    std::this_thread::sleep_for(500ms);
    for (int step = 1; step <= 5; ++step) {
      xdotool({"mousemove", std::to_string(g.x() + 470 + by.x() * step / 5),
               std::to_string(g.y() + 7 + by.y() * step / 5)});
      std::this_thread::sleep_for(60ms);
    }
    std::this_thread::sleep_for(200ms);
    xdotool({"mouseup", "1"});
    std::this_thread::sleep_for(500ms);
  };
  before = geometryof(panel);
  QRect formbefore = geometryof(form);
  drag(QPoint(120, 60));
  QRect after = geometryof(panel);
  EXPECT_EQ(after.topLeft() - before.topLeft(), QPoint(120, 60));
  EXPECT_EQ(geometryof(form).topLeft() - formbefore.topLeft(), after.topLeft() - before.topLeft());

  // Moved away from the panel, the form stays where it was put.
  xdotool({"windowmove", form, "700", "40"});
  std::this_thread::sleep_for(500ms);
  formbefore = geometryof(form);
  drag(QPoint(-80, 40));
  EXPECT_EQ(geometryof(form).topLeft(), formbefore.topLeft());

  p.signal(SIGTERM);
  EXPECT_EQ(p.wait(30.0), 0) << p.errors();
  wm.signal(SIGTERM);
  wm.wait(5.0);
  setenv("DISPLAY", display.c_str(), 1);
}

// The low-latency control on our own page: picking chunks of 128 reopens the stream at once with
// them (a new record stream, the tag line), the delay from input to output falls, and the choice
// is kept in sonavix.ini for the next start, which --chunk overrides for one run.
TEST_F(dspprogram, TheLatencyControlReopensTheStreamWithTheNewChunkSizeAndTheDelayFalls) {
  // The program plays into `radio`, which it also listens to: its output comes back as an echo at
  // the default volume (a sixteenth), and the distance to it is the delay, on the server's clock.
  const auto defaultsink = [](const char* sink) { output({"pactl", "set-default-sink", sink}); };
  defaultsink("radio");
  struct restore {
    std::function<void()> back;
    ~restore() { back(); }
  } speakersagain{[&] { defaultsink("speakers"); }};
  // A 20 ms chirp from 300 Hz to 3 kHz: its echo is found by correlation.
  std::vector<std::int16_t> chirp(220);
  for (std::size_t i = 0; i < chirp.size(); ++i) {
    const double t = static_cast<double>(i) / 11025.0;
    chirp[i] = static_cast<std::int16_t>(std::lround(
        12000.0 * std::sin(2.0 * std::numbers::pi * (300.0 * t + 0.5 * 135000.0 * t * t))));
  }
  tempdir dir;
  writewav16(dir.file("chirp.wav"), chirp);
  const auto recordstreams = [] {
    std::set<std::string> ids;
    std::istringstream lines(output({"pactl", "list", "short", "source-outputs"}));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) ids.insert(line.substr(0, line.find('\t')));
    return ids;
  };
  int serial = 0;
  const auto echodelay = [&] {
    for (int attempt = 0; attempt < 3; ++attempt) {
      recorder rec("radio.monitor", dir.file("echo" + std::to_string(++serial) + ".wav"));
      std::this_thread::sleep_for(300ms);
      play("radio", dir.file("chirp.wav"));
      std::this_thread::sleep_for(1200ms);
      const std::vector<double> y = rec.stop();
      const long in0 = onset(y, 3000.0);
      if (in0 < 0) continue;
      const long n = static_cast<long>(chirp.size());
      const std::vector<double> x(y.begin() + in0, y.begin() + std::min<long>(in0 + n, y.size()));
      const std::vector<double> after(y.begin() + std::min<long>(in0 + n, y.size()),
                                      y.begin() + std::min<long>(in0 + n + 11025, y.size()));
      if (x.size() < chirp.size() || after.size() < 8000) continue;
      const lagmatch m = bestlag(x, after, static_cast<long>(after.size()) - n - 1);
      if (m.peak >= 0.9) return static_cast<double>(m.lag + n) / 11025.0;
    }
    return -1.0;
  };

  std::set<std::string> before;
  {
    program p(dir.path());
    ASSERT_TRUE(p.waitforlcd()) << p.errors();
    ASSERT_TRUE(waitfor([&] { return !(before = recordstreams()).empty(); }));
    std::this_thread::sleep_for(1s);
    const double block = echodelay();
    // The form, the page "Live", "Stücke zu 128".
    p.key("o");
    std::string form;
    ASSERT_TRUE(waitfor([&] { return !(form = windownamed("^Filtereinstellungen$")).empty(); }));
    xdotool({"windowfocus", "--sync", form});
    xdotool({"mousemove", "--window", form, "412", "12", "click", "1"});
    std::this_thread::sleep_for(300ms);
    xdotool({"mousemove", "--window", form, "288", "259", "click", "1"});
    EXPECT_TRUE(waitfor([&] {
      const std::set<std::string> now = recordstreams();
      return !now.empty() && std::none_of(now.begin(), now.end(),
                                          [&](const std::string& id) { return before.count(id); });
    })) << "the stream was not reopened";
    p.refresh();
    EXPECT_TRUE(shows(p, tagstrip, tagline(QStringLiteral("Low latency: 128"))));
    std::this_thread::sleep_for(1500ms);
    const double chunked = echodelay();
    std::printf("delay through the program: block mode %.1f ms, chunks of 128 %.1f ms\n",
                block * 1e3, chunked * 1e3);
    EXPECT_GT(block, 0.0) << "no echo in block mode";
    EXPECT_GT(chunked, 0.0) << "no echo with chunks of 128";
    EXPECT_LT(chunked, block - 0.05);
    RecordProperty("delay_block_ms", std::to_string(std::lround(block * 1000.0)));
    RecordProperty("delay_chunk128_ms", std::to_string(std::lround(chunked * 1000.0)));
    p.key("ctrl+q");
    EXPECT_EQ(p.wait(30.0), 0) << p.errors();
  }
  EXPECT_NE(readtext(dir.file("sonavix.ini")).find("lowlatency=3"), std::string::npos)
      << readtext(dir.file("sonavix.ini"));
  // Started again: chunks of 128 from the first open; --chunk 256 for one run.
  {
    program p(dir.path());
    ASSERT_TRUE(p.waitforlcd()) << p.errors();
    EXPECT_TRUE(shows(p, tagstrip, tagline(QStringLiteral("Low latency: 128"))));
    p.key("ctrl+q");
    EXPECT_EQ(p.wait(30.0), 0) << p.errors();
  }
  {
    program p(dir.path(), {"--chunk", "256"});
    ASSERT_TRUE(p.waitforlcd()) << p.errors();
    EXPECT_TRUE(shows(p, tagstrip, tagline(QStringLiteral("Low latency: 256"))));
    p.key("ctrl+q");
    EXPECT_EQ(p.wait(30.0), 0) << p.errors();
  }
  EXPECT_NE(readtext(dir.file("sonavix.ini")).find("lowlatency=3"), std::string::npos);
}

// Settings files that are there but cannot be used (config.dat cut short, sonavix.ini a symlink
// loop, a language file of 2 MB): the program says so at its start, runs with the defaults, and at
// its end leaves them as they were and saves beside them.
TEST_F(dspprogram, SettingsFilesThatCannotBeUsedAreKeptSaidAndSavedBeside) {
  tempdir dir;
  const std::string config = dir.file("config.dat");
  {
    engine e;
    e.options.settingsready = false;
    e.options.windowleft = 333;
    ASSERT_EQ(e.ini.saveconfig(config), "");
  }
  std::string cut = readtext(config).substr(0, 700);
  {
    std::ofstream(config, std::ios::binary | std::ios::trunc) << cut;
    std::string big = "Sonavix language file\r\ncaptions\r\n";
    big.resize(2 << 20, '#');
    std::ofstream(dir.file("big.lng"), std::ios::binary) << big;
  }
  std::filesystem::create_symlink("loop", dir.path() / "sonavix.ini");
  std::filesystem::create_symlink("sonavix.ini", dir.path() / "loop");

  program p(dir.path());
  ASSERT_TRUE(p.waitforlcd()) << p.errors();
  const std::string started = p.errors();
  for (const std::string& says :
       {"sonavix: '" + config + "' shorter than a complete config file: it is kept as it is",
        "and the settings will be saved to '" + config + ".new'",
        "sonavix: '" + dir.file("sonavix.ini") +
            "' cannot be read: too many levels of symbolic links: it is kept as it is",
        "sonavix: the language file '" + dir.file("big.lng") +
            "' is larger than 1 MB and is not read"})
    EXPECT_NE(started.find(says), std::string::npos) << says << "\n" << started;
  EXPECT_EQ(p.place(), QPoint(201, 111));  // the design place: nothing of the cut file is used
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait(30.0), 0) << p.errors();
  EXPECT_NE(p.errors().find("sonavix: the settings were saved to '" + config + ".new'; '" + config +
                            "', which could not be used, is left as it was"),
            std::string::npos)
      << p.errors();
  EXPECT_NE(p.errors().find("saved to '" + dir.file("sonavix.ini") + ".new'"), std::string::npos)
      << p.errors();
  EXPECT_EQ(readtext(config), cut);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "sonavix.ini"));
  EXPECT_EQ(std::filesystem::file_size(dir.file("big.lng")), 2u << 20);
  engine e;
  e.options.settingsready = false;
  EXPECT_EQ(e.ini.loadconfig(generalgroup, config + ".new"), configstatus::loaded);
  EXPECT_EQ(e.extras.load(dir.file("sonavix.ini.new")), extrastatus::loaded);
}

// A config.dat that is a symlink is written at its target, which keeps its mode; one with another
// hard link is rewritten in place, the link still sharing it.
TEST_F(dspprogram, ASymlinkedOrHardLinkedConfigKeepsItsLinks) {
  for (const bool symlinked : {true, false}) {
    SCOPED_TRACE(symlinked ? "symlink" : "hard link");
    tempdir dir;
    std::filesystem::create_directory(dir.path() / "store");
    const std::string stored = dir.file("store/config.dat");
    {
      engine e;
      e.options.settingsready = false;
      e.options.windowleft = 333;
      e.options.windowtop = 222;
      ASSERT_EQ(e.ini.saveconfig(stored), "");
    }
    ::chmod(stored.c_str(), 0600);
    if (symlinked)
      std::filesystem::create_symlink("store/config.dat", dir.path() / "config.dat");
    else
      std::filesystem::create_hard_link(stored, dir.path() / "config.dat");
    struct stat before {};
    ::stat(stored.c_str(), &before);
    std::this_thread::sleep_for(20ms);  // a later modification time for the new content
    program p(dir.path());
    ASSERT_TRUE(p.waitforlcd()) << p.errors();
    EXPECT_EQ(p.place(), QPoint(333, 222));  // read through the link
    p.signal(SIGTERM);
    ASSERT_EQ(p.wait(30.0), 0) << p.errors();
    struct stat after {};
    ::stat(stored.c_str(), &after);
    EXPECT_EQ(std::filesystem::is_symlink(dir.path() / "config.dat"), symlinked);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_TRUE(after.st_mtim.tv_sec > before.st_mtim.tv_sec ||
                (after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                 after.st_mtim.tv_nsec > before.st_mtim.tv_nsec))
        << "the stored file was not written";
    if (!symlinked) {
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_nlink, 2u);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "config.dat.new"));
    engine e;
    e.options.settingsready = false;
    EXPECT_EQ(e.ini.loadconfig(generalgroup, stored), configstatus::loaded);
    EXPECT_EQ(e.options.windowleft, 333);
  }
}

// Two programs saving into one settings directory at the same moment: the desktop program ending
// while sonavix-filter runs after run with --save-config into the same config.dat. (A second
// desktop program on the same directory is refused at its start.) Every save succeeds, config.dat
// is whole, and nothing is left beside it.
TEST_F(dspprogram, TheDesktopProgramAndTheToolSavingAtOnceInOneDirectoryBothSave) {
  tempdir dir, scratch;
  const std::string in = scratch.file("in.wav");
  writewav16(in, sine16(700.0, 8000.0, 2048));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    program p(dir.path());
    ASSERT_TRUE(p.waitforlcd()) << p.errors();
    const std::string tool = std::string(SONAVIX_BIN_DIR) + "/sonavix-filter";
    child runs(
        {"sh", "-c",
         "for i in $(seq 40); do '" + tool + "' --quiet --save-config '" + dir.file("config.dat") +
             "' '" + in + "' '" + scratch.file("out.wav") + "' || exit 1; done"},
        scratch.file("runs.txt"), scratch.file("runs-err.txt"));
    std::this_thread::sleep_for(150ms);  // the runs are saving
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(30.0), 0) << p.errors();
    EXPECT_EQ(runs.wait(60.0), 0) << readtext(scratch.file("runs-err.txt"));
    EXPECT_EQ(std::filesystem::file_size(dir.file("config.dat")), 1452u);
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(name.find(".sonavix-"), std::string::npos) << name << " was left behind";
    }
    engine e;
    e.options.settingsready = false;
    EXPECT_EQ(e.ini.loadconfig(generalgroup, dir.file("config.dat")), configstatus::loaded);
  }
}

// Whether a stream of the program plays into the sink `name` now.
bool playinginto(const std::string& name) {
  std::string sink;
  std::istringstream sinks(output({"pactl", "list", "short", "sinks"}));
  for (std::string line; std::getline(sinks, line);)
    if (line.find("\t" + name + "\t") != std::string::npos) sink = line.substr(0, line.find('\t'));
  if (sink.empty()) return false;
  std::istringstream inputs(output({"pactl", "list", "short", "sink-inputs"}));
  for (std::string line; std::getline(inputs, line);) {
    std::istringstream fields(line);
    std::string index, into;
    fields >> index >> into;
    if (into == sink) return true;
  }
  return false;
}

// The sound server killed under the program and started again: the tag line under the LCD says
// there is no sound, stderr says so once, and the stream comes back by itself, playing into the
// speakers again with the tag line as before. The time from the server's return to the sound's
// is printed: a figure, not a limit.
TEST_F(dspprogram, TheSoundComesBackWhenTheServerIsKilledAndStartedAgain) {
  tempdir dir;
  program p(dir.path());
  ASSERT_TRUE(p.waitforlcd()) << p.errors();
  ASSERT_TRUE(waitfor([] { return playinginto("speakers"); })) << p.errors();
  std::this_thread::sleep_for(500ms);
  const QImage tag = p.shot(tagstrip);
  w().pulse.kill();
  EXPECT_TRUE(waitfor([&] { return p.errors().find("No sound") != std::string::npos; }))
      << p.errors();
  EXPECT_TRUE(waitfor([&] { return p.shot(tagstrip) != tag; }));
  keep(p, "outage");
  std::this_thread::sleep_for(1500ms);
  const clock::time_point returned = clock::now();
  w().pulse.start();
  EXPECT_TRUE(waitfor([&] { return p.errors().find("the sound is back") != std::string::npos; }))
      << p.errors();
  std::printf("desktop program: the sound back %.2f s after the server\n", since(returned));
  EXPECT_TRUE(waitfor([] { return playinginto("speakers"); }));
  EXPECT_TRUE(waitfor([&] { return p.shot(tagstrip) == tag; }));
  const std::string err = p.errors();
  const std::size_t said = err.find("No sound");
  EXPECT_EQ(err.find("sonavix: ", err.find('\n', said)), err.find("sonavix: the sound is back"))
      << "the outage said once:\n"
      << err;
  EXPECT_EQ(err.find("Expression '"), std::string::npos) << err;

  // The mixer came back with it: the output volume on the page "Optionen" turns the new server's
  // sink down.
  const auto sinkvolume = [] { return output({"pactl", "get-sink-volume", "@DEFAULT_SINK@"}); };
  output({"pactl", "set-sink-volume", "@DEFAULT_SINK@", "100%"});
  ASSERT_NE(sinkvolume().find("100%"), std::string::npos) << sinkvolume();
  p.key("o");
  std::string form;
  ASSERT_TRUE(waitfor([&] { return !(form = windownamed("^Filtereinstellungen$")).empty(); }));
  xdotool({"windowfocus", "--sync", form});
  xdotool({"mousemove", "--window", form, "275", "12", "click", "1"});
  std::this_thread::sleep_for(300ms);
  xdotool({"mousemove", "--window", form, "280", "315", "click", "1"});
  xdotool({"key", "End"});
  EXPECT_TRUE(waitfor([&] { return sinkvolume().find(" 0%") != std::string::npos; }))
      << sinkvolume();
  p.press(skinkey::end);
  EXPECT_EQ(p.wait(30.0), 0) << p.errors();
}

}  // namespace
}  // namespace sonavix::test
