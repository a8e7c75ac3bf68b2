// The main window: a frameless 540 x 184 panel that shows the LCD's window canvas, maps mouse
// presses to the skin's keys, moves by its top strip, refreshes the display every 150 ms and runs
// the start-up step and the power-off sequence on its 200 ms timer.
//
// It draws through grafik (the LCD as a whole) and displaypages (the pages in the panes), and it
// is the engine's display: the engine's handlers and keys reach the drawing through lcdhooks.
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "audio/engine.h"
#include "gui/grafik.h"
#include "gui/lcdsurface.h"
#include "gui/pages.h"
#include "gui/skin.h"
#include "gui/skinlayout.h"

namespace sonavix {

// The engine's display hooks, forwarded to the LCD's drawing and the display pages.
class lcdhooks final : public displayhooks {
 public:
  lcdhooks(engine& e, grafik& lcd, displaypages& pages) : e_(e), lcd_(lcd), pages_(pages) {}

  void displayinit() override { lcd_.displayinit(); }
  void lcdclear() override { lcd_.lcdclear(); }
  void statusicons() override;
  void statusvalues() override;
  void oberflupdate() override;
  void presetname() override { lcd_.presetname(); }
  void goodbye() override { lcd_.goodbye(); }
  std::optional<std::uint32_t> choosecolor() override;

  // The colour dialog (the settings form's); without one, Qt's own.
  std::function<std::optional<std::uint32_t>()> colordialog;

 private:
  engine& e_;
  grafik& lcd_;
  displaypages& pages_;
  displaysnapshot snapshot_;
};

class dspwindow final : public QWidget {
 public:
  // Sizes the window, puts the face into the LCD's back buffer and starts the 200 ms timer. The
  // engine's start-up (optionsinit) follows, with this window as its display.
  explicit dspwindow(engine& e, QWidget* parent = nullptr);
  ~dspwindow() override;

  // 2ndOPT: called with the place the settings form goes to (the window's left, its top + 186).
  std::function<void(QPoint)> showoptions;
  // Called once when the sound devices' state changes: an empty text when both are open, else
  // what could not be opened.
  std::function<void(const QString&)> devicereport;
  // Called when the window closes, by whatever path.
  std::function<void()> closed;

  lcdsurface& surface() { return lcd_; }
  grafik& drawing() { return grafik_; }
  displaypages& pages() { return pages_; }
  lcdhooks& hooks() { return hooks_; }

  // The face's first full drawing: the skin and the preset keys' faces onto the window.
  void formpaint();
  // What the tag line shows instead of its text: which sound device could not be opened.
  QString devicemessage() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void press(QMouseEvent* event);
  void timer1tick();
  void timer2tick();
  void checkdevices();

  engine& e_;
  skinpictures pictures_;
  lcdsurface lcd_;
  grafik grafik_;
  displaypages pages_;
  lcdhooks hooks_;
  QTimer timer1_;
  QTimer timer2_;
  displaysnapshot snapshot_;

  std::optional<skinkeyplace> lastkey_;
  QPoint downpoint_;
  bool dragging_ = false;
  QString shownmessage_;
};

}  // namespace sonavix
