// The display pages on a running engine: a tone played into the capture side of a real sound
// server (a private PulseAudio, reached through PortAudio) shows on each page where it should, the
// input on the left pane and the output after the filters on the right.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine.h"
#include "gui/pages.h"
#include "platform/portaudiodevice.h"
#include "tests/support/pulseserver.h"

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

  writewav16(server.file("tone.wav"), sine16(3000.0, 8000.0, 11025 * 6));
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

  player.wait(10.0);
  e.stream.closeaudio();
  EXPECT_GT(e.stream.blocks(), 40);
}

}  // namespace
}  // namespace sonavix::test
