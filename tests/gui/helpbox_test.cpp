/*
 * Checks the help text built from an engine against the key map, then the window that showhelp
 * puts up for an owner. Both tests call qtapp() first, because a QWidget cannot be created before
 * a QApplication exists.
 */
#include "gui/helpbox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "audio/engine.h"
#include "gui/keymap.h"

namespace sonavix {
namespace {

QApplication& qtapp() {
  static int argc = 1;
  static char name[] = "helpbox_test";
  static char* argv[] = {name, nullptr};
  // The platform variable is set before the constructor, which reads it to choose its plugin, so
  // no display is needed. The object is never deleted and outlives the tests.
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

TEST(Helpbox, ListsEveryKeyThePagesTheVersionAndWhereSettingsAndRecordingsAre) {
  qtapp();
  engine e;
  startupplaces places;
  places.config = "/home/listener/radio/config.dat";
  e.optionsinit(places);
  const QString text = helptext(e);
  for (const keybinding& b : keymap()) {
    // Compared in escaped form, since a label holding < or & appears in the HTML as an entity.
    EXPECT_TRUE(text.contains(keylabels(b.command).toHtmlEscaped())) << b.label;
    EXPECT_TRUE(text.contains(whatitdoes(b.command).toHtmlEscaped())) << b.label;
  }
  for (const char* page : {"Page 1", "Page 2", "Page 3", "scope", "spectrum", "levels"})
    EXPECT_TRUE(text.contains(QLatin1String(page))) << page;
  EXPECT_TRUE(text.contains(QStringLiteral("Sonavix " SONAVIX_VERSION)));
  EXPECT_TRUE(text.contains(QStringLiteral("/home/listener/radio"))) << text.toStdString();
  // The recordings' folder as the program found it.
  e.options.setcaption(ctl::Label93, "~/Musik/Sonavix");
  EXPECT_TRUE(helptext(e).contains(QStringLiteral("~/Musik/Sonavix"))) << text.toStdString();
}

TEST(Helpbox, OneBoxPerOwnerRaisedAgainOnEveryCall) {
  qtapp();
  engine e;
  e.optionsinit({});
  QWidget owner;
  showhelp(e, &owner);
  showhelp(e, &owner);
  // Finding the box here also proves that it is a child of the owner, which deletes it.
  const QList<helpbox*> boxes = owner.findChildren<helpbox*>();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0]->isVisible());
  EXPECT_TRUE(boxes[0]->isWindow());
  boxes[0]->hide();
}

}  // namespace
}  // namespace sonavix
