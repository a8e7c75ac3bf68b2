// The ALSA mixer backend against a real mixer: a private PulseAudio server, whose default sink and
// source ALSA's pulse plugin offers as the elements "Master" and "Capture" of the `default` mixer.
#include "platform/alsamixer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "audio/engine.h"
#include "tests/support/fakemixer.h"

namespace sonavix {
namespace {

// What a shell command prints on stdout.
std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen((command + " 2>/dev/null").c_str(), "r"), pclose);
  if (!p) return out;
  std::array<char, 256> buf{};
  while (std::fgets(buf.data(), buf.size(), p.get()) != nullptr) out += buf.data();
  return out;
}

// The first channel's raw volume (0..65536) that pactl reports for a sink or source.
long pactlvolume(const std::string& what, const std::string& name) {
  const std::string text = run("pactl get-" + what + "-volume " + name);
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(R"(Volume: [a-z-]+: (\d+))"))) return -1;
  return std::stol(m[1]);
}

bool pactlmute(const std::string& what, const std::string& name) {
  return run("pactl get-" + what + "-mute " + name).find("Mute: yes") != std::string::npos;
}

// A PulseAudio server of this test program's own, started before anything reads ALSA's
// configuration and stopped by its pid.
class pulseserver : public ::testing::Environment {
 public:
  void SetUp() override {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/sonavix-mixer-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ / "home" / ".config" / "pulse");
    fs::create_directories(dir_ / "run");
    chmod((dir_ / "run").c_str(), 0700);
    std::ofstream(dir_ / "home" / ".config" / "pulse" / "client.conf") << "autospawn = no\n";
    std::ofstream(dir_ / "server.pa")
        << "load-module module-null-sink sink_name=radio rate=11025 channels=1 norewinds=1\n"
           "load-module module-null-sink sink_name=speakers norewinds=1\n"
           "load-module module-native-protocol-unix auth-anonymous=1\n"
           "set-default-sink speakers\n"
           "set-default-source radio.monitor\n";
    setenv("HOME", (dir_ / "home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + (dir_ / "run" / "pulse" / "native").string()).c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);

    const std::string pa = (dir_ / "server.pa").string();
    const std::string logtarget = "--log-target=file:" + (dir_ / "pulse.log").string();
    pid_ = fork();
    if (pid_ == 0) {
      execlp("pulseaudio", "pulseaudio", "-n", "-F", pa.c_str(), "--exit-idle-time=-1",
             "--daemonize=no", logtarget.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid_, 0);
    for (int i = 0; i < 200; ++i) {
      if (std::system("pactl info >/dev/null 2>&1") == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "the PulseAudio server did not come up";
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

const auto* const server = ::testing::AddGlobalTestEnvironment(new pulseserver);

TEST(alsamixer, aWaveDeviceLeadsToItsCardOrTheDefaultMixer) {
  const struct {
    const char* device;
    const char* mixer;
  } cases[] = {
      {"HDA Intel PCH: ALC892 Analog (hw:0,0)", "hw:0"},
      {"USB Audio CODEC: USB Audio (hw:12,0)", "hw:12"},
      {"plughw:1,0", "hw:1"},
      {"hw:CARD=PCH,DEV=0", "hw:PCH"},
      {"default", "default"},
      {"pulse", "default"},
      {"", "default"},
      {"sysdefault", "default"},
  };
  for (const auto& c : cases) EXPECT_EQ(alsamixer::mixername(c.device), c.mixer) << c.device;
}

TEST(alsamixer, thePulsePluginOffersMasterAndCaptureAsTheTwoDestinations) {
  alsamixer mix;
  const mixerhandle h = mix.open("default");
  ASSERT_NE(h, nomixer);
  const auto speakers = mix.destination(h, dst_speakers);
  const auto wavein = mix.destination(h, dst_wavein);
  ASSERT_TRUE(speakers && wavein);
  EXPECT_EQ(speakers->name, "Master");
  EXPECT_EQ(wavein->name, "Capture");
  EXPECT_EQ(speakers->connections, 1u);
  EXPECT_EQ(wavein->connections, 1u);
  EXPECT_EQ(mix.source(h, speakers->destination, 0)->name, "Master");
  EXPECT_EQ(mix.source(h, wavein->destination, 0)->name, "Capture");
  EXPECT_FALSE(mix.source(h, wavein->destination, 1));

  std::vector<std::string> names;
  for (const auto& c : mix.controls(h, wavein->lineid)) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Capture Volume", "Capture Mute"}));

  EXPECT_EQ(mix.open("Nowhere (hw:29,0)"), nomixer);
  mix.close(h);
  EXPECT_FALSE(mix.destination(h, dst_speakers));  // a closed handle leads nowhere
}

TEST(alsamixer, theToolListsWhatTheServerHolds) {
  run("pactl set-sink-volume speakers 32768; pactl set-sink-mute speakers 0");
  run("pactl set-source-volume radio.monitor 6553; pactl set-source-mute radio.monitor 1");
  const std::string text = run(std::string(SONAVIX_BIN_DIR) + "/sonavix-filter --list-mixer");
  EXPECT_NE(text.find("input device: default\n  mixer: default\n  wave-input destination "
                      "\"Capture\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"Capture Mute\" = 1"), std::string::npos) << text;
  EXPECT_NE(text.find("= 6553 (position 9)"), std::string::npos) << text;
  EXPECT_NE(text.find("speakers destination \"Master\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"Master Volume\" = 32768"), std::string::npos) << text;
  EXPECT_NE(text.find("= 32768 (position 5)"), std::string::npos) << text;
  EXPECT_NE(text.find("playback sources: 1, source lines with controls\n    0  \"Master\""),
            std::string::npos)
      << text;
  // The server's mixer has no line that plays the receiver directly: the program is the bypass.
  EXPECT_NE(text.find("DSP-off bypass:\n  playback lines that play a recording source: none\n"
                      "  used: the software line \"Software bypass\""),
            std::string::npos)
      << text;
  // Listing changed nothing.
  EXPECT_EQ(pactlvolume("sink", "speakers"), 32768);
  EXPECT_TRUE(pactlmute("source", "radio.monitor"));
}

// The mixer panel of an engine on the real mixer (the stream is a fake: the mixer is what counts).
struct realpanel : ::testing::Test {
  realpanel() {
    run("pactl set-sink-volume speakers 65536; pactl set-sink-mute speakers 0");
    run("pactl set-source-volume radio.monitor 65536; pactl set-source-mute radio.monitor 0");
    e.mixer.setmixer(&mix);
    e.mixer.setstream(&stream);
    e.options.settingsready = true;
    e.mixerupdate(ctl::ComboBox1);  // the default devices, as at start-up without a device list
    e.mixerupdate(ctl::ComboBox2);
  }
  // Reads the line anew, as a device change does.
  void reshow(tmixline& line, tmixvisu& visu) {
    e.mixer.access.scancontrols(line);
    e.mixer.showline(visu);
  }
  // A change made by another client reaches the pulse plugin's mixer as an event, a little later:
  // shows the line again until `settled` holds or two seconds have passed.
  template <typename Pred>
  void reshowuntil(tmixline& line, tmixvisu& visu, Pred settled) {
    for (int i = 0; i < 40; ++i) {
      reshow(line, visu);
      if (settled()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  alsamixer mix;
  testing::fakestream stream;
  engine e;
};

TEST_F(realpanel, lineOneVolumeAndMuteReachTheServersSink) {
  EXPECT_TRUE(e.options.enabled(ctl::TrackBar13));
  EXPECT_EQ(e.options.value(ctl::TrackBar13), 0);
  EXPECT_EQ(e.options.caption(ctl::CheckBox27), "Master Mute");
  // The server's one playback line plays no recording source: DSP off uses the software line.
  EXPECT_EQ(e.options.items(ctl::ComboBox3),
            (std::vector<std::string>{"Master", "Software bypass (in use)"}));
  EXPECT_EQ(e.mixer.bypass(), bypassmode::software);

  e.options.uservalue(ctl::TrackBar13, 3);
  // 7 steps of 6553 on 0..65535, scaled to the element's 0..65536.
  EXPECT_NEAR(pactlvolume("sink", "speakers"), std::lround(7.0 * 6553 * 65536 / 65535), 1);
  EXPECT_FALSE(pactlmute("sink", "speakers"));
  e.options.uservalue(ctl::CheckBox27, 1);
  EXPECT_TRUE(pactlmute("sink", "speakers"));

  // Reading back gives the same positions (the panel is first put elsewhere without a write).
  e.options.settingsready = false;
  e.options.setvalue(ctl::TrackBar13, 9);
  e.options.setvalue(ctl::CheckBox27, 0);
  e.options.settingsready = true;
  reshow(e.mixer.access.outmaster, e.mixer.visu1);
  EXPECT_EQ(e.options.value(ctl::TrackBar13), 3);
  EXPECT_TRUE(e.options.checked(ctl::CheckBox27));

  e.options.uservalue(ctl::CheckBox27, 0);
  EXPECT_FALSE(pactlmute("sink", "speakers"));
  for (int position = 0; position <= 10; ++position) {
    e.options.uservalue(ctl::TrackBar13, position);
    reshow(e.mixer.access.outmaster, e.mixer.visu1);
    EXPECT_EQ(e.options.value(ctl::TrackBar13), position);
  }
}

TEST_F(realpanel, whatTheServerChangesShowsOnThePanel) {
  run("pactl set-sink-volume speakers 32768; pactl set-sink-mute speakers 1");
  reshowuntil(e.mixer.access.outmaster, e.mixer.visu1, [&] {
    return e.options.value(ctl::TrackBar13) == 5 && e.options.checked(ctl::CheckBox27);
  });
  EXPECT_EQ(e.options.value(ctl::TrackBar13), 5);
  EXPECT_TRUE(e.options.checked(ctl::CheckBox27));
  run("pactl set-sink-volume speakers 0; pactl set-sink-mute speakers 0");
  reshowuntil(e.mixer.access.outmaster, e.mixer.visu1, [&] {
    return e.options.value(ctl::TrackBar13) == 10 && !e.options.checked(ctl::CheckBox27);
  });
  EXPECT_EQ(e.options.value(ctl::TrackBar13), 10);
  EXPECT_FALSE(e.options.checked(ctl::CheckBox27));
}

TEST_F(realpanel, lineTwoAndTheRecordingSourceReachTheServersSource) {
  EXPECT_EQ(e.options.items(ctl::ComboBoxmixereingang), (std::vector<std::string>{"Capture"}));
  e.options.uservalue(ctl::TrackBar12, 5);
  EXPECT_NEAR(pactlvolume("source", "radio.monitor"), std::lround(5.0 * 6553 * 65536 / 65535), 1);
  e.options.uservalue(ctl::CheckBox29, 1);
  EXPECT_TRUE(pactlmute("source", "radio.monitor"));

  // The bypass on the recording source: recorded unmuted, muted by hand, DSP off unmutes it.
  e.options.uservalue(ctl::CheckBox30, 0);
  e.options.click(ctl::Button2);
  e.options.uservalue(ctl::CheckBox30, 1);
  EXPECT_TRUE(pactlmute("source", "radio.monitor"));
  e.dspoffkey();
  EXPECT_FALSE(pactlmute("source", "radio.monitor"));
  e.dspoffkey();
  EXPECT_TRUE(pactlmute("source", "radio.monitor"));
}

}  // namespace
}  // namespace sonavix
