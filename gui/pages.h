// The LCD's three pages, each in two 128 x 80 panes side by side: the input (before the filters)
// on the left at (40, 50), the output on the right at (200, 50).
//
//   page 0  scope: 128 columns of 7 samples (0..895 of the block), 800 sample units a pixel
//   page 1  spectra: 128 columns of 4 bins (0..5.5 kHz), 20 * ln(v / 3.2) / 2.3 pixels up
//   page 2  bars: signal-to-noise ratio, level and a marker at the strongest frequency
//
// A page's scale (labels in the skin, frame, grid and pane texts in `pane`) is drawn when the
// page is entered, when the LCD colour or the level-meter mode changes and at the end of start-up.
// Every display tick then starts both working panes from `pane`, draws the data into them and
// copies them to the window only, so the skin keeps the empty page and nothing accumulates.
//
// Pixels: every coordinate is rounded to the nearest integer, halves to even; ink is one black
// pixel wide without antialiasing; a line includes its start point and excludes its end point;
// whatever falls outside a pane is clipped. Interface thread only.
#pragma once

#include <QImage>
#include <QPoint>
#include <array>

#include "audio/engine.h"
#include "display/fft.h"
#include "gui/lcdsurface.h"

namespace sonavix {

inline constexpr int panecolumns = lcdsurface::panewidth;  // 128
inline constexpr int tracepoints = 2 * panecolumns - 1;    // 255

// Per column, in pane coordinates: first = y of the column's smallest value (lower on the
// screen), second = y of its largest value.
struct column {
  int first = 0;
  int second = 0;
  friend bool operator==(const column&, const column&) = default;
};
using columns = std::array<column, panecolumns>;
using trace = std::array<QPoint, tracepoints>;

// The pane data as functions of their inputs.
//
// Samples 7c .. 7c + 6 into column c: y = 39 + round(-v / 800).
columns scopecolumns(constblockspan block);
// Bins 4c .. 4c + 3 into column c, a value of 0 or less taken as 1.0: y = 80 - round(20 * ln(v /
// 3.2) / 2.3).
columns spectrumcolumns(const std::array<double, specsize>& spectrum);
// Point p = (p div 2, the p-th of the columns' 256 values read first, second, first, ...).
trace buildtrace(const columns& cols);

// What the level page shows in one pane, after the floors.
struct levelreading {
  double level = 0.0001;  // the level meter's reading
  double snr = 0.001;     // signal-to-noise ratio, a plain amplitude ratio
  double peakfreq = 0.0;  // Hz, the strongest frequency
};
// The level page's bars for one reading on `target` (a copy of the page's pane); radiolevel is
// the level meter's mode (2 "Dynamik" takes the divisor 3.16, any other 3.2).
void levelbars(QImage& target, const levelreading& r, int radiolevel);
// The bar lengths: the number of 2-pixel steps above the pane's bottom (none below 0).
int levelsteps(double level, int radiolevel);
int snrsteps(double snr);

class displaypages {
 public:
  displaypages(lcdsurface& lcd, engine& e);

  // The current page's scale by e.options.displaymode into the skin and `pane`, then showpanes.
  // Any other page draws nothing. The caller checks displayready.
  void scale();
  // The display tick's page drawing for e.options.displaymode, from one snapshot of the engine:
  // page 1 runs the spectrum analysis with the chosen smoothing, page 2 the analysis with the
  // medium smoothing, the signal-to-noise estimate and the floors stored back.
  void tick(const displaysnapshot& s);

  // The scales.
  void scopescale();
  void spectrumscale();
  void levelscale();
  // `pane` into the skin under both labels, then the whole LCD to the window.
  void showpanes();

  // The data of one tick, for each page.
  void scopetick(const displaysnapshot& s);
  void spectrumtick(const displaysnapshot& s);
  void leveltick(const displaysnapshot& s);

  // The last tick's columns and traces (pages 0 and 1 share them).
  columns colin{};
  columns colout{};
  trace tracein{};
  trace traceout{};

 private:
  // Fills the page area and starts `pane` with its frame.
  void beginscale();
  // Both traces into fresh copies of `pane`, then to the window.
  void showtraces();

  lcdsurface& lcd_;
  engine& e_;
};

}  // namespace sonavix
