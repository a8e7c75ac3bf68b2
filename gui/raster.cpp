/*
 * Rasterises lines with integer arithmetic straight into 32-bit scan lines. Polylines are chained
 * from single segments, and a pane is duplicated as one block of bytes.
 */
#include "gui/raster.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

namespace sonavix {

void setink(QImage& target, int x, int y) {
  if (x < 0 || y < 0 || x >= target.width() || y >= target.height()) return;
  reinterpret_cast<QRgb*>(target.scanLine(y))[x] = qRgb(0, 0, 0);
}

void drawline(QImage& target, QPoint a, QPoint b) {
  const int dx = b.x() - a.x();
  const int dy = b.y() - a.y();
  const int steps = std::max(std::abs(dx), std::abs(dy));
  if (steps == 0) return;
  const bool xmajor = std::abs(dx) >= std::abs(dy);
  // Exact, since steps is the absolute value of this same delta.
  const int majorstep = (xmajor ? dx : dy) / steps;  // +1 or -1
  const int minordelta = xmajor ? dy : dx;
  const int minorstart = xmajor ? a.y() : a.x();
  // The minor coordinate at step t is minorstart + minordelta * t / steps, kept as q + r / steps
  // with 0 <= r < steps (exact integers); a remainder of exactly a half goes to the even pixel.
  const int dq = minordelta >= 0 ? 0 : -1;  // |minordelta| <= steps
  // For a falling minor axis, a delta of -1 over 3 steps gives dq = -1 and dr = 2, so r never goes
  // negative.
  const int dr = minordelta - dq * steps;
  int q = minorstart;
  int r = 0;
  int major = xmajor ? a.x() : a.y();
  const int width = target.width();
  const int height = target.height();
  uchar* const bits = target.bits();
  const qsizetype stride = target.bytesPerLine();
  for (int t = 0; t < steps; ++t) {
    int minor = q;
    // From (0, 0) to (4, 2) the halves at t = 1 and t = 3 round to 0 and 2, giving y = 0, 0, 1, 2.
    if (2 * r > steps || (2 * r == steps && (q & 1) != 0)) ++minor;
    const int x = xmajor ? major : minor;
    const int y = xmajor ? minor : major;
    if (x >= 0 && y >= 0 && x < width && y < height) {
      reinterpret_cast<QRgb*>(bits + y * stride)[x] = qRgb(0, 0, 0);
    }
    major += majorstep;
    q += dq;
    r += dr;
    // One subtraction is enough: dr is at most steps, so r stays below 2 * steps.
    if (r >= steps) {
      r -= steps;
      ++q;
    }
  }
}

void drawpolyline(QImage& target, std::span<const QPoint> points) {
  // Starting at 1 makes an empty or one-point span draw nothing.
  for (std::size_t i = 1; i < points.size(); ++i) drawline(target, points[i - 1], points[i]);
}

void copypane(QImage& target, const QImage& source) {
  assert(target.size() == source.size() && target.format() == source.format());
  std::memcpy(target.bits(), source.constBits(), static_cast<std::size_t>(source.sizeInBytes()));
}

}  // namespace sonavix
