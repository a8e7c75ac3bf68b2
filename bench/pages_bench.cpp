// The display tick's page drawing, per page, on the real drawing surfaces (offscreen): the scope's
// columns and traces, the spectrum page's analysis and traces, the level page's analysis and bars,
// each including the two copies of the panes to the window canvas.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cmath>
#include <numbers>
#include <random>

#include "gui/pages.h"

namespace {

using namespace sonavix;

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "pages_bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication instance(argc, argv);
  return instance;
}

// A receiver's audio: two tones in noise on the input, one tone and less noise on the output.
displaysnapshot radio() {
  displaysnapshot s;
  std::mt19937 gen(7);
  std::normal_distribution<double> noise(0.0, 800.0);
  for (int n = 0; n < blocksize; ++n) {
    const double t = 2.0 * std::numbers::pi * n / samplerate;
    s.in[n] = 9000.0 * std::sin(1000.0 * t) + 5000.0 * std::sin(3000.0 * t) + noise(gen);
    s.out[n] = 9000.0 * std::sin(1000.0 * t) + 0.05 * noise(gen);
  }
  s.inlevel = 14000.0;
  s.outlevel = 9000.0;
  return s;
}

// range(0): the page; range(1): fftglatt's item on the spectrum page, Radiolevel's on the level
// page.
void BM_pagetick(benchmark::State& state) {
  app();
  lcdsurface lcd;
  engine e;
  displaypages pages(lcd, e);
  e.options.displaymode = static_cast<int>(state.range(0));
  e.options.setvalue(ctl::fftglatt, static_cast<int>(state.range(1)));
  e.options.setvalue(ctl::Radiolevel, static_cast<int>(state.range(1)));
  pages.scale();
  const displaysnapshot s = radio();
  for (auto _ : state) {
    pages.tick(s);
    benchmark::DoNotOptimize(lcd.screen.constBits());
  }
}
BENCHMARK(BM_pagetick)
    ->ArgNames({"page", "mode"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 3})
    ->Args({2, 0})
    ->Args({2, 2})
    ->Unit(benchmark::kMicrosecond);

// A page's scale, drawn when the page is entered or the colour changes.
void BM_pagescale(benchmark::State& state) {
  app();
  lcdsurface lcd;
  engine e;
  displaypages pages(lcd, e);
  e.options.displaymode = static_cast<int>(state.range(0));
  for (auto _ : state) {
    pages.scale();
    benchmark::DoNotOptimize(lcd.skin.constBits());
  }
}
BENCHMARK(BM_pagescale)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
