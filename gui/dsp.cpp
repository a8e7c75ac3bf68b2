#include "gui/dsp.h"

#include <QColorDialog>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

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
      hooks_(e, grafik_, pages_) {
  setWindowTitle(QStringLiteral("Sonavix"));
  setFixedSize(pictures_.face.size());
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  lcd_.skin = pictures_.face.copy();
  lcd_.repaint = [this](const QRect& r) { update(r); };
  formpaint();
  e_.setdisplay(&hooks_);

  timer1_.setInterval(150);
  connect(&timer1_, &QTimer::timeout, this, [this] { timer1tick(); });
  timer2_.setInterval(200);
  connect(&timer2_, &QTimer::timeout, this, [this] { timer2tick(); });
  timer2_.start();
}

dspwindow::~dspwindow() { e_.setdisplay(nullptr); }

void dspwindow::formpaint() {
  grafik_.skinpaint();
  for (const skinkeyplace& k : skinkeys())
    if (k.facerow >= 2 && k.facerow <= 7) grafik_.buttonface(2, k.facerow, k.x, k.y);
}

void dspwindow::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.drawImage(event->rect(), lcd_.screen, event->rect());
}

void dspwindow::press(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  downpoint_ = at;
  if (const std::optional<skinkey> k = keyat(at.x(), at.y())) {
    const skinkeyplace& place = placeof(*k);
    grafik_.buttonface(1, place.facerow, place.x, place.y);
    lastkey_ = place;
    switch (presskey(e_, *k)) {
      case keyoutcome::showoptions:
        if (showoptions) showoptions(QPoint(x(), y() + 186));
        break;
      case keyoutcome::poweroff:
        timer1_.stop();
        timer2_.start();
        break;
      case keyoutcome::none:
        break;
    }
  }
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

void dspwindow::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || event->buttons() != Qt::LeftButton || event->modifiers() != Qt::NoModifier)
    return;
  move(event->globalPosition().toPoint() - downpoint_);
}

void dspwindow::mouseReleaseEvent(QMouseEvent*) {
  if (lastkey_) grafik_.buttonface(2, lastkey_->facerow, lastkey_->x, lastkey_->y);
  dragging_ = false;
}

void dspwindow::moveEvent(QMoveEvent*) {
  e_.options.windowleft = x();
  e_.options.windowtop = y();
}

void dspwindow::closeEvent(QCloseEvent* event) {
  timer1_.stop();
  timer2_.stop();
  QWidget::closeEvent(event);
  if (closed) closed();
}

void dspwindow::timer1tick() {
  e_.snapshot(snapshot_);
  grafik_.statusvalues(snapshot_);
  pages_.tick(snapshot_);
  checkdevices();
}

void dspwindow::timer2tick() {
  if (!e_.shuttingdown()) {
    timer2_.stop();
    timer1_.start();
    e_.startaudio();
    checkdevices();
    return;
  }
  if (e_.shutdowntick() == poweroffstep::closewindow) {
    timer2_.stop();
    close();
  }
}

QString dspwindow::devicemessage() const {
  QString message;
  if (!e_.stream.inputopen())
    message = QStringLiteral("No input: ") + QString::fromStdString(e_.stream.inputerror());
  if (!e_.stream.outputopen()) {
    if (!message.isEmpty()) message += QStringLiteral("  ");
    message += QStringLiteral("No output: ") + QString::fromStdString(e_.stream.outputerror());
  }
  return message;
}

void dspwindow::checkdevices() {
  const QString message = devicemessage();
  if (message == shownmessage_) return;
  shownmessage_ = message;
  // The tag line says which side is missing; stderr and the tooltip say why.
  const bool in = !e_.stream.inputopen();
  const bool out = !e_.stream.outputopen();
  const QString shortly = in && out ? QStringLiteral("No sound: input and output not opened")
                          : in      ? QStringLiteral("No sound: input device not opened")
                          : out     ? QStringLiteral("No sound: output device not opened")
                                    : QString();
  drawtagline(lcd_.skin, pictures_.tagground, shortly);
  lcd_.show(tagstrip);
  setToolTip(message);
  if (devicereport) devicereport(message);
}

}  // namespace sonavix
