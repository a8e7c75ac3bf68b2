// The artwork: the sizes and places the window and the LCD rely on, pure black and white where the
// LCD combines a picture with its colour, and key faces that show what a key is.
#include "gui/skin.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <algorithm>
#include <set>
#include <vector>

#include "gui/skinlayout.h"

namespace sonavix {
namespace {

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "skin_test";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication instance(argc, argv);
  return instance;
}

const skinpictures& pictures() {
  app();
  static const skinpictures p = drawskin();
  return p;
}

bool pureblackwhite(const QImage& img, const QRect& r) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb p = img.pixel(x, y) & 0xFFFFFF;
      if (p != 0 && p != 0xFFFFFF) return false;
    }
  return true;
}

int count(const QImage& img, const QRect& r, QRgb colour) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      n += (img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
  return n;
}

TEST(Skin, PicturesHaveTheirSizes) {
  const skinpictures& p = pictures();
  EXPECT_EQ(p.face.size(), QSize(540, 184));
  EXPECT_EQ(p.keys.size(), QSize(52, 144));
  EXPECT_EQ(p.icons.size(), QSize(125, 100));
  EXPECT_EQ(p.goodbye.size(), QSize(230, 60));
  EXPECT_EQ(p.tagground.size(), tagstrip.size());
}

TEST(Skin, IconSheetAndGoodbyeArePureBlackAndWhite) {
  const skinpictures& p = pictures();
  EXPECT_TRUE(pureblackwhite(p.icons, p.icons.rect()));
  EXPECT_TRUE(pureblackwhite(p.goodbye, p.goodbye.rect()));
  // Large black letters with white around them.
  const int ink = count(p.goodbye, p.goodbye.rect(), 0);
  EXPECT_GT(ink, 230 * 60 / 8);
  EXPECT_LT(ink, 230 * 60 / 2);
  EXPECT_EQ(count(p.goodbye, QRect(0, 0, 230, 2), 0), 0);
}

// Each tile is a black 26 x 16 block (its edge all black) with a white symbol, and no two tiles
// are alike; the header pictures hold a black box with a white symbol in it.
TEST(Skin, EveryIconIsADarkTileWithASymbolOfItsOwn) {
  const QImage& icons = pictures().icons;
  const QPoint tiles[] = {iconsheet::lowpass,  iconsheet::highpass,   iconsheet::bandpass,
                          iconsheet::bandstop, iconsheet::hum,        iconsheet::shift,
                          iconsheet::noise,    iconsheet::peak,       iconsheet::groupfir,
                          iconsheet::groupiir, iconsheet::groupother, iconsheet::mute,
                          iconsheet::dspoff};
  std::set<std::vector<QRgb>> seen;
  for (const QPoint at : tiles) {
    const QRect r(at, iconsheet::iconsize);
    ASSERT_TRUE(icons.rect().contains(r));
    for (int x = r.left(); x <= r.right(); ++x) {
      EXPECT_EQ(icons.pixel(x, r.top()) & 0xFFFFFF, 0u) << at.x() << "," << at.y();
      EXPECT_EQ(icons.pixel(x, r.bottom()) & 0xFFFFFF, 0u) << at.x() << "," << at.y();
    }
    const int white = count(icons, r, 0xFFFFFF);
    EXPECT_GT(white, 12) << at.x() << "," << at.y();
    EXPECT_LT(white, 26 * 16 / 2) << at.x() << "," << at.y();
    std::vector<QRgb> pixels;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) pixels.push_back(icons.pixel(x, y));
    EXPECT_TRUE(seen.insert(pixels).second) << "tile at " << at.x() << "," << at.y();
  }
  for (const QRect header : {iconsheet::inputheader, iconsheet::outputheader}) {
    EXPECT_GT(count(icons, header, 0), header.width() * header.height() / 3);
    EXPECT_GT(count(icons, header, 0xFFFFFF), 40);
  }
}

// The face: the LCD window in the skin's green inside a black frame, the panel's grey around it,
// every key drawn as the blank raised key face.
TEST(Skin, FaceHasTheLcdWindowTheFrameThePanelAndTheKeys) {
  const skinpictures& p = pictures();
  const QRect lcd(31, 14, 378, 134);
  EXPECT_EQ(count(p.face, lcd, skinlcdcolor), lcd.width() * lcd.height());
  const QRect ring = lcd.adjusted(-1, -1, 1, 1);
  for (int x = ring.left(); x <= ring.right(); ++x) {
    EXPECT_EQ(p.face.pixel(x, ring.top()) & 0xFFFFFF, 0u);
    EXPECT_EQ(p.face.pixel(x, ring.bottom()) & 0xFFFFFF, 0u);
  }
  for (int y = ring.top(); y <= ring.bottom(); ++y) {
    EXPECT_EQ(p.face.pixel(ring.left(), y) & 0xFFFFFF, 0u);
    EXPECT_EQ(p.face.pixel(ring.right(), y) & 0xFFFFFF, 0u);
  }
  // The plain panel between the LCD and the keys is the panel colour, give or take its texture.
  double r = 0, g = 0, b = 0;
  int n = 0;
  for (int y = 60; y < 120; ++y)
    for (int x = 414; x < 419; ++x, ++n) {
      r += qRed(p.face.pixel(x, y));
      g += qGreen(p.face.pixel(x, y));
      b += qBlue(p.face.pixel(x, y));
    }
  EXPECT_NEAR(r / n, qRed(panelcolor), 6);
  EXPECT_NEAR(g / n, qGreen(panelcolor), 6);
  EXPECT_NEAR(b / n, qBlue(panelcolor), 6);

  const QImage blank = p.keys.copy(0, 16 * 8, 26, 16);
  for (const skinkeyplace& k : skinkeys())
    EXPECT_EQ(p.face.copy(k.x, k.y - 1, 26, 16), blank) << "key at " << k.x << "," << k.y;
}

// Raised and pressed faces differ; the glyph rows carry white ink, the blank row none; the minus
// sign has less ink than the plus sign.
TEST(Skin, KeyFacesShowTheirGlyphsInWhite) {
  const QImage& keys = pictures().keys;
  const auto whiteink = [&](int column, int row) {
    int n = 0;
    for (int y = 16 * row; y < 16 * row + 16; ++y)
      for (int x = 26 * column; x < 26 * column + 26; ++x) {
        const QRgb c = keys.pixel(x, y);
        n += qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200;
      }
    return n;
  };
  for (int column = 0; column < 2; ++column) {
    EXPECT_EQ(whiteink(column, 8), 0);
    EXPECT_GT(whiteink(column, 1), whiteink(column, 0));
    for (int row = 0; row < 8; ++row) EXPECT_GT(whiteink(column, row), 10) << row;
  }
  std::set<std::vector<QRgb>> faces;
  for (int row = 0; row < 9; ++row)
    for (int column = 0; column < 2; ++column) {
      std::vector<QRgb> pixels;
      for (int y = 16 * row; y < 16 * row + 16; ++y)
        for (int x = 26 * column; x < 26 * column + 26; ++x) pixels.push_back(keys.pixel(x, y));
      EXPECT_TRUE(faces.insert(pixels).second) << row << "," << column;
    }
}

// A message in the tag line's place changes only the strip, and no message brings the tag line
// back as it was.
TEST(Skin, TagLineMessageStaysInItsStrip) {
  const skinpictures& p = pictures();
  QImage face = p.face;
  drawtagline(face, p.tagground, QStringLiteral("No input: device busy"));
  int changed = 0;
  for (int y = 0; y < face.height(); ++y)
    for (int x = 0; x < face.width(); ++x)
      if (face.pixel(x, y) != p.face.pixel(x, y)) {
        ASSERT_TRUE(tagstrip.contains(x, y)) << x << "," << y;
        ++changed;
      }
  EXPECT_GT(changed, 50);
  drawtagline(face, p.tagground, QString());
  EXPECT_EQ(face, p.face);
}

// Nothing on the face looks like a switch that is not one: outside the LCD the panel is grey
// throughout (no coloured mark such as a power symbol beside END), and every raised key face is
// a key's.
TEST(Skin, TheFaceOutsideTheLcdIsGreyWithNoMarkThatLooksPressable) {
  app();
  const skinpictures p = drawskin();
  int coloured = 0;
  for (int y = 0; y < p.face.height(); ++y)
    for (int x = 0; x < p.face.width(); ++x) {
      if (lcdrect.adjusted(-4, -4, 4, 4).contains(x, y) || tagstrip.contains(x, y)) continue;
      const QColor c(p.face.pixel(x, y));
      if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 24)
        ++coloured;
    }
  EXPECT_EQ(coloured, 0);
}

}  // namespace
}  // namespace sonavix
