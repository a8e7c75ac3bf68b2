/*
 * Runs the main panel: a frameless window that paints the LCD's finished image and turns mouse and
 * keyboard input into panel keys. Both kinds of input meet in presskeyface(), which draws the
 * pressed face and hands the key to the engine. timer2_ starts the audio on its first tick and
 * then gives way to timer1_, which refreshes display, tools and device state from one engine
 * snapshot; after power-off timer2_ runs again and steps the shutdown until the window closes.
 * Device trouble, volume, recording and chunk size share one tag line, redrawn when its text or
 * colour changes.
 */
#include "gui/dsp.h"

#include <QColorDialog>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>
#include <QWindow>
#include <vector>

#include "gui/helpbox.h"
#include "gui/screenplace.h"

namespace sonavix {

void lcdhooks::statusicons() {
  e_.snapshot(snapshot_);
  lcd_.statusicons(snapshot_);
}

void lcdhooks::statusvalues() {
  e_.snapshot(snapshot_);
  lcd_.statusvalues(snapshot_);
}

void lcdhooks::oberflupdate() {
  if (e_.options.displayready) pages_.scale();
}

// The colordialog hook, when set, takes the place of Qt's dialog. A cancelled Qt dialog gives an
// invalid colour, which comes back as nullopt.
std::optional<std::uint32_t> lcdhooks::choosecolor() {
  if (colordialog) return colordialog();
  const QColor initial(lcdrgb(e_.options.customcolor));
  const QColor chosen = QColorDialog::getColor(initial, nullptr, QStringLiteral("LCD colour"));
  if (!chosen.isValid()) return std::nullopt;
  return colorref(chosen.red(), chosen.green(), chosen.blue());
}

dspwindow::dspwindow(engine& e, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      e_(e),
      pictures_(drawskin()),
      grafik_(lcd_, e, pictures_),
      pages_(lcd_, e),
      hooks_(e, grafik_, pages_),
      tools_(e, this) {
  setWindowTitle(QStringLiteral("Sonavix"));
  setFixedSize(pictures_.face.size());
  // paintEvent() covers the whole exposed area from the LCD image, so Qt need not erase the
  // background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);  // the key map
  // A deep copy: the tag line is drawn into the LCD's skin, and pictures_.face must keep its own
  // pixels.
  lcd_.skin = pictures_.face.copy();
  lcd_.repaint = [this](const QRect& r) { update(r); };
  formpaint();
  e_.setdisplay(&hooks_);
  hooks_.record = [this] { tools_.recordkey(); };

  timer1_.setInterval(150);
  connect(&timer1_, &QTimer::timeout, this, [this] { timer1tick(); });
  timer2_.setInterval(200);
  connect(&timer2_, &QTimer::timeout, this, [this] { timer2tick(); });
  // timer1_ is left stopped here. The first timer2_ tick, which needs the message loop running,
  // starts the audio and then timer1_.
  timer2_.start();
  volumetimer_.setSingleShot(true);
  volumetimer_.setInterval(volumeshownms);
  connect(&volumetimer_, &QTimer::timeout, this, [this] {
    shownvolume_.clear();
    showtagline();
  });
}

// The engine is only referenced and holds a pointer to hooks_, a member, so it has to let go
// before the members are destroyed.
dspwindow::~dspwindow() { e_.setdisplay(nullptr); }

// Face 2 is the key at rest and face 1 the pressed one; keys with a face row outside 2 to 7 get no
// face drawn here.
void dspwindow::formpaint() {
  grafik_.skinpaint();
  for (const skinkeyplace& k : skinkeys())
    if (k.facerow >= 2 && k.facerow <= 7) grafik_.buttonface(2, k.facerow, k.x, k.y);
}

void dspwindow::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.drawImage(event->rect(), lcd_.screen, event->rect());
}

// The place is kept in lastkey_ before the key acts, because the release may come by mouse,
// keyboard or loss of focus and none of these says which key was down.
void dspwindow::presskeyface(skinkey k) {
  const skinkeyplace& place = placeof(k);
  grafik_.buttonface(1, place.facerow, place.x, place.y);
  lastkey_ = place;
  switch (presskey(e_, k)) {
    case keyoutcome::showoptions:
      showoptions();
      break;
    case keyoutcome::poweroff:
      // Status polling ends and timer2_ takes over, its ticks now stepping the shutdown.
      timer1_.stop();
      timer2_.start();
      break;
    case keyoutcome::none:
      break;
  }
  // Position 3, for example, reads "Volume 7 of 10". Starting the running single-shot timer again
  // restarts it, so the text stays for the full time after the last press.
  if (k == skinkey::volplus || k == skinkey::volminus) {
    // The position counts down as the volume goes up: 0 is the loudest of the eleven.
    shownvolume_ =
        QStringLiteral("Volume %1 of 10").arg(10 - e_.options.value(ctl::TrackBardigaus));
    volumetimer_.start();
    showtagline();
  }
}

// lastkey_ is not cleared, so a second release just draws the resting face again; before the first
// press there is nothing to draw.
void dspwindow::releasekeyface() {
  if (lastkey_) grafik_.buttonface(2, lastkey_->facerow, lastkey_->x, lastkey_->y);
}

void dspwindow::press(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  downpoint_ = at;
  if (const std::optional<skinkey> k = keyat(at.x(), at.y())) presskeyface(*k);
  if (ondragstrip(at.x(), at.y())) {
    dragging_ = true;
    // Where the platform moves windows itself, it does; else the window follows the pointer.
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier &&
        windowHandle() != nullptr && windowHandle()->startSystemMove())
      dragging_ = false;
  }
}

void dspwindow::mousePressEvent(QMouseEvent* event) { press(event); }

// A double click is two presses.
void dspwindow::mouseDoubleClickEvent(QMouseEvent* event) { press(event); }

// Follows the pointer only when the platform declined the move. The press point is kept in window
// coordinates: pressed at (40, 5) with the pointer now at (500, 300), the window goes to (460,
// 295), which keeps the same spot under the pointer.
void dspwindow::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || event->buttons() != Qt::LeftButton || event->modifiers() != Qt::NoModifier)
    return;
  move(event->globalPosition().toPoint() - downpoint_);
}

void dspwindow::mouseReleaseEvent(QMouseEvent*) {
  releasekeyface();
  dragging_ = false;
}

// A command is either a panel key, which takes the same path as a mouse press, or a window command
// handled here. Keys without a command go on to QWidget.
void dspwindow::keyPressEvent(QKeyEvent* event) {
  const std::optional<panelcommand> command = commandfor(event->key(), event->modifiers());
  if (!command) {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  if (const skinkey* k = std::get_if<skinkey>(&*command)) {
    // A held key repeats only where a held press would be pressed again: the volume.
    if (event->isAutoRepeat() && *k != skinkey::volplus && *k != skinkey::volminus) return;
    if (e_.shuttingdown()) return;  // after END the keys are dead, as on the panel
    presskeyface(*k);
    return;
  }
  // Window commands act once per press, however long the key is held.
  if (event->isAutoRepeat()) return;
  switch (std::get<windowcommand>(*command)) {
    case windowcommand::help:
      showhelp(e_, this);
      break;
    case windowcommand::record:
      if (!e_.shuttingdown()) tools_.recordkey();
      break;
    case windowcommand::waterfall:
      if (!e_.shuttingdown()) tools_.waterfallkey();
      break;
  }
}

// Auto-repeat sends releases too while the key is still down; acting on them would lift the face
// early.
void dspwindow::keyReleaseEvent(QKeyEvent* event) {
  if (event->isAutoRepeat() || !commandfor(event->key(), event->modifiers())) {
    QWidget::keyReleaseEvent(event);
    return;
  }
  releasekeyface();
}

// A key whose press took the focus elsewhere (O opens the form) gets its release there: the face
// comes up when the focus goes.
void dspwindow::focusOutEvent(QFocusEvent* event) {
  // While a mouse button is down or the window is dragged, the mouse release brings the face up
  // instead.
  if (!dragging_ && QGuiApplication::mouseButtons() == Qt::NoButton) releasekeyface();
  QWidget::focusOutEvent(event);
}

// A key under the pointer comes first, then the device message, then the recording's details,
// these only over the tag strip. With nothing to show, an older tip is hidden and the event
// ignored.
bool dspwindow::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    if (const std::optional<skinkey> k = keyat(help->pos().x(), help->pos().y())) {
      const skinkeyplace& place = placeof(*k);
      QToolTip::showText(help->globalPos(), keytooltip(*k), this,
                         QRect(place.x, place.y - 1, 26, 16));
    } else if (!shownmessage_.isEmpty()) {
      QToolTip::showText(help->globalPos(), shownmessage_, this, tagstrip);
    } else if (const QString recording = tools_.tagdetail();
               !recording.isEmpty() && tagstrip.contains(help->pos())) {
      QToolTip::showText(help->globalPos(), recording, this, tagstrip);
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}

void dspwindow::moveEvent(QMoveEvent* event) {
  e_.options.windowleft = x();
  e_.options.windowtop = y();
  // A form docked at the window goes along.
  if (form_ != nullptr && form_->isVisible()) {
    // The window has already moved, so docking is tested against its old rectangle. A move from
    // (100, 100) to (130, 90) shifts a docked form by (30, -10).
    const QRect before(event->oldPos(), frameGeometry().size());
    if (docked(form_->frameGeometry(), before))
      form_->move(form_->pos() + (pos() - event->oldPos()));
  }
}

namespace {

// The screens' available areas, in device-independent pixels.
std::vector<QRect> screenareas() {
  std::vector<QRect> areas;
  for (const QScreen* s : QGuiApplication::screens()) areas.push_back(s->availableGeometry());
  return areas;
}

}  // namespace

void dspwindow::placeonscreen(QPoint at) {
  const std::vector<QRect> areas = screenareas();
  move(panelplace(QRect(at, frameGeometry().size()), areas));
}

void dspwindow::showoptions() {
  if (form_ == nullptr) return;
  const std::vector<QRect> areas = screenareas();
  const QRect panel = frameGeometry();
  // The form's frame: its own size and, once it has been shown, the window manager's border.
  QSize frame = form_->frameGeometry().size();
  // Until the window manager has added its border, the frame is no taller than the form, so 24
  // pixels are allowed for it: a form 300 high is placed as 324.
  if (!form_->testAttribute(Qt::WA_WState_Created) || frame.height() <= form_->height())
    frame = form_->size() + QSize(0, 24);
  // With no screen listed, an area of the frame's size at the panel's corner stands in, and
  // screenof() is not asked.
  const QRect area = areas.empty() ? QRect(panel.topLeft(), frame) : screenof(panel, areas);
  form_->move(formplace(panel, frame, area));
  form_->show();
  form_->raise();
  form_->activateWindow();
}

// The tools hear of the closing first, and both timers stop so that no tick follows; the closed
// callback runs last, after Qt's own handling.
void dspwindow::closeEvent(QCloseEvent* event) {
  tools_.panelclosing();
  timer1_.stop();
  timer2_.stop();
  QWidget::closeEvent(event);
  if (closed) closed();
}

// One snapshot serves all three readers, so they show the same moment. The devices are checked
// after watchaudio(), so a change it makes to the stream shows in the same tick.
void dspwindow::timer1tick() {
  e_.snapshot(snapshot_);
  grafik_.statusvalues(snapshot_);
  pages_.tick(snapshot_);
  tools_.tick(snapshot_);
  e_.watchaudio();
  checkdevices();
}

// Before shutdown this acts as a one-shot start, stopping its own timer. During shutdown it keeps
// ticking until the engine reports closewindow; stopping the timer before close() ends the
// sequence.
void dspwindow::timer2tick() {
  if (!e_.shuttingdown()) {
    timer2_.stop();
    timer1_.start();
    e_.startaudio();
    tools_.start();
    checkdevices();
    return;
  }
  if (e_.shutdowntick() == poweroffstep::closewindow) {
    timer2_.stop();
    close();
  }
}

// An empty result means there is nothing to report. Both sides can be named in one message, but an
// outage replaces it when neither side has an error text of its own.
QString dspwindow::devicemessage() const {
  QString message;
  if (!e_.stream.inputopen())
    message = QStringLiteral("No input: ") + QString::fromStdString(e_.stream.inputerror());
  if (!e_.stream.outputopen()) {
    if (!message.isEmpty()) message += QStringLiteral("  ");
    message += QStringLiteral("No output: ") + QString::fromStdString(e_.stream.outputerror());
  }
  // An outage with both devices opened again (waiting for sound) or lost after they opened.
  if (e_.stream.down() &&
      (message.isEmpty() || (e_.stream.inputerror().empty() && e_.stream.outputerror().empty())))
    message = QStringLiteral("No sound: ") + QString::fromStdString(e_.stream.downreason()) +
              QStringLiteral("; trying again");
  return message;
}

void dspwindow::checkdevices() {
  const QString message = devicemessage();
  if (message == shownmessage_) {
    showtagline();  // the chunk size of a stream opened anew
    return;
  }
  // stderr hears of an outage once, at its start, however its reason changes while it lasts.
  const bool report = message.isEmpty() != shownmessage_.isEmpty();
  // Stored before the tag line is drawn and the callback runs, so the next tick with the same
  // message takes the early return and reports nothing again.
  shownmessage_ = message;
  // The tag line says which side is missing; stderr and the tooltip say why.
  const bool in = !e_.stream.inputopen() && !e_.stream.inputerror().empty();
  // A side is named only if it is closed and has given an error text; otherwise the choice falls
  // through to the stream's own state.
  const bool out = !e_.stream.outputopen() && !e_.stream.outputerror().empty();
  const QString shortly = in && out ? QStringLiteral("No sound: input and output not opened")
                          : in      ? QStringLiteral("No sound: input device not opened")
                          : out     ? QStringLiteral("No sound: output device not opened")
                          : e_.stream.down()
                              ? QStringLiteral("No sound: the stream stopped, trying again")
                              : QString();
  devicetag_ = shortly;
  showtagline();
  if (devicereport && report) devicereport(message);
}

// The first text found wins: device trouble, the volume just set, the recording, then the chunk
// size. The last appears only when it differs from blocksize and both devices are open.
QString dspwindow::tagmessage() const {
  if (!devicetag_.isEmpty()) return devicetag_;
  if (!shownvolume_.isEmpty()) return shownvolume_;
  if (QString recording = tools_.tagtext(); !recording.isEmpty()) return recording;
  if (e_.stream.chunk() != blocksize && e_.stream.inputopen() && e_.stream.outputopen())
    return QStringLiteral("Low latency: %1").arg(e_.stream.chunk());
  return QString();
}

void dspwindow::showtagline() {
  const QString message = tagmessage();
  // The recording's warning colour counts only while its text can be showing, so a volume text
  // covering it is drawn plain.
  const bool warning = !devicetag_.isEmpty() ||
                       (shownvolume_.isEmpty() && tools_.tagwarning() && !message.isEmpty());
  // Reached on every timer1_ tick through checkdevices(), so an unchanged line is left alone. The
  // colour is compared as well, since the same text may turn into a warning.
  if (message == showntagline_ && warning == tagwarning_) return;
  showntagline_ = message;
  tagwarning_ = warning;
  drawtagline(lcd_.skin, pictures_.tagground, message, warning);
  lcd_.show(tagstrip);
}

}  // namespace sonavix
