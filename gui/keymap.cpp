/*
 * Holds the table that ties keyboard keys to commands, and the texts that describe them.
 * commandfor searches it from key to command, keylabels from command to keys, and keytooltip joins
 * those keys with the description from whatitdoes. A new row for an existing command thus reaches
 * the key lookup, the tooltips and the help together; a new command also needs its text in
 * skinkeytext or whatitdoes.
 */
#include "gui/keymap.h"

#include <QStringList>
#include <array>

namespace sonavix {

namespace {

using enum skinkey;
// Short names that keep the table's rows narrow.
constexpr Qt::KeyboardModifiers none = Qt::NoModifier;
constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;

// clang-format off
const std::array bindings{
    keybinding{Qt::Key_1,     none, preset1,               "1"},
    keybinding{Qt::Key_2,     none, preset2,               "2"},
    keybinding{Qt::Key_3,     none, preset3,               "3"},
    keybinding{Qt::Key_4,     none, preset4,               "4"},
    keybinding{Qt::Key_5,     none, preset5,               "5"},
    keybinding{Qt::Key_6,     none, preset6,               "6"},
    keybinding{Qt::Key_P,     none, vm1,                   "P"},
    keybinding{Qt::Key_G,     none, vm2,                   "G"},
    keybinding{Qt::Key_D,     none, dspoff,                "D"},
    keybinding{Qt::Key_Plus,  none, volplus,               "+"},
    keybinding{Qt::Key_Equal, none, volplus,               "="},
    keybinding{Qt::Key_Minus, none, volminus,              "-"},
    keybinding{Qt::Key_M,     none, mute,                  "M"},
    keybinding{Qt::Key_Space, none, mute,                  "Space"},
    keybinding{Qt::Key_O,     none, secondopt,             "O"},
    keybinding{Qt::Key_R,     none, windowcommand::record,    "R"},
    keybinding{Qt::Key_W,     none, windowcommand::waterfall, "W"},
    keybinding{Qt::Key_F1,    none, windowcommand::help,      "F1"},
    keybinding{Qt::Key_Q,     ctrl, end,                   "Ctrl+Q"},
};
// clang-format on

constexpr Qt::KeyboardModifiers significant =
    Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

QString skinkeytext(skinkey k) {
  switch (k) {
    case preset1:
    case preset2:
    case preset3:
    case preset4:
    case preset5:
    case preset6: {
      // Relies on preset1 to preset6 having consecutive values: preset3 gives 3. Both %1 in the
      // text are replaced by that number.
      const int n = static_cast<int>(k) - static_cast<int>(preset1) + 1;
      return QStringLiteral("Preset %1: the settings stored under key %1").arg(n);
    }
    case end:
      return QStringLiteral("END: power off (the settings are saved)");
    case vm1:
      return QStringLiteral("VM1: next display page (scope, spectrum, levels)");
    case vm2:
      return QStringLiteral("VM2: next filter group in the status column (IIR, FIR, other)");
    case dspoff:
      return QStringLiteral("DSPoff: the input unfiltered, or the filters again");
    case secondopt:
      return QStringLiteral("2ndOPT: the settings form");
    case volplus:
      return QStringLiteral("Vol +: louder");
    case volminus:
      return QStringLiteral("Vol \u2212: quieter");
    case mute:
      return QStringLiteral("Mute: the output silent, or sounding again");
  }
  // Reached only by a value without a case above; the empty text then stands for "no description".
  return QString();
}

}  // namespace

// A view of the constant table, not a copy; the order of its rows is the order of the help box.
std::span<const keybinding> keymap() { return bindings; }

// The first matching row wins. Both sides are masked, so "+" matches with Shift held or from the
// keypad, while Ctrl+M finds nothing and Q without Ctrl does not power off.
std::optional<panelcommand> commandfor(int key, Qt::KeyboardModifiers modifiers) {
  for (const keybinding& b : bindings)
    if (b.key == key && (b.modifiers & significant) == (modifiers & significant)) return b.command;
  return std::nullopt;
}

QString keylabels(panelcommand command) {
  QStringList labels;
  // Variants compare their alternative before their value, so a skin key never equals a window
  // command that has the same number. For mute the result is "M or Space".
  for (const keybinding& b : bindings)
    if (b.command == command) labels << QString::fromLatin1(b.label);
  return labels.join(QStringLiteral(" or "));
}

QString whatitdoes(panelcommand command) {
  // Skin keys are dealt with here, so the variant holds a windowcommand when std::get is reached.
  if (const skinkey* k = std::get_if<skinkey>(&command)) return skinkeytext(*k);
  switch (std::get<windowcommand>(command)) {
    case windowcommand::help:
      return QStringLiteral("This help");
    case windowcommand::record:
      return QStringLiteral("Start or stop a recording of the input and the output");
    case windowcommand::waterfall:
      return QStringLiteral("Open or close the waterfall");
  }
  return QString();
}

// For vm1 the second line is "Key: P". A key without a binding gets its description alone, with no
// empty "Key:" line.
QString keytooltip(skinkey key) {
  const QString keys = keylabels(key);
  return keys.isEmpty() ? whatitdoes(key) : whatitdoes(key) + QStringLiteral("\nKey: ") + keys;
}

}  // namespace sonavix
