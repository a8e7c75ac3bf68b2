// One-pixel black lines on an LCD bitmap, without antialiasing: a line from a to b sets its start
// point and every pixel up to, but not including, its end point, so the segments of a polyline
// meet without setting a vertex twice and a line from a point to itself sets nothing.
//
// Along the longer axis the line takes one pixel per step; the other coordinate is the exact one
// on the line at that step, rounded to the nearest integer, halves to even (in integers, so a
// half is a half). Pixels outside the bitmap are dropped (the line is clipped, not shortened).
// The bitmap is 32 bits a pixel. Interface thread; allocates nothing.
#pragma once

#include <QImage>
#include <QPoint>
#include <span>

namespace sonavix {

// Sets (x, y) to black if it lies inside `target`.
void setink(QImage& target, int x, int y);
void drawline(QImage& target, QPoint a, QPoint b);
// Lines from each point to the next; the last point itself is not set.
void drawpolyline(QImage& target, std::span<const QPoint> points);
// Copies `source` into `target` of the same size and format without reallocating it.
void copypane(QImage& target, const QImage& source);

}  // namespace sonavix
