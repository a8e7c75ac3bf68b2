/*
 * Places windows by comparing rectangles: screenof() picks a screen area, and keepinside() moves a
 * window into it one axis at a time. panelplace() chains the two, while formplace() first picks a
 * side of the panel and then uses keepinside() as the last word. QRect's right() and bottom() are
 * the last pixels inside, hence the + 1 wherever an edge is meant.
 */
#include "gui/screenplace.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace sonavix {

namespace {

long long overlap(const QRect& a, const QRect& b) {
  const QRect both = a.intersected(b);
  return both.isEmpty() ? 0 : static_cast<long long>(both.width()) * both.height();
}

// The distance from rectangle r to the point p (0 inside).
long long distance2(const QRect& r, const QPoint& p) {
  const long long dx = p.x() < r.left()    ? r.left() - p.x()
                       : p.x() > r.right() ? p.x() - r.right()
                                           : 0;
  const long long dy = p.y() < r.top()      ? r.top() - p.y()
                       : p.y() > r.bottom() ? p.y() - r.bottom()
                                            : 0;
  // Left squared, which is enough for comparing.
  return dx * dx + dy * dy;
}

int clampedge(int start, int length, int areastart, int arealength, bool keepend) {
  // With keepend, a length of 500 in an area of 400 from 0 starts at -100, so its far end stays
  // inside. This case must go first, since clamp needs its upper bound no lower than its lower
  // one.
  if (length > arealength) return keepend ? areastart + arealength - length : areastart;
  return std::clamp(start, areastart, areastart + arealength - length);
}

}  // namespace

QRect screenof(const QRect& window, std::span<const QRect> areas) {
  const QRect* best = &areas.front();
  long long most = 0;
  for (const QRect& a : areas)
    if (const long long o = overlap(window, a); o > most) {
      most = o;
      best = &a;
    }
  // Merely touching an area counts as no overlap; the window's centre then decides.
  if (most > 0) return *best;
  long long nearest = std::numeric_limits<long long>::max();
  for (const QRect& a : areas)
    if (const long long d = distance2(a, window.center()); d < nearest) {
      nearest = d;
      best = &a;
    }
  return *best;
}

QPoint keepinside(const QRect& window, const QRect& area) {
  return QPoint(clampedge(window.x(), window.width(), area.x(), area.width(), true),
                clampedge(window.y(), window.height(), area.y(), area.height(), false));
}

QPoint panelplace(const QRect& panel, std::span<const QRect> areas) {
  if (areas.empty()) return panel.topLeft();
  return keepinside(panel, screenof(panel, areas));
}

QPoint formplace(const QRect& panel, const QSize& form, const QRect& area) {
  // A panel with top 100 and height 184 has bottom 283, so the form starts at 286.
  const int below = panel.bottom() + 1 + dockgap;
  const int above = panel.top() - dockgap - form.height();
  int y = below;
  if (below + form.height() > area.bottom() + 1) {
    if (above >= area.top()) {
      y = above;
    } else {
      const int roombelow = area.bottom() + 1 - below;
      const int roomabove = panel.top() - dockgap - area.top();
      y = roombelow >= roomabove ? below : above;
    }
  }
  // When neither side has room, this may push the form over the panel.
  return keepinside(QRect(QPoint(panel.left(), y), form), area);
}

bool docked(const QRect& form, const QRect& panel) {
  constexpr int slack = 8;
  // The left edges must agree too, so a form moved sideways is no longer docked.
  if (std::abs(form.left() - panel.left()) > slack) return false;
  return std::abs(form.top() - (panel.bottom() + 1 + dockgap)) <= slack ||
         std::abs(form.bottom() + 1 + dockgap - panel.top()) <= slack;
}

}  // namespace sonavix
