// The LCD's drawing surfaces: the skin as back buffer, the window canvas it is copied to region by
// region, the current page's empty pane and the two working panes. All ink is pure black and
// every text is drawn without antialiasing on an opaque background of the LCD colour.
//
// The main window shows `screen` in its paint event; drawing code changes `skin` (or a pane),
// then copies the region it changed to `screen` with show(), which asks the window to repaint that
// region. Traces and bars go to `screen` only, never into the skin.
#pragma once

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>

#include "gui/skinlayout.h"

namespace sonavix {

class lcdsurface {
 public:
  lcdsurface();

  static constexpr int width = facesize.width();
  static constexpr int height = facesize.height();
  static constexpr int panewidth = 128;
  static constexpr int paneheight = 80;

  QImage skin;     // 540 x 184, the back buffer
  QImage screen;   // 540 x 184, the window canvas
  QImage pane;     // 128 x 80, the current page's empty pane (frame, grid, pane texts)
  QImage panein;   // 128 x 80, working copies of `pane` for the input ...
  QImage paneout;  // ... and the output trace or bars
  QRgb lcdcolor = qRgb(104, 144, 120);

  // Called with every region copied to `screen`; the window repaints it.
  std::function<void(const QRect&)> repaint;

  // Copies rectangle r of the skin to the window.
  void show(const QRect& r);
  // Copies a whole picture (a pane) to the window at `at`.
  void showimage(const QImage& picture, QPoint at);

  // Writes `text` with its top-left corner at (x, y) in the LCD font, black on an opaque
  // background of lcdcolor, without antialiasing. Returns the text's box.
  QRect text(QImage& target, int x, int y, const QString& text) const;
  // The LCD font: the stand-in for an 8-point system font at 96 dpi.
  const QFont& font() const { return font_; }

 private:
  QFont font_;
};

}  // namespace sonavix
