#include "gui/pages.h"

#include "tests/support/engineaccess.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sonavix {
namespace {

using pixel = std::pair<int, int>;  // (x, y)
using pixels = std::set<pixel>;

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "pages_test";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication instance(argc, argv);
  return instance;
}

constexpr QRgb black = 0xFF000000u;
const QRgb lcdgreen = qRgb(104, 144, 120);

bool isblack(const QImage& img, int x, int y) { return (img.pixel(x, y) & 0xFFFFFF) == 0; }

pixels blackpixels(const QImage& img, QRect r) {
  pixels p;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (isblack(img, x, y)) p.insert({x - r.left(), y - r.top()});
  return p;
}

// The pane's frame: every pixel of its border.
pixels frame() {
  pixels p;
  for (int x = 0; x < 128; ++x) p.insert({x, 0}), p.insert({x, 79});
  for (int y = 0; y < 80; ++y) p.insert({0, y}), p.insert({127, y});
  return p;
}

void hline(pixels& p, int x0, int x1, int y) {  // x0 .. x1 - 1
  for (int x = x0; x < x1; ++x) p.insert({x, y});
}
void vline(pixels& p, int x, int y0, int y1) {  // y0 .. y1 - 1
  for (int y = y0; y < y1; ++y) p.insert({x, y});
}

pixels operator+(pixels a, const pixels& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// Every pixel of a window rectangle either black where expected or lcdcolor elsewhere.
void expectpane(const QImage& img, QPoint at, const pixels& ink, QRgb background) {
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 128; ++x) {
      const QRgb want = ink.count({x, y}) != 0 ? black : background;
      ASSERT_EQ(img.pixel(at.x() + x, at.y() + y) | 0xFF000000u, want | 0xFF000000u)
          << "pane pixel " << x << "," << y;
    }
}

// ---- The columns and traces as functions of their inputs ----

TEST(Scopecolumns, SevenSamplesAColumnAtEightHundredAPixelHalvesToEven) {
  struct c {
    const char* what;
    double lo, hi;  // the smallest and largest of the column's samples
    column want;
  };
  const std::vector<c> cases{
      {"silence", 0.0, 0.0, {39, 39}},
      {"full scale both ways", -32768.0, 32767.0, {80, -2}},
      {"half a pixel each way rounds to 0", -400.0, 400.0, {39, 39}},
      {"one and a half pixels round to 2", -1200.0, 1200.0, {41, 37}},
      {"two and a half pixels round to 2", -2000.0, 2000.0, {41, 37}},
      {"one step", -800.0, 800.0, {40, 38}},
  };
  for (const c& k : cases) {
    std::array<double, blocksize> b{};
    // Column 5's samples 35..41: the extremes in the middle, zero elsewhere; the other columns
    // silent.
    b[37] = k.lo;
    b[39] = k.hi;
    // The last 128 samples are not shown.
    for (int i = 896; i < blocksize; ++i) b[i] = -32768.0;
    const columns cols = scopecolumns(b);
    column want = k.want;
    // Zero is also in the column: it bounds the extremes.
    want.first = std::max(want.first, 39);
    want.second = std::min(want.second, 39);
    EXPECT_EQ(cols[5], want) << k.what;
    for (int i = 0; i < panecolumns; ++i) {
      if (i != 5) {
        EXPECT_EQ(cols[i], (column{39, 39})) << k.what << " column " << i;
      }
    }
  }
}

TEST(Spectrumcolumns, FourBinsAColumnOnTheLogScaleWithItsFloor) {
  struct c {
    const char* what;
    double value;
    int y;
  };
  const std::vector<c> cases{
      {"the bottom edge", 3.2, 80},
      {"60 dB up", 3200.0, 20},
      {"full scale", 32767.0, 0},
      {"the silent floor of 0.1 falls below the pane", 0.1, 110},
      {"zero is taken as 1.0", 0.0, 90},
      {"a negative value is taken as 1.0", -5.0, 90},
      {"an infinite value is held far above the pane", HUGE_VAL, 80 - 100000},
  };
  for (const c& k : cases) {
    std::array<double, specsize> s;
    s.fill(3.2);
    for (int bin = 40; bin < 44; ++bin) s[bin] = k.value;  // column 10
    const columns cols = spectrumcolumns(s);
    EXPECT_EQ(cols[10], (column{k.y, k.y})) << k.what;
    EXPECT_EQ(cols[9], (column{80, 80})) << k.what;
  }
  std::array<double, specsize> s;
  s.fill(3.2);
  s[93] = 10000.0;  // column 23, bins 92..95
  const columns cols = spectrumcolumns(s);
  EXPECT_EQ(cols[23], (column{80, 10}));
}

TEST(Buildtrace, EachColumnAStrokeJoinedToTheNextAndTheLastOnlyItsLowerPoint) {
  columns cols;
  for (int c = 0; c < panecolumns; ++c) cols[c] = {100 + c, -c};
  const trace t = buildtrace(cols);
  for (int p = 0; p < tracepoints; ++p) {
    const int c = p / 2;
    EXPECT_EQ(t[p], QPoint(c, p % 2 == 0 ? 100 + c : -c)) << p;
  }
  EXPECT_EQ(t.back(), QPoint(127, 227));
}

// ---- The pages on the window ----

class pagesfixture : public ::testing::Test {
 protected:
  pagesfixture() {
    app();
    lcd.lcdcolor = lcdgreen;
    lcd.repaint = [this](const QRect& r) { repainted.push_back(r); };
  }

  void page(int mode) {
    e.options.displaymode = mode;
    pages.scale();
  }
  void tick() {
    skinbefore = lcd.skin.copy();
    pages.tick(snap);
  }
  // The tick left the skin as the scale made it: traces and bars live only on the window.
  void expectskinuntouched() { EXPECT_EQ(lcd.skin, skinbefore); }

  void sine(std::array<double, blocksize>& b, double bin, double amp) {
    for (int n = 0; n < blocksize; ++n)
      b[n] = amp * std::sin(2.0 * std::numbers::pi * bin * n / blocksize);
  }

  lcdsurface lcd;
  engine e;
  displaypages pages{lcd, e};
  displaysnapshot snap;
  QImage skinbefore;
  std::vector<QRect> repainted;
  const QPoint left{40, 50};
  const QPoint right{200, 50};
};

pixels scopegrid() {
  pixels p = frame();
  for (int x = 32; x <= 96; x += 32)
    for (int y = 4; y <= 76; y += 4) p.insert({x, y});
  for (int x = 4; x <= 124; x += 4) p.insert({x, 39});
  return p;
}

pixels spectrumgrid() {
  pixels p = frame();
  for (int x : {5,  9,  14, 19, 23, 28, 32, 37,  42,  46,  51,  56,  60, 65,
                70, 74, 79, 84, 88, 93, 97, 102, 107, 111, 116, 121, 125})
    for (int y : {20, 40, 60}) p.insert({x, y});
  for (int x : {23, 46, 70, 93, 116})
    for (int y = 4; y <= 76; y += 4) p.insert({x, y});
  return p;
}

TEST_F(pagesfixture, ScopeScaleIsTheFrameAndGridInBothPanesOfTheSkin) {
  page(0);
  expectpane(lcd.pane, {0, 0}, scopegrid(), lcdgreen);
  expectpane(lcd.skin, left, scopegrid(), lcdgreen);
  expectpane(lcd.skin, right, scopegrid(), lcdgreen);
  // The whole LCD went to the window once.
  ASSERT_FALSE(repainted.empty());
  EXPECT_EQ(repainted.back(), QRect(31, 14, 378, 134));
  expectpane(lcd.screen, right, scopegrid(), lcdgreen);
  // The labels under the panes, and the page area cleared around them.
  QImage want(lcd.skin.size(), QImage::Format_RGB32);
  want.fill(lcdgreen);
  lcd.text(want, 35, 130, QStringLiteral("ms      20       40      60       80"));
  lcd.text(want, 200, 130, QStringLiteral("0       20       40      60       80"));
  for (int y = 130; y < 148; ++y)
    for (int x = 31; x < 340; ++x)
      ASSERT_EQ(lcd.skin.pixel(x, y), want.pixel(x, y)) << x << "," << y;

  // A new LCD colour: the next scale redraws the page area and the panes in it.
  const QRgb red = qRgb(249, 141, 45);
  lcd.lcdcolor = red;
  page(0);
  expectpane(lcd.skin, left, scopegrid(), red);
  expectpane(lcd.screen, right, scopegrid(), red);
  EXPECT_EQ(lcd.skin.pixel(31, 42), red);
  EXPECT_EQ(lcd.skin.pixel(339, 147), red);
}

TEST_F(pagesfixture, ScopeSilenceIsAFlatLineAtY39InBothPanes) {
  page(0);
  tick();
  pixels flat;
  hline(flat, 0, 127, 39);  // the last point, column 127's, is not set
  expectpane(lcd.screen, left, scopegrid() + flat, lcdgreen);
  expectpane(lcd.screen, right, scopegrid() + flat, lcdgreen);
  expectskinuntouched();
}

TEST_F(pagesfixture, ScopeFullScaleColumnSpansThePaneAndNothingAccumulates) {
  page(0);
  // Column 10 holds both extremes; the output stays silent.
  snap.in[72] = 32767.0;
  snap.in[73] = -32768.0;
  tick();
  EXPECT_EQ(pages.colin[10], (column{80, -2}));
  pixels in;
  hline(in, 0, 9, 39);
  vline(in, 9, 39, 60);  // (9, 39) to (10, 80): x = 9 + t/41 stays 9 up to t = 20
  vline(in, 10, 60, 80);
  vline(in, 10, 0, 80);   // the stroke from y 80 to y -2, clipped
  vline(in, 10, -2, 19);  // (10, -2) to (11, 39)
  vline(in, 11, 19, 39);
  hline(in, 11, 127, 39);
  pixels flat;
  hline(flat, 0, 127, 39);
  expectpane(lcd.screen, left, scopegrid() + in, lcdgreen);
  expectpane(lcd.screen, right, scopegrid() + flat, lcdgreen);
  expectskinuntouched();

  // The next tick starts from the empty pane again.
  snap.in.fill(0.0);
  tick();
  expectpane(lcd.screen, left, scopegrid() + flat, lcdgreen);
}

TEST_F(pagesfixture, SpectrumSilenceWithoutSmoothingShowsOnlyTheGrid) {
  e.options.setvalue(ctl::fftglatt, 0);  // "Keine"
  page(1);
  expectpane(lcd.skin, left, spectrumgrid(), lcdgreen);
  tick();
  EXPECT_EQ(e.analysis.specin[17], 0.1);
  EXPECT_EQ(pages.colin[17], (column{110, 110}));
  expectpane(lcd.screen, left, spectrumgrid(), lcdgreen);
  expectpane(lcd.screen, right, spectrumgrid(), lcdgreen);
  expectskinuntouched();
  // The labels: the kHz scale under each pane and the dB scale between them.
  QImage want(lcd.skin.size(), QImage::Format_RGB32);
  want.fill(lcdgreen);
  lcd.text(want, 35, 130, QStringLiteral("kHz  1      2     3      4      5      "));
  lcd.text(want, 200, 130, QStringLiteral("       1     2      3      4      5     "));
  const char* db[] = {" dB", "-20", "-40", "-60", "-80"};
  for (int i = 0; i < 5; ++i) lcd.text(want, 177, 42 + 20 * i, QString::fromLatin1(db[i]));
  for (int y = 130; y < 148; ++y)
    for (int x = 31; x < 340; ++x) ASSERT_EQ(lcd.skin.pixel(x, y), want.pixel(x, y));
  for (int y = 42; y < 130; ++y)
    for (int x = 168; x < 200; ++x) ASSERT_EQ(lcd.skin.pixel(x, y), want.pixel(x, y));
}

TEST_F(pagesfixture, SpectrumSineOnBin93PeaksInColumn23AtY10OnTheInputPaneOnly) {
  e.options.setvalue(ctl::fftglatt, 0);
  page(1);
  sine(snap.in, 93.0, 10000.0);
  tick();
  EXPECT_EQ(pages.colin[23].second, 10);
  EXPECT_TRUE(isblack(lcd.screen, left.x() + 23, left.y() + 10));
  // Nothing of the trace above y 10 inside the frame, and the peak is the only column that high.
  const pixels ink = blackpixels(lcd.screen, QRect(left, QSize(128, 80)));
  const pixels grid = spectrumgrid();
  int top = 80;
  int topx = -1;
  for (const pixel& p : ink) {
    if (grid.count(p) != 0) continue;
    if (p.second < top) top = p.second, topx = p.first;
  }
  EXPECT_EQ(top, 10);
  EXPECT_EQ(topx, 23);
  // The silent output shows only the grid.
  expectpane(lcd.screen, right, spectrumgrid(), lcdgreen);
  expectskinuntouched();
}

// The level page's pane as the scale draws it, for a level-meter mode.
QImage levelpane(const lcdsurface& lcd, int radiolevel) {
  QImage p(128, 80, QImage::Format_RGB32);
  p.fill(lcd.lcdcolor);
  for (const pixel& q : frame()) p.setPixel(q.first, q.second, black);
  pixels lines;
  vline(lines, 40, 0, 79);
  vline(lines, 83, 0, 79);
  for (int bx : {18, 61, 104}) {
    for (int j = 1; j <= 15; ++j) hline(lines, bx, bx + 3, 5 * j);
    for (int j = 1; j <= 3; ++j) hline(lines, bx, bx + 6, 20 * j);
  }
  for (const pixel& q : lines) p.setPixel(q.first, q.second, black);
  lcd.text(p, 1, 15, QStringLiteral(" 20"));
  lcd.text(p, 1, 35, QStringLiteral("  0"));
  lcd.text(p, 1, 55, QStringLiteral("-20"));
  const bool dynamik = radiolevel == 2;
  lcd.text(p, 44, 15, dynamik ? QStringLiteral(" 75") : QStringLiteral("-20"));
  lcd.text(p, 44, 35, dynamik ? QStringLiteral(" 50") : QStringLiteral("-40"));
  lcd.text(p, 44, 55, dynamik ? QStringLiteral(" 25") : QStringLiteral("-60"));
  lcd.text(p, 90, 15, QStringLiteral("1"));
  lcd.text(p, 90, 35, QStringLiteral("2"));
  lcd.text(p, 90, 55, QStringLiteral("3"));
  return p;
}

TEST_F(pagesfixture, LevelScaleLabelsFollowTheLevelMeterMode) {
  const std::vector<std::pair<int, const char*>> cases{{0, "S/N      peaklevel   kHz"},
                                                       {1, "S/N      rmsvalue    kHz"},
                                                       {2, "S/N      dynamic     kHz"},
                                                       {-1, nullptr}};
  for (const auto& [mode, label] : cases) {
    e.options.setvalue(ctl::Radiolevel, mode);
    ASSERT_EQ(e.options.value(ctl::Radiolevel), mode);
    page(2);
    EXPECT_EQ(lcd.pane, levelpane(lcd, mode)) << "mode " << mode;
    QImage want(lcd.skin.size(), QImage::Format_RGB32);
    want.fill(lcdgreen);
    if (label != nullptr) {
      lcd.text(want, 50, 130, QString::fromLatin1(label));
      lcd.text(want, 220, 130, QString::fromLatin1(label));
    }
    for (int y = 130; y < 148; ++y)
      for (int x = 31; x < 340; ++x)
        ASSERT_EQ(lcd.skin.pixel(x, y), want.pixel(x, y))
            << "mode " << mode << " " << x << "," << y;
  }
  // "Dynamik" and the others differ in the level column's labels.
  EXPECT_NE(levelpane(lcd, 2), levelpane(lcd, 0));
}

TEST(Levelsteps, TheDynamikModeDividesBy316AndTheOthersBy32) {
  EXPECT_EQ(levelsteps(32768.0, 0), 40);
  EXPECT_EQ(levelsteps(3200.0, 0), 30);
  EXPECT_EQ(levelsteps(320.0, 1), 20);
  EXPECT_EQ(levelsteps(0.0001, 0), -45);
  // 29.48 steps by 3.2 round to 29; by 3.16 the same level is 29.53 steps and rounds to 30.
  const double level = 3.2 * std::exp(29.48 * 2.3 / 10.0);
  EXPECT_EQ(levelsteps(level, 0), 29);
  EXPECT_EQ(levelsteps(level, 1), 29);
  EXPECT_EQ(levelsteps(level, 2), 30);
  EXPECT_EQ(snrsteps(1.0), 20);
  EXPECT_EQ(snrsteps(10.0), 30);
  EXPECT_EQ(snrsteps(0.1), 10);
  EXPECT_EQ(snrsteps(0.001), -10);
}

TEST(Levelbars, BarsInTwoPixelStepsAndTheMarkerAtTheStrongestFrequency) {
  app();
  struct c {
    const char* what;
    levelreading r;
    int radiolevel;
    int leveltop;  // y of the level bar's top line; 82: no bar
    int snrtop;    // the same for the S/N bar
    int markery;   // the marker's row; outside 0..79: none
  };
  const std::vector<c> cases{
      {"level 0 draws no bar", {0.0001, 0.001, 0.0}, 0, 82, 82, 0},
      {"-20 dB level, 0 dB S/N, 1001.3 Hz", {3200.0, 1.0, 1001.3}, 0, 20, 40, 20},
      {"full scale, +20 dB, 3 kHz", {32768.0, 10.0, 3000.0}, 1, 0, 20, 60},
      {"Dynamik's divisor", {3.2 * std::exp(29.48 * 0.23), 0.1, 4000.0}, 2, 20, 60, 80},
      {"a half rounds to even: 25 Hz", {320.0, 1.0, 25.0}, 0, 40, 40, 0},
      {"75 Hz rounds to 2", {320.0, 1.0, 75.0}, 0, 40, 40, 2},
      {"a ratio of a million fills the bar to the top", {320.0, 1e6, 0.0}, 0, 40, 0, 0},
  };
  for (const c& k : cases) {
    QImage p(128, 80, QImage::Format_RGB32);
    p.fill(Qt::white);
    levelbars(p, k.r, k.radiolevel);
    pixels want;
    for (int y = 80; y >= k.leveltop; y -= 2) hline(want, 70, 80, y);
    for (int y = 80; y >= k.snrtop; y -= 2) hline(want, 27, 37, y);
    hline(want, 113, 123, k.markery);
    pixels inside;
    for (const pixel& q : want)
      if (q.second >= 0 && q.second < 80) inside.insert(q);
    EXPECT_EQ(blackpixels(p, p.rect()), inside) << k.what;
  }
}

TEST_F(pagesfixture, LevelTickOnSilenceRaisesTheFloorsAndStoresThemBack) {
  e.options.setvalue(ctl::Radiolevel, 0);
  page(2);
  const QImage empty = lcd.pane.copy();
  engineaccess::level(e).inlevel = 0.0;
  engineaccess::level(e).outlevel = 0.0;
  snap.inlevel = 0.0;
  snap.outlevel = 0.0;
  tick();
  EXPECT_EQ(engineaccess::level(e).inlevel.load(), 0.0001);
  EXPECT_EQ(engineaccess::level(e).outlevel.load(), 0.0001);
  EXPECT_GE(e.analysis.snrin, 0.001);
  EXPECT_GE(e.analysis.snrout, 0.001);
  // Silence: no level bar, no S/N bar (the ratio sits at its floor), the marker at bin 1 (10.8
  // Hz, y 0, on the frame's top row).
  EXPECT_EQ(lcd.screen.copy(QRect(left, QSize(128, 80))), empty);
  EXPECT_EQ(lcd.screen.copy(QRect(right, QSize(128, 80))), empty);
  expectskinuntouched();
}

TEST_F(pagesfixture, LevelTickShowsEachPanesOwnReadings) {
  e.options.setvalue(ctl::Radiolevel, 0);
  page(2);
  sine(snap.in, 93.0, 10000.0);  // 1001.3 Hz on the input only
  snap.inlevel = 3200.0;
  snap.outlevel = 0.0;
  tick();
  EXPECT_NEAR(e.analysis.peakfreqin, 1001.29, 0.01);
  const QImage in = lcd.screen.copy(QRect(left, QSize(128, 80)));
  const QImage empty = lcd.pane;
  for (int x = 113; x < 123; ++x) EXPECT_TRUE(isblack(in, x, 20)) << x;  // the 1 kHz marker
  for (int x = 70; x < 80; ++x) {
    EXPECT_TRUE(isblack(in, x, 20)) << x;  // the level bar's top at -20 dB ...
    EXPECT_FALSE(isblack(in, x, 18)) << x;
  }
  for (int y = 22; y < 80; y += 2) EXPECT_TRUE(isblack(in, 75, y)) << y;  // ... and its steps
  for (int y = 21; y < 79; y += 2) EXPECT_EQ(in.pixel(75, y), empty.pixel(75, y)) << y;
  // The output pane: no level bar.
  const QImage out = lcd.screen.copy(QRect(right, QSize(128, 80)));
  for (int y = 1; y < 79; ++y) EXPECT_EQ(out.pixel(75, y), empty.pixel(75, y)) << y;
  expectskinuntouched();
}

TEST_F(pagesfixture, AnotherPageDrawsNothing) {
  page(0);
  const QImage skin = lcd.skin.copy();
  const QImage screen = lcd.screen.copy();
  e.options.displaymode = 3;
  pages.scale();
  pages.tick(snap);
  EXPECT_EQ(lcd.skin, skin);
  EXPECT_EQ(lcd.screen, screen);
}

}  // namespace
}  // namespace sonavix
