#include "gui/settingsform.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "gui/formwidgets.h"
#include "settings/lngfile.h"
#include "settings/settingsdir.h"
#include "tests/support/fakedevice.h"
#include "tests/support/wavfixture.h"

namespace sonavix {
namespace {

namespace fs = std::filesystem;

// The files shipped with the program, as the build lays them out beside build/bin.
fs::path shippeddata() { return datadirof(SONAVIX_BIN_DIR); }

// QApplication keeps references to argc and argv, so both must last as long as it does. The
// platform variable is read while the application is constructed and has to be set before that.
// The object is made on the first call, shared by all tests and not deleted.
QApplication& qtapp() {
  static int argc = 1;
  static char name[] = "settingsform_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Passes every event on to the engine's handlers and counts them.
struct countingsink final : eventsink {
  explicit countingsink(engine& e) : e(e) {}
  // Counting comes before the forwarding, and the handlers run as they would without the counter.
  // Reading raised[ev] for an event that did not come gives 0, so tests can compare it directly.
  void raise(evt ev, ctl sender, int arg) override {
    ++raised[ev];
    ++total;
    e.raise(ev, sender, arg);
  }
  engine& e;
  std::map<evt, int> raised;
  int total = 0;
};

struct countinghooks final : displayhooks {
  int icons = 0, values = 0, oberfl = 0, cleared = 0, colours = 0;
  // The answer choosecolor() gives; left empty it stands for a cancelled dialog.
  std::optional<std::uint32_t> pick;
  void statusicons() override { ++icons; }
  void statusvalues() override { ++values; }
  void oberflupdate() override { ++oberfl; }
  void lcdclear() override { ++cleared; }
  std::optional<std::uint32_t> choosecolor() override {
    ++colours;
    return pick;
  }
};

// A click on a radio button's round box, where a user clicks.
void pick(QRadioButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }

// An engine with no view, started the same way: what a user action raises without the form.
struct bareengine {
  // The sink goes in after optionsinit and the hook counters are cleared last, so that start-up
  // leaves no trace in the counts. Settingsform::start() keeps the same order, which makes the two
  // sets of counts comparable.
  bareengine() {
    e.setdisplay(&hooks);
    e.optionsinit({});
    e.options.setsink(&sink);
    hooks.icons = hooks.values = hooks.oberfl = hooks.cleared = hooks.colours = 0;
  }
  engine e;
  countinghooks hooks;
  countingsink sink{e};
};

class Settingsform : public ::testing::Test {
 protected:
  // Start-up as the program runs it, the events counted from then on.
  void start(const startupplaces& places = {}) {
    e.setdisplay(&hooks);
    e.stream.setdevices(&devices);
    e.optionsinit(places);
    e.options.setsink(&sink);
    hooks.icons = hooks.values = hooks.oberfl = hooks.cleared = hooks.colours = 0;
  }
  // Every caption and item of the form has room on its widget.
  void captionsfit();
  // Shown and active, so that keys go where the focus is.
  void showform() {
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }
  template <class W>
  W* w(ctl c) {
    auto* widget = qobject_cast<W*>(form.widget(c));
    EXPECT_NE(widget, nullptr) << components()[index(c)].name;
    return widget;
  }
  // The output level of a steady tone after some blocks through the chain.
  double tonelevel(double hz) {
    double sum = 0.0;
    for (int b = 0; b < 8; ++b) {
      for (int i = 0; i < blocksize; ++i)
        e.sig.inslot(0)[i] = static_cast<std::int16_t>(std::lround(
            8000.0 * std::sin(2.0 * std::numbers::pi * hz * (b * blocksize + i) / samplerate)));
      e.processblock(0);
    }
    for (double v : e.sig.outblock) sum += v * v;
    return std::sqrt(sum / blocksize);
  }

  QApplication& app = qtapp();
  test::fakedevices devices;  // outlives the engine's stream
  engine e;
  countinghooks hooks;
  countingsink sink{e};
  settingsform form{e};
};

TEST_F(Settingsform, IsAFixedDialogOfTheDesignedSizeWithItsPagesInOrder) {
  EXPECT_EQ(form.size(), QSize(536, 362));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_EQ(form.pos(), QPoint(378, 211));
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Filtereinstellungen"));
  EXPECT_FALSE(form.isVisible());
  QTabWidget* tabs = form.pages();
  EXPECT_EQ(tabs->geometry(), QRect(0, 0, 536, 362));
  // The form's four pages, then the pages of our own controls.
  ASSERT_EQ(tabs->count(), 6);
  const QStringList captions{"IIR Filter", "FIR Filter",     "Erweiterte Filter ",
                             "Optionen",   "Spektralfilter", "Live"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(tabs->tabText(i), captions[i]) << i;
  EXPECT_EQ(tabs->currentIndex(), 2);
  EXPECT_EQ(tabs->widget(0), form.widget(ctl::TabSheet2));
  EXPECT_EQ(tabs->widget(3), form.widget(ctl::TabSheet3));
  EXPECT_EQ(tabs->widget(4), form.widget(ctl::TabSheet5));
  EXPECT_EQ(tabs->widget(5), form.widget(ctl::TabSheet6));
}

// Each component as the design describes it: its widget, its range, default and place in its
// parent.
TEST_F(Settingsform, ComponentsHaveTheirClassRangeDefaultAndPlace) {
  // The numbers mean different things by class: a check box uses initial as its state, and for
  // line edits, buttons, group boxes, frames and labels the three are not looked at. A row without
  // a last value expects an enabled widget.
  struct row {
    ctl c;
    const char* klass;
    int minimum, maximum, initial;  // slider range; radio groups and combo boxes: items, index
    QRect place;
    bool enabled = true;
  };
  const row rows[] = {
      {ctl::hpfreq, "QSlider", 20, 1000, 500, {16, 48, 35, 110}},
      {ctl::TrackBar6, "QSlider", 10, 1000, 10, {456, 248, 25, 73}},
      {ctl::rauschpegel, "QSlider", 0, 40, 10, {8, 64, 193, 33}},
      {ctl::squelchpegel, "QSlider", 0, 40, 0, {8, 192, 193, 33}, false},
      {ctl::TrackBardigaus, "QSlider", 0, 10, 5, {8, 64, 62, 25}},
      {ctl::hpein, "QCheckBox", 0, 1, 0, {24, 160, 57, 17}},
      {ctl::CheckBox15, "QCheckBox", 0, 1, 0, {16, 152, 105, 17}, false},
      {ctl::filtercharackt, "sonavix::radiogroup", 0, 2, 0, {24, 256, 137, 65}},
      {ctl::RadioGroup1, "sonavix::radiogroup", 0, 5, 0, {256, 240, 265, 89}},
      {ctl::bgfarbe, "sonavix::radiogroup", 0, 4, 0, {96, 16, 153, 105}},
      {ctl::Combotaste, "QComboBox", 0, 6, 0, {16, 28, 129, 21}},
      {ctl::Edittaste, "QLineEdit", 0, 0, 0, {16, 64, 129, 21}},
      {ctl::Button3, "QPushButton", 0, 0, 0, {432, 280, 75, 25}},
      {ctl::UpDown2, "sonavix::updown", 0, 0, 0, {160, 16, 25, 41}},
      {ctl::GroupBox1, "QGroupBox", 0, 0, 0, {0, 8, 241, 321}},
      {ctl::Bevel6, "QFrame", 0, 0, 0, {200, 256, 3, 41}},
      {ctl::StaticText1, "QLabel", 0, 0, 0, {16, 176, 96, 17}, false},
  };
  start();
  for (const row& r : rows) {
    const std::string name(components()[index(r.c)].name);
    SCOPED_TRACE(name);
    QWidget* widget = form.widget(r.c);
    ASSERT_NE(widget, nullptr);
    EXPECT_STREQ(widget->metaObject()->className(), r.klass);
    EXPECT_EQ(widget->objectName().toStdString(), name);
    EXPECT_EQ(widget->geometry(), r.place);
    EXPECT_EQ(widget->isEnabled(), r.enabled);
    // The class name was compared above, so each row lands in the branch for its class; classes
    // without a branch have had all their checks by now.
    if (auto* s = qobject_cast<QSlider*>(widget)) {
      EXPECT_EQ(s->minimum(), r.minimum);
      EXPECT_EQ(s->maximum(), r.maximum);
      EXPECT_EQ(s->value(), r.initial);
    } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
      EXPECT_EQ(box->isChecked(), r.initial != 0);
    } else if (auto* group = qobject_cast<radiogroup*>(widget)) {
      EXPECT_EQ(group->count(), r.maximum);
      EXPECT_EQ(group->index(), r.initial);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      EXPECT_EQ(combo->count(), r.maximum);
      EXPECT_EQ(combo->currentIndex(), r.initial);
    }
  }
  // Sliders carry their orientation, ticks and steps.
  EXPECT_EQ(w<QSlider>(ctl::hpfreq)->orientation(), Qt::Vertical);
  EXPECT_EQ(w<QSlider>(ctl::hpfreq)->tickInterval(), 100);
  EXPECT_EQ(w<QSlider>(ctl::TrackBar9)->orientation(), Qt::Horizontal);
  EXPECT_EQ(w<QSlider>(ctl::TrackBar9)->tickInterval(), 5);
  EXPECT_EQ(w<QSlider>(ctl::hpord)->singleStep(), 2);
  EXPECT_EQ(w<QSlider>(ctl::hpord)->pageStep(), 1);
  EXPECT_EQ(w<radiogroup>(ctl::RadioGroup1)->button(3)->text(), QStringLiteral("feste Freq"));
}

// Every row of the table has its widget, on the widget of the row's parent, at the row's place.
TEST_F(Settingsform, EveryComponentSitsOnItsParentAtItsPlace) {
  for (int i = 0; i < ncomponents; ++i) {
    const component& d = components()[i];
    SCOPED_TRACE(std::string(d.name));
    QWidget* widget = form.widget(static_cast<ctl>(i));
    ASSERT_NE(widget, nullptr);
    if (d.klass == cls::TColorDialog || d.klass == cls::TPageControl || d.klass == cls::TTabSheet)
      continue;
    EXPECT_EQ(widget->parentWidget(), form.widget(d.parent));
    EXPECT_EQ(widget->pos(), QPoint(d.where.left, d.where.top));
    if (d.where.width > 0) {
      EXPECT_EQ(widget->size(), QSize(d.where.width, d.where.height));
    }
  }
}

TEST_F(Settingsform, AVerticalSliderHasItsMinimumAtTheTop) {
  start();
  showform();
  QSlider* s = w<QSlider>(ctl::hpfreq);
  s->setFocus();
  // From the default 500 one step up gives 499. A plain vertical QSlider has its maximum at the
  // top and would go to 501.
  QTest::keyClick(s, Qt::Key_Up);  // the thumb goes up: towards the minimum
  EXPECT_EQ(e.options.value(ctl::hpfreq), 499);
  // A click on the track above the thumb steps towards the minimum, below it towards the maximum
  // (the track runs down the slider's middle, left of the ticks: the first column that takes it).
  const auto clickat = [s](int y) {
    // Tries the columns from the left until one click moves the value, then returns the signed
    // change. If no column takes the click the result is 0, which fails both the less-than and the
    // greater-than check below.
    const int before = s->value();
    for (int x = 0; x < s->width() && s->value() == before; ++x)
      QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(x, y));
    return s->value() - before;
  };
  EXPECT_LT(clickat(4), 0);
  EXPECT_GT(clickat(s->height() - 5), 0);
  EXPECT_EQ(e.options.value(ctl::hpfreq), s->value());
  form.hide();
}

TEST_F(Settingsform, TickingABoxOrMovingASliderRedesignsItsStageOnce) {
  start();
  showform();
  // The level with the high-pass still off is the yardstick for the drop that follows.
  const double open = tonelevel(150.0);
  QTest::mouseClick(w<QCheckBox>(ctl::hpein), Qt::LeftButton);
  EXPECT_TRUE(e.options.checked(ctl::hpein));
  EXPECT_EQ(sink.raised[evt::filtmodusupdate], 1);
  EXPECT_EQ(sink.total, 1);
  // The icon counter stands in for the number of redesigns in this test, as each one updates the
  // status icons once.
  EXPECT_EQ(hooks.icons, 1);  // one redesign
  const double highpass500 = tonelevel(150.0);
  EXPECT_LT(highpass500, open * 0.5);  // the high-pass at 500 Hz takes the 150 Hz tone down

  QSlider* s = w<QSlider>(ctl::hpfreq);
  s->setFocus();
  // Home goes from 500 to 20 in one change of value and so raises one event; arrow keys would
  // raise one for every step.
  QTest::keyClick(s, Qt::Key_Home);  // to the minimum, 20 Hz
  EXPECT_EQ(e.options.value(ctl::hpfreq), 20);
  EXPECT_EQ(sink.raised[evt::filtmodusupdate], 2);
  EXPECT_EQ(hooks.icons, 2);
  // The levels are compared by ratio, so the test does not depend on the exact gain of the filter.
  EXPECT_GT(tonelevel(150.0), highpass500 * 1.5);  // now the tone passes

  // A radio group's pick, by the arrow keys as well as by a click.
  radiogroup* hum = w<radiogroup>(ctl::RadioGroup1);
  pick(hum->button(1));
  EXPECT_EQ(e.options.value(ctl::RadioGroup1), 1);
  EXPECT_EQ(hooks.icons, 3);
  // Down in a group of radio buttons moves the focus and selects the next button in one go, here
  // from index 1 to 2.
  QTest::keyClick(hum->button(1), Qt::Key_Down);
  EXPECT_EQ(e.options.value(ctl::RadioGroup1), 2);
  EXPECT_EQ(hooks.icons, 4);
  // One event each for the check box, the slider, the click and the arrow key. A widget that
  // echoed a change back to the model would make it more.
  EXPECT_EQ(sink.total, 4);
  form.hide();
}

TEST_F(Settingsform, APresetLoadShowsOnTheWidgetsAndRunsTheRedesignOnce) {
  start();
  // The preset holds 700, 1 and 3. The values are then set to 300, 0 and 0, so that the load has
  // to change all three and cannot pass by leaving them alone.
  e.options.setvalue(ctl::hpfreq, 700);
  e.options.setvalue(ctl::hpein, 1);
  e.options.setvalue(ctl::RadioGroup1, 3);
  e.ini.savepreset(3);
  e.options.setvalue(ctl::hpfreq, 300);
  e.options.setvalue(ctl::hpein, 0);
  e.options.setvalue(ctl::RadioGroup1, 0);
  // A value set in the model reaches the slider without any user action.
  EXPECT_EQ(w<QSlider>(ctl::hpfreq)->value(), 300);

  // The same load on an engine without a view raises exactly as many events: the form adds none.
  bareengine bare;
  bare.e.options.setvalue(ctl::hpfreq, 700);
  bare.e.options.setvalue(ctl::hpein, 1);
  bare.e.options.setvalue(ctl::RadioGroup1, 3);
  bare.e.ini.savepreset(3);
  bare.e.options.setvalue(ctl::hpfreq, 300);
  bare.e.options.setvalue(ctl::hpein, 0);
  bare.e.options.setvalue(ctl::RadioGroup1, 0);
  // Drops what the setup raised, so that the comparison covers the load alone. The same is done
  // for the form's sink below.
  bare.sink.raised.clear();
  bare.sink.total = 0;
  bare.e.ini.presetkey(3, bare.sink);
  countingsink& baresink = bare.sink;

  sink.raised.clear();
  sink.total = 0;
  hooks.icons = 0;
  e.ini.presetkey(3, sink);
  EXPECT_EQ(hooks.icons, 1);  // filtmodusupdate ran once, after all values were in
  EXPECT_EQ(sink.raised[evt::filtmodusupdate], baresink.raised[evt::filtmodusupdate]);
  EXPECT_EQ(sink.total, baresink.total);
  EXPECT_EQ(w<QSlider>(ctl::hpfreq)->value(), 700);
  EXPECT_TRUE(w<QCheckBox>(ctl::hpein)->isChecked());
  EXPECT_EQ(w<radiogroup>(ctl::RadioGroup1)->index(), 3);
  EXPECT_EQ(e.options.value(ctl::hpfreq), 700);
}

TEST_F(Settingsform, AbsoluteWidthChangesTheSliderRangeAndLabelsOnTheForm) {
  start();
  showform();
  QSlider* width = w<QSlider>(ctl::TrackBar3);
  // The range before the click, so that the new maximum of 100 is known to come from the check
  // box.
  ASSERT_EQ(width->maximum(), 21);
  QTest::mouseClick(w<QCheckBox>(ctl::CheckBox18), Qt::LeftButton);
  EXPECT_EQ(sink.raised[evt::firupdate], 1);
  // The handler moves the slider itself, which raises that slider's event in the model; the view
  // showing it adds nothing.
  bareengine bare;
  // uservalue changes the model as a user's action would, without a widget. Comparing with its
  // counts avoids writing down how many events the handler itself causes.
  bare.e.options.uservalue(ctl::CheckBox18, 1);
  EXPECT_EQ(sink.total, bare.sink.total);
  EXPECT_EQ(hooks.values, bare.hooks.values);
  EXPECT_EQ(hooks.icons, bare.hooks.icons);
  EXPECT_EQ(width->minimum(), 1);
  EXPECT_EQ(width->maximum(), 100);
  EXPECT_EQ(width->tickInterval(), 10);
  EXPECT_EQ(width->value(), 10);
  EXPECT_EQ(w<QLabel>(ctl::Label73)->text(), QStringLiteral("10"));
  EXPECT_EQ(w<QLabel>(ctl::Label74)->text(), QStringLiteral("abs."));
  EXPECT_EQ(w<QLabel>(ctl::Label75)->text(), QStringLiteral("1000"));
  // The label must have room for the longer text, or the last digits would be cut off.
  EXPECT_GE(w<QLabel>(ctl::Label75)->width(),
            QFontMetrics(form.font()).horizontalAdvance(QStringLiteral("1000")));
  form.hide();
}

TEST_F(Settingsform, ALanguageFilesTextsAppearAndTheTemplateRepeatsThem) {
  const fs::path dir = fs::temp_directory_path() / "sonavix_settingsform_lng";
  // The folder name is fixed, so files left by an interrupted run have to go first.
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    // The braces around the stream close it, which puts the text on disk before start() reads it.
    // Binary mode keeps the CR LF line ends as written.
    std::ofstream f(dir / "english.lng", std::ios::binary);
    f << "Sonavix language file\r\ncaptions\r\n1000=Filter settings\r\n129=dyn. filtering\r\n"
         "56=Character\r\n146=Options\r\nitems\r\n149=TRadioGroup\r\nLCD green\r\nLCD blue\r\n"
         "LCD red\r\nYours\r\n";
  }
  startupplaces places;
  places.langdir = dir;
  start(places);  // the form exists before start-up, as in the program
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Filter settings"));
  EXPECT_EQ(w<QCheckBox>(ctl::CheckBox3)->text(), QStringLiteral("dyn. filtering"));
  EXPECT_EQ(w<QGroupBox>(ctl::filtercharackt)->title(), QStringLiteral("Character"));
  EXPECT_EQ(form.pages()->tabText(3), QStringLiteral("Options"));
  EXPECT_EQ(w<radiogroup>(ctl::bgfarbe)->button(3)->text(), QStringLiteral("Yours"));
  // Replacing the texts of the items must not lose the selection.
  EXPECT_EQ(w<radiogroup>(ctl::bgfarbe)->index(), 0);
  // A form made after start-up shows the same.
  settingsform late(e);
  EXPECT_EQ(late.windowTitle(), QStringLiteral("Filter settings"));
  EXPECT_EQ(qobject_cast<radiogroup*>(late.widget(ctl::bgfarbe))->button(0)->text(),
            QStringLiteral("LCD green"));

  // Starts with a text, because an empty message means success: if the signal did not come, the
  // check for empty would fail.
  QString message = QStringLiteral("not written");
  QObject::connect(&form, &settingsform::templatewritten,
                   [&message](const QString& m) { message = m; });
  QTest::mouseClick(w<QPushButton>(ctl::Button3), Qt::LeftButton);
  EXPECT_TRUE(message.isEmpty());
  std::ifstream t(dir / "first.~lng~", std::ios::binary);
  std::stringstream text;
  text << t.rdbuf();
  // rfind with position 0 looks at the very start alone, so the header has to be the first line of
  // the file.
  EXPECT_EQ(text.str().rfind("Sonavix language file\r\n", 0), 0u);
  EXPECT_NE(text.str().find("\r\n1000=Filter settings\r\n"), std::string::npos);
  EXPECT_NE(text.str().find("\r\n129=dyn. filtering\r\n"), std::string::npos);
  EXPECT_NE(text.str().find("\r\nLCD blue\r\n"), std::string::npos);
  fs::remove_all(dir);
}

TEST_F(Settingsform, TheColourChoiceCallsTheDisplayHookAndRepaintsTheLcd) {
  start();
  showform();
  hooks.pick = colorref(10, 20, 30);
  // The base is read after the form is shown, so that the counts below cover the clicks alone.
  const int cleared = hooks.cleared;
  pick(w<radiogroup>(ctl::bgfarbe)->button(3));  // "Deine"
  EXPECT_EQ(sink.raised[evt::bgfarbeClick], 1);
  EXPECT_EQ(hooks.cleared, cleared + 1);
  EXPECT_EQ(e.options.lcdcolor, 0x808080u);  // no colour picked yet: grey
  QTest::mouseClick(w<QPushButton>(ctl::colorchoice), Qt::LeftButton);
  EXPECT_EQ(hooks.colours, 1);
  EXPECT_EQ(e.options.customcolor, colorref(10, 20, 30));
  // The own colour is the one selected, so picking it in the dialog changes the LCD at once,
  // without another click on the group.
  EXPECT_EQ(e.options.lcdcolor, colorref(10, 20, 30));
  EXPECT_EQ(hooks.cleared, cleared + 2);
  QTest::mouseClick(w<QCheckBox>(ctl::lighton), Qt::LeftButton);
  // The light adds 32 to each channel: 10, 20, 30 becomes 42, 52, 62.
  EXPECT_EQ(e.options.lcdcolor, colorref(42, 52, 62));
  form.hide();
}

TEST_F(Settingsform, TheColourDialogOpensWithTheColourLastTakenInIt) {
  QColorDialog* dialog = form.colordialog();
  QColor seen;
  // choosecolor() does not return until the dialog is answered, so the answer is queued beforehand
  // and runs inside the dialog's event loop. It notes the colour the dialog opened with before
  // setting its own. set and take are captured by value because answer() has returned by the time
  // the timer fires.
  const auto answer = [&](QColor set, bool take) {
    QTimer::singleShot(0, dialog, [=, &seen] {
      seen = dialog->currentColor();
      dialog->setCurrentColor(set);
      if (take) {
        dialog->accept();
      } else {
        dialog->reject();
      }
    });
  };
  answer(QColor(200, 100, 50), true);
  EXPECT_EQ(form.choosecolor(), colorref(200, 100, 50));
  EXPECT_EQ(seen, QColor(Qt::black));  // black the first time
  answer(QColor(1, 2, 3), false);
  EXPECT_EQ(form.choosecolor(), std::nullopt);
  EXPECT_EQ(seen, QColor(200, 100, 50));
  answer(QColor(9, 9, 9), false);
  form.choosecolor();
  EXPECT_EQ(seen, QColor(200, 100, 50));  // a cancelled choice is not kept
}

TEST_F(Settingsform, TheDeviceListsShowWholeNamesAndAPickReopensTheStream) {
  // Long names with slashes, commas and brackets, so that a shortened or split name would show.
  devices.inputs = {"Built-in Audio Analog Stereo (PulseAudio sound server)",
                    "USB Audio CODEC Digital Input S/PDIF, rear panel"};
  devices.outputs = {"Speakers", "HDMI / DisplayPort 2 Output (Navi 21 HDMI/DP Audio)"};
  start();
  // Opens the stream on the fake devices; the two lists are checked against their names
  // afterwards.
  e.startaudio();
  QComboBox* in = w<QComboBox>(ctl::ComboBox1);
  QComboBox* out = w<QComboBox>(ctl::ComboBox2);
  ASSERT_EQ(in->count(), 2);
  ASSERT_EQ(out->count(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(in->itemText(i).toStdString(), devices.inputs[i]);
    EXPECT_EQ(out->itemText(i).toStdString(), devices.outputs[i]);
  }
  const QFontMetrics fm(out->font());
  // The drop-down list may be wider than the closed box and must be at least as wide as the long
  // second name.
  EXPECT_GE(out->view()->minimumWidth(), fm.horizontalAdvance(out->itemText(1)));
  EXPECT_EQ(in->currentIndex(), 0);

  showform();
  // Forgets the opening done by startaudio, so that an openinput entry found later can come from
  // the new pick alone.
  devices.log.clear();
  in->setFocus();
  // On a closed combo box Down selects the next entry at once, so the list need not be opened.
  QTest::keyClick(in, Qt::Key_Down);  // the next device
  EXPECT_EQ(e.options.value(ctl::ComboBox1), 1);
  EXPECT_EQ(sink.raised[evt::mixerupdate], 1);
  EXPECT_EQ(in->toolTip().toStdString(), devices.inputs[1]);
  bool reopened = false;
  // Other entries may stand in the log before and after, so it is searched for the opening of
  // device 1 and not compared as a whole.
  for (const test::fakeevent& ev : devices.log.events())
    reopened |= ev.what == test::fakeevent::openinput && ev.device == 1;
  EXPECT_TRUE(reopened);
  form.hide();
  e.stream.closeaudio();
}

// The design font, used explicitly, gives every built-in caption, ours too, room on its widget at
// 96 dpi: in the design texts and in the shipped English.
TEST_F(Settingsform, EveryBuiltInCaptionFitsItsWidget) {
  start();
  captionsfit();
}

TEST_F(Settingsform, EveryBuiltInCaptionFitsItsWidgetInEnglish) {
  startupplaces places;
  places.langfile = shippeddata() / englishlngname;
  start(places);
  ASSERT_EQ(form.windowTitle(), QStringLiteral("Filter settings"));
  captionsfit();
}

void Settingsform::captionsfit() {
  const QFontInfo used(form.font());
  EXPECT_EQ(used.family(), QStringLiteral("Liberation Sans"));
  EXPECT_EQ(used.pixelSize(), 11);
  for (int i = 0; i < ntablecomponents; ++i) {
    const component& d = allcomponents()[i];
    SCOPED_TRACE(std::string(d.name));
    QWidget* widget = form.widget(static_cast<ctl>(i));
    const QFontMetrics fm(widget->font());
    EXPECT_EQ(QFontInfo(widget->font()).family(), QStringLiteral("Liberation Sans"));
    const QString caption = QString::fromStdString(e.options.caption(static_cast<ctl>(i)));
    QStyleOptionButton opt;
    opt.initFrom(widget);
    opt.rect = widget->rect();
    const int text = fm.horizontalAdvance(caption);
    switch (d.klass) {
      case cls::TCheckBox:
        EXPECT_LE(
            text,
            widget->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, widget).width());
        break;
      case cls::TButton:
        EXPECT_LE(
            text,
            widget->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, widget).width());
        break;
      case cls::TGroupBox:
      case cls::TRadioGroup: {
        QStyleOptionGroupBox g;
        g.initFrom(widget);
        g.rect = widget->rect();
        g.text = caption;
        g.lineWidth = 1;
        g.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        g.textAlignment = Qt::AlignLeft;
        const QRect label = widget->style()->subControlRect(QStyle::CC_GroupBox, &g,
                                                            QStyle::SC_GroupBoxLabel, widget);
        EXPECT_GE(label.width(), text);
        EXPECT_LE(label.right(), widget->width() - 1);
        break;
      }
      case cls::TStaticText:
        EXPECT_LE(text, widget->width());
        break;
      case cls::TLabel:
        EXPECT_GE(widget->width(), text);
        EXPECT_LE(widget->x() + widget->width(), widget->parentWidget()->width());
        break;
      default:
        break;
    }
    if (auto* group = qobject_cast<radiogroup*>(widget)) {
      for (int b = 0; b < group->count(); ++b) {
        QRadioButton* r = group->button(b);
        QStyleOptionButton ro;
        ro.initFrom(r);
        ro.rect = r->rect();
        EXPECT_LE(fm.horizontalAdvance(r->text()),
                  r->style()->subElementRect(QStyle::SE_RadioButtonContents, &ro, r).width())
            << r->text().toStdString();
        EXPECT_LE(r->y() + r->height(), group->height()) << r->text().toStdString();
        EXPECT_GE(r->height(), fm.height());
      }
    }
    if (d.klass == cls::TCheckBox || d.klass == cls::TButton) {
      EXPECT_GE(widget->height(), fm.height());
    }
  }
  // Every page's tab is whole in the tab bar beside the help button: a bar too narrow for its
  // tabs hides the last ones behind scroll arrows.
  form.show();
  QApplication::processEvents();
  const QTabBar* bar = form.pages()->tabBar();
  for (int t = 0; t < bar->count(); ++t)
    EXPECT_TRUE(bar->rect().contains(bar->tabRect(t))) << bar->tabText(t).toStdString();
  form.hide();
}

// The captions the sound server's mixer gives its controls at run time, on the Optionen page's
// check boxes ("Capture Mute" did not fit as designed).
void setmixercaptions(toptions& options) {
  const std::pair<ctl, const char*> captions[] = {
      {ctl::CheckBox29, "Capture Mute"},   {ctl::CheckBox30, "Capture Mute"},
      {ctl::CheckBox27, "Master Mute"},    {ctl::CheckBox28, "Master Mute"},
      {ctl::CheckBox25, "Capture Switch"}, {ctl::CheckBox23, "Master Switch"},
  };
  for (const auto& [c, text] : captions) options.setcaption(c, text);
}

TEST_F(Settingsform, RunTimeCaptionsFitTheirWidgets) {
  start();
  setmixercaptions(e.options);
  captionsfit();
  // The design's room where it suffices: a caption that fits keeps its widget as designed.
  e.options.setcaption(ctl::CheckBox29, "mute");
  EXPECT_EQ(w<QCheckBox>(ctl::CheckBox29)->geometry(), QRect(40, 128, 81, 17));
  EXPECT_EQ(w<QCheckBox>(ctl::CheckBox29)->font().stretch(), form.font().stretch());
}

TEST_F(Settingsform, RunTimeCaptionsFitTheirWidgetsInEnglish) {
  startupplaces places;
  places.langfile = shippeddata() / englishlngname;
  start(places);
  ASSERT_EQ(form.windowTitle(), QStringLiteral("Filter settings"));
  setmixercaptions(e.options);
  captionsfit();
}

// The accessibility service reads every control by its caption and can operate it.
TEST_F(Settingsform, ControlsAreNamedByTheirCaptionsForTheAccessibilityService) {
  start();
  for (int i = 0; i < ncomponents; ++i) {
    const component& d = components()[i];
    const QString caption = QString::fromStdString(e.options.caption(static_cast<ctl>(i)));
    // Page names are read from the tab bar further down; the bevels, the page control and the
    // colour dialog are left out of the naming rule.
    if (d.klass == cls::TColorDialog || d.klass == cls::TTabSheet || d.klass == cls::TBevel ||
        d.klass == cls::TPageControl)
      continue;
    QAccessibleInterface* a =
        QAccessible::queryAccessibleInterface(form.widget(static_cast<ctl>(i)));
    ASSERT_NE(a, nullptr) << d.name;
    // A control with a caption must have exactly that name. Sliders and others without one need
    // some name, whatever it is, or a screen reader would have nothing to say.
    if (!caption.isEmpty()) {
      EXPECT_EQ(a->text(QAccessible::Name), caption) << d.name;
    } else {
      EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << d.name;
    }
  }
  QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(form.pages()->tabBar());
  ASSERT_NE(tabs, nullptr);
  // The tab bar lists its scroll buttons as children too, after the tabs, so there may be more
  // than four.
  ASSERT_EQ(tabs->childCount() >= 4, true);
  EXPECT_EQ(tabs->child(2)->text(QAccessible::Name), QStringLiteral("Erweiterte Filter "));

  QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(w<QSlider>(ctl::TrackBar9));
  ASSERT_NE(slider->valueInterface(), nullptr);
  // A value set through the accessibility interface has to take the same way as a key press: into
  // the model, with one event.
  slider->valueInterface()->setCurrentValue(20);
  EXPECT_EQ(e.options.value(ctl::TrackBar9), 20);
  EXPECT_EQ(sink.raised[evt::filtmodusupdate], 1);
}

TEST_F(Settingsform, TheTabKeyFollowsTheCreationOrder) {
  start();
  // The page is turned first, since a widget on a hidden page cannot take the focus.
  form.pages()->setCurrentIndex(0);
  showform();
  // The order does not go filter by filter: bf2freq comes before bf1ein. Creating the widgets in
  // another order would change it.
  const ctl order[] = {ctl::hpein,   ctl::hpfreq, ctl::tpfreq,   ctl::bf1freq,
                       ctl::bf2freq, ctl::bf1ein, ctl::bf1breit, ctl::bf2breit,
                       ctl::bf2ein,  ctl::hpord,  ctl::tpord};
  form.widget(order[0])->setFocus();
  for (std::size_t i = 1; i < std::size(order); ++i) {
    // The key goes to the widget that has the focus now, so after one wrong step the rest of the
    // list is likely to fail as well; the first name reported is the one to look at.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.widget(order[i]))
        << components()[index(order[i])].name;
  }
  EXPECT_EQ(sink.total, 0);  // moving the focus changes nothing
  form.hide();
}

TEST_F(Settingsform, ThePageShownLastIsKeptAndRestored) {
  start();
  showform();
  form.pages()->setCurrentIndex(3);
  EXPECT_EQ(e.options.activepage, 3);
  form.hide();
  // Changed while the form is hidden, so page 1 can appear only if the form reads the model again
  // when it is shown.
  e.options.activepage = 1;  // as config.dat would bring it
  showform();
  EXPECT_EQ(form.pages()->currentIndex(), 1);
  form.hide();
}

TEST_F(Settingsform, EditFieldAndPresetListGoThroughTheModel) {
  start();
  showform();
  QLineEdit* name = w<QLineEdit>(ctl::Edittaste);
  EXPECT_EQ(w<QComboBox>(ctl::Combotaste)->itemText(0).left(2), QStringLiteral("1:"));
  name->setFocus();
  // Typing replaces the selected text; without this DX would be added to the name already there.
  name->selectAll();
  QTest::keyClicks(name, "DX");
  EXPECT_EQ(e.options.text(ctl::Edittaste), "DX");
  // The preset list still stands on index 0, which is slot 1, so the name typed above goes there
  // and the entry changes from its old text to 1:DX.
  QTest::mouseClick(w<QPushButton>(ctl::tastbeleg), Qt::LeftButton);  // stored in slot 1
  EXPECT_EQ(sink.raised[evt::tastbelegClick], 1);
  EXPECT_EQ(w<QComboBox>(ctl::Combotaste)->itemText(0), QStringLiteral("1:DX"));
  form.hide();
}

// Each page drawn at the designed size in logical pixels, scaled as a whole by the screen's
// device-pixel ratio: at 96 dpi (ratio 1) exactly 536 x 362 pixels. The test runs once more with
// QT_SCALE_FACTOR=2 and SONAVIX_EXPECT_DPR=2. SONAVIX_SHOTS names a folder for the pictures.
TEST_F(Settingsform, EveryPageDrawsAtTheDesignedSizeTimesTheDevicePixelRatio) {
  devices.inputs = {"Built-in Audio Analog Stereo"};
  devices.outputs = {"Built-in Audio Analog Stereo"};
  start();
  showform();
  const QByteArray expected = qgetenv("SONAVIX_EXPECT_DPR");
  const double ratio = expected.isEmpty() ? 1.0 : expected.toDouble();
  EXPECT_EQ(form.devicePixelRatio(), ratio);
  EXPECT_EQ(form.size(), QSize(536, 362));
  const QByteArray shots = qgetenv("SONAVIX_SHOTS");
  for (int p = 0; p < form.pages()->count(); ++p) {
    form.pages()->setCurrentIndex(p);
    const QImage image = form.grab().toImage();
    EXPECT_EQ(image.size(), QSize(536, 362) * ratio);
    EXPECT_EQ(image.devicePixelRatio(), ratio);
    if (!shots.isEmpty())
      image.save(QStringLiteral("%1/page%2.png").arg(QString::fromLocal8Bit(shots)).arg(p));
  }
  form.hide();
}

// The form as the program starts it under a locale, read from its widgets: English under an English
// locale, the design texts under a German one, and a language file in the settings directory
// before either.
TEST(Settingsformlanguage, TheLocaleChoosesTheTextsAndAUsersFileWins) {
  qtapp();
  const test::tempdir settings;
  struct row {
    const char* locale;
    bool ownfile;
    const char *title, *label1, *hpein, *hum, *humitem, *firstpage, *spectral;
  } rows[] = {
      {"en_US.UTF-8", false, "Filter settings", "High-pass", "On", "Hum filter", "Off",
       "IIR filters", "Spectral noise reduction"},
      {"C", false, "Filter settings", "High-pass", "On", "Hum filter", "Off", "IIR filters",
       "Spectral noise reduction"},
      {"de_DE.UTF-8", false, "Filtereinstellungen", "Hochpaß", "aktiv", "Brummfilter", "aus",
       "IIR Filter", "Spektrale Rauschminderung"},
      {"de_DE.UTF-8", true, "Réglages", "Passe-haut", "aktiv", "Brummfilter", "aus", "IIR Filter",
       "Spektrale Rauschminderung"},
      {"en_US.UTF-8", true, "Réglages", "Passe-haut", "aktiv", "Brummfilter", "aus", "IIR Filter",
       "Spektrale Rauschminderung"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.locale) + (r.ownfile ? " with a file of the user's" : ""));
    if (r.ownfile) {
      std::ofstream f(settings.path() / "francais.lng", std::ios::binary);
      f << "Sonavix language file\r\ncaptions\r\n1000=Réglages\r\n5=Passe-haut\r\n";
    }
    const languagechoice language = chooselanguage(settings.path(), shippeddata(), r.locale);
    test::fakedevices devices;
    engine e;
    settingsform form(e);
    e.stream.setdevices(&devices);
    startupplaces places;
    places.langdir = settings.path();
    places.langfile = language.file;
    e.optionsinit(places);
    const auto text = [&form](ctl c) -> QString {
      QWidget* w = form.widget(c);
      if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
      if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
      if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
      return QStringLiteral("?");
    };
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8(r.title));
    EXPECT_EQ(text(ctl::Label1), QString::fromUtf8(r.label1));
    EXPECT_EQ(text(ctl::hpein), QString::fromUtf8(r.hpein));
    EXPECT_EQ(text(ctl::RadioGroup1), QString::fromUtf8(r.hum));
    EXPECT_EQ(qobject_cast<radiogroup*>(form.widget(ctl::RadioGroup1))->button(0)->text(),
              QString::fromUtf8(r.humitem));
    EXPECT_EQ(form.pages()->tabText(0), QString::fromUtf8(r.firstpage));
    EXPECT_EQ(text(ctl::GroupBox10), QString::fromUtf8(r.spectral));
    e.stream.closeaudio();
  }
}

// The form belongs to the panel: a tool window of its parent, so that it has no task-bar entry of
// its own and stays over the panel.
TEST_F(Settingsform, IsAToolWindowOfItsParent) {
  QWidget panel;
  settingsform owned(e, &panel);
  EXPECT_EQ(owned.windowType(), Qt::Tool);
  EXPECT_EQ(owned.parentWidget(), &panel);
  EXPECT_TRUE(owned.isWindow());
  EXPECT_EQ(form.windowFlags() & Qt::WindowMinMaxButtonsHint, Qt::WindowFlags());
}

// Page Up and Page Down move a slider a tenth of its range (or the table's coarser page step);
// the arrow keys by its line step, as before.
TEST_F(Settingsform, PageKeysMoveASliderInUsefulSteps) {
  start();
  showform();
  const struct {
    ctl c;
    int page;
  } cases[] = {{ctl::hpfreq, 98},
               {ctl::TrackBardigaus, 2},
               {ctl::whistlesparelow, 290},
               {ctl::spectralstrength, 4}};
  for (const auto& [c, page] : cases) {
    auto* s = w<QSlider>(c);
    SCOPED_TRACE(s->objectName().toStdString());
    for (int page = 0; page < form.pages()->count(); ++page)
      if (form.pages()->widget(page)->isAncestorOf(s)) form.pages()->setCurrentIndex(page);
    s->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->hasFocus(); }));
    const int before = e.options.value(c);
    QTest::keyClick(s, before + page <= s->maximum() ? Qt::Key_PageUp : Qt::Key_PageDown);
    // A vertical slider has its minimum at the top: Page Up takes it down.
    EXPECT_EQ(std::abs(e.options.value(c) - before), page);
    EXPECT_EQ(s->pageStep(), page);
  }
}

// Every value label beside a slider of our own page lies within its group, clear of every other
// widget there, and is wide enough for its text.
void expectvaluelabelsclear(settingsform& form) {
  for (int i = ncomponents; i < ntablecomponents; ++i) {
    auto* s = qobject_cast<QSlider*>(form.widget(static_cast<ctl>(i)));
    if (s == nullptr || s->orientation() != Qt::Horizontal) continue;
    SCOPED_TRACE(s->objectName().toStdString());
    auto* label = form.findChild<QLabel*>(s->objectName() + QStringLiteral("value"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(QRect(QPoint(0, 0), label->parentWidget()->size()).contains(label->geometry()));
    for (const QObject* o : label->parentWidget()->children())
      if (const auto* w = qobject_cast<const QWidget*>(o); w != nullptr && w != label) {
        EXPECT_FALSE(w->geometry().intersects(label->geometry())) << w->objectName().toStdString();
      }
    EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(label->text()));
  }
}

// Hovered or dragged, a slider tells its value with its unit; our own page's sliders show it
// beside them, and both follow every change.
TEST_F(Settingsform, SlidersShowTheirValuesWithTheirUnits) {
  start();
  EXPECT_EQ(w<QSlider>(ctl::hpfreq)->toolTip(), QStringLiteral("500 Hz"));
  EXPECT_EQ(w<QSlider>(ctl::TrackBardigaus)->toolTip(), QStringLiteral("Volume 5 of 10, -24 dB"));
  const auto beside = [&](ctl c) {
    auto* label = form.findChild<QLabel*>(form.widget(c)->objectName() + QStringLiteral("value"));
    EXPECT_NE(label, nullptr);
    return label != nullptr ? label->text() : QString();
  };
  EXPECT_EQ(beside(ctl::spectralstrength), QStringLiteral("30 dB"));
  EXPECT_EQ(beside(ctl::spectrallearnsec), QStringLiteral("2 s"));
  EXPECT_EQ(beside(ctl::whistlesparelow), QStringLiteral("400 Hz"));
  // Every slider of our own pages says its unit, not a bare number.
  for (int i = ncomponents; i < ntablecomponents; ++i) {
    const ctl c = static_cast<ctl>(i);
    if (allcomponents()[i].klass != cls::TTrackBar) continue;
    const int v = e.options.value(c);
    EXPECT_NE(beside(c), QString::number(v)) << allcomponents()[i].name;
  }
  // A user's move, and a change from elsewhere (a preset), both show.
  w<QSlider>(ctl::spectrallearnsec)->setValue(5);
  EXPECT_EQ(beside(ctl::spectrallearnsec), QStringLiteral("5 s"));
  EXPECT_EQ(w<QSlider>(ctl::spectrallearnsec)->toolTip(), QStringLiteral("5 s"));
  e.options.setvalue(ctl::hpfreq, 300);
  EXPECT_EQ(w<QSlider>(ctl::hpfreq)->toolTip(), QStringLiteral("300 Hz"));
  // The FIR band width's unit follows its "absolute" box.
  QTest::mouseClick(w<QCheckBox>(ctl::CheckBox18), Qt::LeftButton, {},
                    QPoint(6, w<QCheckBox>(ctl::CheckBox18)->height() / 2));
  EXPECT_TRUE(w<QSlider>(ctl::TrackBar3)->toolTip().endsWith(QStringLiteral(" Hz")))
      << w<QSlider>(ctl::TrackBar3)->toolTip().toStdString();
  expectvaluelabelsclear(form);
}

TEST_F(Settingsform, OurPagesValuesStayClearOfItsTranslatedCaptions) {
  startupplaces places;
  places.langfile = shippeddata() / englishlngname;
  start(places);
  ASSERT_EQ(form.windowTitle(), QStringLiteral("Filter settings"));
  expectvaluelabelsclear(form);
  // The longest values too.
  for (const ctl c : {ctl::spectrallearnsec, ctl::humcancelfreq, ctl::whistlesparehigh})
    e.options.setvalue(c, e.options.maximum(c));
  expectvaluelabelsclear(form);
}

}  // namespace
}  // namespace sonavix
