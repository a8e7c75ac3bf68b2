// The settings form on a running engine with a real sound card (a private PulseAudio server reached
// through PortAudio): picking the input device in the form's list reopens the stream on it, and a
// tone played into the receiver's side still comes out of the speakers.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QSlider>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine.h"
#include "gui/settingsform.h"
#include "platform/portaudiodevice.h"
#include "tests/support/pulseserver.h"

namespace sonavix::test {
namespace {

using namespace std::chrono_literals;

QApplication& app() {
  static int argc = 1;
  static char name[] = "settingsformlive_test";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *instance;
}

// The real devices, with every input the stream opens noted.
class notingdevices final : public audiodevices {
 public:
  explicit notingdevices(audiodevices& real) : real_(real) {}
  std::vector<std::string> inputnames() override { return real_.inputnames(); }
  std::vector<std::string> outputnames() override { return real_.outputnames(); }
  std::unique_ptr<capturesource> openinput(int device, capturenotify& notify) override {
    opened.push_back(device);
    return real_.openinput(device, notify);
  }
  std::unique_ptr<playbacksink> openoutput(int device) override { return real_.openoutput(device); }
  std::string error() const override { return real_.error(); }

  std::vector<int> opened;  // interface thread

 private:
  audiodevices& real_;
};

int itemindex(const QComboBox* box, const QString& name) { return box->findText(name); }

// A user's pick from a combo box's drop-down list: the list opened, the item clicked.
void pickfromlist(QComboBox* box, int item) {
  box->showPopup();
  QAbstractItemView* view = box->view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
  const QModelIndex at = view->model()->index(item, 0);
  view->scrollTo(at);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(at).center());
}

TEST(Settingsformlive, PickingTheInputDeviceReopensTheStreamAndSoundStillFlows) {
  app();
  pulseserver server;
  portaudiodevices real;
  ASSERT_TRUE(real.ok()) << real.error();
  notingdevices devices(real);
  engine e;
  e.stream.setdevices(&devices);
  e.optionsinit({});
  settingsform form(e);
  form.show();
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.pages()->setCurrentIndex(3);

  auto* in = qobject_cast<QComboBox*>(form.widget(ctl::ComboBox1));
  auto* out = qobject_cast<QComboBox*>(form.widget(ctl::ComboBox2));
  const int radiomon = itemindex(in, QStringLiteral("radiomon"));
  const int defaultin = itemindex(in, QStringLiteral("default"));
  ASSERT_GE(radiomon, 0);
  ASSERT_GE(defaultin, 0);
  e.options.setvalue(ctl::ComboBox1, defaultin);
  e.options.setvalue(ctl::ComboBox2, itemindex(out, QStringLiteral("default")));
  EXPECT_EQ(in->currentIndex(), defaultin);
  e.startaudio();
  ASSERT_TRUE(e.stream.inputopen()) << e.stream.inputerror();
  ASSERT_TRUE(e.stream.outputopen()) << e.stream.outputerror();
  std::this_thread::sleep_for(500ms);
  EXPECT_GT(e.stream.blocks(), 0);

  // The program's own volume at full scale, on its slider (position 1: gain 1).
  auto* volume = qobject_cast<QSlider*>(form.widget(ctl::TrackBardigaus));
  volume->setFocus();
  QTest::keyClick(volume, Qt::Key_Home);
  QTest::keyClick(volume, Qt::Key_Right);
  EXPECT_EQ(e.options.value(ctl::TrackBardigaus), 1);
  EXPECT_DOUBLE_EQ(e.sig.outgain.load(), 1.0);

  devices.opened.clear();
  pickfromlist(in, radiomon);
  EXPECT_EQ(e.options.value(ctl::ComboBox1), radiomon);
  EXPECT_EQ(in->currentIndex(), radiomon);
  ASSERT_EQ(devices.opened, std::vector<int>{radiomon});  // reopened once, on the device picked
  ASSERT_TRUE(e.stream.inputopen()) << e.stream.inputerror();
  const long before = e.stream.blocks();

  writewav16(server.file("tone.wav"), sine16(1000.0, 8000.0, 11025 * 3));
  recorder rec("speakers.monitor", server.file("out.wav"));
  std::this_thread::sleep_for(300ms);
  play("radio", server.file("tone.wav"));
  std::this_thread::sleep_for(500ms);
  const std::vector<double> heard = rec.stop();
  EXPECT_GT(e.stream.blocks(), before + 20);  // blocks went on on the new device

  // The loudest second of the recording carries the tone at about its level (the server's
  // resampling and the program's delay aside).
  double loudest = 0.0;
  for (std::size_t from = 0; from + 11025 <= heard.size(); from += 2205)
    loudest = std::max(loudest, windowrms(heard, from, 11025));
  EXPECT_GT(loudest, 8000.0 / std::sqrt(2.0) * 0.5) << server.log();
  e.stream.closeaudio();
  form.hide();
}

}  // namespace
}  // namespace sonavix::test
