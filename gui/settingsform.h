// The settings form: a dialog of Qt widgets that is a view of the settings model, not a second
// store. Every component of the model's table gets its widget by walking the table in creation
// order (class, parent, place, caption, items, range, tick interval, steps, enabled state); a new
// row in the table is a new widget. A user's move, tick, pick or click goes to the model
// (`uservalue`, `click`, `settext`), which stores it and raises the handler once; every change the
// model takes from elsewhere (a preset, a handler, a language file, the mixer panel) comes back
// through the listener and is shown with the widget's signals held, so nothing is raised twice.
//
// The form keeps its designed size in logical pixels and draws its texts in one free font of a
// fixed pixel size, so it looks the same on every machine and scales as a whole with the screen's
// device-pixel ratio. Interface thread only.
#pragma once

#include <QColorDialog>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QTabWidget>
#include <array>
#include <cstdint>
#include <optional>

#include "settings/optionen.h"

namespace sonavix {

class engine;
class formstyle;

class settingsform final : public QDialog, public optionlistener {
  Q_OBJECT

 public:
  // The client area and the first screen position as designed; the main window may place it
  // elsewhere before showing it.
  static constexpr int clientwidth = 536;
  static constexpr int clientheight = 362;
  static constexpr int designleft = 378;
  static constexpr int designtop = 211;

  // Builds every widget from e.options and listens to it; hidden until shown.
  explicit settingsform(engine& e, QWidget* parent = nullptr);
  ~settingsform() override;
  settingsform(const settingsform&) = delete;
  settingsform& operator=(const settingsform&) = delete;

  // The font the form draws every text in: Liberation Sans (Debian's fonts-liberation2, with the
  // metrics of the design's face) at 11 pixels, the design's 8 points at 96 dpi.
  static QFont designfont();

  // The widget of component c: a QTabWidget, a page, QFrame (bevel), QLabel, QCheckBox, QSlider,
  // radiogroup, QPushButton, QGroupBox, updown, QComboBox, QLineEdit or the QColorDialog.
  QWidget* widget(ctl c) const { return widgets_[static_cast<std::size_t>(index(c))]; }
  QTabWidget* pages() const { return tabs_; }

  // The colour dialog (ColorDialog1), modal: the colour taken, or none when it was cancelled. It
  // opens with the colour last taken in it (black the first time). The display hooks' choosecolor
  // calls this.
  std::optional<std::uint32_t> choosecolor();
  QColorDialog* colordialog() const { return colordialog_; }

  void changed(ctl c, change what) override;

 signals:
  // "Create lngfile" wrote the template (message empty) or could not (why).
  void templatewritten(const QString& message);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void create(int i);
  void connectuser(int i);
  void refresh(ctl c);  // every property of c from the model
  void showvalue(ctl c);
  void addvaluelabel(ctl c);
  void placevaluelabel(ctl c);
  void placevaluelabels();
  void showslidervalue(ctl c);  // its tooltip, and the text beside it on our own page
  void showcaption(ctl c);
  void showitems(ctl c);
  void writetemplate();
  void settaborder();

  engine& e_;
  toptions& options_;
  std::array<QWidget*, ntablecomponents> widgets_{};
  std::array<QLabel*, ntablecomponents> valuelabels_{};  // beside our own page's sliders
  formstyle* style_;  // the look of every widget of the form; deleted after them
  QTabWidget* tabs_ = nullptr;
  QColorDialog* colordialog_ = nullptr;
  QColor lasttaken_{Qt::black};
};

}  // namespace sonavix
