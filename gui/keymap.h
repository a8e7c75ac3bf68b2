// The main window's keyboard: one row per key, each a skin key (the key does exactly what a mouse
// press on it does) or a command of the window's own, and the texts that tooltips and the help box
// show for them. A new key is one row of the table in keymap.cpp. Interface thread only.
#pragma once

#include <QString>
#include <Qt>
#include <optional>
#include <span>
#include <variant>

#include "audio/keys.h"

namespace sonavix {

// What the window does itself, beside the skin's keys.
enum class windowcommand {
  help,       // the help box
  record,     // start or stop a recording
  waterfall,  // open or close the waterfall
};

using panelcommand = std::variant<skinkey, windowcommand>;

struct keybinding {
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;  // Ctrl, Alt and Meta must match; Shift and the keypad do not
  panelcommand command;
  const char* label;  // the key as tooltips and the help box name it
};

// Every binding, in the order the help box lists them.
std::span<const keybinding> keymap();

// The command of a key press, if the key map has one.
std::optional<panelcommand> commandfor(int key, Qt::KeyboardModifiers modifiers);

// The keyboard keys of a command, as "M or Space"; empty when it has none.
QString keylabels(panelcommand command);

// What a command does, in a few words: "Next display page (VM1)".
QString whatitdoes(panelcommand command);

// A skin key's tooltip: what it does, then its keyboard keys.
QString keytooltip(skinkey key);

}  // namespace sonavix
