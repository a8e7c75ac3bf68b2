// The PortAudio devices against a real sound server (a private PulseAudio reached through ALSA's
// pulse plugin): the device list, the live path through every device format the conversion has to
// bridge, and the overrun and underrun counts of playback.
#include "platform/portaudiodevice.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>

#include "audio/engine.h"
#include "platform/alsamixer.h"
#include "platform/playbacklevel.h"
#include "tests/support/engineaccess.h"
#include "tests/support/pulseserver.h"

namespace sonavix::test {
namespace {

using namespace std::chrono_literals;
constexpr double rate = 11025.0;
// The chunks of 128 samples the playback level watches before it counts the output as behind.
constexpr int windowchunks = playbacklevel::window * blocksize / 128;

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(portaudiodevices, ListsTheServersDevicesAndSaysWhyOneCannotBeOpened) {
  pulseserver server;
  portaudiodevices devices;
  ASSERT_TRUE(devices.ok()) << devices.error();
  const std::vector<std::string> in = devices.inputnames();
  const std::vector<std::string> out = devices.outputnames();
  EXPECT_TRUE(listed(in, "default") && listed(in, "pulse") && listed(in, "radiomon"));
  EXPECT_TRUE(listed(out, "default") && listed(out, "pulse") && listed(out, "radio"));

  engine e;  // a notification target; nothing is queued, so nothing is processed
  EXPECT_EQ(devices.openinput(static_cast<int>(in.size()), e.stream), nullptr);
  EXPECT_NE(devices.error().find("no input device"), std::string::npos) << devices.error();
  const int monitor = static_cast<int>(std::find(out.begin(), out.end(), "radiomon") -
                                       out.begin());  // a source, not a sink
  ASSERT_LT(monitor, static_cast<int>(out.size()));
  EXPECT_EQ(devices.openoutput(monitor), nullptr);
  EXPECT_FALSE(devices.error().empty());
  EXPECT_NE(devices.openinput(-1, e.stream), nullptr) << devices.error();
  EXPECT_NE(devices.openoutput(-1), nullptr) << devices.error();
}

// The device format the devices are opened in: 0 is 11025 Hz mono, which the server takes as it
// is; the others stand for sound cards that take only their own rate and channel count. Chunks
// below a block are chunked mode, where playback writes straight into the device's buffer.
struct deviceformat {
  int rate;
  int channels;
  int chunk = blocksize;
};

class formats : public ::testing::TestWithParam<deviceformat> {};

// A tone goes in at radio, through the stream and the unity chain, out of the speakers: at its
// level, pure, without a gap, whatever the devices' rate and channel count.
TEST_P(formats, CarryAToneUnchanged) {
  pulseserver server;
  portaudiodevices devices({.forcerate = GetParam().rate, .forcechannels = GetParam().channels});
  ASSERT_TRUE(devices.ok()) << devices.error();
  engine e;
  e.sig.dspoff = true;  // the chain passes the block unchanged...
  e.sig.outgain = 1.0;  // ...at unity gain
  e.stream.setdevices(&devices);
  ASSERT_TRUE(e.stream.setchunk(GetParam().chunk));
  e.stream.openaudio(-1, -1, true);
  ASSERT_TRUE(e.stream.inputopen()) << e.stream.inputerror();
  ASSERT_TRUE(e.stream.outputopen()) << e.stream.outputerror();

  const double hz = 1000.0;
  const double amp = 8000.0;
  writewav16(server.file("tone.wav"), sine16(hz, amp, 16538));  // 1.5 s
  recorder out("speakers.monitor", server.file("out.wav"));
  std::this_thread::sleep_for(200ms);
  play("radio", server.file("tone.wav"));
  std::this_thread::sleep_for(400ms);
  const std::vector<double> y = out.stop();
  e.stream.closeaudio();
  EXPECT_GE(e.stream.blocks(), 15);

  const long y0 = onset(y, 1000.0);
  ASSERT_GE(y0, 0) << "nothing came out";
  const long from = y0 + 1100;  // past the onset, 1.3 s of the steady tone
  ASSERT_GT(static_cast<long>(y.size()), from + 14333);
  const std::vector<double> steady(y.begin() + from, y.begin() + from + 14333);
  const double level = amplitudeat(steady, hz);
  EXPECT_NEAR(20.0 * std::log10(level / amp), 0.0, 0.5);
  // What is not the tone (distortion, noise, images of the resampling) lies 50 dB below it.
  double rest = 0.0;
  double c = 0.0;
  double s = 0.0;
  for (std::size_t n = 0; n < steady.size(); ++n) {
    c += steady[n] * std::cos(2.0 * std::numbers::pi * hz * n / rate);
    s += steady[n] * std::sin(2.0 * std::numbers::pi * hz * n / rate);
  }
  c *= 2.0 / steady.size();
  s *= 2.0 / steady.size();
  double worst = 0.0;
  for (std::size_t n = 0; n < steady.size(); ++n) {
    const double tone = c * std::cos(2.0 * std::numbers::pi * hz * n / rate) +
                        s * std::sin(2.0 * std::numbers::pi * hz * n / rate);
    const double d = steady[n] - tone;
    rest += d * d;
    worst = std::max(worst, std::abs(d));
  }
  const double restrms = std::sqrt(rest / steady.size());
  EXPECT_LT(20.0 * std::log10(restrms / (amp / std::sqrt(2.0))), -50.0);
  EXPECT_LT(worst, 0.02 * amp) << "a gap or a click";
  EXPECT_EQ(e.stream.underruns(), 0);
}

INSTANTIATE_TEST_SUITE_P(portaudiodevices, formats,
                         ::testing::Values(deviceformat{0, 0}, deviceformat{48000, 2},
                                           deviceformat{44100, 1}, deviceformat{8000, 2},
                                           deviceformat{0, 0, 128}, deviceformat{48000, 2, 128},
                                           deviceformat{8000, 2, 64}),
                         [](const ::testing::TestParamInfo<deviceformat>& i) {
                           const std::string f = i.param.rate == 0
                                                     ? std::string("native")
                                                     : std::to_string(i.param.rate) + "Hz" +
                                                           std::to_string(i.param.channels) + "ch";
                           return i.param.chunk == blocksize
                                      ? f
                                      : f + "Chunks" + std::to_string(i.param.chunk);
                         });

// The desktop program's start-up on the server, its real mixer and devices: the mixer has no line
// that plays the receiver directly, so DSP off has the program play the unfiltered input at the
// output volume. The filter here is a frequency shift (500 Hz in, 800 Hz out), so a listener, and
// this test, can tell the two sounds apart at the same level.
TEST(dspoff, TheProgramPlaysTheInputAtTheVolumeAndTheFilteredSoundReturnsWithoutAClick) {
  pulseserver server;
  portaudiodevices devices;
  ASSERT_TRUE(devices.ok()) << devices.error();
  alsamixer mix;
  const auto owned = std::make_unique<engine>();  // off the stack: it holds all stage storage
  engine& e = *owned;
  e.stream.setdevices(&devices);
  e.mixer.setmixer(&mix);
  e.optionsinit({});
  for (const ctl list : {ctl::ComboBox1, ctl::ComboBox2}) {
    const auto& names = e.options.items(list);
    const auto at = std::find(names.begin(), names.end(), "default");
    ASSERT_NE(at, names.end());
    e.options.setvalue(list, static_cast<int>(at - names.begin()));
  }
  e.options.uservalue(ctl::TrackBardigaus, 2);  // 1/2
  engineaccess::shift(e).shiftfreq = 300.0;
  e.options.uservalue(ctl::CheckBox6, 1);  // the shift on
  e.startaudio();
  ASSERT_TRUE(e.stream.inputopen()) << e.stream.inputerror();
  ASSERT_TRUE(e.stream.outputopen()) << e.stream.outputerror();
  ASSERT_EQ(e.mixer.bypass(), bypassmode::software);

  writewav16(server.file("tone.wav"), sine16(500.0, 6000.0, 4 * 11025));
  recorder out("speakers.monitor", server.file("out.wav"));
  std::this_thread::sleep_for(200ms);
  std::thread player([&] { play("radio", server.file("tone.wav")); });
  std::this_thread::sleep_for(1300ms);
  e.dspoffkey();
  std::this_thread::sleep_for(1300ms);
  e.dspoffkey();
  player.join();
  std::this_thread::sleep_for(300ms);
  const std::vector<double> y = out.stop();
  e.stream.closeaudio();

  // Which sound each stretch of 1024 samples carries, every 256 samples.
  const long y0 = onset(y, 1000.0);
  ASSERT_GE(y0, 0) << "nothing came out";
  struct stretch {
    long from;
    double dry;       // the 500 Hz input
    double filtered;  // the 800 Hz output of the shift
  };
  std::vector<stretch> s;
  for (long at = y0 + 512; at + 1024 + 512 < static_cast<long>(y.size()); at += 256) {
    const std::vector<double> w(y.begin() + at, y.begin() + at + 1024);
    if (windowrms(w, 0, w.size()) < 1000.0) break;  // the tone has ended
    s.push_back({at, amplitudeat(w, 500.0), amplitudeat(w, 800.0)});
  }
  // Filtered, then dry for about 1.3 s, then filtered again.
  const auto isdry = [](const stretch& t) { return t.dry > 1500.0 && t.filtered < 300.0; };
  const auto isfiltered = [](const stretch& t) { return t.filtered > 1500.0 && t.dry < 300.0; };
  const auto first = std::find_if(s.begin(), s.end(), isdry);
  ASSERT_NE(first, s.end()) << "DSP off was not heard";
  const auto last = std::find_if(first, s.end(), [&](const stretch& t) { return !isdry(t); });
  ASSERT_NE(last, s.end()) << "the filtered sound did not return";
  const double dryseconds = static_cast<double>(last->from - first->from) / rate;
  EXPECT_GT(dryseconds, 1.0);
  EXPECT_LT(dryseconds, 1.6);
  ASSERT_GT(first - s.begin(), 8);
  EXPECT_TRUE(std::all_of(s.begin(), first - 4, isfiltered));
  const auto back = last + 4;
  ASSERT_LT(back + 8, s.end());
  EXPECT_TRUE(std::all_of(back, back + 8, isfiltered));

  // At the volume's level: 6000 / 2, both ways.
  const stretch& middle = *(first + (last - first) / 2);
  EXPECT_NEAR(20.0 * std::log10(middle.dry / 3000.0), 0.0, 1.0);
  EXPECT_NEAR(20.0 * std::log10((first - 8)->filtered / 3000.0), 0.0, 1.0);

  // No click: across both switches no sample step is larger than the sound's own steps.
  const auto maxstep = [&](long from, long to) {
    double worst = 0.0;
    for (long n = from + 1; n < to; ++n) worst = std::max(worst, std::abs(y[n] - y[n - 1]));
    return worst;
  };
  const double own = std::max(maxstep(s.front().from, (first - 4)->from),
                              maxstep(middle.from - 2048, middle.from + 2048));
  const long end = s.back().from + 1024;
  EXPECT_LE(maxstep(s.front().from, end), own * 1.1);
  std::printf("steps: own %.0f, across the switches %.0f\n", own, maxstep(s.front().from, end));
}

// The default playback device of a private server, fed blocks of a constant value.
class playback : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(devices.ok()) << devices.error();
    sink = devices.openoutput(-1);
    ASSERT_NE(sink, nullptr) << devices.error();
    block.fill(1000);
  }
  void TearDown() override {
    if (sink) sink->reset();
  }

  pulseserver server;
  portaudiodevices devices;
  std::unique_ptr<playbacksink> sink;
  std::array<std::int16_t, blocksize> block{};
  const std::chrono::microseconds period{1000000 * blocksize / samplerate};
};

// Playback that runs dry is one underrun, however long it stays dry; the next block is preceded by
// the margin again.
TEST_F(playback, CountsOneUnderrunWhenPlaybackRunsDry) {
  auto next = std::chrono::steady_clock::now();
  for (int k = 0; k < 8; ++k) {  // in time
    sink->write(block);
    next += period;
    std::this_thread::sleep_until(next);
  }
  const long before = sink->underruns();
  std::this_thread::sleep_for(600ms);  // then nothing for a while
  EXPECT_EQ(sink->underruns(), before + 1);
  sink->write(block);
  std::this_thread::sleep_for(30ms);  // the block waits behind the margin: not dry yet
  EXPECT_EQ(sink->underruns(), before + 1);
}

// A backlog of blocks arriving at once (capture catching up after a stall: the server keeps what
// was not read) would delay the output for good; what lies beyond the margin is dropped instead,
// and each drop is an overrun.
TEST_F(playback, DropsABacklogOfBlocksAndCountsIt) {
  auto next = std::chrono::steady_clock::now();
  const auto intime = [&](int blocks) {  // one block a period, as capture delivers them
    for (int k = 0; k < blocks; ++k) {
      sink->write(block);
      next += period;
      std::this_thread::sleep_until(next);
    }
  };
  intime(5);
  EXPECT_EQ(sink->overruns(), 0);
  // The backlog: at most the first three of six find room, whatever the queue held before.
  for (int k = 0; k < 6; ++k) sink->write(block);
  EXPECT_GE(sink->overruns(), 3);
  // What the backlog left in the queue beyond the margin goes in a drop or two more (rules:
  // playbacklevel_test); then the output is back at the margin and nothing more is dropped.
  intime(40);
  const long settled = sink->overruns();
  EXPECT_LE(settled, 6 + 2);
  intime(8);
  EXPECT_EQ(sink->overruns(), settled);
}

// A block that comes early, as one does after a late one when the capture side's timing jitters,
// finds the queue fuller than usual: that is not a backlog, and nothing is dropped.
TEST_F(playback, KeepsAnEarlyBlock) {
  auto next = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration late{};  // the most this thread woke up late for a block
  for (int k = 0; k < 24; ++k) {
    // Every sixth block three quarters of a period early, the next one on time again.
    const auto at = k % 6 == 5 ? next - period * 3 / 4 : next;
    std::this_thread::sleep_until(at);
    late = std::max(late, std::chrono::steady_clock::now() - at);
    sink->write(block);
    next += period;
  }
  std::this_thread::sleep_until(next);
  EXPECT_EQ(sink->overruns(), 0);
  // With every block written in time the output never runs dry. A block this thread itself wrote
  // half a period late (a stalled machine, a sanitizer build) may let it run dry once, which is
  // the underrun counter's business (CountsOneUnderrunWhenPlaybackRunsDry), not this test's.
  if (late < period / 2) {
    EXPECT_EQ(sink->underruns(), 0);
  } else {
    EXPECT_LE(sink->underruns(), 1)
        << "blocks were written up to " << std::chrono::duration<double, std::milli>(late).count()
        << " ms late";
  }
}

// Chunked playback (chunks of 128) into the default device of a private server, which it writes
// straight into the device's buffer.
class chunkplayback : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(devices.ok()) << devices.error();
    devices.setchunk(chunk);
    sink = devices.openoutput(-1);
    ASSERT_NE(sink, nullptr) << devices.error();
    piece.fill(1000);
    next = std::chrono::steady_clock::now();
  }
  void TearDown() override {
    if (sink) sink->reset();
  }
  // `count` chunks, one a chunk's time, as capture delivers them; notes how late this thread woke.
  void intime(int count) {
    for (int k = 0; k < count; ++k) {
      sink->write(piece);
      next += period;
      std::this_thread::sleep_until(next);
      late = std::max(late, std::chrono::steady_clock::now() - next);
    }
  }

  static constexpr int chunk = 128;
  pulseserver server;
  portaudiodevices devices;
  std::unique_ptr<playbacksink> sink;
  std::array<std::int16_t, chunk> piece{};
  const std::chrono::microseconds period{1000000 * chunk / samplerate};
  std::chrono::steady_clock::time_point next;
  std::chrono::steady_clock::duration late{};
};

// A device that ran dry is one underrun, however long it stayed dry, and the next chunk is
// preceded by the margin again: the chunks after it play without another.
TEST_F(chunkplayback, CountsOneUnderrunWhenTheDeviceRanDry) {
  intime(40);
  const long before = sink->underruns();
  std::this_thread::sleep_for(600ms);  // nothing for a while
  next = std::chrono::steady_clock::now();
  late = {};
  intime(40);
  EXPECT_EQ(sink->underruns(), before + 1);
  EXPECT_EQ(sink->overruns(), 0);
}

// Chunks that come all at once (capture catching up, or a server's report of free room lagging
// behind) are kept, not dropped. Should the output stay that much behind, a window's lowest
// level shows it and the excess goes in one drop; then the output is back at the margin.
TEST_F(chunkplayback, KeepsABurstOfChunksAndDropsWhatStaysBehindOnce) {
  intime(40);
  for (int k = 0; k < 6; ++k) sink->write(piece);
  EXPECT_EQ(sink->overruns(), 0);
  intime(2 * windowchunks);
  if (sink->underruns() > 0) {
    // This thread itself came so late that the device ran dry, which starts afresh at the margin
    // and leaves nothing to drop: that is the underrun counter's business, not this test's.
    EXPECT_GT(late, period / 2);
    return;
  }
  const long dropped = sink->overruns();
  EXPECT_EQ(dropped, 1);
  intime(windowchunks);
  EXPECT_EQ(sink->overruns(), dropped);
}

}  // namespace
}  // namespace sonavix::test
