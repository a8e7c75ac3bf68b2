// The main window's artwork, drawn in code once at start-up: the window face, the key faces, the
// LCD's icon sheet and the good-bye picture. Nothing is read from a file.
//
//   face      540 x 184  dark grey panel, the LCD window (lcdrect, green until the LCD colour
//                        is set) in a black frame, the fourteen keys, their labels, screws,
//                        a grip on the drag strip, the name and a tag line along the bottom
//   keys       52 x 144  column x 0 raised, x 26 pressed; rows of 16: minus, plus, 1..6, blank
//   icons     125 x 100  pure black and white: the two header pictures and thirteen 26 x 16 tiles
//   goodbye   230 x  60  pure black and white: "Good bye!"
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include "gui/skinlayout.h"

namespace sonavix {

// Where each picture of the icon sheet sits.
namespace iconsheet {
inline constexpr QRect inputheader{0, 0, 70, 25};
inline constexpr QRect outputheader{70, 0, 55, 25};
inline constexpr QSize iconsize{26, 16};
inline constexpr QPoint lowpass{1, 27};
inline constexpr QPoint highpass{28, 27};
inline constexpr QPoint bandpass{55, 27};
inline constexpr QPoint bandstop{82, 27};
inline constexpr QPoint hum{1, 44};
inline constexpr QPoint shift{28, 44};
inline constexpr QPoint noise{55, 44};
inline constexpr QPoint peak{82, 44};
inline constexpr QPoint groupfir{1, 61};
inline constexpr QPoint groupiir{28, 61};
inline constexpr QPoint groupother{55, 61};
inline constexpr QPoint mute{1, 78};
inline constexpr QPoint dspoff{28, 78};
}  // namespace iconsheet

// The colours of the face.
inline constexpr QRgb panelcolor = 0xFF696D74;    // RGB 105, 109, 116
inline constexpr QRgb skinlcdcolor = 0xFF008000;  // the LCD window before its colour is set

struct skinpictures {
  QImage face;       // 540 x 184
  QImage keys;       // 52 x 144
  QImage icons;      // 125 x 100
  QImage goodbye;    // 230 x 60
  QImage tagground;  // the face under the tag line, before any lettering
};

// Draws all four pictures.
skinpictures drawskin();

// The face's tag line, or `message` in its place (in a warning colour, else in the labels' white;
// an empty message: the tag line), drawn into `face` over the strip after `ground` has cleared it.
void drawtagline(QImage& face, const QImage& ground, const QString& message, bool warning = true);

}  // namespace sonavix
