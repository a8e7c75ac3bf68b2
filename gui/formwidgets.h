// Two widgets the settings form needs that Qt has not as such: a radio group (a framed group of
// radio buttons, one item per button, laid out in one column over the whole frame as the form's
// design lays them out) and an up-down control (two arrow buttons on top of each other that only
// report a click; what a click means is the handler's business). Interface thread.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QProxyStyle>
#include <QRadioButton>
#include <QToolButton>
#include <QWidget>
#include <string>
#include <vector>

namespace sonavix {

// The form's look, the same on every desktop: Qt's Fusion style with the check and radio boxes of
// the design (a 13-pixel box, 4 pixels before the caption), so captions have the room they were
// given.
class formstyle final : public QProxyStyle {
 public:
  formstyle();
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
};

class radiogroup final : public QGroupBox {
  Q_OBJECT

 public:
  explicit radiogroup(QWidget* parent);

  // Replaces the buttons by one per item (text in UTF-8); no button is checked afterwards.
  void setitems(const std::vector<std::string>& items);
  // Checks the button of item i, or none for an index that is no item. Emits nothing.
  void setindex(int i);
  int index() const { return group_.checkedId(); }
  int count() const { return static_cast<int>(buttons_.size()); }
  QRadioButton* button(int i) const { return buttons_.at(static_cast<std::size_t>(i)); }

 signals:
  // The user picked item i (a click, the space bar or an arrow key).
  void picked(int i);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void arrange();

  QButtonGroup group_;
  std::vector<QRadioButton*> buttons_;
};

class updown final : public QWidget {
  Q_OBJECT

 public:
  explicit updown(QWidget* parent);

  QToolButton* up() const { return up_; }
  QToolButton* down() const { return down_; }

 signals:
  void clicked(int button);  // +1 up, -1 down

 protected:
  void keyPressEvent(QKeyEvent* event) override;  // the arrow keys press the buttons
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* up_;
  QToolButton* down_;
};

}  // namespace sonavix
