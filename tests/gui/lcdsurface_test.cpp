#include "gui/lcdsurface.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <vector>

namespace sonavix {
namespace {

// Text on the LCD is pure black on an opaque lcdcolor box, and copies reach the window canvas
// only where asked, each reported for repainting.
TEST(Lcdsurface, TextIsBlackOnOpaqueLcdColourAndCopiesAreRegionsOnly) {
  int argc = 1;
  char name[] = "lcdsurface_test";
  char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  lcdsurface lcd;
  lcd.lcdcolor = qRgb(104, 144, 120);
  lcd.skin.fill(Qt::white);
  const QRect box = lcd.text(lcd.skin, 100, 30, QStringLiteral("1: DX"));
  ASSERT_FALSE(box.isEmpty());
  int ink = 0;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) {
      const QRgb p = lcd.skin.pixel(x, y) & 0xFFFFFF;
      ASSERT_TRUE(p == (lcd.lcdcolor & 0xFFFFFF) || p == 0) << x << "," << y;
      ink += p == 0;
    }
  EXPECT_GT(ink, 10);
  EXPECT_EQ(lcd.skin.pixel(box.left() - 1, box.top()) & 0xFFFFFF, 0xFFFFFFu);

  std::vector<QRect> repainted;
  lcd.repaint = [&](const QRect& r) { repainted.push_back(r); };
  lcd.show(QRect(530, 100, 20, 10));  // clipped at the right edge
  ASSERT_EQ(repainted.size(), 1u);
  EXPECT_EQ(repainted[0], QRect(530, 100, 10, 10));
  EXPECT_EQ(lcd.screen.pixel(535, 105) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(lcd.screen.pixel(529, 105) & 0xFFFFFF, 0u);  // outside the copy: still black
}

}  // namespace
}  // namespace sonavix
