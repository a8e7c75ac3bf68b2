// The waterfall window drawn offscreen (also at twice the device pixels, see tests/CMakeLists.txt):
// a steady tone's column sits at the tone's frequency as the drawn scale reads it, the picture
// moves one row per block, the marks sit where the stages act, the colour maps read as they
// should and the panes follow the window's shape.
#include "gui/waterfall.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "tests/support/wavfixture.h"

namespace sonavix {
namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "waterfall_test";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication instance(argc, argv);
  return instance;
}

const QRgb ink = qRgb(200, 200, 200);

using test::toneblock;

// The window as it shows on the screen, in device pixels, and the factor from logical pixels.
struct shot {
  QImage image;
  double dpr = 1.0;
  QRgb at(double x, double y) const {
    return image.pixel(static_cast<int>(x * dpr), static_cast<int>(y * dpr));
  }
};
shot look(waterfallwindow& w, const char* name) {
  const QPixmap p = w.grab();
  shot s{p.toImage().convertToFormat(QImage::Format_RGB32), p.devicePixelRatio()};
  if (const char* dir = std::getenv("SONAVIX_WATERFALLSHOTS"))
    s.image.save(QString::fromLocal8Bit(dir) + '/' + name + QStringLiteral("-x%1.png").arg(s.dpr));
  return s;
}

double luminance(QRgb c) { return 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c); }

// The centres (device pixels) of the runs of scale ink on row y between x0 and x1.
std::vector<double> inkruns(const shot& s, int y, int x0, int x1) {
  std::vector<double> centres;
  int start = -1;
  for (int x = x0; x <= x1 + 1; ++x) {
    const bool on = x <= x1 && s.image.pixel(x, y) == ink;
    if (on && start < 0) start = x;
    if (!on && start >= 0) {
      centres.push_back((start + x - 1) / 2.0);
      start = -1;
    }
  }
  return centres;
}

// The frequency at device column x as the drawn scale of pane `which` says: the major ticks
// (0, 1, ... 5 kHz) found in the picture, and a straight line through them.
struct scaleread {
  std::vector<double> ticks;
  double hz(double x) const { return 1000.0 * (x - ticks[0]) / ((ticks[5] - ticks[0]) / 5.0); }
};
scaleread readscale(const shot& s, const waterfallwindow& w, int which) {
  const QRect& f = w.pane(which).freqscale;
  // Four pixels above the scale's base line only the major ticks (5 long) reach; the minor ones
  // are 3 long and the labels sit above.
  const int y = static_cast<int>((f.bottom() - 4 + 0.5) * s.dpr);
  return {inkruns(s, y, static_cast<int>(f.left() * s.dpr), static_cast<int>(f.right() * s.dpr))};
}

// The brightest device column on row y of pane `which`'s image.
double brightestcolumn(const shot& s, const waterfallwindow& w, int which, double y) {
  const QRect& r = w.pane(which).image;
  int best = 0;
  double top = -1.0;
  for (int x = static_cast<int>(r.left() * s.dpr); x < static_cast<int>((r.right() + 1) * s.dpr);
       ++x) {
    const double l = luminance(s.image.pixel(x, static_cast<int>(y * s.dpr)));
    if (l > top) top = l, best = x;
  }
  // The middle of the run of equally bright columns (a bin is wider than a device pixel).
  int end = best;
  while (end + 1 < s.image.width() &&
         luminance(s.image.pixel(end + 1, static_cast<int>(y * s.dpr))) == top)
    ++end;
  return (best + end) / 2.0;
}

class Waterfall : public ::testing::Test {
 protected:
  void SetUp() override { source.seton(true); }
  // Blocks as the engine hands them on, with a display tick after every tenth.
  void feed(double inhz, double outhz, int blocks, double amp = 8000.0) {
    for (int i = 0; i < blocks; ++i, ++block) {
      const auto a = inhz > 0 ? toneblock(inhz, amp, block) : std::array<std::int16_t, blocksize>{};
      const auto b =
          outhz > 0 ? toneblock(outhz, amp, block) : std::array<std::int16_t, blocksize>{};
      source.tapblock(a, b);
      if (i % 10 == 9) w.tick(snapshot);
    }
    w.tick(snapshot);
  }
  QApplication& application = app();  // before any widget
  spectrogram source;
  waterfallwindow w{source};
  displaysnapshot snapshot;
  long block = 0;
};

// A steady 1 kHz tone at the input and 3.2 kHz at the output: each pane's brightest column, read
// on that pane's drawn frequency scale, is the tone's frequency within a bin.
TEST_F(Waterfall, ASteadyTonesColumnSitsAtItsFrequencyOnTheScale) {
  w.resize(1400, 420);
  feed(1000.0, 3200.0, 60);
  EXPECT_EQ(w.rows(), 60);
  const shot s = look(w, "tone");
  ASSERT_TRUE(w.sidebyside());
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which);
    const scaleread scale = readscale(s, w, which);
    ASSERT_EQ(scale.ticks.size(), 6u) << "the scale's kHz ticks";
    // The ticks are evenly spaced: a straight scale.
    for (int k = 1; k < 6; ++k)
      EXPECT_NEAR(scale.ticks[k] - scale.ticks[k - 1], (scale.ticks[5] - scale.ticks[0]) / 5.0,
                  1.0 * s.dpr);
    const double y = w.pane(which).image.top() + 30.0;
    const double hz = scale.hz(brightestcolumn(s, w, which, y));
    EXPECT_NEAR(hz, which == 0 ? 1000.0 : 3200.0, binwidth) << "the tone's column";
    // The tone stands out of the rest of its row.
    const QRgb tone = s.at(w.xof(which, which == 0 ? 1000.0 : 3200.0), y);
    const QRgb quiet = s.at(w.xof(which, 2000.0), y);
    EXPECT_GT(luminance(tone), luminance(quiet) + 100.0);
  }
}

// The picture moves down one logical pixel a block, newest at the top: a tone that stopped 20
// blocks ago has its last row 20 pixels down, and 12 blocks later 32.
TEST_F(Waterfall, MovesOneRowDownPerBlock) {
  w.resize(900, 400);
  const auto toneedge = [&](const shot& s) {
    // The first row from the top whose 1.5 kHz column is lit.
    const double x = w.xof(0, 1500.0);
    for (int y = w.pane(0).image.top(); y < w.pane(0).image.bottom(); ++y)
      if (luminance(s.at(x, y)) > 150.0) return y - w.pane(0).image.top();
    return -1;
  };
  feed(1500.0, 1500.0, 40);
  EXPECT_EQ(toneedge(look(w, "moving-0")), 0);
  feed(0.0, 0.0, 20);
  EXPECT_EQ(toneedge(look(w, "moving-1")), 20);
  feed(0.0, 0.0, 12);
  EXPECT_EQ(toneedge(look(w, "moving-2")), 32);
  EXPECT_EQ(w.rows(), 72);
  // Rows come at the blocks' pace, not the ticks': a tick with nothing new adds none.
  w.tick(snapshot);
  EXPECT_EQ(w.rows(), 72);
  // The time scale says so: 5 s is 53.8 rows down.
  EXPECT_NEAR(w.yof(0, 5.0) - w.yof(0, 0.0), 5.0 * samplerate / blocksize, 1e-9);
}

// The hum canceller's locked frequency and the whistles being removed are marked on both scales
// and traced, dotted, in the input's history; nothing is marked while the canceller has not
// locked.
TEST_F(Waterfall, MarksWhatTheStagesActOn) {
  w.resize(1200, 400);
  snapshot.humcancelfreq = 50.2;
  snapshot.humcancelheld = 0;  // listening, not locked
  snapshot.whistlefreqs = {1234.0, 0.0, 2710.0, 0.0};
  feed(0.0, 0.0, 30);
  shot s = look(w, "marks");
  for (int which = 0; which < 2; ++which) {
    const int y = w.pane(which).freqscale.bottom() - 5;
    EXPECT_EQ(s.at(w.xof(which, 1234.0), y), waterfallwindow::whistlecolour) << which;
    EXPECT_EQ(s.at(w.xof(which, 2710.0), y), waterfallwindow::whistlecolour) << which;
    EXPECT_NE(s.at(w.xof(which, 50.2), y), waterfallwindow::humcolour) << which;
  }
  int dotted = 0;
  const double x = w.xof(0, 1234.0);
  for (int y = w.pane(0).image.top(); y < w.pane(0).image.top() + 30; ++y)
    dotted += s.at(x, y + 0.5) == waterfallwindow::whistlecolour;
  EXPECT_EQ(dotted, 15) << "every other row of the input's history";
  int inout = 0;
  for (int y = w.pane(1).image.top(); y < w.pane(1).image.top() + 30; ++y)
    inout += s.at(w.xof(1, 1234.0), y + 0.5) == waterfallwindow::whistlecolour;
  EXPECT_EQ(inout, 0) << "the output's history shows the output only";

  snapshot.humcancelheld = 3;
  feed(0.0, 0.0, 2);
  s = look(w, "marks-hum");
  for (int which = 0; which < 2; ++which)
    EXPECT_EQ(s.at(w.xof(which, 50.2), w.pane(which).freqscale.bottom() - 5),
              waterfallwindow::humcolour)
        << which;
}

// Viridis as published (#440154 at the bottom, #21918c in the middle, #fde725 at the top) and
// its lightness rising all the way; the classic map from black through blue, cyan, green and
// yellow to red. Switching maps recolours what is already shown.
TEST_F(Waterfall, ColourMapsReadAsTheyShould) {
  const auto near = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6 &&
           std::abs(qBlue(a) - qBlue(b)) <= 6;
  };
  EXPECT_TRUE(near(mapcolour(colourmap::viridis, 0.0), qRgb(0x44, 0x01, 0x54)));
  EXPECT_TRUE(near(mapcolour(colourmap::viridis, 0.5), qRgb(0x21, 0x91, 0x8c)));
  EXPECT_TRUE(near(mapcolour(colourmap::viridis, 1.0), qRgb(0xfd, 0xe7, 0x25)));
  for (int i = 1; i <= 100; ++i)
    EXPECT_GT(luminance(mapcolour(colourmap::viridis, i / 100.0)),
              luminance(mapcolour(colourmap::viridis, (i - 1) / 100.0)))
        << i;
  EXPECT_EQ(mapcolour(colourmap::classic, 0.0), qRgb(0, 0, 0));
  EXPECT_EQ(mapcolour(colourmap::classic, 0.2), qRgb(0, 0, 200));
  EXPECT_EQ(mapcolour(colourmap::classic, 1.0), qRgb(240, 0, 0));
  EXPECT_EQ(mapcolour(colourmap::classic, 7.0), qRgb(240, 0, 0)) << "clamped";

  w.resize(800, 400);
  feed(1000.0, 1000.0, 10);
  const QRgb before = look(w, "viridis").at(w.xof(0, 1000.0), w.pane(0).image.top() + 3);
  w.setcolours(colourmap::classic);
  const QRgb after = look(w, "classic").at(w.xof(0, 1000.0), w.pane(0).image.top() + 3);
  EXPECT_NE(before, after);
  EXPECT_GT(qRed(after), qBlue(after)) << "a loud tone is yellow to red in the classic map";
}

// A wide window has the panes side by side, a tall one one above the other; either way both
// frequency scales span 0 to 5.5 kHz over their image, and the time scale runs beside it.
TEST_F(Waterfall, PanesFollowTheWindowsShape) {
  const struct {
    QSize size;
    bool sidebyside;
  } cases[] = {{{900, 400}, true}, {{420, 700}, false}, {{360, 220}, true}};
  for (const auto& c : cases) {
    w.resize(c.size);
    EXPECT_EQ(w.sidebyside(), c.sidebyside) << c.size.width();
    for (int which = 0; which < 2; ++which) {
      const waterfallwindow::panegeometry& g = w.pane(which);
      EXPECT_TRUE(w.rect().contains(g.image)) << c.size.width();
      EXPECT_GT(g.image.height(), 100) << c.size.width();
      EXPECT_NEAR(w.xof(which, 0.0), g.image.left(), 1.0);
      EXPECT_NEAR(w.xof(which, 5500.0), g.image.right(), 2.0);
      EXPECT_EQ(g.timescale.right() + 1, g.image.left());
    }
    EXPECT_FALSE(w.pane(0).image.intersects(w.pane(1).image));
  }
  EXPECT_EQ(w.minimumSize(), QSize(360, 220));
}

TEST(Fitonscreen, MovesAndShrinksAWindowOntoTheScreen) {
  const QRect screen(0, 0, 1024, 768);
  EXPECT_EQ(fitonscreen({100, 100, 400, 300}, screen), QRect(100, 100, 400, 300));
  EXPECT_EQ(fitonscreen({900, 700, 400, 300}, screen), QRect(624, 468, 400, 300));
  EXPECT_EQ(fitonscreen({-50, -20, 400, 300}, screen), QRect(0, 0, 400, 300));
  EXPECT_EQ(fitonscreen({10, 10, 2000, 300}, screen), QRect(0, 10, 1024, 300));
  EXPECT_EQ(fitonscreen({10, 10, 400, 300}, QRect(1024, 0, 800, 600)), QRect(1024, 10, 400, 300));
}

}  // namespace
}  // namespace sonavix
