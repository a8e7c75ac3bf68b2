/*
 * Checks the geometry that places the panel on a screen, places the form against the panel, and
 * tells whether a form still counts as docked. The first two are driven by tables of rectangles,
 * so no window or real screen is needed. The docked check takes its rectangles from the form
 * placement itself, which ties the two rules together.
 */
#include "gui/screenplace.h"

#include <gtest/gtest.h>

#include <vector>

namespace sonavix {
namespace {

constexpr QSize panel{540, 184};

TEST(Screenplace, ThePanelIsMovedWhollyOntoItsScreen) {
  const std::vector<QRect> one{QRect(0, 0, 1920, 1080)};
  // The same 1920 x 1080 screen at scale 2: 960 x 540 device-independent pixels.
  const std::vector<QRect> scaled{QRect(0, 0, 960, 540)};
  // Two screens side by side, the right one smaller and lower; and one left of the primary.
  const std::vector<QRect> two{QRect(0, 0, 1280, 1024), QRect(1280, 200, 800, 600)};
  const std::vector<QRect> left{QRect(0, 0, 1280, 1024), QRect(-1024, 0, 1024, 768)};
  // With two screens touched, the larger overlap decides: saved at x 1000, the panel covers 280
  // columns of the first and 260 of the second, so it is pulled left to 1280 - 540 = 740.
  const struct {
    const char* what;
    QPoint saved;
    // A reference, so the screen lists must be named variables that outlive the table.
    const std::vector<QRect>& screens;
    QPoint expected;
  } cases[] = {
      {"already whole", {201, 111}, one, {201, 111}},
      {"near the right edge at scale 1", {1300, 600}, one, {1300, 600}},
      {"saved at scale 1 near the right edge, shown at scale 2", {1300, 600}, scaled, {420, 356}},
      {"the engine's 50 pixels in view", {1870, 1030}, one, {1380, 896}},
      {"off the top left", {-300, -40}, one, {0, 0}},
      {"mostly on the second screen", {1500, 700}, two, {1500, 616}},
      {"across both, more on the first", {1000, 100}, two, {740, 100}},
      {"on neither: the nearest", {2300, 50}, two, {1540, 200}},
      {"on a screen left of the primary", {-900, 700}, left, {-900, 584}},
  };
  for (const auto& c : cases) {
    const QPoint at = panelplace(QRect(c.saved, panel), c.screens);
    EXPECT_EQ(at, c.expected) << c.what << ": " << at.x() << "," << at.y();
    bool whole = false;
    // One screen has to hold the whole panel; lying across two does not count.
    for (const QRect& s : c.screens) whole = whole || s.contains(QRect(at, panel));
    EXPECT_TRUE(whole) << c.what;
  }
}

TEST(Screenplace, APanelLargerThanItsScreenKeepsItsKeysAndDragStripInView) {
  const QRect small(0, 0, 400, 150);
  // Too large both ways, the panel loses 140 pixels at the left and 34 at the bottom.
  const QPoint at = panelplace(QRect(QPoint(50, 50), panel), std::vector<QRect>{small});
  EXPECT_EQ(at, QPoint(400 - 540, 0));  // the right edge (keys) and the top (drag strip) inside
}

TEST(Screenplace, TheFormOpensUnderThePanelElseAboveItElseWhereMoreFits) {
  const QSize form{536, 390};  // with a window manager's title bar
  // The expected 286 is 100 + 184 + dockgap, which ties the table to a gap of 2. In the last case
  // 56 pixels remain below the panel and 300 above, so the form goes above and its top stops at 0.
  const QRect screen(0, 0, 1280, 1024);
  const struct {
    const char* what;
    QRect panel;
    QRect area;
    QPoint expected;
  } cases[] = {
      {"room under it", {QPoint(201, 111), panel}, screen, {201, 111 + 184 + dockgap}},
      {"at the bottom: above it", {QPoint(201, 800), panel}, screen, {201, 800 - dockgap - 390}},
      {"near the right edge: pulled in", {QPoint(1000, 100), panel}, screen, {1280 - 536, 286}},
      {"neither fits (scale 2): the side with more room, inside the screen",
       {QPoint(0, 300), panel},
       QRect(0, 0, 960, 540),
       {0, 0}},
  };
  for (const auto& c : cases) {
    const QPoint at = formplace(c.panel, form, c.area);
    EXPECT_EQ(at, c.expected) << c.what << ": " << at.x() << "," << at.y();
    EXPECT_TRUE(c.area.contains(QRect(at, form))) << c.what;
  }
}

TEST(Screenplace, AFormIsDockedWhereFormplacePutsItAndNotElsewhere) {
  const QRect p(QPoint(201, 111), panel);
  const QSize form{536, 390};
  EXPECT_TRUE(docked(QRect(formplace(p, form, QRect(0, 0, 1280, 1024)), form), p));
  const QRect low(QPoint(201, 800), panel);
  EXPECT_TRUE(docked(QRect(formplace(low, form, QRect(0, 0, 1280, 1024)), form), low));  // above
  EXPECT_TRUE(docked(QRect(QPoint(203, 300), form), p));  // a window manager's few pixels
  // Docked would be (201, 297): this one is 199 pixels too far right, the next 203 too low.
  EXPECT_FALSE(docked(QRect(QPoint(400, 297), form), p));
  EXPECT_FALSE(docked(QRect(QPoint(201, 500), form), p));
}

}  // namespace
}  // namespace sonavix
