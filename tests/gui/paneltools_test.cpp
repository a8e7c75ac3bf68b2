// The recorder and the waterfall in the desktop program as a listener uses them: build/bin/sonavix
// on a real X server (Xvfb, no window manager) with a private PulseAudio server as its sound card,
// worked by its keys (xdotool) and looked at through screenshots, at 96 dpi and at
// QT_SCALE_FACTOR=2. A 1 kHz tone plays into the receiver's side all along.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "gui/paneltools.h"
#include "gui/skin.h"
#include "gui/waterfall.h"
#include "tests/support/pulseserver.h"
#include "tests/support/wavfixture.h"
#include "tests/support/xserver.h"

namespace sonavix::test {
namespace {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct world {
  pulseserver pulse;
  xserver x{"2400x1700x24"};
  int argc = 1;
  char name[16] = "paneltools_test";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QApplication> app;
  world() {
    x.exportdisplay();
    app = std::make_unique<QApplication>(argc, argv);
  }
};
world& w() {
  static world instance;
  return instance;
}

QImage grab(const QRect& r) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// A visible window called `title`: its id and its place and size on the screen (device pixels).
struct xwindow {
  std::string id;
  QRect geometry;
};
std::optional<xwindow> findwindow(const std::string& title) {
  std::istringstream ids(xdotool({"search", "--onlyvisible", "--name", title}));
  std::string id;
  if (!std::getline(ids, id) || id.empty()) return std::nullopt;
  int x = -1, y = -1, wd = 0, ht = 0;
  std::istringstream g(xdotool({"getwindowgeometry", "--shell", id}));
  for (std::string line; std::getline(g, line);) {
    const auto value = [&](const char* k) { return std::stoi(line.substr(std::strlen(k))); };
    if (line.rfind("X=", 0) == 0) x = value("X=");
    if (line.rfind("Y=", 0) == 0) y = value("Y=");
    if (line.rfind("WIDTH=", 0) == 0) wd = value("WIDTH=");
    if (line.rfind("HEIGHT=", 0) == 0) ht = value("HEIGHT=");
  }
  return xwindow{id, QRect(x, y, wd, ht)};
}

// The program with its settings in `dir`, at the scale factor given, its recordings under
// `music`.
class program {
 public:
  program(const fs::path& dir, const fs::path& music, int scale) {
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    process_ = std::make_unique<child>(
        std::vector<std::string>{
            "env", "XDG_MUSIC_DIR=" + music.string(), "QT_SCALE_FACTOR=" + std::to_string(scale),
            std::string(SONAVIX_BIN_DIR) + "/sonavix", "--settings-dir", dir.string()},
        (dir / "stdout.txt").string(), (dir / "stderr.txt").string());
    fs::current_path(here);
    err_ = (dir / "stderr.txt").string();
  }
  std::optional<xwindow> panel() { return findwindow("^Sonavix$"); }
  void key(const std::string& k) {
    const std::optional<xwindow> p = panel();
    if (!p) return;
    xdotool({"windowfocus", "--sync", p->id, "key", "--clearmodifiers", k});
  }
  int wait(double seconds) { return process_->wait(seconds); }
  void signal(int sig) { process_->signal(sig); }
  std::string errors() const { return readtext(err_); }

 private:
  std::unique_ptr<child> process_;
  std::string err_;
};

std::vector<fs::path> recordings(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

double luminance(QRgb c) { return 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c); }

void keep(const QImage& image, const std::string& name) {
  if (const char* dir = std::getenv("SONAVIX_WATERFALLSHOTS"))
    image.save(QString::fromLocal8Bit(dir) + '/' + QString::fromStdString(name) + ".png");
}

class paneltools_program : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { w(); }
};

// R starts a recording (the tag line says so and counts), W opens the waterfall, where the tone
// stands at 1 kHz in both panes; R again ends the recording: two complete WAV files under
// Sonavix/ named by the start, holding the tone. The waterfall's open state, place and size are
// in sonavix.ini at the end and the next start opens it there again.
TEST_P(paneltools_program, RecordsByItsKeyAndShowsTheWaterfall) {
  const int scale = GetParam();
  tempdir dir;
  const fs::path music = dir.path() / "music";
  const fs::path folder = music / "Sonavix";
  writewav16(w().pulse.file("tone.wav"), sine16(1000.0, 8000.0, 11025 * 40));
  child player({"paplay", "--device=radio", w().pulse.file("tone.wav")});
  QRect placed;
  {
    program p(dir.path(), music, scale);
    ASSERT_TRUE(waitfor([&] { return p.panel().has_value(); })) << p.errors();
    std::this_thread::sleep_for(1500ms);  // the first tick opened the sound card
    const QRect panel = p.panel()->geometry;
    EXPECT_EQ(panel.size(), QSize(540, 184) * scale);
    const QRect tag(panel.topLeft() + tagstrip.topLeft() * scale, tagstrip.size() * scale);
    const QImage idle = grab(tag);

    p.key("r");
    ASSERT_TRUE(waitfor([&] { return recordings(folder).size() == 2; }, 10.0)) << p.errors();
    const clock::time_point started = clock::now();
    const std::vector<fs::path> files = recordings(folder);
    const std::string stem = files[0].filename().string().substr(0, 19);
    EXPECT_EQ(files[0].filename().string(), stem + "-in.wav");
    EXPECT_EQ(files[1].filename().string(), stem + "-out.wav");
    EXPECT_EQ(stem.size(), 19u);
    EXPECT_EQ(stem[4], '-');
    EXPECT_EQ(stem[10], '_');
    // The tag line under the LCD tells of it, the LCD itself is as it was.
    std::this_thread::sleep_for(1200ms);
    const QImage recording = grab(tag);
    EXPECT_NE(recording, idle) << "the tag line does not show the recording";
    keep(grab(panel), "panel-recording-x" + std::to_string(scale));

    p.key("w");
    std::optional<xwindow> fall;
    ASSERT_TRUE(waitfor([&] { return (fall = findwindow("^Sonavix waterfall$")).has_value(); }))
        << p.errors();
    std::this_thread::sleep_for(3s);
    fall = findwindow("^Sonavix waterfall$");
    ASSERT_TRUE(fall);
    EXPECT_EQ(fall->geometry.size(), QSize(720, 400) * scale);
    const QImage shot = grab(fall->geometry);
    keep(shot, "waterfall-x" + std::to_string(scale));
    // The same window drawn here gives the layout; the tone's column in the shot sits at 1 kHz.
    spectrogram none;
    waterfallwindow layout(none);
    layout.resize(720, 400);
    for (int which = 0; which < 2; ++which) {
      const double y = (layout.pane(which).image.top() + 10) * scale;
      int best = 0;
      double top = -1.0;
      for (int x = layout.pane(which).image.left() * scale;
           x < (layout.pane(which).image.right() + 1) * scale; ++x)
        if (const double l = luminance(shot.pixel(x, static_cast<int>(y))); l > top)
          top = l, best = x;
      EXPECT_NEAR(best / static_cast<double>(scale), layout.xof(which, 1000.0),
                  1.5 * layout.pane(which).image.width() / 512.0 + 1.0)
          << "pane " << which;
    }

    std::this_thread::sleep_for(1s);
    p.key("r");
    const double seconds = std::chrono::duration<double>(clock::now() - started).count();
    ASSERT_TRUE(waitfor(
        [&] {
          const wavlayout l = readwavlayout(files[0].string());
          return l.wave && l.datastart + l.datasize == l.filesize && l.riffsize == l.filesize - 8 &&
                 grab(tag) != recording;
        },
        5.0));
    std::this_thread::sleep_for(500ms);
    for (const fs::path& f : files) {
      SCOPED_TRACE(f.string());
      const wavlayout l = readwavlayout(f.string());
      EXPECT_EQ(l.datastart + l.datasize, l.filesize) << "a complete file";
      const sound s = readsound(f.string());
      EXPECT_EQ(s.rate, 11025);
      const double length = static_cast<double>(s.samples.size()) / 11025.0;
      EXPECT_GT(length, seconds - 1.5);
      EXPECT_LT(length, seconds + 1.5);
      // The tone as it came in, and as played at the default volume (gain 2^(1 - 5)).
      const double amp = amplitudeat(s.samples, 1000.0, 11025, s.samples.size() / 2);
      EXPECT_NEAR(amp, f.string().find("-in") != std::string::npos ? 8000.0 : 500.0,
                  f.string().find("-in") != std::string::npos ? 400.0 : 25.0);
    }
    EXPECT_EQ(recordings(folder).size(), 2u);
    placed = findwindow("^Sonavix waterfall$")->geometry;
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(15.0), 0) << p.errors();
  }
  const std::string ini = readtext(dir.file("sonavix.ini"));
  EXPECT_NE(ini.find("waterfall=1\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("[waterfall]\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("width=720\n"), std::string::npos) << ini;
  {
    program again(dir.path(), music, scale);
    std::optional<xwindow> fall;
    EXPECT_TRUE(waitfor([&] { return (fall = findwindow("^Sonavix waterfall$")).has_value(); }))
        << again.errors();
    if (fall) {
      EXPECT_EQ(fall->geometry, placed);
    }
    again.signal(SIGTERM);
    again.wait(15.0);
  }
  player.signal(SIGTERM);
}

// The music folder on a disk that fills up (a tmpfs of 200 KB, about four seconds of both files):
// the recording stops by itself, the line under the LCD says why, the program goes on playing,
// and the files are complete WAV files of what fitted.
TEST(paneltools_fulldisk, AFullDiskStopsTheRecordingWithAWordOnThePanel) {
  w();
  tempdir dir;
  const fs::path music = dir.path() / "music";
  fs::create_directories(music);
  if (mount("tmpfs", music.c_str(), "tmpfs", 0, "size=200k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  writewav16(w().pulse.file("tone.wav"), sine16(1000.0, 8000.0, 11025 * 30));
  child player({"paplay", "--device=radio", w().pulse.file("tone.wav")});
  {
    program p(dir.path(), music, 1);
    ASSERT_TRUE(waitfor([&] { return p.panel().has_value(); })) << p.errors();
    std::this_thread::sleep_for(1500ms);
    const QRect panel = p.panel()->geometry;
    const QRect tag(panel.topLeft() + tagstrip.topLeft(), tagstrip.size());
    p.key("r");
    const skinpictures pictures = drawskin();
    QImage said = pictures.face;
    drawtagline(said, pictures.tagground, QStringLiteral("Recording stopped: the disk is full"));
    const QImage expect = said.copy(tagstrip);
    EXPECT_TRUE(waitfor([&] { return grab(tag) == expect; }, 15.0))
        << "the line under the LCD does not tell of the full disk\n"
        << p.errors();
    keep(grab(panel), "panel-diskfull");
    EXPECT_NE(p.errors().find("the disk is full"), std::string::npos) << p.errors();
    // The sound goes on: the tone still comes out, at the default volume, after the stop.
    {
      recorder speakers("speakers.monitor", w().pulse.file("after.wav"));
      std::this_thread::sleep_for(2s);
      const std::vector<double> out = speakers.stop();
      ASSERT_GT(out.size(), 11025u);
      EXPECT_NEAR(amplitudeat(out, 1000.0, 11025, out.size() / 2), 500.0, 50.0);
    }
    for (const fs::path& f : recordings(music / "Sonavix")) {
      const wavlayout l = readwavlayout(f.string());
      EXPECT_TRUE(l.wave) << f;
      EXPECT_EQ(l.datastart + l.datasize, l.filesize) << f;
      EXPECT_EQ(l.riffsize, l.filesize - 8) << f;
      EXPECT_GT(l.datasize, 2 * 11025) << f << ": more than a second was kept";
    }
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(15.0), 0);
  }
  umount(music.c_str());
  player.signal(SIGTERM);
}

// A receiver's audio (a voice-like tone, a steady whistle at 1234 Hz, 50 Hz hum with harmonics,
// noise) with the hum canceller and the whistle remover on: once they lock, the waterfall marks
// 50 Hz and 1234 Hz on both frequency scales and the output's history loses the whistle that the
// input's shows. (The demo recording's whistle, at 1750 Hz, is the hum's 35th harmonic: the hum
// canceller takes it first.)
TEST(paneltools_marks, TheWaterfallMarksTheLockedHumAndTheWhistleBeingRemoved) {
  w();
  tempdir dir;
  {
    std::vector<std::int16_t> x(11025 * 40);
    std::mt19937 gen(3);
    std::normal_distribution<double> noise(0.0, 300.0);
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double t = static_cast<double>(i) / 11025.0;
      const double pitch = 440.0 + 120.0 * std::floor(std::fmod(t * 2.0, 4.0));
      double v = 3000.0 * std::sin(2.0 * std::numbers::pi * pitch * t) +
                 2500.0 * std::sin(2.0 * std::numbers::pi * 1234.0 * t) + noise(gen);
      for (int h = 1; h <= 6; ++h)
        v += 1500.0 / h * std::sin(2.0 * std::numbers::pi * 50.0 * h * t + h);
      x[i] = static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
    }
    writewav16(w().pulse.file("radio.wav"), x);
  }
  child player({"paplay", "--device=radio", w().pulse.file("radio.wav")});
  std::ofstream(dir.file("sonavix.ini")) << "[controls]\nhumcancel=1\nwhistle=1\nwaterfall=1\n";
  program p(dir.path(), dir.path() / "music", 1);
  spectrogram none;
  waterfallwindow layout(none);
  layout.resize(720, 400);
  std::optional<xwindow> fall;
  ASSERT_TRUE(waitfor([&] { return (fall = findwindow("^Sonavix waterfall$")).has_value(); }))
      << p.errors();
  const auto marked = [&](const QImage& shot, int which, double hz, QRgb colour) {
    const int y = layout.pane(which).freqscale.bottom() - 5;
    const int x = static_cast<int>(std::lround(layout.xof(which, hz)));
    for (int dx = -3; dx <= 3; ++dx)
      if (shot.pixel(x + dx, y) == colour) return true;
    return false;
  };
  QImage shot;
  EXPECT_TRUE(waitfor(
      [&] {
        shot = grab(fall->geometry);
        return marked(shot, 0, 50.0, waterfallwindow::humcolour) &&
               marked(shot, 1, 50.0, waterfallwindow::humcolour) &&
               marked(shot, 0, 1234.0, waterfallwindow::whistlecolour) &&
               marked(shot, 1, 1234.0, waterfallwindow::whistlecolour);
      },
      25.0))
      << "no marks at 50 Hz and 1234 Hz\n"
      << p.errors();
  std::this_thread::sleep_for(3s);  // some history with the whistle taken out
  shot = grab(fall->geometry);
  keep(shot, "waterfall-marks");
  // Three seconds into the history: the whistle bright at the input, gone at the output.
  const auto level = [&](int which, double hz) {
    const double y = layout.pane(which).image.top() + 2.0 * 10.77;
    double top = 0.0;
    for (int dx = -2; dx <= 2; ++dx)
      top = std::max(top, luminance(shot.pixel(static_cast<int>(layout.xof(which, hz)) + dx,
                                               static_cast<int>(y))));
    return top;
  };
  EXPECT_GT(level(0, 1234.0), level(1, 1234.0) + 60.0) << "the whistle is not taken out";
  // The marks stay while the stages act.
  EXPECT_TRUE(marked(shot, 1, 1234.0, waterfallwindow::whistlecolour));
  EXPECT_TRUE(marked(shot, 1, 50.0, waterfallwindow::humcolour));
  p.signal(SIGTERM);
  p.wait(15.0);
  player.signal(SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Scales, paneltools_program, ::testing::Values(1, 2),
                         [](const auto& info) { return "scale" + std::to_string(info.param); });

}  // namespace
}  // namespace sonavix::test
