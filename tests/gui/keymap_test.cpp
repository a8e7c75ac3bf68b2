/*
 * Checks the key table from three sides: from skin key to label and tooltip, from key press to
 * command, and the table itself for duplicates. The tests only call lookup functions and build no
 * application object or widget.
 */
#include "gui/keymap.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace sonavix {
namespace {

TEST(Keymap, EverySkinKeyHasAKeyAndATooltipThatNamesIt) {
  // Walks the enum by number, so it relies on the skinkey values running from 0 to skinkeycount -
  // 1 without gaps.
  for (int i = 0; i < skinkeycount; ++i) {
    const skinkey k = static_cast<skinkey>(i);
    SCOPED_TRACE(i);
    EXPECT_FALSE(keylabels(k).isEmpty());
    const QString tip = keytooltip(k);
    EXPECT_TRUE(tip.startsWith(whatitdoes(k))) << tip.toStdString();
    EXPECT_TRUE(tip.endsWith(QStringLiteral("Key: ") + keylabels(k))) << tip.toStdString();
  }
  EXPECT_EQ(keylabels(skinkey::mute), QStringLiteral("M or Space"));
  EXPECT_EQ(keylabels(skinkey::volplus), QStringLiteral("+ or ="));
  EXPECT_EQ(keylabels(skinkey::end), QStringLiteral("Ctrl+Q"));
}

TEST(Keymap, KeysFindTheirCommandWithCtrlAltAndMetaMatchedAndShiftIgnored) {
  // An empty optional means that the press must find no command. Keypad and Shift flags leave the
  // result alone, so P and Shift+P both give vm1, while Ctrl+P gives nothing. Ctrl+Q gives end,
  // but adding Alt to it finds nothing.
  const struct {
    int key;
    Qt::KeyboardModifiers modifiers;
    std::optional<panelcommand> command;
  } cases[] = {
      {Qt::Key_1, Qt::NoModifier, skinkey::preset1},
      {Qt::Key_6, Qt::KeypadModifier, skinkey::preset6},
      {Qt::Key_P, Qt::NoModifier, skinkey::vm1},
      {Qt::Key_P, Qt::ShiftModifier, skinkey::vm1},  // a capital P
      {Qt::Key_P, Qt::ControlModifier, std::nullopt},
      {Qt::Key_G, Qt::NoModifier, skinkey::vm2},
      {Qt::Key_D, Qt::NoModifier, skinkey::dspoff},
      {Qt::Key_Plus, Qt::ShiftModifier, skinkey::volplus},  // Shift+= on most keyboards
      {Qt::Key_Plus, Qt::KeypadModifier, skinkey::volplus},
      {Qt::Key_Equal, Qt::NoModifier, skinkey::volplus},
      {Qt::Key_Minus, Qt::NoModifier, skinkey::volminus},
      {Qt::Key_M, Qt::NoModifier, skinkey::mute},
      {Qt::Key_Space, Qt::NoModifier, skinkey::mute},
      {Qt::Key_O, Qt::NoModifier, skinkey::secondopt},
      {Qt::Key_F1, Qt::NoModifier, windowcommand::help},
      {Qt::Key_R, Qt::NoModifier, windowcommand::record},
      {Qt::Key_R, Qt::ShiftModifier, windowcommand::record},
      {Qt::Key_W, Qt::NoModifier, windowcommand::waterfall},
      {Qt::Key_W, Qt::ControlModifier, std::nullopt},
      {Qt::Key_Q, Qt::ControlModifier, skinkey::end},
      {Qt::Key_Q, Qt::NoModifier, std::nullopt},  // no power-off by a slip of one key
      {Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier, std::nullopt},
      {Qt::Key_X, Qt::NoModifier, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(commandfor(c.key, c.modifiers), c.command) << c.key;
}

TEST(Keymap, NoKeyIsBoundTwice) {
  std::set<std::pair<int, int>> seen;
  for (const keybinding& b : keymap())
    EXPECT_TRUE(seen.insert({b.key, static_cast<int>(b.modifiers)}).second) << b.label;
}

}  // namespace
}  // namespace sonavix
