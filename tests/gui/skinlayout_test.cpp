/*
 * Checks which key a point on the skin hits, and that the key faces stay clear of the LCD and the
 * drag strip.
 */
#include "gui/skinlayout.h"

#include <gtest/gtest.h>

namespace sonavix {
namespace {

TEST(Skinlayout, HitBoxesAreOpenRectanglesTestedInOrder) {
  for (const skinkeyplace& p : skinkeys()) {
    // Opposite inner corners: the hit box is x + 1 to x + 24 by y + 1 to y + 14, and the border
    // around it misses.
    EXPECT_EQ(keyat(p.x + 1, p.y + 1), p.key);
    EXPECT_EQ(keyat(p.x + 24, p.y + 14), p.key);
    EXPECT_EQ(keyat(p.x, p.y + 5), std::nullopt) << "left border";
    EXPECT_EQ(keyat(p.x + 25, p.y + 5), std::nullopt) << "right border";
    EXPECT_EQ(keyat(p.x + 5, p.y), std::nullopt) << "top border";
    EXPECT_EQ(keyat(p.x + 5, p.y + 15), std::nullopt) << "bottom border";
  }
  EXPECT_EQ(placeof(skinkey::preset5).x, 467);
  EXPECT_EQ(placeof(skinkey::preset5).facerow, 6);
  EXPECT_EQ(placeof(skinkey::secondopt).y, 156);
  EXPECT_EQ(keyat(300, 100), std::nullopt);
}

TEST(Skinlayout, EveryKeyHasOnePlaceAndNoneOverlapsTheLcdOrTheDragStrip) {
  for (int i = 0; i < skinkeycount; ++i) {
    const skinkey k = static_cast<skinkey>(i);
    EXPECT_EQ(placeof(k).key, k);
    // The 26 x 16 picture starts one row above the key's y, so its last row is y + 14.
    const QRect face(placeof(k).x, placeof(k).y - 1, 26, 16);
    EXPECT_TRUE(QRect(QPoint(0, 0), facesize).contains(face)) << i;
    EXPECT_FALSE(face.intersects(lcdrect)) << i;
    EXPECT_FALSE(face.intersects(dragstrip)) << i;
  }
  // Columns 426 and 509 and row 14 still belong to the strip.
  EXPECT_TRUE(ondragstrip(426, 0));
  EXPECT_TRUE(ondragstrip(509, 14));
  EXPECT_FALSE(ondragstrip(425, 5));
  EXPECT_FALSE(ondragstrip(510, 5));
  EXPECT_FALSE(ondragstrip(470, 15));
}

}  // namespace
}  // namespace sonavix
