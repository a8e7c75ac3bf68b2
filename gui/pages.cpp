#include "gui/pages.h"

#include <QPainter>
#include <QRect>
#include <QString>
#include <algorithm>
#include <cmath>

#include "gui/raster.h"
#include "gui/skinlayout.h"

namespace sonavix {

namespace {

constexpr int samplespercolumn = 7;
constexpr int binspercolumn = 4;

// Halves to even. Every finite input of a page maps within a few thousand pixels of the pane; an
// infinite or undefined one (never expected) is held far outside it, so the cast stays defined.
int roundeven(double v) {
  constexpr double far = 100000.0;
  if (!(v < far)) v = far;
  if (v < -far) v = -far;
  return static_cast<int>(std::nearbyint(v));
}

// Smallest and largest of n values: the first, replaced on strictly smaller or strictly larger.
template <typename values>
void extremes(const values& v, int from, int n, double& vmin, double& vmax) {
  vmin = v[from];
  vmax = v[from];
  for (int i = from + 1; i < from + n; ++i) {
    if (v[i] < vmin) vmin = v[i];
    if (v[i] > vmax) vmax = v[i];
  }
}

int scopey(double v) { return 39 + roundeven(-v / 800.0); }

int spectrumy(double v) {
  if (v <= 0.0) v = 1.0;
  return 80 - roundeven(20.0 * std::log(v / 3.2) / 2.3);
}

const QPoint inpane(40, 50);
const QPoint outpane(200, 50);
const QRect pagearea(31, 42, 340 - 31, 148 - 42);

}  // namespace

columns scopecolumns(constblockspan block) {
  columns cols;
  for (int c = 0; c < panecolumns; ++c) {
    double vmin = 0.0;
    double vmax = 0.0;
    extremes(block, samplespercolumn * c, samplespercolumn, vmin, vmax);
    cols[c] = {scopey(vmin), scopey(vmax)};
  }
  return cols;
}

columns spectrumcolumns(const std::array<double, specsize>& spectrum) {
  columns cols;
  for (int c = 0; c < panecolumns; ++c) {
    double vmin = 0.0;
    double vmax = 0.0;
    extremes(spectrum, binspercolumn * c, binspercolumn, vmin, vmax);
    cols[c] = {spectrumy(vmin), spectrumy(vmax)};
  }
  return cols;
}

trace buildtrace(const columns& cols) {
  trace t;
  for (int p = 0; p < tracepoints; ++p) {
    const column& c = cols[p / 2];
    t[p] = QPoint(p / 2, p % 2 == 0 ? c.first : c.second);
  }
  return t;
}

int levelsteps(double level, int radiolevel) {
  const double d = radiolevel == 2 ? 3.16 : 3.2;
  return roundeven(10.0 * std::log(level / d) / 2.3);
}

int snrsteps(double snr) { return roundeven((std::log(snr) / 2.3) * 20.0 / 2.0 + 20.0); }

void levelbars(QImage& target, const levelreading& r, int radiolevel) {
  // Each bar grows upwards in 2-pixel steps from just below the pane (step 0 is clipped).
  // Past step 40 (y 0) a line lies above the pane and sets nothing.
  constexpr int top = 40;
  for (int i = 0; i <= std::min(levelsteps(r.level, radiolevel), top); ++i) {
    drawline(target, QPoint(70, 80 - 2 * i), QPoint(80, 80 - 2 * i));
  }
  for (int i = 0; i <= std::min(snrsteps(r.snr), top); ++i) {
    drawline(target, QPoint(27, 80 - 2 * i), QPoint(37, 80 - 2 * i));
  }
  const int y = roundeven(r.peakfreq / 50.0);  // 1 kHz at y 20
  drawline(target, QPoint(113, y), QPoint(123, y));
}

displaypages::displaypages(lcdsurface& lcd, engine& e) : lcd_(lcd), e_(e) {}

void displaypages::scale() {
  switch (e_.options.displaymode) {
    case 0:
      scopescale();
      break;
    case 1:
      spectrumscale();
      break;
    case 2:
      levelscale();
      break;
    default:
      break;
  }
}

void displaypages::tick(const displaysnapshot& s) {
  switch (e_.options.displaymode) {
    case 0:
      scopetick(s);
      break;
    case 1:
      spectrumtick(s);
      break;
    case 2:
      leveltick(s);
      break;
    default:
      break;
  }
}

void displaypages::beginscale() {
  {
    QPainter p(&lcd_.skin);
    p.fillRect(pagearea, QColor(lcd_.lcdcolor));
  }
  lcd_.pane.fill(lcd_.lcdcolor);
  const std::array<QPoint, 5> frame{QPoint(0, 0), QPoint(0, 79), QPoint(127, 79), QPoint(127, 0),
                                    QPoint(0, 0)};
  drawpolyline(lcd_.pane, frame);
}

void displaypages::scopescale() {
  beginscale();
  lcd_.text(lcd_.skin, 35, 130, QStringLiteral("ms      20       40      60       80"));
  lcd_.text(lcd_.skin, 200, 130, QStringLiteral("0       20       40      60       80"));
  // 32 columns of 7 samples are 20.3 ms; the middle line is zero.
  for (int x = 32; x <= 96; x += 32) {
    for (int y = 4; y <= 76; y += 4) setink(lcd_.pane, x, y);
  }
  for (int x = 4; x <= 124; x += 4) setink(lcd_.pane, x, 39);
  showpanes();
}

void displaypages::spectrumscale() {
  beginscale();
  lcd_.text(lcd_.skin, 35, 130, QStringLiteral("kHz  1      2     3      4      5      "));
  lcd_.text(lcd_.skin, 200, 130, QStringLiteral("       1     2      3      4      5     "));
  lcd_.text(lcd_.skin, 177, 42, QStringLiteral(" dB"));
  lcd_.text(lcd_.skin, 177, 62, QStringLiteral("-20"));
  lcd_.text(lcd_.skin, 177, 82, QStringLiteral("-40"));
  lcd_.text(lcd_.skin, 177, 102, QStringLiteral("-60"));
  lcd_.text(lcd_.skin, 177, 122, QStringLiteral("-80"));
  // 23.2 pixels make 1 kHz (4 bins a column), 20 pixels make 20 dB.
  for (int y = 20; y <= 60; y += 20) {
    for (int i = 1; i <= 27; ++i) setink(lcd_.pane, roundeven(i * 23.2 / 5.0), y);
  }
  for (int k = 1; k <= 5; ++k) {
    for (int y = 4; y <= 76; y += 4) setink(lcd_.pane, roundeven(k * 23.2), y);
  }
  showpanes();
}

void displaypages::levelscale() {
  beginscale();
  const int radiolevel = e_.options.value(ctl::Radiolevel);
  const QString* label = nullptr;
  static const QString labels[] = {QStringLiteral("S/N      peaklevel   kHz"),
                                   QStringLiteral("S/N      rmsvalue    kHz"),
                                   QStringLiteral("S/N      dynamic     kHz")};
  if (radiolevel >= 0 && radiolevel <= 2) label = &labels[radiolevel];
  if (label != nullptr) {
    lcd_.text(lcd_.skin, 50, 130, *label);
    lcd_.text(lcd_.skin, 220, 130, *label);
  }
  // Three columns: S/N (x 0..39), level (41..82), strongest frequency (84..126).
  QImage& pane = lcd_.pane;
  drawline(pane, QPoint(40, 0), QPoint(40, 79));
  drawline(pane, QPoint(83, 0), QPoint(83, 79));
  for (int k = 1; k <= 3; ++k) {
    const int bx = 43 * k - 25;
    for (int j = 1; j <= 15; ++j) drawline(pane, QPoint(bx, 5 * j), QPoint(bx + 3, 5 * j));
    for (int j = 1; j <= 3; ++j) drawline(pane, QPoint(bx, 20 * j), QPoint(bx + 6, 20 * j));
  }
  lcd_.text(pane, 1, 15, QStringLiteral(" 20"));
  lcd_.text(pane, 1, 35, QStringLiteral("  0"));
  lcd_.text(pane, 1, 55, QStringLiteral("-20"));
  // The level column reads in dB below full scale, or on the dynamic ratio's own scale. Only one
  // set is written: " 75" is narrower than "-20", and written over it would leave the last column
  // of its "0" standing.
  const bool dynamik = radiolevel == 2;
  lcd_.text(pane, 44, 15, dynamik ? QStringLiteral(" 75") : QStringLiteral("-20"));
  lcd_.text(pane, 44, 35, dynamik ? QStringLiteral(" 50") : QStringLiteral("-40"));
  lcd_.text(pane, 44, 55, dynamik ? QStringLiteral(" 25") : QStringLiteral("-60"));
  lcd_.text(pane, 90, 15, QStringLiteral("1"));
  lcd_.text(pane, 90, 35, QStringLiteral("2"));
  lcd_.text(pane, 90, 55, QStringLiteral("3"));
  showpanes();
}

void displaypages::showpanes() {
  {
    QPainter p(&lcd_.skin);
    p.drawImage(inpane, lcd_.pane);
    p.drawImage(outpane, lcd_.pane);
  }
  lcd_.show(lcdrect);
}

void displaypages::showtraces() {
  copypane(lcd_.panein, lcd_.pane);
  drawpolyline(lcd_.panein, tracein);
  copypane(lcd_.paneout, lcd_.pane);
  drawpolyline(lcd_.paneout, traceout);
  lcd_.showimage(lcd_.panein, inpane);
  lcd_.showimage(lcd_.paneout, outpane);
}

void displaypages::scopetick(const displaysnapshot& s) {
  colin = scopecolumns(s.in);
  colout = scopecolumns(s.out);
  tracein = buildtrace(colin);
  traceout = buildtrace(colout);
  showtraces();
}

void displaypages::spectrumtick(const displaysnapshot& s) {
  fft& a = e_.analysis;
  a.fftcalc(s.in, s.out);
  a.magselect(e_.options.value(ctl::fftglatt));
  colin = spectrumcolumns(a.specin);
  colout = spectrumcolumns(a.specout);
  tracein = buildtrace(colin);
  traceout = buildtrace(colout);
  showtraces();
}

void displaypages::leveltick(const displaysnapshot& s) {
  fft& a = e_.analysis;
  a.fftcalc(s.in, s.out);
  a.magmedium();
  a.snrcalc();
  // The floors keep the logarithms defined; they are stored back, so the level meter and the
  // signal-to-noise estimate continue from the raised values.
  constexpr double levelfloor = 0.0001;
  constexpr double snrfloor = 0.001;
  if (s.inlevel < levelfloor || s.outlevel < levelfloor) e_.raiselevelfloors();
  if (a.snrin < snrfloor) a.snrin = snrfloor;
  if (a.snrout < snrfloor) a.snrout = snrfloor;
  const int radiolevel = e_.options.value(ctl::Radiolevel);
  copypane(lcd_.panein, lcd_.pane);
  levelbars(lcd_.panein, {std::max(s.inlevel, levelfloor), a.snrin, a.peakfreqin}, radiolevel);
  copypane(lcd_.paneout, lcd_.pane);
  levelbars(lcd_.paneout, {std::max(s.outlevel, levelfloor), a.snrout, a.peakfreqout}, radiolevel);
  lcd_.showimage(lcd_.panein, inpane);
  lcd_.showimage(lcd_.paneout, outpane);
}

}  // namespace sonavix
