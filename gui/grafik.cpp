/*
 * Draws each part of the LCD in the same steps: fill its area of the skin with the LCD colour,
 * combine pictures or text with it, then hand the region to lcd_.show. A bitwise AND can only
 * clear bits, so whatever was there before has to be filled over first. The colour is shared
 * through lcd_.lcdcolor, which lcdclear takes from the settings and the other methods use as they
 * find it. Key faces bypass the skin and go onto lcd_.screen.
 */
#include "gui/grafik.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace sonavix {

// Clips to the source as well as to the target. When nothing is left, dst is empty and the loops
// do not run.
void andimage(QImage& target, QPoint at, const QImage& source, const QRect& from) {
  const QRect src = from.intersected(source.rect());
  const QRect dst =
      QRect(at + (src.topLeft() - from.topLeft()), src.size()).intersected(target.rect());
  // What to add to a target coordinate to get the source coordinate. With `from` starting at (0,
  // 0) and `at` = (-3, 0), the offset is (3, 0): target column 0 reads source column 3.
  const QPoint offset = src.topLeft() - (at + (src.topLeft() - from.topLeft()));
  for (int y = dst.top(); y <= dst.bottom(); ++y)
    for (int x = dst.left(); x <= dst.right(); ++x)
      target.setPixel(x, y, target.pixel(x, y) & source.pixel(x + offset.x(), y + offset.y()));
}

// Red is in the low byte, the reverse of QRgb: 0x00112233 gives red 0x33, green 0x22, blue 0x11.
QRgb lcdrgb(std::uint32_t colorref) {
  return qRgb(static_cast<int>(colorref & 0xFF), static_cast<int>((colorref >> 8) & 0xFF),
              static_cast<int>((colorref >> 16) & 0xFF));
}

QString statusnumber(double v) {
  // Infinity and NaN have no integer value, and converting them below would be undefined. With the
  // default rounding mode 2.5 reads "2" and 3.5 reads "4".
  if (!std::isfinite(v)) return QStringLiteral("0");
  return QString::number(static_cast<long long>(std::nearbyint(v)));  // to nearest, ties to even
}

namespace {

constexpr QRect headerstrip(lcdrect.x(), lcdrect.y(), lcdrect.width(), 34);
constexpr QRect presetregion(130, 25, 110, 15);
constexpr QRect statustop(320, 16, 89, 24);
constexpr QRect statuscolumn(345, 42, 64, 106);
// The right-hand part of statuscolumn, on the same rows, so the numbers can be erased without
// touching the icons to their left.
constexpr QRect statusvaluesregion(375, 42, 34, 106);
constexpr int rows[4] = {45, 70, 95, 120};

}  // namespace

grafik::grafik(lcdsurface& lcd, engine& e, const skinpictures& pictures)
    : lcd_(lcd), e_(e), pictures_(pictures) {}

// Uses lcdcolor as it stands and does not read the settings. The copies give panein and paneout
// the size and format of pane.
void grafik::displayinit() {
  lcd_.pane.fill(lcd_.lcdcolor);
  lcd_.panein = lcd_.pane.copy();
  lcd_.paneout = lcd_.pane.copy();
}

void grafik::lcdclear() {
  lcd_.lcdcolor = lcdrgb(e_.options.lcdcolor);
  QPainter p(&lcd_.skin);
  p.fillRect(lcdrect, QColor(lcd_.lcdcolor));
  // The painter has to let go of the skin before andimage, through headericons, writes pixels into
  // the same image.
  p.end();
  headericons();
  presetname();
}

void grafik::headericons() {
  andimage(lcd_.skin, QPoint(50, 18), pictures_.icons, iconsheet::inputheader);
  andimage(lcd_.skin, QPoint(250, 18), pictures_.icons, iconsheet::outputheader);
  lcd_.show(headerstrip);
}

void grafik::presetname(int n, const QString& name) {
  // Written within its region: a long name is cut at the region's end instead of running into
  // the output header's picture.
  QImage region(presetregion.size(), QImage::Format_RGB32);
  // The filled region replaces the whole old text, so a short name leaves nothing of a longer one
  // behind.
  region.fill(lcd_.lcdcolor);
  lcd_.text(region, 0, 0, QString::number(n) + QStringLiteral(": ") + name);
  QPainter p(&lcd_.skin);
  p.drawImage(presetregion.topLeft(), region);
  p.end();
  lcd_.show(QRect(presetregion.topLeft(), QSize(110, 20)));
}

void grafik::presetname() { presetname(e_.options.presetkey); }

// A number outside the slots never indexes the presets: the name stays empty and -1 is written as
// "-1: ".
void grafik::presetname(int n) {
  const QString name =
      n >= 0 && n < presetcount
          ? QString::fromStdString(e_.ini.presets[static_cast<std::size_t>(n)].displayname())
          : QString();
  presetname(n, name);
}

void grafik::skinpaint() { lcd_.show(lcd_.skin.rect()); }

// Mute and DSP off come from the snapshot, the group and its filters from the engine's options.
// This clears the numbers along with the icons, hence the closing call of statusvalues.
void grafik::statusicons(const displaysnapshot& s) {
  QPainter p(&lcd_.skin);
  p.fillRect(statustop, QColor(lcd_.lcdcolor));
  p.fillRect(statuscolumn, QColor(lcd_.lcdcolor));
  p.end();
  const auto icon = [&](QPoint from, QPoint at) {
    andimage(lcd_.skin, at, pictures_.icons, QRect(from, iconsheet::iconsize));
  };
  if (s.muteon) icon(iconsheet::mute, QPoint(320, 20));
  if (s.dspoff) icon(iconsheet::dspoff, QPoint(350, 20));

  const toptions& o = e_.options;
  const auto on = [&](ctl c) { return o.checked(c); };
  const auto band = [&](ctl stop) { return on(stop) ? iconsheet::bandstop : iconsheet::bandpass; };
  // Each filter has a fixed row; one that is off leaves its row blank and the others do not move
  // up.
  const auto row = [&](int r, bool shown, QPoint from) {
    if (shown) icon(from, QPoint(345, rows[r]));
  };
  switch (o.filterview) {
    case 0:
      icon(iconsheet::groupiir, QPoint(380, 20));
      row(0, on(ctl::hpein), iconsheet::highpass);
      row(1, on(ctl::Tpein), iconsheet::lowpass);
      row(2, on(ctl::bf1ein), band(ctl::bf1sperr));
      row(3, on(ctl::bf2ein), band(ctl::bf2sperr));
      break;
    case 1:
      icon(iconsheet::groupfir, QPoint(380, 20));
      row(0, on(ctl::CheckBox4), iconsheet::highpass);
      row(1, on(ctl::CheckBox8), iconsheet::lowpass);
      row(2, on(ctl::CheckBox9), band(ctl::CheckBox11));
      row(3, on(ctl::CheckBox12), band(ctl::CheckBox14));
      break;
    case 2:
      icon(iconsheet::groupother, QPoint(380, 20));
      row(0, on(ctl::rauschein), iconsheet::noise);
      row(1, on(ctl::CheckBox6), iconsheet::shift);
      row(2, on(ctl::CheckBox7), iconsheet::peak);
      // A choice rather than a check box: the icon shows for every value above 0.
      row(3, o.value(ctl::RadioGroup1) > 0, iconsheet::hum);
      break;
    default:
      break;
  }
  // Covers the top strip only; the rows below reach the window with the show at the end of
  // statusvalues.
  lcd_.show(QRect(309, 16, 100, 24));
  statusvalues(s);
}

// Can run on its own to refresh the numbers. The conditions for each row have to match those in
// statusicons, or a number would stand without its icon.
void grafik::statusvalues(const displaysnapshot& s) {
  QPainter p(&lcd_.skin);
  p.fillRect(statusvaluesregion, QColor(lcd_.lcdcolor));
  p.end();
  const toptions& o = e_.options;
  const auto write = [&](int r, bool shown, const QString& text) {
    if (shown) lcd_.text(lcd_.skin, 375, rows[r], text);
  };
  // The control's stored integer, written without conversion. Group 2 takes its numbers from the
  // snapshot instead, and its row 0 has none.
  const auto position = [&](ctl c) { return QString::number(o.value(c)); };
  switch (o.filterview) {
    case 0:
      write(0, o.checked(ctl::hpein), position(ctl::hpfreq));
      write(1, o.checked(ctl::Tpein), position(ctl::tpfreq));
      write(2, o.checked(ctl::bf1ein), position(ctl::bf1freq));
      write(3, o.checked(ctl::bf2ein), position(ctl::bf2freq));
      break;
    case 1:
      write(0, o.checked(ctl::CheckBox4), position(ctl::TrackBar5));
      write(1, o.checked(ctl::CheckBox8), position(ctl::TrackBar8));
      write(2, o.checked(ctl::CheckBox9), position(ctl::TrackBar4));
      write(3, o.checked(ctl::CheckBox12), position(ctl::TrackBar2));
      break;
    case 2:
      write(1, o.checked(ctl::CheckBox6), statusnumber(s.shiftfreq));
      write(2, o.checked(ctl::CheckBox7), QString::number(s.peakcount));
      write(3, o.value(ctl::RadioGroup1) > 0, statusnumber(s.humfreq));
      break;
    default:
      break;
  }
  lcd_.show(QRect(340, 45, 70, 95));
}

void grafik::buttonface(int mode, int face, int x, int y) {
  if (mode != 1 && mode != 2) return;
  // The sheet has raised faces in the left column and pressed ones in the right, one face per
  // 16-pixel row: mode 1 with face 3 reads the 26 x 16 cell at (26, 48).
  const QRect from(mode == 2 ? 0 : 26, 16 * face, 26, 16);
  const QPoint at(x, y - 1);
  QPainter p(&lcd_.screen);
  p.drawImage(at, pictures_.keys, from);
  p.end();
  // The callback may be unset; the face is then in the screen image, but no repaint is asked for
  // here.
  if (lcd_.repaint) lcd_.repaint(QRect(at, from.size()).intersected(lcd_.screen.rect()));
}

void grafik::goodbye() {
  const QRect area(31, 15, 377, 132);
  QPainter p(&lcd_.skin);
  p.fillRect(area, QColor(lcd_.lcdcolor));
  p.end();
  andimage(lcd_.skin, QPoint(90, 45), pictures_.goodbye, pictures_.goodbye.rect());
  lcd_.show(area);
}

}  // namespace sonavix
