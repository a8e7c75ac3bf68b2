// The waterfall: a window of its own that shows the input (before any filter) and the output (as
// played) as two scrolling spectrograms, side by side in a wide window and one above the other in
// a tall one. Frequency runs across, 0 to 5.5 kHz, with a scale in kHz above each; time runs down,
// the newest block at the top, one row per block (10.77 rows a second, whatever the display's
// tick), with a scale in seconds at the left. Levels from 10 to 90 dB on the sample scale go
// through a colour map: viridis (perceptual, dark blue to yellow) or the classic black, blue,
// cyan, green, yellow, red.
//
// What the added stages act on is marked: the hum canceller's locked frequency (white) and each
// whistle being removed (magenta), as a triangle on both frequency scales, a note in the output's
// title, and a dotted trace in the input's history for as long as they last.
//
// The history holds a row's levels as colour indices and its colours, so that a new row costs one
// row's worth of work and a paint two unscaled-row copies per pane. Interface thread only.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "audio/engine.h"
#include "display/spectrogram.h"

namespace sonavix {

enum class colourmap { viridis = 0, classic = 1 };

// The colour of level t (0 the lowest, 1 the highest; clamped) in map m.
QRgb mapcolour(colourmap m, double t);

// What the added stages act on, in Hz (0: nothing).
struct waterfallmarks {
  double hum = 0.0;  // the hum canceller's locked frequency
  std::array<double, whistletracker::maxtones> whistles{};
  static waterfallmarks of(const displaysnapshot& s);
};

class waterfallwindow final : public QWidget {
 public:
  static constexpr double lowdb = 10.0;     // the colour map's bottom
  static constexpr double highdb = 90.0;    // ... and top
  static constexpr int historyrows = 1536;  // about 140 s
  static constexpr QRgb humcolour = 0xFFFFFFFF;
  static constexpr QRgb whistlecolour = 0xFFFF00FF;

  explicit waterfallwindow(spectrogram& source, QWidget* parent = nullptr);

  void setcolours(colourmap m);
  colourmap colours() const { return map_; }

  // The display's tick: every row the spectrogram has waiting, with the marks of `s`; repaints
  // when rows came.
  void tick(const displaysnapshot& s);
  // One block's rows.
  void addrow(const levelrow& in, const levelrow& out, const waterfallmarks& marks);
  long rows() const { return rows_; }

  // Where things are, in logical pixels of the window: pane 0 the input, 1 the output.
  struct panegeometry {
    QRect title;      // the pane's name and notes
    QRect freqscale;  // the frequency scale above the image
    QRect image;      // the spectrogram
    QRect timescale;  // the time scale left of it
  };
  const panegeometry& pane(int which) const {
    arrange();
    return panes_[static_cast<std::size_t>(which)];
  }
  bool sidebyside() const {
    arrange();
    return sidebyside_;
  }
  // The x of frequency `hz` in pane `which`'s image (the centre of its bin's column).
  double xof(int which, double hz) const;
  // The y of the row `seconds` old.
  double yof(int which, double seconds) const;

  std::function<void()> closed;  // the user closed the window
  std::function<void()> moved;   // moved or resized by the user or the window manager

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void arrange() const;  // the panes for the window's size, once per size
  void recolour();
  void drawpane(QPainter& p, int which);

  spectrogram& source_;
  colourmap map_ = colourmap::viridis;
  std::array<QRgb, 256> table_{};  // index -> colour: levels 0..253, then the two marks
  // Per pane: the rows' colour indices and colours, row head_ the newest, older ones after it.
  std::array<std::vector<std::uint8_t>, 2> levels_;
  std::array<QImage, 2> pixels_;
  int head_ = 0;
  long rows_ = 0;
  waterfallmarks marks_;
  mutable std::array<panegeometry, 2> panes_{};
  mutable bool sidebyside_ = true;
  mutable QSize arranged_;
  levelrow in_{}, out_{};
};

// A window's place on `screen`: `want` moved (and if need be shrunk) until all of it is there.
QRect fitonscreen(const QRect& want, const QRect& screen);

}  // namespace sonavix
