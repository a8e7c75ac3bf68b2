// Where the panel and the settings form go on the screens, in device-independent pixels (what Qt
// gives for windows and screens at any scale factor). The panel is kept whole on one screen: the
// one it overlaps most, else the one nearest to it. The form opens under the panel, else above it,
// on the panel's screen. Pure functions of rectangles, so that any arrangement of screens can be
// tried without one.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <span>

namespace sonavix {

// The screen area (of `areas`, usually the screens' available geometries) that a window at
// `window` belongs to: the one it overlaps most, else the nearest; `areas` must not be empty.
QRect screenof(const QRect& window, std::span<const QRect> areas);

// Where `window` goes so that it lies wholly inside `area`: moved the least way in. A window wider
// or taller than the area keeps its right and top edges inside (the panel's keys and drag strip).
QPoint keepinside(const QRect& window, const QRect& area);

// The panel's place: wholly on its screen.
QPoint panelplace(const QRect& panel, std::span<const QRect> areas);

// The gap between the panel's bottom and a form docked under it (or the form's bottom and the
// panel's top).
inline constexpr int dockgap = 2;

// Where a form of `form` size (its frame) opens beside `panel` (the panel's frame) on `area`: under
// the panel at its left edge when it fits there, else above it, else on the side with more room,
// and always wholly inside the area.
QPoint formplace(const QRect& panel, const QSize& form, const QRect& area);

// Whether a form at `form` sits docked at the panel at `panel`, as formplace puts it (within a few
// pixels, which a window manager's placement may add).
bool docked(const QRect& form, const QRect& panel);

}  // namespace sonavix
