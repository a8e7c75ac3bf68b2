#include "gui/settingsform.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QToolTip>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "audio/engine.h"
#include "gui/formwidgets.h"
#include "gui/helpbox.h"
#include "gui/slidervalues.h"
#include "settings/lngfile.h"

namespace sonavix {

namespace {

QString qtext(const std::string& s) { return QString::fromStdString(s); }
std::string utf8(const QString& s) { return s.toStdString(); }

const component& describe(ctl c) { return definition(c); }

// The width a caption has on its widget, by class; the widget's whole width for a label. A caption
// wider than this would be cut.
int captionroom(const QWidget* w, cls k) {
  QStyleOptionButton opt;
  opt.initFrom(w);
  opt.rect = w->rect();
  switch (k) {
    case cls::TCheckBox:
      return w->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, w).width();
    case cls::TButton:
      return w->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, w).width();
    default:
      return w->width();
  }
}

bool fits(const QWidget* w, cls k, const QString& text) {
  return QFontMetrics(w->font()).horizontalAdvance(text) <= captionroom(w, k);
}

// The right edge a check box or button may grow to: its parent's inner edge, or the nearest
// sibling to its right on its row.
int growlimit(const QWidget* w) {
  const QWidget* parent = w->parentWidget();
  const QRect r = w->geometry();
  int limit = parent->width() - (qobject_cast<const QGroupBox*>(parent) != nullptr ? 6 : 2);
  for (const QObject* o : parent->children()) {
    const auto* sibling = qobject_cast<const QWidget*>(o);
    if (sibling == nullptr || sibling == w || sibling->isWindow()) continue;
    const QRect g = sibling->geometry();
    if (g.top() <= r.bottom() && g.bottom() >= r.top() && g.left() > r.left())
      limit = std::min(limit, g.left() - 2);
  }
  return limit;
}

// A caption set at run time (a mixer control's name, a translation) that does not fit its check
// box or button as designed: the widget grows to the right into free room on its row; what still
// does not fit is set narrower, down to three quarters of the font's width.
void fitcaption(QWidget* w, cls k, const component& d, const QString& text) {
  if (k != cls::TCheckBox && k != cls::TButton) return;
  w->setGeometry(d.where.left, d.where.top, d.where.width, d.where.height);
  QFont f = w->parentWidget()->font();
  w->setFont(f);
  if (fits(w, k, text)) return;
  const int limit = growlimit(w);
  if (limit > w->geometry().right()) {
    const int extra = QFontMetrics(f).horizontalAdvance(text) - captionroom(w, k);
    w->resize(std::min(w->width() + extra, limit - w->x() + 1), w->height());
    if (fits(w, k, text)) return;
  }
  for (int stretch = 95; stretch >= 75; stretch -= 5) {
    f.setStretch(stretch);
    w->setFont(f);
    if (fits(w, k, text)) return;
  }
}

}  // namespace

settingsform::settingsform(engine& e, QWidget* parent)
    : QDialog(parent), e_(e), options_(e.options), style_(new formstyle) {
  // A tool window of the panel (its parent): transient for it, no task-bar entry of its own; a
  // caption and a close button, no minimise or maximise, no resizing.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setModal(false);
  // Values and key names show on hover while the panel has the focus, as over any tool window.
  setAttribute(Qt::WA_AlwaysShowToolTips);
  setFont(designfont());
  setFixedSize(clientwidth, clientheight);
  move(designleft, designtop);
  setWindowTitle(qtext(options_.formcaption()));

  for (int i = 0; i < ntablecomponents; ++i) create(i);
  for (int i = ncomponents; i < ntablecomponents; ++i) addvaluelabel(static_cast<ctl>(i));
  for (int i = 0; i < ntablecomponents; ++i) refresh(static_cast<ctl>(i));
  placevaluelabels();
  for (int i = 0; i < ntablecomponents; ++i) connectuser(i);
  settaborder();

  // Help: a button in the corner of the page tabs, and F1 anywhere on the form.
  auto* help = new QPushButton(QStringLiteral("?"), tabs_);
  help->setObjectName(QStringLiteral("help"));
  help->setStyle(style_);
  help->setToolTip(QStringLiteral("Help: the keys, the display, the settings (F1)"));
  help->setAccessibleName(QStringLiteral("Help"));
  help->setFixedSize(22, 18);
  tabs_->setCornerWidget(help, Qt::TopRightCorner);
  connect(help, &QPushButton::clicked, this, [this] { showhelp(e_, this); });
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(f1, &QShortcut::activated, this, [this] { showhelp(e_, this); });

  tabs_->setCurrentIndex(std::clamp(options_.activepage, 0, tabs_->count() - 1));
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int page) {
    if (page >= 0) options_.activepage = page;
  });
  options_.subscribe(this);
}

settingsform::~settingsform() {
  options_.unsubscribe(this);
  delete tabs_;  // every widget that draws in style_, before it
  delete style_;
}

QFont settingsform::designfont() {
  const QString family = QStringLiteral("Liberation Sans");
  // Where the platform's font list lacks it (a bare font database), the file itself is taken.
  static const bool known =
      QFontDatabase::hasFamily(family) ||
      QFontDatabase::addApplicationFont(
          QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf")) >= 0;
  (void)known;
  QFont f(family);
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(11);
  return f;
}

// One widget per component, by class alone: the table says where it goes and what it shows.
void settingsform::create(int i) {
  const component& d = definition(static_cast<ctl>(i));
  QWidget* parent = d.klass == cls::TPageControl || d.klass == cls::TColorDialog
                        ? this
                        : widgets_[static_cast<std::size_t>(index(d.parent))];
  QWidget* w = nullptr;
  switch (d.klass) {
    case cls::TPageControl:
      tabs_ = new QTabWidget(parent);
      w = tabs_;
      break;
    case cls::TTabSheet:
      w = new QWidget;
      tabs_->addTab(w, QString());
      break;
    case cls::TBevel: {
      auto* f = new QFrame(parent);
      f->setFrameShape(d.where.width > d.where.height ? QFrame::HLine : QFrame::VLine);
      f->setFrameShadow(QFrame::Sunken);
      w = f;
      break;
    }
    case cls::TLabel:
    case cls::TStaticText: {
      auto* l = new QLabel(parent);
      l->setTextFormat(Qt::PlainText);
      w = l;
      break;
    }
    case cls::TCheckBox:
      w = new QCheckBox(parent);
      break;
    case cls::TTrackBar: {
      auto* s = new QSlider(d.vertical ? Qt::Vertical : Qt::Horizontal, parent);
      s->setTickPosition(QSlider::TicksBelow);  // below, or right of a vertical one
      s->setSingleStep(d.linesize);
      s->setPageStep(pagestep(d.pagesize, d.minimum, d.maximum));
      // Qt puts a vertical slider's minimum at the bottom; the design has it at the top, and the
      // arrow keys and the wheel move the thumb the way it looks.
      s->setInvertedAppearance(d.vertical);
      s->setInvertedControls(d.vertical);
      w = s;
      break;
    }
    case cls::TRadioGroup:
      w = new radiogroup(parent);
      break;
    case cls::TButton:
      w = new QPushButton(parent);
      break;
    case cls::TGroupBox:
      w = new QGroupBox(parent);
      break;
    case cls::TUpDown:
      w = new updown(parent);
      break;
    case cls::TComboBox: {
      auto* box = new QComboBox(parent);
      box->view()->setTextElideMode(Qt::ElideNone);  // the list shows whole names
      w = box;
      break;
    }
    case cls::TEdit:
      w = new QLineEdit(parent);
      break;
    case cls::TColorDialog:
      colordialog_ = new QColorDialog(parent);
      colordialog_->setOption(QColorDialog::DontUseNativeDialog);
      colordialog_->setFont(font());  // a window of its own: the font is not passed on to it
      colordialog_->setCurrentColor(lasttaken_);
      w = colordialog_;
      break;
  }
  w->setObjectName(QString::fromUtf8(d.name.data(), static_cast<int>(d.name.size())));
  if (d.klass != cls::TColorDialog) w->setStyle(style_);
  if (d.klass == cls::TPageControl) tabs_->tabBar()->setStyle(style_);
  if (d.klass != cls::TTabSheet && d.klass != cls::TColorDialog) {
    if (d.where.width > 0) {
      w->setGeometry(d.where.left, d.where.top, d.where.width, d.where.height);
    } else {
      w->move(d.where.left, d.where.top);  // a label: sized to its text
    }
  }
  // Controls without a caption are named for the accessibility service by their component name;
  // those with one by their caption (showcaption).
  w->setAccessibleName(w->objectName());
  widgets_[static_cast<std::size_t>(i)] = w;
}

// What the user does with a widget goes to the model; the model's own changes come back through
// changed() with the widget's signals held, and the model tells no view of its own change.
void settingsform::connectuser(int i) {
  const ctl c = static_cast<ctl>(i);
  const component& d = describe(c);
  QWidget* w = widgets_[static_cast<std::size_t>(i)];
  switch (d.klass) {
    case cls::TTrackBar: {
      auto* s = static_cast<QSlider*>(w);
      connect(s, &QSlider::valueChanged, this, [this, c](int v) {
        options_.uservalue(c, v, this);
        showslidervalue(c);
      });
      // While it is dragged the value follows the thumb.
      connect(s, &QSlider::sliderMoved, this, [this, c, s](int v) {
        QToolTip::showText(s->mapToGlobal(QPoint(0, s->height())), slidervalue(options_, c, v), s);
      });
      break;
    }
    case cls::TCheckBox:
      connect(static_cast<QCheckBox*>(w), &QCheckBox::clicked, this, [this, c](bool on) {
        options_.uservalue(c, on ? 1 : 0, this);
        if (c == ctl::CheckBox18) showslidervalue(ctl::TrackBar3);
        if (c == ctl::CheckBox19) showslidervalue(ctl::TrackBar1);
      });
      break;
    case cls::TRadioGroup:
      connect(static_cast<radiogroup*>(w), &radiogroup::picked, this,
              [this, c](int item) { options_.uservalue(c, item, this); });
      break;
    case cls::TComboBox:
      connect(static_cast<QComboBox*>(w), &QComboBox::activated, this, [this, c](int item) {
        static_cast<QComboBox*>(widget(c))->setToolTip(
            qtext(item >= 0 && item < static_cast<int>(options_.items(c).size())
                      ? options_.items(c)[static_cast<std::size_t>(item)]
                      : std::string()));
        options_.uservalue(c, item, this);
      });
      break;
    case cls::TButton:
      connect(static_cast<QPushButton*>(w), &QPushButton::clicked, this, [this, c] {
        if (describe(c).event == evt::Button3Click) {
          writetemplate();
        } else {
          options_.click(c);
        }
      });
      break;
    case cls::TUpDown:
      connect(static_cast<updown*>(w), &updown::clicked, this,
              [this, c](int button) { options_.click(c, button); });
      break;
    case cls::TEdit:
      connect(static_cast<QLineEdit*>(w), &QLineEdit::textEdited, this,
              [this, c](const QString& text) { options_.settext(c, utf8(text), this); });
      break;
    default:
      break;
  }
}

void settingsform::refresh(ctl c) {
  const component& d = describe(c);
  if (d.klass == cls::TColorDialog) return;
  if (d.klass == cls::TTrackBar) {
    changed(c, change::range);
    changed(c, change::frequency);
  }
  showcaption(c);
  if (d.klass == cls::TRadioGroup || d.klass == cls::TComboBox) showitems(c);
  showvalue(c);
  changed(c, change::enabled);
  if (d.klass == cls::TEdit) changed(c, change::text);
}

void settingsform::changed(ctl c, change what) {
  QWidget* w = widget(c);
  const QSignalBlocker hold(w);
  switch (what) {
    case change::value:
      showvalue(c);
      break;
    case change::range:
      if (auto* s = qobject_cast<QSlider*>(w)) {
        s->setRange(options_.minimum(c), options_.maximum(c));
        s->setPageStep(pagestep(describe(c).pagesize, options_.minimum(c), options_.maximum(c)));
        s->setValue(options_.value(c));
        showslidervalue(c);
      }
      break;
    case change::frequency:
      if (auto* s = qobject_cast<QSlider*>(w)) s->setTickInterval(options_.frequency(c));
      break;
    case change::caption:
      showcaption(c);
      break;
    case change::formcaption:
      setWindowTitle(qtext(options_.formcaption()));
      break;
    case change::items:
      showitems(c);
      break;
    case change::enabled:
      w->setEnabled(options_.enabled(c));
      break;
    case change::text:
      if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        const QString text = qtext(options_.text(c));
        if (edit->text() != text) edit->setText(text);
      }
      break;
  }
}

void settingsform::showvalue(ctl c) {
  QWidget* w = widget(c);
  const QSignalBlocker hold(w);
  const int v = options_.value(c);
  switch (describe(c).klass) {
    case cls::TTrackBar:
      static_cast<QSlider*>(w)->setValue(v);
      showslidervalue(c);
      break;
    case cls::TCheckBox:
      static_cast<QCheckBox*>(w)->setChecked(v != 0);
      // A FIR band width's unit follows its "absolute" box.
      if (c == ctl::CheckBox18) showslidervalue(ctl::TrackBar3);
      if (c == ctl::CheckBox19) showslidervalue(ctl::TrackBar1);
      break;
    case cls::TRadioGroup:
      static_cast<radiogroup*>(w)->setindex(v);
      break;
    case cls::TComboBox: {
      auto* box = static_cast<QComboBox*>(w);
      box->setCurrentIndex(v);
      box->setToolTip(box->currentText());  // the whole name, should the box be narrower
      break;
    }
    default:
      break;
  }
}

// Our own page's sliders show their value as text beside them: right of the slider where its
// group has room, else over its end on its caption's line, else under its end, wherever no other
// widget is (a caption translated at run time moves it again); where none of these is free, over
// its end, narrowed to the room that the widget there leaves.
void settingsform::addvaluelabel(ctl c) {
  const component& d = describe(c);
  if (d.klass != cls::TTrackBar || d.vertical) return;
  QWidget* s = widget(c);
  auto* label = new QLabel(s->parentWidget());
  label->setObjectName(s->objectName() + QStringLiteral("value"));
  label->setStyle(style_);
  label->setTextFormat(Qt::PlainText);
  valuelabels_[static_cast<std::size_t>(index(c))] = label;
}

void settingsform::placevaluelabel(ctl c) {
  QLabel* label = valuelabels_[static_cast<std::size_t>(index(c))];
  if (label == nullptr) return;
  QWidget* s = widget(c);
  QWidget* parent = s->parentWidget();
  QFont f = parent->font();
  label->setFont(f);
  const auto widestin = [&](const QFont& font) {
    const QFontMetrics fm(font);
    int widest = 0;
    for (int v = options_.minimum(c); v <= options_.maximum(c); ++v)
      widest = std::max(widest, fm.horizontalAdvance(slidervalue(options_, c, v)));
    return widest;
  };
  const int widest = widestin(f);
  const int height = QFontMetrics(f).height();
  const QRect r = s->geometry();
  const QRect inside = QRect(QPoint(0, 0), parent->size()).adjusted(2, 2, -2, -2);
  // The widget (other than the label and its slider) that r would cover, if any.
  const auto blocker = [&](const QRect& at) -> const QWidget* {
    if (!inside.contains(at)) return parent;
    for (const QObject* o : parent->children()) {
      const auto* w = qobject_cast<const QWidget*>(o);
      if (w == nullptr || w == label || w == s || w->isWindow()) continue;
      if (qobject_cast<const QLabel*>(w) != nullptr &&
          w->objectName().endsWith(QStringLiteral("value")))
        continue;
      if (w->geometry().intersects(at)) return w;
    }
    return nullptr;
  };
  const QRect right(r.right() + 6, r.top() + (std::min(r.height(), 25) - height) / 2, widest,
                    height);
  const QRect above(r.right() + 1 - widest, r.top() - height - 1, widest, height);
  const QRect below(r.right() + 1 - widest, r.bottom() + 1, widest, height);
  if (blocker(right) == nullptr) {
    label->setGeometry(right);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return;
  }
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  for (const QRect& at : {above, below})
    if (blocker(at) == nullptr) {
      label->setGeometry(at);
      return;
    }
  // Over the end, in the room the widget there leaves, narrower where the text needs it.
  const QWidget* there = blocker(above);
  const int left =
      there != nullptr && there != parent ? there->geometry().right() + 3 : above.left();
  QRect room(left, above.top(), r.right() + 1 - left, height);
  for (int stretch = 95; stretch >= 75 && widestin(f) > room.width(); stretch -= 5) {
    f.setStretch(stretch);
  }
  label->setFont(f);
  label->setGeometry(room);
}

void settingsform::placevaluelabels() {
  for (int i = ncomponents; i < ntablecomponents; ++i) placevaluelabel(static_cast<ctl>(i));
}

void settingsform::showslidervalue(ctl c) {
  auto* s = qobject_cast<QSlider*>(widget(c));
  if (s == nullptr) return;
  const QString text = slidervalue(options_, c, s->value());
  s->setToolTip(text);
  if (QLabel* beside = valuelabels_[static_cast<std::size_t>(index(c))]) beside->setText(text);
}

void settingsform::showcaption(ctl c) {
  QWidget* w = widget(c);
  const component& d = describe(c);
  const QString text = qtext(options_.caption(c));
  switch (d.klass) {
    case cls::TTabSheet:
      tabs_->setTabText(tabs_->indexOf(w), text);
      return;
    case cls::TLabel:
    case cls::TStaticText:
      static_cast<QLabel*>(w)->setText(text);
      if (d.where.width == 0) w->adjustSize();
      if (index(c) >= ncomponents) placevaluelabels();  // a caption of our page moved or grew
      break;
    case cls::TCheckBox:
      static_cast<QCheckBox*>(w)->setText(text);
      break;
    case cls::TButton:
      static_cast<QPushButton*>(w)->setText(text);
      break;
    case cls::TGroupBox:
    case cls::TRadioGroup:
      static_cast<QGroupBox*>(w)->setTitle(text);
      break;
    default:
      return;
  }
  // The built-in captions all fit; one set at run time (a mixer control's name, a translation)
  // is fitted, and should it still not fit the whole text is at hand as the tool tip.
  fitcaption(w, d.klass, d, text);
  w->setAccessibleName(text.isEmpty() ? w->objectName() : text);
  const bool cut = QFontMetrics(w->font()).horizontalAdvance(text) > captionroom(w, d.klass);
  w->setToolTip(cut ? text : QString());
}

void settingsform::showitems(ctl c) {
  QWidget* w = widget(c);
  const QSignalBlocker hold(w);
  const std::vector<std::string>& items = options_.items(c);
  if (auto* group = qobject_cast<radiogroup*>(w)) {
    group->setitems(items);
    for (int i = 0; i < group->count(); ++i) group->button(i)->setToolTip(QString());
  } else if (auto* box = qobject_cast<QComboBox*>(w)) {
    box->clear();
    const QFontMetrics fm(box->font());
    int widest = 0;
    for (const std::string& item : items) {
      box->addItem(qtext(item));
      box->setItemData(box->count() - 1, qtext(item), Qt::ToolTipRole);
      widest = std::max(widest, fm.horizontalAdvance(qtext(item)));
    }
    // The drop-down list is as wide as its longest name, whatever the box's own width.
    box->view()->setMinimumWidth(widest + 2 * box->view()->frameWidth() + 24);
  }
  showvalue(c);
}

void settingsform::settaborder() {
  QWidget* previous = nullptr;
  const auto chain = [&](QWidget* next) {
    if (previous != nullptr) setTabOrder(previous, next);
    previous = next;
  };
  for (int i = 0; i < ntablecomponents; ++i) {
    QWidget* w = widgets_[static_cast<std::size_t>(i)];
    if (auto* group = qobject_cast<radiogroup*>(w)) {
      for (int b = 0; b < group->count(); ++b) chain(group->button(b));
    } else if (w != colordialog_ && (w->focusPolicy() & Qt::TabFocus) != 0) {
      chain(w);
    }
  }
}

void settingsform::writetemplate() {
  std::filesystem::path dir = e_.places().langdir;
  if (dir.empty()) dir = std::filesystem::current_path();
  const QString message = qtext(writelangtemplate(options_, dir));
  // Where the template went (the settings directory), or why it could not be written.
  const QString path = QString::fromStdString((dir / langtemplatename).string());
  auto* box =
      message.isEmpty()
          ? new QMessageBox(QMessageBox::Information, windowTitle(),
                            QStringLiteral("Language template written: %1\nEdit it and "
                                           "give it a name ending in .lng to use it.")
                                .arg(path),
                            QMessageBox::Ok, this)
          : new QMessageBox(QMessageBox::Warning, windowTitle(), message, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setFont(font());
  box->setModal(false);
  box->show();
  std::fprintf(stderr, "sonavix: %s\n",
               (message.isEmpty() ? QStringLiteral("language template written: ") + path : message)
                   .toLocal8Bit()
                   .constData());
  emit templatewritten(message);
}

std::optional<std::uint32_t> settingsform::choosecolor() {
  colordialog_->setCurrentColor(lasttaken_);
  if (colordialog_->exec() != QDialog::Accepted) return std::nullopt;
  lasttaken_ = colordialog_->selectedColor();
  return colorref(lasttaken_.red(), lasttaken_.green(), lasttaken_.blue());
}

void settingsform::showEvent(QShowEvent* event) {
  // The page shown last, as config.dat may have brought it since the form was made.
  tabs_->setCurrentIndex(std::clamp(options_.activepage, 0, tabs_->count() - 1));
  QDialog::showEvent(event);
}

}  // namespace sonavix
