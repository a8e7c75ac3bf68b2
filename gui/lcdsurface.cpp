#include "gui/lcdsurface.h"

#include <QPainter>

namespace sonavix {

lcdsurface::lcdsurface()
    : skin(width, height, QImage::Format_RGB32),
      screen(width, height, QImage::Format_RGB32),
      pane(panewidth, paneheight, QImage::Format_RGB32),
      panein(panewidth, paneheight, QImage::Format_RGB32),
      paneout(panewidth, paneheight, QImage::Format_RGB32) {
  skin.fill(Qt::black);
  screen.fill(Qt::black);
  pane.fill(lcdcolor);
  panein.fill(lcdcolor);
  paneout.fill(lcdcolor);
  // 10 pixels of DejaVu Sans look like 8 points of a system font at 96 dpi and keep its advances,
  // digits of 6 pixels and a space of 3, on which the scale labels line up under their grid lines.
  font_.setFamily(QStringLiteral("DejaVu Sans"));
  font_.setPixelSize(10);
  font_.setStyleStrategy(QFont::NoAntialias);
  font_.setHintingPreference(QFont::PreferFullHinting);
}

void lcdsurface::show(const QRect& r) {
  const QRect clipped = r.intersected(skin.rect());
  if (clipped.isEmpty()) return;
  QPainter p(&screen);
  p.drawImage(clipped.topLeft(), skin, clipped);
  p.end();
  if (repaint) repaint(clipped);
}

void lcdsurface::showimage(const QImage& picture, QPoint at) {
  QPainter p(&screen);
  p.drawImage(at, picture);
  p.end();
  if (repaint) repaint(QRect(at, picture.size()).intersected(screen.rect()));
}

QRect lcdsurface::text(QImage& target, int x, int y, const QString& text) const {
  QPainter p(&target);
  p.setRenderHint(QPainter::TextAntialiasing, false);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setFont(font_);
  const QRect box =
      p.fontMetrics().boundingRect(QRect(x, y, 1000, 100), Qt::AlignLeft | Qt::AlignTop, text);
  p.fillRect(box, QColor(lcdcolor));
  p.setPen(Qt::black);
  p.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
  return box;
}

}  // namespace sonavix
