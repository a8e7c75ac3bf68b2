/*
 * Places the child buttons of two widgets by hand, without a Qt layout, and fixes the box sizes of
 * the form's style. Both widgets reduce user input to one integer signal. In the radio group the
 * button ids equal the item indices, and setindex(), index() and picked all rely on that.
 */
#include "gui/formwidgets.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QStyleFactory>

namespace sonavix {

formstyle::formstyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int formstyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                           const QWidget* widget) const {
  switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
      return 13;
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing:
      return 4;
    default:
      return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

radiogroup::radiogroup(QWidget* parent) : QGroupBox(parent), group_(this) {
  group_.setExclusive(true);
  // idClicked follows user input but not setChecked, which is why setindex() emits nothing.
  connect(&group_, &QButtonGroup::idClicked, this, &radiogroup::picked);
}

void radiogroup::setitems(const std::vector<std::string>& items) {
  for (QRadioButton* b : buttons_) {
    // The buttons are deleted at once, so this must not run from a handler of picked: the button
    // that sent the click would be gone when control returns to it.
    group_.removeButton(b);
    delete b;
  }
  buttons_.clear();
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(QString::fromStdString(items[i]), this);
    // Qt does not pass a style set on a widget down to its children, so each new button is given
    // it here.
    b->setStyle(style());
    group_.addButton(b, static_cast<int>(i));
    buttons_.push_back(b);
    // A child added to a parent that is already visible stays hidden until it is shown.
    b->show();
  }
  arrange();
}

void radiogroup::setindex(int i) {
  if (i >= 0 && i < count()) {
    buttons_[static_cast<std::size_t>(i)]->setChecked(true);
    return;
  }
  // An exclusive group keeps one button checked: clearing it takes the exclusivity off briefly.
  if (QAbstractButton* checked = group_.checkedButton()) {
    group_.setExclusive(false);
    checked->setChecked(false);
    group_.setExclusive(true);
  }
}

void radiogroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  arrange();
}

void radiogroup::changeEvent(QEvent* event) {
  QGroupBox::changeEvent(event);
  if (event->type() == QEvent::FontChange) arrange();
}

// One column: below a caption line of the font's height, the rest of the frame is shared equally
// by the items, what does not divide evenly split above and below them.
void radiogroup::arrange() {
  const int n = count();
  // Also keeps the divisions below from dividing by zero.
  if (n == 0) return;
  const int text = QFontMetrics(font()).height();
  const int rest = height() - text - 5;
  const int each = rest / n;
  // With height 100, a font height of 15 and 3 items, rest is 80, each 26 and the remainder 2, so
  // the items start at 17, 43 and 69.
  const int top = text + 1 + (rest % n) / 2;
  for (int i = 0; i < n; ++i)
    buttons_[static_cast<std::size_t>(i)]->setGeometry(8, top + i * each, width() - 10, each);
}

updown::updown(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  setFocusPolicy(Qt::StrongFocus);
  for (QToolButton* b : {up_, down_}) {
    // Focus stays with the control itself, so its arrow keys keep working after a click on a
    // button.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);  // held down, it keeps stepping
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  connect(up_, &QToolButton::clicked, this, [this] { emit clicked(1); });
  connect(down_, &QToolButton::clicked, this, [this] { emit clicked(-1); });
}

void updown::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up) {
    emit clicked(1);
  } else if (event->key() == Qt::Key_Down) {
    emit clicked(-1);
  } else {
    QWidget::keyPressEvent(event);
  }
}

void updown::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  // The lower button takes the odd pixel: a height of 25 gives 12 and 13.
  down_->setGeometry(0, half, width(), height() - half);
}

}  // namespace sonavix
