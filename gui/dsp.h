// The main window: a frameless 540 x 184 panel that shows the LCD's window canvas, maps mouse
// presses and the keyboard (keymap.h) to the skin's keys, moves by its top strip, refreshes the
// display every 150 ms and runs the start-up step and the power-off sequence on its 200 ms timer.
// It keeps itself whole on its screen, opens the settings form beside it (under it, else above)
// and takes a form docked there along when it moves. The tag line under the LCD says what the
// user should know: a sound device that cannot be opened, the volume for a moment after Vol + or
// Vol -, the chunk size while the low-latency mode runs.
//
// It draws through grafik (the LCD as a whole) and displaypages (the pages in the panes), and it
// is the engine's display: the engine's handlers and keys reach the drawing through lcdhooks.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "audio/engine.h"
#include "gui/grafik.h"
#include "gui/keymap.h"
#include "gui/lcdsurface.h"
#include "gui/pages.h"
#include "gui/paneltools.h"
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
  void presetstored(int n) override { lcd_.presetname(n); }
  void goodbye() override { lcd_.goodbye(); }
  std::optional<std::uint32_t> choosecolor() override;
  void recordclick() override {
    if (record) record();
  }

  // The colour dialog (the settings form's); without one, Qt's own.
  std::function<std::optional<std::uint32_t>()> colordialog;
  // The settings form's record button.
  std::function<void()> record;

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

  // The settings form that 2ndOPT (or O) opens beside the window; a form docked there follows the
  // window when it moves.
  void setoptionsform(QWidget* form) { form_ = form; }
  // Moves the window to `at`, or as near as keeps it whole on the screen it is then on.
  void placeonscreen(QPoint at);
  // Called once when the sound goes (what could not be opened, or why the stream stopped) and once
  // when it is back (an empty text).
  std::function<void(const QString&)> devicereport;
  // Called when the window closes, by whatever path.
  std::function<void()> closed;

  lcdsurface& surface() { return lcd_; }
  grafik& drawing() { return grafik_; }
  displaypages& pages() { return pages_; }
  lcdhooks& hooks() { return hooks_; }
  paneltools& tools() { return tools_; }

  // The face's first full drawing: the skin and the preset keys' faces onto the window.
  void formpaint();
  // What the tag line shows instead of its text: which sound device could not be opened.
  QString devicemessage() const;
  // What the tag line shows now (empty: its own text).
  QString tagmessage() const;
  // How long the volume stays in the tag line after Vol + or Vol -.
  static constexpr int volumeshownms = 2500;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void press(QMouseEvent* event);
  // A skin key pressed (by the mouse or its keyboard key): its pressed face, then its action.
  void presskeyface(skinkey k);
  void releasekeyface();
  void showoptions();
  void showtagline();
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
  QString shownmessage_;  // the device message last reported
  QString devicetag_;     // which side is missing, for the tag line
  QString shownvolume_;   // "Volume 7 of 10" while it is shown
  QString showntagline_;  // what the tag line shows
  bool tagwarning_ = false;
  QTimer volumetimer_;
  QPointer<QWidget> form_;
  QPoint lastplace_;  // where the window was before its last move
  paneltools tools_;  // after everything it draws on
};

}  // namespace sonavix
