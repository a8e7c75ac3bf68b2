#include "gui/raster.h"

#include <algorithm>
#include <cassert>
#include <cmath>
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
  // The exact position at step t is a + t/steps * (b - a); along the longer axis that is a whole
  // pixel, along the other it is rounded. A quotient of small integers lands exactly on a half only
  // when the true value is one, so nearbyint decides halves to even.
  for (int t = 0; t < steps; ++t) {
    const int x = static_cast<int>(std::nearbyint(a.x() + static_cast<double>(dx) * t / steps));
    const int y = static_cast<int>(std::nearbyint(a.y() + static_cast<double>(dy) * t / steps));
    setink(target, x, y);
  }
}

void drawpolyline(QImage& target, std::span<const QPoint> points) {
  for (std::size_t i = 1; i < points.size(); ++i) drawline(target, points[i - 1], points[i]);
}

void copypane(QImage& target, const QImage& source) {
  assert(target.size() == source.size() && target.format() == source.format());
  std::memcpy(target.bits(), source.constBits(), static_cast<std::size_t>(source.sizeInBytes()));
}

}  // namespace sonavix
