// The LCD as a whole: its colour, the header strip with its two pictures and the preset name, the
// status top and the status column of the filters, the key faces and the good-bye picture. The
// three pages inside the panes draw themselves (pages.h) on the same surfaces.
//
//   LCD            lcdrect (skinlayout.h)  header strip (31, 14)..(409, 48)
//   input header   at (50, 18), 70 x 25    preset name  (130, 25)..(240, 40)
//   output header  at (250, 18), 55 x 25   status top   (320, 16)..(409, 40): mute, DSP off, group
//   status column  icons at x 345, values at x 375, on the rows y 45, 70, 95, 120
//
// Everything but the key faces goes into the skin first and is then copied to the window region by
// region. Pictures are combined with the LCD by a bitwise AND: their white leaves the LCD colour,
// their black becomes black. Interface thread only.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include "audio/engine.h"
#include "gui/lcdsurface.h"
#include "gui/skin.h"

namespace sonavix {

// Bitwise AND of `from` of `source` onto `target` at `at`, clipped to the target.
void andimage(QImage& target, QPoint at, const QImage& source, const QRect& from);

// The 0x00BBGGRR colour of the settings as a QRgb.
QRgb lcdrgb(std::uint32_t colorref);

// How a number in the status column reads: rounded to the nearest integer, halves to the even one.
QString statusnumber(double v);

class grafik {
 public:
  grafik(lcdsurface& lcd, engine& e, const skinpictures& pictures);

  // Start-up, once: the three panes in the LCD colour.
  void displayinit();
  // The whole LCD in the colour of the settings, the header pictures and the current preset's
  // number and name.
  void lcdclear();
  void headericons();
  // Preset number n, ": " and the name, in the header.
  void presetname(int n, const QString& name);
  // The current preset key's number and slot name.
  void presetname();
  // Slot n's number and name.
  void presetname(int n);
  // The whole skin to the window.
  void skinpaint();
  // Status top (mute, DSP off, group) and the status column's icons, then the values.
  void statusicons(const displaysnapshot& s);
  // The numbers beside the status icons, from the values the audio thread left.
  void statusvalues(const displaysnapshot& s);
  // A key face straight onto the window at (x, y - 1): mode 2 raised, 1 pressed, any other none.
  void buttonface(int mode, int face, int x, int y);
  // The good-bye picture over the LCD.
  void goodbye();

 private:
  lcdsurface& lcd_;
  engine& e_;
  const skinpictures& pictures_;
};

}  // namespace sonavix
