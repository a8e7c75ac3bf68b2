// Where everything sits on the main window's face, in the face's own pixels (540 x 184, the
// window's device-independent pixels): the LCD, the tag line, the drag strip and the fourteen
// keys with their hit boxes. The artwork (skin), the LCD drawing (grafik, pages) and the window's
// mouse and keyboard all take their places from here. What a key does is the core's (audio/keys).
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <array>
#include <optional>

#include "audio/keys.h"

namespace sonavix {

inline constexpr QSize facesize{540, 184};

// The LCD window: x 31..408, y 14..147.
inline constexpr QRect lcdrect{31, 14, 378, 134};

// The strip under the LCD where the name and the tag line are printed, and where the window says
// what it has to say (a sound device that cannot be opened, the volume after Vol + and Vol -).
inline constexpr QRect tagstrip{145, 156, 264, 22};

// The drag strip above the keys, with its grip of grooves: a press in the open rectangle
// 425 < X < 510, Y < 15 moves the window.
inline constexpr QRect dragstrip{426, 0, 84, 15};

// A key's reference point on the face and its face row in the key faces picture. Its face is
// drawn at (x, y - 1), 26 x 16 pixels; its hit box is the open rectangle x < X < x + 25,
// y < Y < y + 15.
struct skinkeyplace {
  skinkey key;
  int x;
  int y;
  int facerow;
};

// Every key, in the order a press tests them.
const std::array<skinkeyplace, skinkeycount>& skinkeys();
const skinkeyplace& placeof(skinkey k);

// The key whose hit box holds (x, y), if any.
std::optional<skinkey> keyat(int x, int y);

// Whether a press at (x, y) is on the drag strip.
inline bool ondragstrip(int x, int y) { return dragstrip.contains(x, y); }

}  // namespace sonavix
