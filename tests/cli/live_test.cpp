// The live mode of sonavix-filter against a real sound server: a private PulseAudio with the null
// sink `radio` (the receiver; its monitor is the default capture device) and `speakers` (the
// default playback device). A test signal is played into radio, both radio's and speakers' monitors
// are recorded, and the recordings are judged as a listener would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/support/pulseserver.h"

namespace sonavix::test {
namespace {

constexpr double rate = 11025.0;
constexpr double blockseconds = 1024.0 / rate;

std::string program() { return std::string(SONAVIX_BIN_DIR) + "/sonavix-filter"; }

double db(double ratio) { return 20.0 * std::log10(ratio); }

// The part of x from `from` for `n` samples.
std::vector<double> part(const std::vector<double>& x, long from, long n) {
  if (from < 0) from = 0;
  const long end = std::min<long>(from + n, static_cast<long>(x.size()));
  if (end <= from) return {};
  return {x.begin() + from, x.begin() + end};
}

class livemode : public ::testing::Test {
 protected:
  // Runs the live mode with `options`, plays `signal` into radio once it is running and records
  // both monitors meanwhile. The live mode stops by SIGTERM half a second after the signal has been
  // played, or by itself after `seconds` when they are given.
  struct session {
    int status = -1;
    std::string out;
    std::string err;
    std::vector<double> radio;     // what went in
    std::vector<double> speakers;  // what came out
  };
  session run(const std::vector<std::int16_t>& signal, std::vector<std::string> options,
              std::optional<double> seconds = std::nullopt) {
    const std::string wav = server.file("signal.wav");
    writewav16(wav, signal);
    recorder in("radio.monitor", server.file("radio.wav"));
    recorder out("speakers.monitor", server.file("speakers.wav"));
    std::vector<std::string> argv{program(), "--live"};
    if (seconds) argv.insert(argv.end(), {"--seconds", std::to_string(*seconds)});
    argv.insert(argv.end(), options.begin(), options.end());
    session s;
    {
      child live(argv, server.file("live.out"), server.file("live.err"));
      if (waitfortext(server.file("live.err"), "live from", 10.0)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        play("radio", wav);
        if (!seconds) {
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          live.signal(SIGTERM);
        }
      }
      s.status = live.wait(30.0);
    }
    s.out = readtext(server.file("live.out"));
    s.err = readtext(server.file("live.err"));
    s.radio = in.stop();
    s.speakers = out.stop();
    return s;
  }

  // The delay from input to output by the echo (below), for the live mode with `options` added:
  // seconds, or -1 (with the failure recorded) when no echo was found.
  // The delay from input to output of a burst of noise, or -1 with `why` set when no clean echo
  // came back.
  double echodelay(const std::vector<std::string>& options, std::string& why);
  // The same, tried up to three times: a live server now and then spoils one burst (a scheduling
  // hiccup of its own); the figure is that of the first clean echo.
  double echodelayof(const std::vector<std::string>& options) {
    std::string why;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const double d = echodelay(options, why);
      if (d > 0.0) return d;
    }
    ADD_FAILURE() << why;
    return -1.0;
  }

  pulseserver server;
};

std::vector<std::int16_t> tones(const std::vector<std::pair<double, double>>& parts,
                                double seconds) {
  const std::size_t n = static_cast<std::size_t>(seconds * rate);
  std::vector<std::int16_t> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    double v = 0.0;
    for (const auto& [hz, amp] : parts) v += amp * std::sin(2.0 * std::numbers::pi * hz * i / rate);
    x[i] = static_cast<std::int16_t>(std::nearbyint(v));
  }
  return x;
}

// 50 ms of noise, smoothed so that it keeps its shape through the server: an echo of it is found
// by correlation.
std::vector<std::int16_t> noiseburst(int length = 551) {
  std::vector<std::int16_t> burst;
  std::uint32_t noise = 12345;
  double x1 = 0.0;
  double x2 = 0.0;
  for (int i = 0; i < length; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double x0 = (static_cast<double>(noise >> 16) - 32768.0) / 3.0;
    burst.push_back(static_cast<std::int16_t>(std::nearbyint((x0 + 2.0 * x1 + x2) / 4.0)));
    x2 = x1;
    x1 = x0;
  }
  return burst;
}

TEST_F(livemode, LowPassRemovesFourKilohertzAndPassesFiveHundredHertzAtItsLevel) {
  // An 8th-order Butterworth low-pass at 1500 Hz, unity output gain.
  const session s = run(tones({{500.0, 6000.0}, {4000.0, 6000.0}}, 2.5),
                        {"--set", "Tpein=1", "--set", "tpfreq=1500", "--set", "tpord=4", "--set",
                         "TrackBardigaus=1"});
  ASSERT_EQ(s.status, 0) << s.err;
  const long in0 = onset(s.radio, 1000.0);
  const long out0 = onset(s.speakers, 1000.0);
  ASSERT_GE(in0, 0) << "nothing reached radio";
  ASSERT_GE(out0, 0) << "nothing came out:\n" << s.out << s.err;
  // One second from the steady middle of each.
  const std::vector<double> x = part(s.radio, in0 + static_cast<long>(0.5 * rate), 11025);
  const std::vector<double> y = part(s.speakers, out0 + static_cast<long>(0.5 * rate), 11025);
  ASSERT_EQ(y.size(), 11025u);
  const double in500 = amplitudeat(x, 500.0);
  const double in4k = amplitudeat(x, 4000.0);
  EXPECT_NEAR(in500, 6000.0, 300.0);
  EXPECT_NEAR(in4k, 6000.0, 300.0);
  EXPECT_NEAR(db(amplitudeat(y, 500.0) / in500), 0.0, 1.0);
  EXPECT_LT(db(amplitudeat(y, 4000.0) / in4k), -40.0);
}

// The sound server's mixer has no line that plays the receiver directly, so with DSP off the
// program plays the unfiltered input itself, at the output volume (here 1/2): the low-pass that is
// set does not act.
TEST_F(livemode, DspOffPlaysTheUnfilteredInputAtTheOutputVolume) {
  const session s = run(tones({{500.0, 6000.0}, {3000.0, 6000.0}}, 2.0),
                        {"--dsp-off", "--set", "Tpein=1", "--set", "tpfreq=1500", "--set",
                         "tpord=4", "--set", "TrackBardigaus=2"});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_NE(s.err.find("DSP off: the program plays the unfiltered input at the output volume "
                       "(software bypass)"),
            std::string::npos)
      << s.err;
  const long in0 = onset(s.radio, 1000.0);
  const long out0 = onset(s.speakers, 1000.0);
  ASSERT_GE(in0, 0) << "nothing reached radio";
  ASSERT_GE(out0, 0) << "nothing came out:\n" << s.out << s.err;
  const std::vector<double> x = part(s.radio, in0 + static_cast<long>(0.5 * rate), 11025);
  const std::vector<double> y = part(s.speakers, out0 + static_cast<long>(0.5 * rate), 11025);
  ASSERT_EQ(y.size(), 11025u);
  for (const double hz : {500.0, 3000.0})
    EXPECT_NEAR(db(amplitudeat(y, hz) / amplitudeat(x, hz)), db(0.5), 1.0) << hz << " Hz";
}

// The sound server's own devices, listed by their descriptions after ALSA's, and chosen by name
// while the server's defaults point elsewhere (the default source is the speakers' monitor, the
// default sink radio): the tone played into radio comes out at speakers, at its level.
TEST_F(livemode, PlaysFromANamedServerSourceToANamedServerSink) {
  for (const std::vector<std::string>& c :
       {std::vector<std::string>{"pactl", "set-default-source", "speakers.monitor"},
        std::vector<std::string>{"pactl", "set-default-sink", "radio"}}) {
    child set(c);
    ASSERT_EQ(set.wait(), 0);
  }
  const runresult list = runtool("sonavix-filter", {"--list-devices"});
  ASSERT_EQ(list.status, 0) << list.err;
  const std::size_t outputs = list.out.find("output devices:");
  ASSERT_NE(outputs, std::string::npos) << list.out;
  // The servers describe them differently: PulseAudio as "Monitor of Null Output", twice, so the
  // names follow ("... (radio.monitor)"); PipeWire as "Monitor of radio Audio/Sink sink".
  const auto listed = [&](std::size_t from, std::size_t to, const std::string& a,
                          const std::string& b) {
    std::istringstream lines(list.out.substr(from, to - from));
    for (std::string line; std::getline(lines, line);)
      if (line.find(a) != std::string::npos && line.find(b) != std::string::npos)
        return line.substr(line.find_first_not_of(" 0123456789"));
    return std::string();
  };
  const std::string input = listed(0, outputs, "Monitor of", "radio");
  const std::string output = listed(outputs, list.out.size(), "speakers", "");
  ASSERT_FALSE(input.empty()) << list.out;
  ASSERT_FALSE(output.empty()) << list.out;
  EXPECT_LT(list.out.find("  default\n"), list.out.find(input)) << "ALSA's first";
  if (!server.pipewire()) {
    EXPECT_EQ(input, "Monitor of Null Output (radio.monitor)");
    EXPECT_EQ(output, "Null Output (speakers)");
  }

  const session s =
      run(tones({{700.0, 8000.0}}, 2.0),
          {"--set", "TrackBardigaus=1", "--input-device", input, "--output-device", output});
  ASSERT_EQ(s.status, 0) << s.err;
  const long out0 = onset(s.speakers, 1000.0);
  ASSERT_GE(out0, 0) << "nothing came out at speakers:\n" << s.out << s.err;
  const std::vector<double> y = part(s.speakers, out0 + static_cast<long>(0.3 * rate), 11025);
  ASSERT_EQ(y.size(), 11025u);
  EXPECT_NEAR(db(amplitudeat(y, 700.0) / 8000.0), 0.0, 1.0);
}

// With every stage off and unity gain the chain passes the signal unchanged: a steady tone comes
// out at its level, without a gap or a click.
TEST_F(livemode, OutputIsContinuous) {
  const session s = run(tones({{700.0, 8000.0}}, 3.0), {"--set", "TrackBardigaus=1"});
  ASSERT_EQ(s.status, 0) << s.err;
  const long out0 = onset(s.speakers, 1000.0);
  ASSERT_GE(onset(s.radio, 1000.0), 0) << "nothing reached radio";
  ASSERT_GE(out0, 0) << "nothing came out:\n" << s.out << s.err;

  // A pure sine satisfies y[n] = 2 cos(w) y[n-1] - y[n-2] exactly, so a dropout or a jump stands
  // out in what is left over.
  const long from = out0 + static_cast<long>(0.05 * rate);
  const std::vector<double> y = part(s.speakers, from, static_cast<long>(2.85 * rate));
  ASSERT_GT(y.size(), 2.8 * rate);
  const double c = 2.0 * std::cos(2.0 * std::numbers::pi * 700.0 / rate);
  double worst = 0.0;
  long worstat = 0;
  for (std::size_t n = 2; n < y.size(); ++n) {
    const double r = std::abs(y[n] - c * y[n - 1] + y[n - 2]);
    if (r > worst) worst = r, worstat = static_cast<long>(n);
  }
  EXPECT_LT(worst, 0.02 * 8000.0) << "a jump at " << (from + worstat) / rate << " s";
  for (std::size_t at = 0; at + 110 <= y.size(); at += 110)  // every 10 ms carries the tone
    ASSERT_NEAR(windowrms(y, at, 110), 8000.0 / std::sqrt(2.0), 8000.0 * 0.1)
        << "a gap at " << (from + static_cast<long>(at)) / rate << " s";
  std::printf("underruns %ld, overruns %ld\n", counter(s.out, "underruns"),
              counter(s.out, "overruns"));
}

// The output goes back into radio at half the level, so radio's monitor carries the input and its
// echoes: the distance between them is the delay from input to output, on the server's one clock.
// Through PipeWire the output fed back into radio closes a cycle in its graph, which it breaks
// with whole quanta: the echo measures the cycle, not the program (bench/measure/measure-chunks.sh
// measures the delay there, between the two sinks' monitors).
TEST_F(livemode, OutputFollowsInputByABlockAndThePlaybackMargin) {
  if (server.pipewire()) GTEST_SKIP() << "an echo through PipeWire measures its graph's cycle";
  const std::vector<std::int16_t> burst = noiseburst();
  const session s = run(burst, {"--output-device", "radio", "--set", "TrackBardigaus=2"});
  ASSERT_EQ(s.status, 0) << s.err;
  const long in0 = onset(s.radio, 1000.0);
  ASSERT_GE(in0, 0) << "nothing reached radio";
  const std::vector<double> x = part(s.radio, in0, 551);
  const std::vector<double> after = part(s.radio, in0 + 551, static_cast<long>(rate));
  const lagmatch m = bestlag(x, after, static_cast<long>(rate) - 552);
  const double delay = (m.lag + 551) / rate;
  EXPECT_GT(m.peak, 0.95) << "no echo of the input";
  EXPECT_NEAR(windowrms(after, m.lag, 551) / windowrms(x, 0, 551), 0.5, 0.05)
      << "the echo has not half the level";
  EXPECT_GE(delay, blockseconds);
  // One block, the playback margin (a block), and the sound server's own buffering.
  EXPECT_LE(delay, 2 * blockseconds + 0.12);
  RecordProperty("delay_ms", std::to_string(std::lround(delay * 1000.0)));
  std::printf("input-to-output delay: %.1f ms\n", delay * 1000.0);
}

// Chunks of 128 samples: the output of a steady tone has no gap and no jump, and the delay from
// input to output, measured in this run against block mode's, is a fraction of it.
TEST_F(livemode, ChunksOf128AreContinuousAndFarSoonerThanBlocks) {
  const session s =
      run(tones({{700.0, 8000.0}}, 3.0), {"--chunk", "128", "--set", "TrackBardigaus=1"});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_NE(s.out.find("chunk: 128 samples"), std::string::npos) << s.out;
  const long out0 = onset(s.speakers, 1000.0);
  ASSERT_GE(out0, 0) << "nothing came out:\n" << s.out << s.err;
  const long from = out0 + static_cast<long>(0.05 * rate);
  const std::vector<double> y = part(s.speakers, from, static_cast<long>(2.85 * rate));
  ASSERT_GT(y.size(), 2.8 * rate);
  const double c = 2.0 * std::cos(2.0 * std::numbers::pi * 700.0 / rate);
  for (std::size_t n = 2; n < y.size(); ++n)
    ASSERT_LT(std::abs(y[n] - c * y[n - 1] + y[n - 2]), 0.02 * 8000.0)
        << "a jump at " << (from + static_cast<long>(n)) / rate << " s";
  for (std::size_t at = 0; at + 110 <= y.size(); at += 110)
    ASSERT_NEAR(windowrms(y, at, 110), 8000.0 / std::sqrt(2.0), 8000.0 * 0.1)
        << "a gap at " << (from + static_cast<long>(at)) / rate << " s";

  if (server.pipewire()) return;  // the echo measures PipeWire's cycle (see above)
  const double block = echodelayof({});
  const double chunked = echodelayof({"--chunk", "128"});
  ASSERT_GT(block, 0.0);
  ASSERT_GT(chunked, 0.0);
  // About six times sooner through this server; a third is the least that counts as low latency.
  EXPECT_LT(chunked, block / 3.0) << "block mode " << block * 1e3 << " ms, chunks " << chunked * 1e3
                                  << " ms";
  RecordProperty("delay_block_ms", std::to_string(std::lround(block * 1000.0)));
  RecordProperty("delay_chunk128_ms", std::to_string(std::lround(chunked * 1000.0)));
  std::printf("delay: block mode %.1f ms, chunks of 128 %.1f ms\n", block * 1e3, chunked * 1e3);
}

// A stall of the whole program (as when the machine does not run it for a while) is one gap in
// the output: what it captured meanwhile comes late, and goes with the gap instead of adding to
// the delay until the playback rules drop it a second or more later.
TEST_F(livemode, AStallOfTheProgramIsOneGapAndTheDelayStaysAsItWas) {
  constexpr long length = 110;  // 10 ms bursts of noise, one every half second
  const std::vector<std::int16_t> burst = noiseburst(length);
  std::vector<std::int16_t> signal(static_cast<std::size_t>(4.5 * rate));
  for (int k = 0; k < 9; ++k)
    std::copy(burst.begin(), burst.end(),
              signal.begin() + static_cast<long>((0.25 + 0.5 * k) * rate));
  writewav16(server.file("bursts.wav"), signal);
  recorder in("radio.monitor", server.file("radio.wav"));
  recorder out("speakers.monitor", server.file("speakers.wav"));
  std::string err;
  {
    child live({program(), "--live", "--chunk", "128", "--set", "TrackBardigaus=1"},
               server.file("live.out"), server.file("live.err"));
    ASSERT_TRUE(waitfortext(server.file("live.err"), "live from", 10.0))
        << readtext(server.file("live.err"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    child player({"paplay", "--device=radio", server.file("bursts.wav")});
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));  // bursts 0 to 3 played
    live.signal(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    live.signal(SIGCONT);
    EXPECT_EQ(player.wait(10.0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    live.signal(SIGTERM);
    EXPECT_EQ(live.wait(10.0), 0);
  }
  const std::string summary = readtext(server.file("live.out"));
  const std::vector<double> x = in.stop();
  const std::vector<double> y = out.stop();

  // Each burst on the input side and the lag of its echo on the output side (-1: none found).
  // The first burst comes well after the start (in0 > early).
  std::vector<double> delays;
  for (long from = 0; delays.size() < 9;) {
    const long at = onset(part(x, from, static_cast<long>(x.size())), 1000.0);
    if (at < 0) break;
    const long in0 = from + at;
    // Two recorders start a little apart: the lags are compared with each other only.
    const long early = static_cast<long>(0.2 * rate);
    const lagmatch m =
        bestlag(part(x, in0, length), part(y, in0 - early, static_cast<long>(0.65 * rate)),
                static_cast<long>(0.65 * rate) - length);
    // The server resamples the output: a fraction of a sample's offset, different after a
    // restart, takes the match of a burst this short down to about 0.88.
    delays.push_back(m.peak > 0.8 ? static_cast<double>(m.lag - early) / rate : -1.0);
    from = in0 + static_cast<long>(0.25 * rate);
  }
  std::string seen;  // for the messages
  for (const double d : delays)
    seen += " " + std::to_string(std::lround(d * 1e4) / 10.0).substr(0, 5);
  seen = "delays (ms):" + seen + "\n" + summary;
  ASSERT_EQ(delays.size(), 9u) << "the bursts did not all reach radio\n" << seen;
  for (int k = 0; k < 4; ++k) ASSERT_GT(delays[k], 0.0) << "no echo of burst " << k << "\n" << seen;
  const double before = delays[3];
  for (int k = 1; k < 4; ++k)
    EXPECT_NEAR(delays[k], before, 0.003) << "burst " << k << "\n" << seen;
  // Bursts 5 to 8 come a half to two seconds after the stall: the delay is what it was, give or
  // take the little the playback margin grows by after the device ran dry.
  for (int k = 5; k < 9; ++k) {
    ASSERT_GT(delays[k], 0.0) << "no echo of burst " << k << "\n" << seen;
    EXPECT_NEAR(delays[k], before, 0.02) << "burst " << k << "\n" << seen;
  }
  EXPECT_GE(counter(summary, "underruns") + counter(summary, "overruns"), 1)
      << "the stall was not counted\n"
      << seen;
}

double livemode::echodelay(const std::vector<std::string>& options, std::string& why) {
  // 10 ms of noise: its echo comes after its end even at the shortest delays of chunked mode.
  constexpr long length = 110;
  const std::vector<std::int16_t> burst = noiseburst(length);
  std::vector<std::string> args{"--output-device", "radio", "--set", "TrackBardigaus=2"};
  args.insert(args.end(), options.begin(), options.end());
  const session s = run(burst, args);
  EXPECT_EQ(s.status, 0) << s.err;
  const long in0 = onset(s.radio, 1000.0);
  if (in0 < 0) {
    why = "nothing reached radio";
    return -1.0;
  }
  const std::vector<double> x = part(s.radio, in0, length);
  const std::vector<double> after = part(s.radio, in0 + length, static_cast<long>(rate));
  const lagmatch m = bestlag(x, after, static_cast<long>(rate) - length - 1);
  if (m.peak < 0.95) {
    why = std::string("no echo of the input with") + (options.empty() ? " block mode" : " chunks");
    return -1.0;
  }
  return static_cast<double>(m.lag + length) / rate;
}

TEST_F(livemode, StopsCleanlyOnSigterm) {
  child live({program(), "--live"}, server.file("live.out"), server.file("live.err"));
  ASSERT_TRUE(waitfortext(server.file("live.err"), "live from", 10.0))
      << readtext(server.file("live.err"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  live.signal(SIGTERM);
  EXPECT_EQ(live.wait(10.0), 0) << readtext(server.file("live.err"));
  const std::string out = readtext(server.file("live.out"));
  EXPECT_GE(counter(out, "blocks processed"), 10) << out;
  EXPECT_GE(counter(out, "overruns"), 0) << out;
  EXPECT_GE(counter(out, "underruns"), 0) << out;
}

// A device that opens but delivers nothing (here: radio suspended, so its monitor stands still) is
// an outage: the user is told once, the stream tries again, and a run that ends so is no success.
TEST_F(livemode, WarnsWhenNoSoundArrives) {
  if (server.pipewire()) GTEST_SKIP() << "PipeWire's monitor of a suspended sink goes on";
  child suspend({"pactl", "suspend-sink", "radio", "1"});
  ASSERT_EQ(suspend.wait(), 0);
  const runresult r = runtool("sonavix-filter", {"--live", "--seconds", "8"});
  EXPECT_EQ(r.status, 4) << r.err;
  const std::string said = "no sound arrives from the input device 'default'";
  const std::size_t at = r.err.find(said);
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(said, at + 1), std::string::npos) << "said once:\n" << r.err;
  EXPECT_NE(r.err.find("ended without sound"), std::string::npos) << r.err;
  EXPECT_EQ(counter(r.out, "blocks processed"), 0) << r.out;
  EXPECT_EQ(counter(r.out, "outages"), 1) << r.out;
}

// The sound server's troubles, each from a live run with sound going through to the sound back:
// the server killed and started again, the program started before the server, both sinks (and
// with them every device the program uses) unloaded and loaded again. The program says once that
// the sound is gone and once that it is back, counts one outage, and the tone played afterwards is
// heard at the output; the run then stops on SIGTERM with status 0. The time from the server's (or
// the sinks') return to the sound's is printed: a figure for the notes, not a limit.
enum class trouble { killed, startedbefore, unloaded };
struct troublecase {
  const char* name;
  trouble what;
  int chunk;
};

class comesback : public livemode, public ::testing::WithParamInterface<troublecase> {};

TEST_P(comesback, SaysSoOnceCountsTheOutageAndTheToneIsHeardAgain) {
  const troublecase& c = GetParam();
  if (c.what == trouble::startedbefore) server.kill();
  child live({program(), "--live", "--chunk", std::to_string(c.chunk)}, server.file("live.out"),
             server.file("live.err"));
  const std::string err = server.file("live.err");
  ASSERT_TRUE(waitfortext(err, "live from", 10.0)) << readtext(err);
  if (c.what != trouble::startedbefore) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (c.what == trouble::killed) server.kill();
    if (c.what == trouble::unloaded) server.unloadsinks();
  }
  // PipeWire keeps a sink of its own for streams whose sink went away: there the program's
  // streams go on (in silence) and come back to the sinks when they are loaded again.
  const bool outage = !(c.what == trouble::unloaded && server.pipewire());
  if (outage) {
    ASSERT_TRUE(waitfortext(err, "warning: no sound: ", 10.0)) << readtext(err);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a few tries in vain
  const auto returned = std::chrono::steady_clock::now();
  if (c.what == trouble::unloaded)
    server.loadsinks();
  else
    server.start();
  if (outage) {
    ASSERT_TRUE(waitfortext(err, "the sound is back", 15.0)) << readtext(err);
    const double back =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - returned).count();
    std::printf("%s: the sound back %.2f s after the server\n", c.name, back);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }

  const std::string wav = server.file("tone.wav");
  writewav16(wav, sine16(1000.0, 8000.0, static_cast<std::size_t>(2.0 * rate)));
  recorder out("speakers.monitor", server.file("speakers.wav"));
  play("radio", wav);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::vector<double> heard = out.stop();
  live.signal(SIGTERM);
  EXPECT_EQ(live.wait(10.0), 0) << readtext(err);
  // The default output volume is a gain of 1/16: 500 at the output, over most of the recording.
  double best = 0.0;
  for (std::size_t from = 0; from + 2205 <= heard.size(); from += 2205)
    best = std::max(best, amplitudeat(part(heard, static_cast<long>(from), 2205), 1000.0));
  EXPECT_GT(best, 250.0) << "the tone is not heard after the outage";

  const std::string text = readtext(err);
  const std::size_t said = text.find("warning: no sound: ");
  EXPECT_EQ(text.find("warning: no sound: ", said + 1), std::string::npos) << text;
  EXPECT_EQ(text.find("Expression '"), std::string::npos) << "PortAudio's lines on stderr:\n"
                                                          << text;
  const std::string summary = readtext(server.file("live.out"));
  EXPECT_EQ(counter(summary, "outages"), outage ? 1 : 0) << summary;
  EXPECT_NE(summary.find("without sound: "), std::string::npos) << summary;
}

INSTANTIATE_TEST_SUITE_P(livemode, comesback,
                         ::testing::Values(troublecase{"killed", trouble::killed, 1024},
                                           troublecase{"killedChunks128", trouble::killed, 128},
                                           troublecase{"startedbefore", trouble::startedbefore,
                                                       1024},
                                           troublecase{"unloaded", trouble::unloaded, 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(livemode, ListsDevicesAndNamesOneThatCannotBeOpened) {
  const runresult list = runtool("sonavix-filter", {"--list-devices"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("input devices:"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("  default\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("  pulse\n"), std::string::npos) << list.out;

  // The sound libraries' probe lines (ALSA's cards that are not there, JACK's server that is not
  // running) only with --verbose.
  for (const char* noise : {"ALSA lib ", "jack server", "Cannot connect to server"})
    EXPECT_EQ(list.err.find(noise), std::string::npos) << list.err;
  const runresult verbose = runtool("sonavix-filter", {"--list-devices", "--verbose"});
  EXPECT_EQ(verbose.status, 0);
  EXPECT_TRUE(verbose.err.find("ALSA lib ") != std::string::npos ||
              verbose.err.find("jack server") != std::string::npos)
      << verbose.err;
  EXPECT_EQ(verbose.out, list.out);

  const runresult missing = runtool("sonavix-filter", {"--live", "--input-device", "77"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("input device '77'"), std::string::npos) << missing.err;

  const runresult unknown = runtool("sonavix-filter", {"--live", "--output-device", "nosuchcard"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("output device 'nosuchcard'"), std::string::npos) << unknown.err;

  // radiomon is a capture device only: as playback it cannot be opened (PipeWire opens it, and
  // plays into the source).
  if (server.pipewire()) return;
  const runresult capture =
      runtool("sonavix-filter", {"--live", "--seconds", "1", "--output-device", "radiomon"});
  EXPECT_EQ(capture.status, 1) << capture.out;
  EXPECT_NE(capture.err.find("cannot open the output device 'radiomon'"), std::string::npos)
      << capture.err;
}

// A receiver's audio with something for every stage: a speech-like tone pair, a steady whistle,
// 50 Hz hum with harmonics and a click now and then, in noise.
std::vector<std::int16_t> busysignal(double seconds) {
  std::vector<std::int16_t> x = tones({{430.0, 3000.0},
                                       {1250.0, 2000.0},
                                       {2200.0, 1500.0},
                                       {50.0, 1500.0},
                                       {150.0, 800.0},
                                       {250.0, 400.0}},
                                      seconds);
  std::uint32_t noise = 99;
  for (std::size_t i = 0; i < x.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    double v = x[i] + (static_cast<double>(noise >> 16) - 32768.0) / 40.0;
    if (i % 3000 == 1500) v += 12000.0;
    x[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
  }
  return x;
}

// What the live mode recorded as its output is what the offline run of its recorded input with the
// same settings gives, sample for sample: in block mode and in chunks, with the adaptive stages on.
TEST_F(livemode, RecordedOutputIsTheOfflineRunOfTheRecordedInput) {
  const struct {
    const char* name;
    std::vector<std::string> settings;
  } cases[] = {
      {"block mode",
       {"--set", "lowpass=1", "--set", "hum=1", "--set", "click-filter=1", "--set", "humcancel=1",
        "--set", "whistle=1", "--set", "volume=2"}},
      {"chunks of 128",
       {"--chunk", "128", "--set", "spectral-nr=1", "--set", "noise-filter=1", "--set",
        "noise-reduction=1", "--set", "whistle=1", "--set", "volume=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = server.file(std::string("rec-in-") + c.name + ".wav");
    const std::string out = server.file(std::string("rec-out-") + c.name + ".wav");
    std::vector<std::string> options = c.settings;
    options.insert(options.end(), {"--record-in", in, "--record-out", out});
    const session s = run(busysignal(2.5), options);
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_NE(s.out.find("recorded: "), std::string::npos) << s.out;
    const sound x = readsound(in);
    const sound y = readsound(out);
    const long blocks = counter(s.out, "blocks processed");
    EXPECT_EQ(x.samples.size(), static_cast<std::size_t>(blocks) * 1024) << s.out;
    ASSERT_EQ(x.samples.size(), y.samples.size());
    // The signal is in the recording, not only silence.
    ASSERT_GT(windowrms(x.samples, 0, x.samples.size()), 1000.0);

    std::vector<std::string> offline = c.settings;
    const std::string again = server.file(std::string("offline-") + c.name + ".wav");
    offline.insert(offline.end(), {in, again});
    const runresult r = runtool("sonavix-filter", offline);
    ASSERT_EQ(r.status, 0) << r.err;
    const sound z = readsound(again);
    ASSERT_EQ(z.samples.size(), y.samples.size());
    std::size_t differ = 0;
    std::size_t first = z.samples.size();
    for (std::size_t i = 0; i < z.samples.size(); ++i)
      if (z.samples[i] != y.samples[i]) {
        ++differ;
        first = std::min(first, i);
      }
    EXPECT_EQ(differ, 0u) << "from sample " << first;
    // And the filters did something: the output is not the input.
    EXPECT_NE(x.samples, y.samples);
  }
}

// A program killed outright (SIGKILL: no chance to close anything) leaves WAV files whose headers
// count all but the last moment of what they hold.
TEST_F(livemode, AKilledRecordingIsAValidFileUpToItsLastMoments) {
  const std::string wav = server.file("busy.wav");
  writewav16(wav, busysignal(4.0));
  const std::string in = server.file("killed-in.wav");
  const std::string out = server.file("killed-out.wav");
  std::chrono::steady_clock::time_point started;
  double ran = 0.0;
  {
    child live({program(), "--live", "--record-in", in, "--record-out", out},
               server.file("kill.out"), server.file("kill.err"));
    ASSERT_TRUE(waitfortext(server.file("kill.err"), "live from", 10.0))
        << readtext(server.file("kill.err"));
    started = std::chrono::steady_clock::now();
    play("radio", wav);  // returns once played, four seconds on
    live.signal(SIGKILL);
    ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(live.wait(10.0), 128 + SIGKILL);
  }
  for (const std::string& file : {in, out}) {
    SCOPED_TRACE(file);
    const wavlayout w = readwavlayout(file);
    ASSERT_TRUE(w.wave);
    EXPECT_EQ(w.riffsize, w.datastart + w.datasize - 8) << "the RIFF size and the data size agree";
    // The header counts everything but at most the last second.
    EXPECT_LE(w.datastart + w.datasize, w.filesize);
    EXPECT_LT(w.filesize - (w.datastart + w.datasize), 22050);
    const sound x = readsound(file);
    EXPECT_EQ(static_cast<std::int64_t>(x.samples.size()) * 2, w.datasize);
    EXPECT_GT(static_cast<double>(x.samples.size()) / rate, ran - 1.0)
        << "ran " << ran << " s since it was up";
  }
  // The input as it came: the signal is there.
  EXPECT_GT(windowrms(readsound(in).samples, 0, 44100), 1000.0);
}

// A disk that fills up (a tmpfs of 200 KB: about four seconds of both files) stops the recording
// with a message; the live filtering goes on, and the files are complete WAV files.
TEST_F(livemode, AFullDiskStopsTheRecordingAndTheAudioGoesOn) {
  const std::string mnt = server.file("small");
  std::filesystem::create_directories(mnt);
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=200k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  const session s =
      run(tones({{700.0, 8000.0}}, 8.0),
          {"--set", "volume=1", "--record-in", mnt + "/in.wav", "--record-out", mnt + "/out.wav"});
  EXPECT_EQ(s.status, 1) << "a recording that stopped early is a failed run\n" << s.err;
  EXPECT_NE(s.err.find("recording stopped after"), std::string::npos) << s.err;
  EXPECT_NE(s.err.find("the disk is full"), std::string::npos) << s.err;
  EXPECT_NE(s.out.find("stopped early"), std::string::npos) << s.out;
  // The audio went on to the end: the tone came out for its whole length.
  const long blocks = counter(s.out, "blocks processed");
  EXPECT_GT(blocks, static_cast<long>(8.0 / blockseconds)) << s.out;
  const long out0 = onset(s.speakers, 3000.0);
  ASSERT_GE(out0, 0) << "nothing came out";
  EXPECT_GT(windowrms(s.speakers, static_cast<std::size_t>(out0) + 7 * 11025, 2205), 4000.0)
      << "the tone stopped before its end";
  for (const std::string& file : {mnt + "/in.wav", mnt + "/out.wav"}) {
    const wavlayout w = readwavlayout(file);
    EXPECT_TRUE(w.wave) << file;
    EXPECT_EQ(w.datastart + w.datasize, w.filesize) << file;
    EXPECT_EQ(w.riffsize, w.filesize - 8) << file;
    const double seconds = static_cast<double>(readsound(file).samples.size()) / rate;
    EXPECT_GT(seconds, 2.0) << file;
    EXPECT_LT(seconds, 5.0) << file;
  }
  umount(mnt.c_str());
}

}  // namespace
}  // namespace sonavix::test
