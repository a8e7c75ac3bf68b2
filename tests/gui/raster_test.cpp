/*
 * Paints lines on a small white image and compares the black pixels with the expected ones as a
 * set, so the order of writes and a pixel set twice do not show. Cases written out by hand pin
 * down the open end, the rounding of halves and the clipping. Random lines are then held against a
 * slow floating-point version of the same definition, which covers the slopes and crossings that
 * the short list leaves out.
 */
#include "gui/raster.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace sonavix {
namespace {

using pixel = std::pair<int, int>;  // (x, y)
using pixels = std::set<pixel>;

// The mask drops the alpha byte, which reads as 0xFF on an RGB32 image and would otherwise keep
// black from comparing equal to 0.
pixels blackpixels(const QImage& img) {
  pixels p;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if ((img.pixel(x, y) & 0xFFFFFF) == 0) p.insert({x, y});
  return p;
}

struct linecase {
  const char* what;
  QPoint a, b;
  pixels want;
};

TEST(Raster, LinesSetTheirStartAndNotTheirEndAndRoundHalvesToEven) {
  const std::vector<linecase> cases{
      {"a point to itself sets nothing", {5, 5}, {5, 5}, {}},
      {"horizontal", {2, 3}, {6, 3}, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
      {"horizontal, backwards", {6, 3}, {2, 3}, {{6, 3}, {5, 3}, {4, 3}, {3, 3}}},
      {"vertical", {4, 1}, {4, 4}, {{4, 1}, {4, 2}, {4, 3}}},
      {"diagonal", {0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
      // Steep, one column over: x = 2 + t/4 at t = 0..3: 2, 2.25, 2.5 (even: 2), 2.75.
      {"steep, half at an even column", {2, 0}, {3, 4}, {{2, 0}, {2, 1}, {2, 2}, {3, 3}}},
      // x = 3 + t/4: 3, 3.25, 3.5 (even: 4), 3.75.
      {"steep, half at an odd column", {3, 0}, {4, 4}, {{3, 0}, {3, 1}, {4, 2}, {4, 3}}},
      // Partly outside the 8 x 8 bitmap: clipped, not shifted.
      {"clipped at the top", {1, -3}, {1, 2}, {{1, 0}, {1, 1}}},
      {"clipped at the right", {5, 6}, {12, 6}, {{5, 6}, {6, 6}, {7, 6}}},
      {"wholly outside", {-5, -1}, {20, -1}, {}},
  };
  for (const linecase& c : cases) {
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::white);
    drawline(img, c.a, c.b);
    EXPECT_EQ(blackpixels(img), c.want) << c.what;
  }
}

TEST(Raster, APolylineSetsEveryVertexButTheLast) {
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(Qt::white);
  // The corners (0, 2) and (3, 2) are set as the starts of the second and third segments, although
  // each segment leaves its own end open. (3, 0) starts no segment and stays white.
  const std::array<QPoint, 4> pts{QPoint(0, 0), QPoint(0, 2), QPoint(3, 2), QPoint(3, 0)};
  drawpolyline(img, pts);
  EXPECT_EQ(blackpixels(img), (pixels{{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {3, 1}}));
}

// The line as its definition reads, in floating point: step t of the longer axis at the exact
// position a + t/steps * (b - a), rounded halves to even.
pixels reference(QPoint a, QPoint b, int size) {
  pixels p;
  const int dx = b.x() - a.x();
  const int dy = b.y() - a.y();
  // For a equal to b this is 0, so the loop does not run and the divisions by steps are not
  // reached.
  const int steps = std::max(std::abs(dx), std::abs(dy));
  for (int t = 0; t < steps; ++t) {
    // nearbyint follows the current rounding mode, by default to nearest with halves to even: 2.5
    // gives 2 and 3.5 gives 4, where std::round would give 3 and 4. Multiplying before dividing
    // keeps an exact half exact.
    const int x = static_cast<int>(std::nearbyint(a.x() + static_cast<double>(dx) * t / steps));
    const int y = static_cast<int>(std::nearbyint(a.y() + static_cast<double>(dy) * t / steps));
    if (x >= 0 && y >= 0 && x < size && y < size) p.insert({x, y});
  }
  return p;
}

TEST(Raster, EveryLineMatchesTheExactPositionsRoundedHalvesToEven) {
  std::mt19937 gen(18);
  // The range reaches past all four sides of the 40 x 40 image, so many lines start, end or lie
  // wholly outside it.
  std::uniform_int_distribution<int> coord(-20, 60);
  for (int i = 0; i < 20000; ++i) {
    const QPoint a(coord(gen), coord(gen));
    const QPoint b(coord(gen), coord(gen));
    QImage img(40, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    drawline(img, a, b);
    ASSERT_EQ(blackpixels(img), reference(a, b, 40))
        << a.x() << "," << a.y() << " to " << b.x() << "," << b.y();
  }
}

}  // namespace
}  // namespace sonavix
