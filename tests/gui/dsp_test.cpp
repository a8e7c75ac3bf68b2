// The desktop program as a listener meets it: build/bin/sonavix started in an empty working
// directory on a real X server (Xvfb, no window manager) with a private PulseAudio server as its
// sound card, looked at through screenshots of the screen and worked with real pointer events
// (xdotool). What it shows is compared with the artwork and the LCD drawing computed here.
#include <gtest/gtest.h>
#include <signal.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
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

// Runs a command and returns its standard output.
std::string run(const std::vector<std::string>& argv) {
  static int serial = 0;
  const std::string out = w().pulse.file("run" + std::to_string(++serial) + ".txt");
  child c(argv, out);
  c.wait(20.0);
  return readtext(out);
}

std::string xdo(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

// The screen's pixels in r.
QImage grab(const QRect& r) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

bool waitfor(const std::function<bool()>& condition, double seconds = 20.0) {
  const clock::time_point t = clock::now();
  while (!condition()) {
    if (since(t) > seconds) return false;
    std::this_thread::sleep_for(30ms);
  }
  return true;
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
      const std::string ids = xdo({"search", "--onlyvisible", "--name", "^Sonavix$"});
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
    const std::string g = xdo({"getwindowgeometry", "--shell", id_});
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
    xdo({"mousemove", std::to_string(s.x()), std::to_string(s.y())});
  }
  // (The X server takes the motion and the click in the order they are sent.)
  void click(QPoint at, int button = 1) {
    const QPoint s = place_ + at;
    xdo({"mousemove", std::to_string(s.x()), std::to_string(s.y()), "click",
         std::to_string(button)});
  }
  void press(skinkey k) {
    const skinkeyplace& p = placeof(k);
    click(QPoint(p.x + 12, p.y + 7));
  }
  void refresh() { place_ = place(); }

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
    xdo({"mousedown", "1"});
    EXPECT_TRUE(shows(p, QRect(k3.x, k3.y - 1, 26, 16), keyface(k3.facerow, true)));
    EXPECT_TRUE(shows(p, presetregion, written(presetregion.size(), QStringLiteral("3: "))));
    keep(p, "held");
    xdo({"mouseup", "1"});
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
      xdo({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "--repeat", "2",
           "--delay", "60", "1"});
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
    xdo({"mousedown", "1"});
    for (int step = 1; step <= 6; ++step)
      xdo({"mousemove", std::to_string(before.x() + 470 + 10 * step),
           std::to_string(before.y() + 7 + 7 * step)});
    xdo({"mouseup", "1"});
    moved = before + QPoint(60, 42);
    EXPECT_TRUE(waitfor([&] { return p.place() == moved; }))
        << p.place().x() << "," << p.place().y();
    p.refresh();
    // Dragging elsewhere (the LCD) does not move it.
    p.moveto(QPoint(200, 100));
    xdo({"mousedown", "1"});
    xdo({"mousemove_relative", "30", "30"});
    xdo({"mouseup", "1"});
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(p.place(), moved);

    // 2ndOPT: the settings form at the window's left, its top + 186.
    p.press(skinkey::secondopt);
    std::string form;
    EXPECT_TRUE(waitfor([&] {
      form = xdo({"search", "--onlyvisible", "--name", "^Filtereinstellungen$"});
      return !form.empty();
    }));
    if (!form.empty()) {
      const std::string g = xdo({"getwindowgeometry", "--shell", form.substr(0, form.find('\n'))});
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

  // A place far off the screen comes back where it can be reached.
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
    EXPECT_EQ(p.place(), QPoint(1024 - 50, 0));
    p.signal(SIGINT);
    EXPECT_EQ(p.wait(30.0), 0) << p.errors();
  }
  engine e;
  e.options.settingsready = false;
  ASSERT_EQ(e.ini.loadconfig(generalgroup, dir.file("config.dat")), configstatus::loaded);
  EXPECT_EQ(e.options.windowleft, 1024 - 50);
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
    std::istringstream sinks(run({"pactl", "list", "short", "sinks"}));
    for (std::string line; std::getline(sinks, line);)
      if (line.find("\tspeakers\t") != std::string::npos)
        speakers = line.substr(0, line.find('\t'));
  }
  ASSERT_FALSE(speakers.empty());
  const auto playing = [&] {
    std::istringstream inputs(run({"pactl", "list", "short", "sink-inputs"}));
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

}  // namespace
}  // namespace sonavix::test
