// The waterfall's cost, on the real window drawn offscreen at 96 dpi (720 x 400, its size when
// first opened): one block's analysis and rows (10.77 a second), and one display tick's paint of
// the whole window (at most one per 150 ms tick). The "core %" counters are the share of one core
// each takes at that rate.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <numbers>
#include <random>

#include "gui/waterfall.h"

namespace {

using namespace sonavix;

QApplication& app() {
  static int argc = 1;
  static char name[] = "waterfall_bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication instance(argc, argv);
  return instance;
}

constexpr double blockrate = static_cast<double>(samplerate) / blocksize;
constexpr double tickrate = 1000.0 / 150.0;

// A receiver's block: two tones in noise on the input, one tone on the output.
void radio(std::array<std::int16_t, blocksize>& in, std::array<std::int16_t, blocksize>& out,
           long block) {
  static std::mt19937 gen(7);
  std::normal_distribution<double> noise(0.0, 800.0);
  for (int n = 0; n < blocksize; ++n) {
    const double t = 2.0 * std::numbers::pi * (block * blocksize + n) / samplerate;
    in[static_cast<std::size_t>(n)] = static_cast<std::int16_t>(
        std::lround(9000.0 * std::sin(1000.0 * t) + 5000.0 * std::sin(3000.0 * t) + noise(gen)));
    out[static_cast<std::size_t>(n)] = static_cast<std::int16_t>(
        std::lround(4500.0 * std::sin(1000.0 * t) + 0.05 * noise(gen)));
  }
}

// One block handed on, analysed and added as rows (what the tick does per block).
void BM_waterfallrow(benchmark::State& state) {
  app();
  spectrogram s;
  waterfallwindow w(s);
  w.resize(720, 400);
  s.seton(true);
  std::array<std::int16_t, blocksize> in{}, out{};
  radio(in, out, 0);
  displaysnapshot snap;
  for (auto _ : state) {
    s.tapblock(in, out);
    w.tick(snap);
  }
  state.counters["core %"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / blockrate * 0.01,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_waterfallrow)->Unit(benchmark::kMicrosecond);

// One paint of the whole window with a full history, as a tick with new rows asks for.
void BM_waterfallpaint(benchmark::State& state) {
  app();
  spectrogram s;
  waterfallwindow w(s);
  w.resize(720, 400);
  s.seton(true);
  std::array<std::int16_t, blocksize> in{}, out{};
  displaysnapshot snap;
  for (long b = 0; b < 400; ++b) {
    radio(in, out, b);
    s.tapblock(in, out);
    if (b % 10 == 9) w.tick(snap);
  }
  w.tick(snap);
  QImage target(w.size(), QImage::Format_RGB32);
  for (auto _ : state) {
    w.render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.counters["core %"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / tickrate * 0.01,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_waterfallpaint)->Unit(benchmark::kMicrosecond);

}  // namespace
