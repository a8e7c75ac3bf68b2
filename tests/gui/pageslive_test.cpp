// The display pages on a running engine: a tone played into the capture side of a real sound
// server (a private PulseAudio, reached through PortAudio) shows on each page where it should, the
// input on the left pane and the output after the filters on the right.
#include <gtest/gtest.h>
#include <signal.h>

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine.h"
#include "gui/pages.h"
#include "platform/portaudiodevice.h"
#include "tests/support/pulseserver.h"
#include "tests/support/wavfixture.h"
#include "tests/support/xserver.h"

namespace sonavix::test {
namespace {

using namespace std::chrono_literals;

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "pageslive_test";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication instance(argc, argv);
  return instance;
}

// The main window's part for this test: the page's scale whenever the engine asks for it.
class pagehooks final : public displayhooks {
 public:
  explicit pagehooks(displaypages& pages) : pages_(pages) {}
  void oberflupdate() override { pages_.scale(); }

 private:
  displaypages& pages_;
};

int itemindex(const toptions& o, ctl c, const std::string& name) {
  const std::vector<std::string>& items = o.items(c);
  const auto it = std::find(items.begin(), items.end(), name);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

// The trace's ink inside a pane on the window: black pixels that the empty page does not have.
struct ink {
  int top = 80;  // smallest y with ink, 80 when there is none
  int bottom = -1;
  int topx = -1;  // the column of the topmost ink
  int count = 0;
};
ink traceink(const lcdsurface& lcd, QPoint at, int x0 = 1, int x1 = 127) {
  ink k;
  for (int y = 1; y < 79; ++y)
    for (int x = x0; x < x1; ++x) {
      const bool black = (lcd.screen.pixel(at.x() + x, at.y() + y) & 0xFFFFFF) == 0;
      const bool grid = (lcd.pane.pixel(x, y) & 0xFFFFFF) == 0;
      if (!black || grid) continue;
      ++k.count;
      if (y < k.top) k.top = y, k.topx = x;
      k.bottom = std::max(k.bottom, y);
    }
  return k;
}

// A 3 kHz tone of amplitude 8000 at the receiver's output with the low-pass at 1 kHz: the input
// pane shows it, the output pane (almost) not.
TEST(Pageslive, AToneShowsOnEveryPageOnTheInputPaneAndTheLowPassTakesItFromTheOutput) {
  app();
  pulseserver server;
  portaudiodevices devices;
  ASSERT_TRUE(devices.ok()) << devices.error();
  lcdsurface lcd;
  engine e;
  displaypages pages(lcd, e);
  pagehooks hooks(pages);
  e.setdisplay(&hooks);
  e.stream.setdevices(&devices);
  e.optionsinit({});
  lcd.lcdcolor = qRgb(104, 144, 120);
  e.options.setvalue(ctl::ComboBox1, itemindex(e.options, ctl::ComboBox1, "default"));
  e.options.setvalue(ctl::ComboBox2, itemindex(e.options, ctl::ComboBox2, "default"));
  e.options.setvalue(ctl::fftglatt, 1);  // "Mittel"
  e.options.setvalue(ctl::Radiolevel, 0);
  e.options.setvalue(ctl::tpfreq, 1000);
  e.options.setvalue(ctl::Tpein, 1);
  e.startaudio();
  ASSERT_TRUE(e.stream.inputopen()) << e.stream.inputerror();

  // Longer than the four runs of display ticks below, with room for a slow start: the level page,
  // the last, must still see the tone.
  writewav16(server.file("tone.wav"), sine16(3000.0, 8000.0, 11025 * 9));
  child player({"paplay", "--device=radio", server.file("tone.wav")});
  displaysnapshot s;
  // Each page in turn for about a second and a half of display ticks, after the tone has begun.
  const auto run = [&](int page) {
    e.options.displaymode = page;
    pages.scale();
    for (int t = 0; t < 10; ++t) {
      std::this_thread::sleep_for(150ms);
      e.snapshot(s);
      pages.tick(s);
    }
    // SONAVIX_PAGESHOTS=dir keeps what the window showed, for a look at it.
    if (const char* dir = std::getenv("SONAVIX_PAGESHOTS")) {
      lcd.screen.save(QString::fromLocal8Bit(dir) + QStringLiteral("/page%1.png").arg(page));
    }
  };
  run(0);  // the tone's onset
  const QPoint left(40, 50);
  const QPoint right(200, 50);

  run(0);
  const ink scopein = traceink(lcd, left);
  const ink scopeout = traceink(lcd, right);
  // +-8000 is 10 pixels either side of y 39.
  EXPECT_NEAR(scopein.top, 29, 1);
  EXPECT_NEAR(scopein.bottom, 49, 1);
  EXPECT_GE(scopeout.top, 37);
  EXPECT_LE(scopeout.bottom, 41);

  run(1);
  const ink specin = traceink(lcd, left);
  const ink specout = traceink(lcd, right);
  // 3 kHz is bin 278.6, column 69 or 70; 8000 smoothed to 0.96 of it lies at y 12.
  EXPECT_NEAR(specin.topx, 69.5, 1.0);
  EXPECT_NEAR(specin.top, 12, 2);
  EXPECT_GT(traceink(lcd, right, 66, 74).top, specin.top + 30) << "the tone passed the low-pass";
  EXPECT_GT(specout.count, 0);

  run(2);
  // The strongest input frequency: the marker at y 60 in the third column of the left pane.
  for (int x = 113; x < 123; ++x) EXPECT_TRUE(qGray(lcd.screen.pixel(left.x() + x, 110)) == 0);
  // The input's peak level of 8000 gives 34 steps, the bar's top at y 12; the output's is far
  // lower.
  const ink levelin = traceink(lcd, left, 70, 80);
  const ink levelout = traceink(lcd, right, 70, 80);
  EXPECT_NEAR(levelin.top, 12, 2);
  EXPECT_GT(levelout.top, levelin.top + 20);

  player.wait(15.0);
  e.stream.closeaudio();
  EXPECT_GT(e.stream.blocks(), 40);
}

// ---- The program itself under Xvfb ----

// The X server's screen as it is now, from the XWD file Xvfb keeps it in; a null image when the
// file cannot be read.
QImage screenof(const xserver& x) {
  const std::string xwd = readtext(x.screenfile());
  const auto field = [&](int i) {
    std::uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v = v << 8 | static_cast<unsigned char>(xwd[4 * i + b]);
    return v;
  };
  if (xwd.size() < 100) return {};
  const std::uint32_t headersize = field(0);
  const int width = static_cast<int>(field(4));
  const int height = static_cast<int>(field(5));
  const std::uint32_t bitsperpixel = field(11);
  const std::uint32_t bytesperline = field(12);
  const std::uint32_t ncolors = field(19);
  const std::size_t pixels = headersize + 12 * ncolors;
  if (bitsperpixel != 32 || xwd.size() < pixels + bytesperline * height) return {};
  QImage img(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const char* p = xwd.data() + pixels + y * bytesperline + 4 * x;  // B, G, R, pad
      img.setPixel(x, y,
                   qRgb(static_cast<unsigned char>(p[2]), static_cast<unsigned char>(p[1]),
                        static_cast<unsigned char>(p[0])));
    }
  return img;
}

// Runs a shell command line and returns what it printed.
std::string shell(const std::string& dir, const std::string& command) {
  child c({"sh", "-c", command}, dir + "/shell.out");
  c.wait(20.0);
  return readtext(dir + "/shell.out");
}

// The value of NAME=... in xdotool's --shell output, or -1.
int shellvalue(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name + "=", 0) == 0) return std::stoi(line.substr(name.size() + 1));
  return -1;
}

// The empty pane of a page, as the program draws it in the same colour.
QImage emptypane(int page, QRgb colour) {
  lcdsurface lcd;
  lcd.lcdcolor = colour;
  engine e;
  displaypages pages(lcd, e);
  e.options.displaymode = page;
  e.options.setvalue(ctl::Radiolevel, 0);
  pages.scale();
  return lcd.pane;
}

ink imageink(const QImage& window, const QImage& empty, QPoint at, int x0 = 1, int x1 = 127) {
  ink k;
  for (int y = 1; y < 79; ++y)
    for (int x = x0; x < x1; ++x) {
      const bool black = (window.pixel(at.x() + x, at.y() + y) & 0xFFFFFF) == 0;
      const bool grid = (empty.pixel(x, y) & 0xFFFFFF) == 0;
      if (!black || grid) continue;
      ++k.count;
      if (y < k.top) k.top = y, k.topx = x;
      k.bottom = std::max(k.bottom, y);
    }
  return k;
}

// The program as a user runs it: its config.dat has the low-pass at 1 kHz on; a 3 kHz tone plays
// into the receiver's side; the VM1 key steps through the pages, and each shows the tone in the
// input pane and not (or far lower) in the output pane.
TEST(Pageslive, TheProgramShowsAToneOnEachPageItsKeyStepsTo) {
  app();
  const std::string program = std::string(SONAVIX_BIN_DIR) + "/sonavix";
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  const xserver x("800x400x24");
  pulseserver server;
  tempdir dir;
  {
    engine cfg;
    startupplaces places;
    places.config = dir.file("config.dat");
    cfg.optionsinit(places);
    cfg.options.setvalue(ctl::fftglatt, 1);
    cfg.options.setvalue(ctl::Radiolevel, 0);
    cfg.options.setvalue(ctl::bgfarbe, 0);
    cfg.options.setvalue(ctl::lighton, 0);
    cfg.options.setvalue(ctl::tpfreq, 1000);
    cfg.options.setvalue(ctl::Tpein, 1);
    cfg.options.displaymode = 0;
    ASSERT_EQ(cfg.formdestroy(), "");
  }
  const QRgb green = qRgb(104, 144, 120);
  const std::string env = "DISPLAY=" + x.display() + " QT_QPA_PLATFORM=xcb ";
  child sonavix(
      {"sh", "-c", "cd '" + dir.path().string() + "' && " + env + "exec '" + program + "'"},
      dir.file("sonavix.out"), dir.file("sonavix.err"));
  const std::string id =
      shell(dir.path().string(), env + "xdotool search --sync --name '^Sonavix$' | head -1");
  ASSERT_FALSE(id.empty()) << readtext(dir.file("sonavix.err"));
  const std::string window = id.substr(0, id.find('\n'));
  const std::string geometry =
      shell(dir.path().string(), env + "xdotool getwindowgeometry --shell " + window);
  const QPoint origin(shellvalue(geometry, "X"), shellvalue(geometry, "Y"));
  ASSERT_GE(origin.x(), 0) << geometry;

  writewav16(server.file("tone.wav"), sine16(3000.0, 8000.0, 11025 * 9));
  child player({"paplay", "--device=radio", server.file("tone.wav")});
  const auto look = [&](int page) {
    std::this_thread::sleep_for(1500ms);
    const QImage shot = screenof(x).copy(QRect(origin, QSize(540, 184)));
    if (const char* d = std::getenv("SONAVIX_PAGESHOTS")) {
      shot.save(QString::fromLocal8Bit(d) + QStringLiteral("/program%1.png").arg(page));
    }
    return shot;
  };
  // Xvfb draws the pointer into its screen: it is kept off the window between clicks.
  const auto vm1 = [&] {
    shell(dir.path().string(),
          env + "xdotool mousemove --window " + window + " 442 92 click 1 mousemove 799 399");
  };
  shell(dir.path().string(), env + "xdotool mousemove 799 399");
  const QPoint left(40, 50);
  const QPoint right(200, 50);

  look(0);  // the tone's onset
  QImage shot = look(0);
  ASSERT_EQ(shot.pixel(35, 45), green) << "not the LCD in its colour";
  const QImage scope = emptypane(0, green);
  const ink scopein = imageink(shot, scope, left);
  const ink scopeout = imageink(shot, scope, right);
  EXPECT_NEAR(scopein.top, 29, 1);
  EXPECT_NEAR(scopein.bottom, 49, 1);
  EXPECT_GE(scopeout.top, 37);
  EXPECT_LE(scopeout.bottom, 41);

  vm1();
  shot = look(1);
  const QImage spectrum = emptypane(1, green);
  const ink specin = imageink(shot, spectrum, left);
  EXPECT_NEAR(specin.topx, 69.5, 1.0);
  EXPECT_NEAR(specin.top, 12, 2);
  EXPECT_GT(imageink(shot, spectrum, right, 66, 74).top, specin.top + 30);

  vm1();
  shot = look(2);
  const QImage levels = emptypane(2, green);
  for (int x = 113; x < 123; ++x) EXPECT_EQ(shot.pixel(left.x() + x, 110) & 0xFFFFFF, 0u) << x;
  const ink levelin = imageink(shot, levels, left, 70, 80);
  const ink levelout = imageink(shot, levels, right, 70, 80);
  EXPECT_NEAR(levelin.top, 12, 2);
  EXPECT_GT(levelout.top, levelin.top + 20);

  sonavix.signal(SIGTERM);
  sonavix.wait(10.0);
}

}  // namespace
}  // namespace sonavix::test
