/*
 * Shows two scrolling spectrum histories, input and output, newest row on top. Each tick drains
 * the waiting rows from the source; every row is stored twice, as colour indices in a ring and as
 * finished pixels in an image with the same row numbering. Painting copies from the images and
 * adds titles, scales and marks. The indices are kept so that a change of colour map can rebuild
 * the images for the whole history.
 */
#include "gui/waterfall.h"

#include <QCloseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace sonavix {

namespace {

constexpr int levelcount = 254;  // colour indices of levels; 254 and 255 are the marks
constexpr std::uint8_t humindex = 254;
constexpr std::uint8_t whistleindex = 255;
constexpr int columns = specsize;  // bins 0..511: 0 to 5.5 kHz
constexpr double rowrate = static_cast<double>(samplerate) / blocksize;
constexpr double topfreq = 5500.0;

const QColor background(24, 24, 28);
const QColor ink(200, 200, 200);
const QColor faint(110, 110, 110);

// Viridis as a polynomial in t of degree six (a least-squares fit to the published table, within
// about 1 % everywhere).
QRgb viridis(double t) {
  static constexpr double c[7][3] = {
      {0.2777273272234177, 0.005407344544966578, 0.3340998053353061},
      {0.1050930431085774, 1.404613529898575, 1.384590162594685},
      {-0.3308618287255563, 0.214847559468213, 0.09509516302823659},
      {-4.634230498983486, -5.799100973351585, -19.33244095627987},
      {6.228269936347081, 14.17993336680509, 56.69055260068105},
      {4.776384997670288, -13.74514537774601, -65.35303263337234},
      {-5.435455855934631, 4.645852612178535, 26.3124352495832},
  };
  double rgb[3];
  for (int j = 0; j < 3; ++j) {
    double v = c[6][j];
    for (int i = 5; i >= 0; --i) v = v * t + c[i][j];
    rgb[j] = std::clamp(v, 0.0, 1.0);
  }
  return qRgb(static_cast<int>(std::lround(rgb[0] * 255)),
              static_cast<int>(std::lround(rgb[1] * 255)),
              static_cast<int>(std::lround(rgb[2] * 255)));
}

// The classic receiver waterfall: black, blue, cyan, green, yellow, red, evenly spaced.
QRgb classic(double t) {
  static constexpr int stops[6][3] = {{0, 0, 0},   {0, 0, 200},   {0, 200, 220},
                                      {0, 200, 0}, {240, 240, 0}, {240, 0, 0}};
  const double at = t * 5.0;
  // The cap at 4 keeps i + 1 inside the table: t = 1 gives at = 5, so i = 4 and f = 1, the last
  // stop. For t = 0.5, i = 2 and f = 0.5 give RGB 0, 200, 110.
  const int i = std::min(4, static_cast<int>(at));
  const double f = at - i;
  int rgb[3];
  for (int j = 0; j < 3; ++j)
    rgb[j] = static_cast<int>(std::lround(stops[i][j] + f * (stops[i + 1][j] - stops[i][j])));
  return qRgb(rgb[0], rgb[1], rgb[2]);
}

// Maps lowdb to 0 and highdb to 253 and holds levels outside that window at the ends, so that a
// level can't take one of the two mark indices.
std::uint8_t levelindex(float db) {
  const double t =
      (db - waterfallwindow::lowdb) / (waterfallwindow::highdb - waterfallwindow::lowdb);
  return static_cast<std::uint8_t>(
      std::clamp(std::lround(t * (levelcount - 1)), 0L, static_cast<long>(levelcount - 1)));
}

QFont scalefont() {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(10);
  return f;
}

}  // namespace

QRgb mapcolour(colourmap m, double t) {
  // Both maps count on t within 0..1; classic would index outside its stops without this.
  t = std::clamp(t, 0.0, 1.0);
  return m == colourmap::classic ? classic(t) : viridis(t);
}

waterfallmarks waterfallmarks::of(const displaysnapshot& s) {
  waterfallmarks m;
  // The hum frequency is taken over only while humcancelheld is positive; otherwise the mark keeps
  // its default.
  if (s.humcancelheld > 0) m.hum = s.humcancelfreq;
  m.whistles = s.whistlefreqs;
  return m;
}

// Shrinks first, so that moving alone can then bring the rectangle inside. On a 1920 x 1080 screen
// at the origin, a 400 wide window wanted at x = 1800 ends up at x = 1520.
QRect fitonscreen(const QRect& want, const QRect& screen) {
  QRect r = want;
  r.setWidth(std::min(r.width(), screen.width()));
  r.setHeight(std::min(r.height(), screen.height()));
  if (r.right() > screen.right()) r.moveRight(screen.right());
  if (r.bottom() > screen.bottom()) r.moveBottom(screen.bottom());
  if (r.left() < screen.left()) r.moveLeft(screen.left());
  if (r.top() < screen.top()) r.moveTop(screen.top());
  return r;
}

waterfallwindow::waterfallwindow(spectrogram& source, QWidget* parent)
    : QWidget(parent, Qt::Window), source_(source) {
  setWindowTitle(QStringLiteral("Sonavix waterfall"));
  // Qt no longer clears the background with this attribute, so paintEvent has to fill the exposed
  // area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(360, 220);
  resize(720, 400);
  setFont(scalefont());
  for (std::size_t p = 0; p < 2; ++p) {
    levels_[p].assign(static_cast<std::size_t>(historyrows) * columns, 0);
    pixels_[p] = QImage(columns, historyrows, QImage::Format_RGB32);
  }
  // Must follow the loop above: it fills the colour table and writes every pixel of the new
  // images, whose contents are undefined until then.
  recolour();
}

void waterfallwindow::setcolours(colourmap m) {
  if (m == map_) return;
  map_ = m;
  recolour();
  update();
}

void waterfallwindow::recolour() {
  for (int i = 0; i < levelcount; ++i)
    table_[static_cast<std::size_t>(i)] =
        mapcolour(map_, static_cast<double>(i) / (levelcount - 1));
  // The marks keep their own colours whichever map is chosen, which is why the levels stop at
  // index 253.
  table_[humindex] = humcolour;
  table_[whistleindex] = whistlecolour;
  // The ring's head plays no part here, since row y of the indices belongs to row y of the image.
  for (std::size_t p = 0; p < 2; ++p)
    for (int y = 0; y < historyrows; ++y) {
      const std::uint8_t* from = levels_[p].data() + static_cast<std::size_t>(y) * columns;
      QRgb* to = reinterpret_cast<QRgb*>(pixels_[p].scanLine(y));
      for (int x = 0; x < columns; ++x) to[x] = table_[from[x]];
    }
}

void waterfallwindow::tick(const displaysnapshot& s) {
  const waterfallmarks marks = waterfallmarks::of(s);
  bool changed = false;
  // At most one ringful per call; any more would overwrite rows added in this same loop. Rows
  // taken together share one set of marks, and one repaint serves them all.
  for (int n = 0; n < historyrows && source_.nextrow(in_, out_); ++n) {
    addrow(in_, out_, marks);
    changed = true;
  }
  if (changed) update();
}

void waterfallwindow::addrow(const levelrow& in, const levelrow& out, const waterfallmarks& marks) {
  // The head steps backwards, so rows of rising number from it are ever older. Adding historyrows
  // keeps the remainder from going negative: from 0 the head goes to the last row.
  head_ = (head_ + historyrows - 1) % historyrows;
  ++rows_;
  marks_ = marks;
  for (std::size_t p = 0; p < 2; ++p) {
    const levelrow& r = p == 0 ? in : out;
    std::uint8_t* to = levels_[p].data() + static_cast<std::size_t>(head_) * columns;
    for (int x = 0; x < columns; ++x) to[x] = levelindex(r[static_cast<std::size_t>(x)]);
    // The marks replace the levels beneath them in the stored indices, so they scroll with the
    // history and survive a recolouring. Using every second row makes the dots.
    if (p == 0 && rows_ % 2 == 0) {  // the marks, dotted, in the input's history
      // Three bins wide, so that a narrow pane's scaling keeps at least one of them.
      const auto mark = [&](double hz, std::uint8_t index) {
        if (hz <= 0.0) return;
        const long k = std::lround(hz / binwidth);
        for (long j = k - 1; j <= k + 1; ++j)
          if (j >= 0 && j < columns) to[j] = index;
      };
      mark(marks.hum, humindex);
      // Written after the hum, so a whistle wins where the two overlap.
      for (const double f : marks.whistles) mark(f, whistleindex);
    }
    QRgb* px = reinterpret_cast<QRgb*>(pixels_[p].scanLine(head_));
    for (int x = 0; x < columns; ++x) px[x] = table_[to[x]];
  }
}

// Lays out both panes, and does so again only when the size has changed. At 720 x 400 they sit
// side by side, each 352 x 394 after the gaps; the first image is then 312 x 360 at (40, 36), the
// second starts at x = 400.
void waterfallwindow::arrange() const {
  if (arranged_ == size()) return;
  arranged_ = size();
  const int w = width();
  const int h = height();
  sidebyside_ = w >= h;
  constexpr int left = 40;  // the time scale
  constexpr int title = 16;
  constexpr int scale = 18;  // the frequency scale with its labels
  constexpr int gap = 8;
  for (int p = 0; p < 2; ++p) {
    // Two equal halves, each with the gap at its right (and bottom).
    QRect area = sidebyside_ ? QRect(p * (w / 2), 0, w / 2, h) : QRect(0, p * (h / 2), w, h / 2);
    area.adjust(0, 2, -gap, -gap / 2);
    panegeometry& g = panes_[static_cast<std::size_t>(p)];
    g.title = QRect(area.left() + left, area.top(), area.width() - left, title);
    g.freqscale = QRect(area.left() + left, area.top() + title, area.width() - left, scale);
    g.image = QRect(area.left() + left, area.top() + title + scale, area.width() - left,
                    std::max(1, area.height() - title - scale));
    g.timescale = QRect(area.left(), g.image.top(), left, g.image.height());
  }
}

// The half bin puts the result at the middle of the bin's stretched column, in step with the way
// drawpane scales the image.
double waterfallwindow::xof(int which, double hz) const {
  const QRect& r = pane(which).image;
  return r.left() + (hz / binwidth + 0.5) * r.width() / columns;
}

// One row is one pixel high, so the age in rows is the distance below the top edge.
double waterfallwindow::yof(int which, double seconds) const {
  return pane(which).image.top() + seconds * rowrate;
}

// A resize is reported through the same callback as a move.
void waterfallwindow::resizeEvent(QResizeEvent*) {
  if (moved) moved();
}

void waterfallwindow::moveEvent(QMoveEvent*) {
  if (moved) moved();
}

void waterfallwindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (closed) closed();
}

void waterfallwindow::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(event->rect(), background);
  p.setFont(font());
  for (int which = 0; which < 2; ++which)
    if (event->rect().intersects(pane(which).title.united(pane(which).timescale)))
      drawpane(p, which);
}

void waterfallwindow::drawpane(QPainter& p, int which) {
  const panegeometry& g = pane(which);
  const std::size_t w = static_cast<std::size_t>(which);

  // The history: the newest row at the top, one logical pixel a row, in at most two runs of the
  // ring.
  const int shown = static_cast<int>(std::min<long>({rows_, historyrows, g.image.height()}));
  // The first run goes from the head to the ring's end, the second from row 0. If the ring had 600
  // rows, with the head at 590 and 300 shown, the runs would be 10 and 290 rows.
  const int first = std::min(shown, historyrows - head_);
  // Without smoothing the mark colours aren't blended with their neighbours when the width is
  // scaled.
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  if (first > 0)
    p.drawImage(QRectF(g.image.left(), g.image.top(), g.image.width(), first), pixels_[w],
                QRectF(0, head_, columns, first));
  if (shown > first)
    p.drawImage(QRectF(g.image.left(), g.image.top() + first, g.image.width(), shown - first),
                pixels_[w], QRectF(0, 0, columns, shown - first));
  // Space not yet reached by the history gets the colour of the lowest level, as if it were
  // silent.
  if (shown < g.image.height())
    p.fillRect(
        QRect(g.image.left(), g.image.top() + shown, g.image.width(), g.image.height() - shown),
        QColor(table_[0]));

  // The title: the pane's name; on the output, what the added stages act on.
  p.setPen(ink);
  QString title = which == 0 ? QStringLiteral("Input") : QStringLiteral("Output");
  p.drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter, title);
  if (which == 1) {
    // Built from the newest row's marks, for example "hum 50.0 Hz   whistles 1200, 2350 Hz"; with
    // no marks it stays empty.
    QString notes;
    if (marks_.hum > 0.0) notes += QStringLiteral("hum %1 Hz").arg(marks_.hum, 0, 'f', 1);
    QString whistles;
    for (const double f : marks_.whistles)
      if (f > 0.0) whistles += (whistles.isEmpty() ? "" : ", ") + QString::number(std::lround(f));
    if (!whistles.isEmpty())
      notes += (notes.isEmpty() ? "" : "   ") + QStringLiteral("whistles %1 Hz").arg(whistles);
    p.drawText(g.title, Qt::AlignRight | Qt::AlignVCenter, notes);
  }

  // The frequency scale: a tick every 500 Hz, a label every kHz, the marks as triangles.
  const int base = g.freqscale.bottom();
  const QFontMetrics fm(font());
  for (int f = 0; f <= 5500; f += 500) {
    const int x = static_cast<int>(std::lround(xof(which, f)));
    const bool major = f % 1000 == 0;
    p.setPen(major ? ink : faint);
    p.drawLine(x, base, x, base - (major ? 5 : 3));
    if (major) {
      const QString label = f == 0 ? QStringLiteral("0") : QString::number(f / 1000);
      const int tw = fm.horizontalAdvance(label);
      // Labels are centred on their tick, except that the left limit stops the "0" from sliding
      // into the time scale.
      p.drawText(QPoint(std::max(g.freqscale.left(), x - tw / 2), base - 7), label);
    }
  }
  p.setPen(ink);
  p.drawText(QRect(g.freqscale.left(), g.freqscale.top(), g.freqscale.width() - 2, 11),
             Qt::AlignRight | Qt::AlignTop, QStringLiteral("kHz"));
  p.setPen(faint);
  p.drawLine(g.freqscale.left(), base, static_cast<int>(std::lround(xof(which, topfreq))), base);
  // The tip touches the base line at the marked frequency. Unlike the dotted marks, the triangles
  // appear in both panes and show just the latest state.
  const auto triangle = [&](double hz, QRgb colour) {
    if (hz <= 0.0 || hz > topfreq) return;
    const double x = xof(which, hz);
    QPainterPath t;
    t.moveTo(x - 4, base - 8);
    t.lineTo(x + 4, base - 8);
    t.lineTo(x, base);
    t.closeSubpath();
    p.fillPath(t, QColor(colour));
  };
  triangle(marks_.hum, humcolour);
  for (const double f : marks_.whistles) triangle(f, whistlecolour);

  // The time scale: a tick every 5 s (54 rows), the age at its left.
  for (int s = 0;; s += 5) {
    const int y = static_cast<int>(std::lround(yof(which, s)));
    if (y > g.image.bottom()) break;
    p.setPen(ink);
    p.drawLine(g.image.left() - 4, y, g.image.left() - 1, y);
    const QString label = QStringLiteral("%1 s").arg(s);
    p.drawText(QRect(g.timescale.left(), y - 6, g.timescale.width() - 6, 12),
               Qt::AlignRight | Qt::AlignVCenter, label);
  }
}

}  // namespace sonavix
