// The help box (F1 on the main window, the help button on the settings form): the key map, what
// each page of the LCD shows, the version and where the settings are kept. One box, made on first
// use and raised on every later one. Interface thread only.
#pragma once

#include <QDialog>
#include <QString>

namespace sonavix {

class engine;

// The box's text (rich text), from the key map and the engine's places.
QString helptext(const engine& e);

class helpbox final : public QDialog {
  Q_OBJECT

 public:
  explicit helpbox(const engine& e, QWidget* parent = nullptr);
};

// Shows the help box that belongs to `owner` (made the first time), raised and active.
void showhelp(const engine& e, QWidget* owner);

}  // namespace sonavix
