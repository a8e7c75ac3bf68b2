/*
 * Builds the help text from the key map and the engine's settings and shows it in one dialog per
 * owner widget. showhelp looks for a box among the owner's children and constructs one only if
 * there is none; the constructor calls helptext once. The text is therefore that of the first
 * opening, and a folder changed later does not appear in a box that already exists.
 */
#include "gui/helpbox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "audio/engine.h"
#include "gui/keymap.h"
#include "gui/screenplace.h"

#ifndef SONAVIX_VERSION
// Whatever the build defines instead has to be a string literal too, since it is passed to
// QStringLiteral.
#define SONAVIX_VERSION "unknown"
#endif

namespace sonavix {

namespace {

// Escapes both cells, so callers pass plain text. Both are filled in by one arg call, which leaves
// a "%1" inside the text alone.
QString row(const QString& a, const QString& b) {
  return QStringLiteral("<tr><td style='padding-right:12px'><b>%1</b></td><td>%2</td></tr>")
      .arg(a.toHtmlEscaped(), b.toHtmlEscaped());
}

// Where config.dat is kept (and sonavix.ini and the language files beside it).
QString settingsplace(const engine& e) {
  std::filesystem::path config = e.places().config;
  if (config.empty()) return QStringLiteral("nowhere (nothing is saved)");
  std::error_code ec;
  // A bare "config.dat" has an empty parent path, so it is made absolute first: in /data it
  // becomes /data/config.dat and the help shows /data. If that fails, the error code keeps it from
  // throwing and the path is used as given.
  const std::filesystem::path whole = std::filesystem::absolute(config, ec);
  if (!ec) config = whole;
  return QString::fromStdString(config.parent_path().string());
}

}  // namespace

QString helptext(const engine& e) {
  QString keys;
  // One row per command, its keys together, in the key map's order.
  std::vector<panelcommand> seen;
  for (const keybinding& b : keymap()) {
    // keylabels already collects all keys of a command. Louder is bound to "+" and "=": the first
    // binding makes the row "+ or =", the second is skipped here.
    if (std::find(seen.begin(), seen.end(), b.command) != seen.end()) continue;
    seen.push_back(b.command);
    keys += row(keylabels(b.command), whatitdoes(b.command));
  }
  const QString pages =
      row(QStringLiteral("Header"),
          QStringLiteral("the preset key and its name; Mute, DSP off and the filter group shown")) +
      row(QStringLiteral("Status column"),
          QStringLiteral("the filters of that group that are on, with their frequencies")) +
      row(QStringLiteral("Page 1"), QStringLiteral("scope: the input (left) and the output "
                                                   "(right) over 80 ms")) +
      row(QStringLiteral("Page 2"), QStringLiteral("spectrum: input and output, 0 to 5.5 kHz")) +
      row(QStringLiteral("Page 3"), QStringLiteral("levels: signal-to-noise ratio, level and the "
                                                   "strongest frequency"));
  // The two tables are finished HTML and go in as they are, while the paths are escaped here. One
  // arg call fills all five places, so a percent sign in a path is not taken for a placeholder.
  return QStringLiteral(
             "<h3>Sonavix %1</h3>"
             "<p>Filters a short-wave receiver's audio live, from the sound card's input "
             "to its output.</p>"
             "<p><b>Keys</b> (a key does what a click on the panel's key does)</p>"
             "<table>%2</table>"
             "<p><b>The display</b> (VM1 or P steps through the pages)</p>"
             "<table>%3</table>"
             "<p><b>Settings</b> are kept in config.dat and sonavix.ini in<br>%4</p>"
             "<p><b>Recordings</b> (R, or the form's page \u201cLive\u201d) go to<br>%5</p>")
      .arg(QStringLiteral(SONAVIX_VERSION), keys, pages, settingsplace(e).toHtmlEscaped(),
           QString::fromStdString(e.options.caption(ctl::Label93)).toHtmlEscaped());
}

helpbox::helpbox(const engine& e, QWidget* parent) : QDialog(parent, Qt::Tool) {
  setWindowTitle(QStringLiteral("Sonavix help"));
  setObjectName(QStringLiteral("helpbox"));
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(helptext(e), this);
  text->setTextFormat(Qt::RichText);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // The Close button has the reject role. Hiding keeps the box for the next showhelp.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
  layout->addWidget(buttons);
  // Holds the dialog at its size hint, the size showhelp calculates with.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void showhelp(const engine& e, QWidget* owner) {
  // Direct children only, so a box belonging to a widget nested inside the owner is not picked up.
  // The owner must not be null; as the parent it also deletes the box.
  auto* box = owner->findChild<helpbox*>(QString(), Qt::FindDirectChildrenOnly);
  if (box == nullptr) {
    box = new helpbox(e, owner);
    // Beside its owner where it fits, not over it.
    const QWidget* window = owner->window();
    if (const QScreen* screen = window->screen()) {
      // The size hint leaves out the window frame, so 24 pixels are added to the height. The place
      // is set only when the box is made; wherever the user moves it later, it stays.
      const QSize frame = box->sizeHint() + QSize(0, 24);
      box->move(formplace(window->frameGeometry(), frame, screen->availableGeometry()));
    }
  }
  box->show();
  box->raise();
  box->activateWindow();
}

}  // namespace sonavix
