/*
 * Paints the panel's pictures in code with QPainter and direct pixel writes, so no image files are
 * read here. drawskin runs the steps in order: the key sheet first, because the face copies its
 * blank cap from it, then the LCD icon sheet and the farewell picture. Last it saves the empty tag
 * strip and writes the first tag line over the face. drawtagline starts by putting that saved
 * strip back, so it can be called again on the same face with another message. Coordinates are
 * fixed pixel positions, so a change of size must be carried through the drawing functions by
 * hand.
 */
#include "gui/skin.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QRadialGradient>
#include <array>
#include <string_view>

#include "gui/skinlayout.h"

namespace sonavix {

namespace {

// A small pixel font for the black-and-white pictures: every glyph five rows high, its rows as
// strings of '#' and '.', so that the icon lettering stays crisp at any scale.
struct glyph {
  char c;
  // The five rows of a glyph must be equally long: width is read from the first row alone and then
  // used to index the others.
  std::array<std::string_view, 5> rows;
};

// Widths may differ between glyphs: N takes four columns, the space two, the rest three. The space
// must stay last, because glyphof falls back to the last entry.
constexpr std::array<glyph, 13> pixelfont{{
    {'D', {"##.", "#.#", "#.#", "#.#", "##."}},
    {'S', {".##", "#..", ".#.", "..#", "##."}},
    {'P', {"##.", "#.#", "##.", "#..", "#.."}},
    {'o', {"...", ".#.", "#.#", "#.#", ".#."}},
    {'f', {"..#", ".#.", "###", ".#.", ".#."}},
    {'N', {"#..#", "##.#", "#.##", "#..#", "#..#"}},
    {'F', {"###", "#..", "##.", "#..", "#.."}},
    {'I', {"###", ".#.", ".#.", ".#.", "###"}},
    {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
    {'O', {".#.", "#.#", "#.#", "#.#", ".#."}},
    {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
    {'H', {"#.#", "#.#", "###", "#.#", "#.#"}},
    {' ', {"..", "..", "..", "..", ".."}},
}};

// A linear search is enough for so few glyphs. A character without an entry, such as a lower-case
// d, comes back as the space, so it leaves a gap instead of failing.
const glyph& glyphof(char c) {
  for (const glyph& g : pixelfont)
    if (g.c == c) return g;
  return pixelfont.back();
}

// Counts one blank column after each glyph, then takes the last one off again. "FIR" at scale 2
// gives 3 * (3 + 1) * 2 - 2 = 22 pixels. Empty text is answered separately, since the subtraction
// would make it negative.
int pixelwidth(std::string_view text, int scale) {
  int w = 0;
  for (char c : text) w += (static_cast<int>(glyphof(c).rows[0].size()) + 1) * scale;
  return text.empty() ? 0 : w - scale;
}

// Writes `text` in the pixel font with its top-left corner at `at`, each font pixel a square of
// `scale` pixels.
void pixeltext(QImage& img, QPoint at, std::string_view text, int scale, QRgb ink) {
  // x is the left edge of the current glyph and moves on by its width plus one blank column, so an
  // N at scale 2 advances 10 pixels. Unset font pixels leave the ground as it was. Nothing is
  // clipped here: the caller must keep the text inside the image.
  int x = at.x();
  for (char c : text) {
    const glyph& g = glyphof(c);
    const int w = static_cast<int>(g.rows[0].size());
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < w; ++col)
        if (g.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] == '#')
          for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx)
              img.setPixel(x + col * scale + dx, at.y() + row * scale + dy, ink);
    x += (w + 1) * scale;
  }
}

// `text` centred in the rectangle r.
void pixeltext(QImage& img, const QRect& r, std::string_view text, int scale, QRgb ink) {
  // "DSP" at scale 3 is 33 by 15 pixels, so in a 36 by 23 box it starts 1 pixel in and 4 down. An
  // odd pixel left over goes to the right or the bottom.
  const int w = pixelwidth(text, scale);
  pixeltext(img, QPoint(r.x() + (r.width() - w) / 2, r.y() + (r.height() - 5 * scale) / 2), text,
            scale, ink);
}

// Written as alpha, red, green, blue with full alpha, the form in which fill and setPixel take a
// colour for the 32-bit images used here.
constexpr QRgb black = 0xFF000000;
constexpr QRgb platecolor = 0xFF5A5E65;  // the key plate, a shade under the panel
constexpr QRgb white = 0xFFFFFFFF;

// ---------------------------------------------------------------------------------------------
// Keys

// One key of 26 x 16 at `r`: a rounded grey cap lit from above, or pressed into the panel.
void drawkeycap(QPainter& p, const QRect& r, bool pressed) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  // The half-pixel inset puts the one-pixel outline on whole pixels: for a cap at 0 of width 26
  // the path runs from 0.5 to 25.5 and the stroke covers exactly 0 to 26. Without it the border
  // would blur over two pixels and spill out of the cell.
  const QRectF outer = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient body(r.topLeft(), r.bottomLeft());
  // The gradient turns round with the state: a raised cap darkens downward as if lit from above, a
  // pressed one starts dark as if shaded by the panel's edge.
  if (pressed) {
    body.setColorAt(0.0, QColor(62, 65, 72));
    body.setColorAt(1.0, QColor(88, 92, 100));
  } else {
    body.setColorAt(0.0, QColor(128, 133, 142));
    body.setColorAt(0.55, QColor(96, 100, 109));
    body.setColorAt(1.0, QColor(78, 82, 90));
  }
  p.setPen(QPen(QColor(24, 25, 28), 1.0));
  p.setBrush(body);
  p.drawRoundedRect(outer, 3.0, 3.0);
  p.setBrush(Qt::NoBrush);
  if (pressed) {
    p.setPen(QPen(QColor(40, 42, 47), 1.0));
    p.drawLine(QPointF(r.left() + 3, r.top() + 1.5), QPointF(r.right() - 2, r.top() + 1.5));
  } else {
    p.setPen(QPen(QColor(176, 181, 190), 1.0));
    p.drawLine(QPointF(r.left() + 3, r.top() + 1.5), QPointF(r.right() - 2, r.top() + 1.5));
    p.setPen(QPen(QColor(58, 61, 67), 1.0));
    p.drawLine(QPointF(r.left() + 3, r.bottom() - 0.5), QPointF(r.right() - 2, r.bottom() - 0.5));
  }
  p.restore();
}

// The glyph of a face row (0 minus, 1 plus, 2..7 the digits 1..6, 8 none), white, centred in r.
void drawkeyglyph(QPainter& p, const QRect& r, int row) {
  const QColor ink(246, 247, 250);
  // The centre of a 26 by 16 cell. Bars of even length and thickness around it stay symmetric and
  // fall on whole pixels, so they need no antialiasing.
  const int cx = r.x() + 13;
  const int cy = r.y() + 8;
  if (row == 0 || row == 1) {
    p.fillRect(QRect(cx - 4, cy - 1, 8, 2), ink);
    if (row == 1) p.fillRect(QRect(cx - 1, cy - 4, 2, 8), ink);
    return;
  }
  // Row 8 ends here with nothing drawn, which is how the blank cap comes about.
  if (row < 2 || row > 7) return;
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(11);
  f.setBold(true);
  p.save();
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setFont(f);
  p.setPen(ink);
  // Row 2 prints 1 and row 7 prints 6. Shortening the rectangle by one pixel at the bottom lifts
  // the digit slightly.
  p.drawText(r.adjusted(0, 0, 0, -1), Qt::AlignCenter, QString::number(row - 1));
  p.restore();
}

// The sheet is two columns by nine rows of 26 by 16 cells, raised on the left and pressed on the
// right. The pressed digit 3 is face row 4, so its cell starts at (26, 64). drawface takes the
// blank cap by the same arithmetic.
QImage drawkeys() {
  QImage keys(52, 144, QImage::Format_RGB32);
  keys.fill(platecolor);  // the key plate shows at the rounded corners
  QPainter p(&keys);
  for (int row = 0; row < 9; ++row)
    for (int column = 0; column < 2; ++column) {
      const bool pressed = column == 1;
      const QRect cell(column * 26, row * 16, 26, 16);
      drawkeycap(p, cell, pressed);
      // A pressed key's glyph moves one pixel right and down with the cap, which makes the press
      // visible.
      drawkeyglyph(p, pressed ? cell.translated(1, 1) : cell, row);
    }
  return keys;
}

// ---------------------------------------------------------------------------------------------
// The face

void drawscrew(QPainter& p, QPointF c, double angle) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  // The highlight sits up and to the left of the screw's centre, in keeping with the light on the
  // panel's edges.
  QRadialGradient head(c - QPointF(1.5, 1.5), 6.0);
  head.setColorAt(0.0, QColor(206, 210, 216));
  head.setColorAt(0.7, QColor(128, 132, 140));
  head.setColorAt(1.0, QColor(70, 73, 79));
  p.setPen(QPen(QColor(44, 46, 50), 1.0));
  p.setBrush(head);
  p.drawEllipse(c, 4.0, 4.0);
  // From here on the origin is the screw's centre, so the slot and its light lower edge turn
  // together by the angle in degrees. The restore below keeps this transform from reaching later
  // drawing.
  p.translate(c);
  p.rotate(angle);
  p.setPen(QPen(QColor(40, 42, 46), 1.4));
  p.drawLine(QPointF(-2.8, 0), QPointF(2.8, 0));
  p.setPen(QPen(QColor(190, 194, 200, 120), 0.8));
  p.drawLine(QPointF(-2.6, 1.0), QPointF(2.6, 1.0));
  p.restore();
}

// A groove or ridge line pair: dark above, light below, as if cut into the panel.
void groove(QPainter& p, int x0, int x1, int y) {
  p.setPen(QColor(72, 75, 81));
  p.drawLine(x0, y, x1, y);
  p.setPen(QColor(138, 142, 150));
  p.drawLine(x0, y + 1, x1, y + 1);
}

// A rectangle sunk into the panel (dark top-left edge, light bottom-right edge) around r.
void sunken(QPainter& p, const QRect& r, int depth) {
  // Both edges fade toward the panel's grey with each step: the dark one goes from red 68 to 76,
  // the light one from 142 to 134. Callers fill r afterwards.
  for (int i = 1; i <= depth; ++i) {
    const QRect e = r.adjusted(-i, -i, i - 1, i - 1);
    p.setPen(QColor(60 + 8 * i, 63 + 8 * i, 69 + 8 * i));
    p.drawLine(e.topLeft(), e.topRight());
    p.drawLine(e.topLeft(), e.bottomLeft());
    p.setPen(QColor(150 - 8 * i, 154 - 8 * i, 162 - 8 * i));
    p.drawLine(e.bottomLeft(), e.bottomRight());
    p.drawLine(e.topRight(), e.bottomRight());
  }
}

// Draws the text twice, first a translucent dark copy one pixel lower, then the light one, so it
// looks raised. The font and pen stay changed on return, so later drawing must set its own.
void label(QPainter& p, const QRect& r, const QString& text, int pixels = 9) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(pixels);
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(40, 42, 46, 150));
  p.drawText(r.translated(0, 1), Qt::AlignCenter, text);
  p.setPen(QColor(226, 229, 234));
  p.drawText(r, Qt::AlignCenter, text);
}

// Builds the face from back to front, so the order of the blocks matters: texture, sheen, edges,
// LCD, plate, keys, then lettering and screws. The literal bounds such as 539 and 183 presume a
// face of 540 by 184.
QImage drawface(const QImage& keys) {
  QImage face(facesize, QImage::Format_RGB32);
  face.fill(panelcolor);
  QPainter p(&face);

  // A faint brushed texture and a sheen toward the top, kept close to the panel colour.
  for (int y = 0; y < 184; ++y) {
    // Gives -2, 0, 2, -1, 1 and then repeats, so neighbouring lines differ a little without any
    // random numbers and the face comes out the same every time.
    const int shade = ((y * 7) % 5) - 2;
    p.setPen(QColor(105 + shade, 109 + shade, 116 + shade));
    p.drawLine(0, y, 539, y);
  }
  {
    QLinearGradient sheen(0, 0, 0, 184);
    sheen.setColorAt(0.0, QColor(255, 255, 255, 22));
    sheen.setColorAt(0.5, QColor(255, 255, 255, 0));
    sheen.setColorAt(1.0, QColor(0, 0, 0, 22));
    p.fillRect(face.rect(), sheen);
  }
  // The panel's outer edge: light on top and left, dark on the bottom and right.
  p.setPen(QColor(160, 164, 172));
  // Right and bottom edges are drawn after the left and top ones and so own the corner pixels they
  // share.
  p.drawLine(0, 0, 539, 0);
  p.drawLine(0, 0, 0, 183);
  p.setPen(QColor(128, 132, 140));
  p.drawLine(1, 1, 538, 1);
  p.drawLine(1, 1, 1, 182);
  p.setPen(QColor(30, 31, 34));
  p.drawLine(0, 183, 539, 183);
  p.drawLine(539, 0, 539, 183);
  p.setPen(QColor(62, 64, 69));
  p.drawLine(1, 182, 538, 182);
  p.drawLine(538, 1, 538, 182);

  // The LCD window: a black frame sunk into the panel, the glass inside it.
  const QRect frame = lcdrect.adjusted(-4, -4, 4, 4);
  sunken(p, frame, 2);
  p.fillRect(frame, Qt::black);
  p.setPen(QColor(28, 30, 30));
  // drawRect's outline reaches one pixel beyond the given width and height, hence -2 on the far
  // sides: in a frame ten pixels wide the line runs from 1 to 8, one pixel inside on either side.
  p.drawRect(frame.adjusted(1, 1, -2, -2));
  p.fillRect(lcdrect, QColor(skinlcdcolor));

  // The key plate on the right.
  const QRect plate(421, 22, 113, 151);
  sunken(p, plate, 1);
  // Must come before the keys: their pictures are opaque, and their corners, filled with this same
  // colour, blend into the plate.
  p.fillRect(plate, QColor(platecolor));
  // The drag strip above it: a grip of grooves.
  for (int y = 4; y <= 12; y += 3) groove(p, 432, 502, y);

  // The keys, blank; the preset keys get their digits from the key faces when the window paints.
  for (const skinkeyplace& k : skinkeys())
    p.drawImage(QPoint(k.x, k.y - 1), keys, QRect(0, 16 * 8, 26, 16));

  // The printed labels.
  p.setRenderHint(QPainter::TextAntialiasing, true);
  label(p, QRect(424, 70, 38, 12), QStringLiteral("VM1"));
  label(p, QRect(461, 70, 38, 12), QStringLiteral("VM2"));
  label(p, QRect(498, 70, 38, 12), QStringLiteral("DSPoff"), 8);
  label(p, QRect(424, 105, 38, 12), QStringLiteral("+"), 11);
  // This rectangle overlaps those of the plus and minus signs. That does no harm, as the
  // rectangles serve to centre the text and paint no ground.
  label(p, QRect(442, 105, 42, 12), QStringLiteral("Vol"));
  label(p, QRect(461, 105, 38, 12), QStringLiteral("\u2212"), 11);
  label(p, QRect(498, 105, 38, 12), QStringLiteral("Mute"));
  label(p, QRect(424, 141, 38, 12), QStringLiteral("END"));
  label(p, QRect(461, 141, 38, 12), QStringLiteral("2ndOPT"), 8);

  // Screws in the corners.
  drawscrew(p, QPointF(10.5, 10.5), 35);
  drawscrew(p, QPointF(529.5, 10.5), -20);
  drawscrew(p, QPointF(10.5, 176.5), 70);
  drawscrew(p, QPointF(529.5, 177.5), 10);

  // The name along the bottom strip.
  {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(17);
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    p.setFont(f);
    const QRect name(31, 154, 110, 24);
    p.setPen(QColor(48, 50, 55));
    p.drawText(name.translated(0, 1), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Sonavix"));
    p.setPen(QColor(236, 238, 242));
    p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Sonavix"));
  }
  p.end();
  return face;
}

// ---------------------------------------------------------------------------------------------
// The LCD's pictures, pure black and white

void line2(QPainter& p, const QPolygon& points) {
  // The second copy one pixel lower makes the stroke two pixels thick, so a shape needs a free row
  // beneath its lowest point.
  p.drawPolyline(points);
  p.drawPolyline(points.translated(0, 1));
}

// Draws shapes with the painter and letters afterwards by direct pixel writes. Antialiasing stays
// off so that no greys appear. Pen and brush carry over from one symbol to the next, so each
// change below also affects what follows.
QImage drawicons() {
  QImage icons(125, 100, QImage::Format_RGB32);
  icons.fill(white);
  QPainter p(&icons);
  p.setRenderHint(QPainter::Antialiasing, false);

  // Input header: an arrow into a black box that carries DSP.
  p.fillRect(QRect(2, 11, 20, 3), Qt::black);
  // Without a pen the arrowheads are fill alone and gain no outline. This holds for the
  // loudspeaker's body too, until the arcs set a white pen.
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawPolygon(QPolygon({QPoint(21, 5), QPoint(29, 12), QPoint(21, 19)}));
  p.fillRect(QRect(32, 1, 37, 23), Qt::black);
  // Output header: an arrow into a black box with a loudspeaker.
  p.fillRect(QRect(71, 11, 12, 3), Qt::black);
  p.drawPolygon(QPolygon({QPoint(82, 5), QPoint(90, 12), QPoint(82, 19)}));
  p.fillRect(QRect(93, 1, 31, 23), Qt::black);
  p.setBrush(Qt::white);
  p.drawPolygon(QPolygon({QPoint(100, 9), QPoint(104, 9), QPoint(110, 4), QPoint(110, 20),
                          QPoint(104, 15), QPoint(100, 15)}));
  p.setBrush(Qt::NoBrush);
  p.setPen(Qt::white);
  // Angles count in sixteenths of a degree, anticlockwise from three o'clock: from -60 over a span
  // of 120 gives the right-hand bow of a sound wave. Both arcs are centred on y = 12, like the
  // loudspeaker.
  p.drawArc(QRect(107, 7, 8, 10), -60 * 16, 120 * 16);
  p.drawArc(QRect(106, 4, 14, 16), -60 * 16, 120 * 16);

  // The thirteen tiles: black, the symbol left white.
  const auto tile = [&](QPoint at) {
    // Blackens the tile and hands its corner back, so that a symbol can be written in coordinates
    // of its own tile and shifted there.
    p.fillRect(QRect(at, iconsheet::iconsize), Qt::black);
    return at;
  };
  p.setPen(Qt::white);
  {
    const QPoint o = tile(iconsheet::lowpass);
    line2(p, QPolygon({QPoint(3, 4), QPoint(13, 4), QPoint(20, 11), QPoint(22, 11)}).translated(o));
  }
  {
    const QPoint o = tile(iconsheet::highpass);
    line2(p, QPolygon({QPoint(3, 11), QPoint(5, 11), QPoint(12, 4), QPoint(22, 4)}).translated(o));
  }
  {
    const QPoint o = tile(iconsheet::bandpass);
    line2(p, QPolygon({QPoint(2, 11), QPoint(7, 11), QPoint(12, 3), QPoint(13, 3), QPoint(18, 11),
                       QPoint(23, 11)})
                 .translated(o));
  }
  {
    const QPoint o = tile(iconsheet::bandstop);
    line2(p, QPolygon({QPoint(2, 3), QPoint(7, 3), QPoint(12, 11), QPoint(13, 11), QPoint(18, 3),
                       QPoint(23, 3)})
                 .translated(o));
  }
  {
    const QPoint o = tile(iconsheet::hum);
    p.drawLine(o + QPoint(3, 12), o + QPoint(22, 12));
    const int heights[] = {9, 7, 5, 4, 3};
    // Five bars, each two pixels wide, stand on the base line at x = 4, 8, 12, 16 and 20 and
    // shrink to the right, like a tone with its weakening harmonics.
    for (int i = 0; i < 5; ++i) {
      const int x = 4 + 4 * i;
      p.drawLine(o + QPoint(x, 12 - heights[i]), o + QPoint(x, 12));
      p.drawLine(o + QPoint(x + 1, 12 - heights[i]), o + QPoint(x + 1, 12));
    }
  }
  {
    const QPoint o = tile(iconsheet::shift);
    p.drawLine(o + QPoint(2, 12), o + QPoint(11, 12));
    line2(p, QPolygon({QPoint(2, 11), QPoint(4, 6), QPoint(6, 4), QPoint(8, 7), QPoint(11, 11)})
                 .translated(o));
    p.drawLine(o + QPoint(13, 7), o + QPoint(21, 7));
    p.drawLine(o + QPoint(13, 8), o + QPoint(21, 8));
    // The arrowhead needs a filled brush, and it is taken away again afterwards so that later
    // shapes are not filled unasked.
    p.setBrush(Qt::white);
    p.drawPolygon(
        QPolygon({QPoint(19, 4), QPoint(23, 7), QPoint(23, 8), QPoint(19, 11)}).translated(o));
    p.setBrush(Qt::NoBrush);
  }
  {
    const QPoint o = tile(iconsheet::peak);
    p.drawLine(o + QPoint(2, 12), o + QPoint(13, 12));
    // A tall two-pixel spike on a base line; beside it an arrow points down.
    p.drawLine(o + QPoint(7, 2), o + QPoint(7, 12));
    p.drawLine(o + QPoint(8, 2), o + QPoint(8, 12));
    p.drawLine(o + QPoint(18, 2), o + QPoint(18, 10));
    p.drawLine(o + QPoint(19, 2), o + QPoint(19, 10));
    p.setBrush(Qt::white);
    p.drawPolygon(
        QPolygon({QPoint(15, 9), QPoint(22, 9), QPoint(19, 13), QPoint(18, 13)}).translated(o));
    p.setBrush(Qt::NoBrush);
  }
  {
    const QPoint o = tile(iconsheet::mute);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygon({QPoint(3, 6), QPoint(6, 6), QPoint(10, 2), QPoint(10, 13), QPoint(6, 9),
                            QPoint(3, 9)})
                      .translated(o));
    p.setBrush(Qt::NoBrush);
    // The strokes of the cross are doubled sideways, not downward as in line2, which thickens both
    // diagonals alike.
    p.drawLine(o + QPoint(14, 4), o + QPoint(21, 11));
    p.drawLine(o + QPoint(15, 4), o + QPoint(22, 11));
    p.drawLine(o + QPoint(21, 4), o + QPoint(14, 11));
    p.drawLine(o + QPoint(22, 4), o + QPoint(15, 11));
  }
  // These tiles get only their black ground here; their lettering follows once the painter has
  // ended.
  tile(iconsheet::noise);
  tile(iconsheet::groupfir);
  tile(iconsheet::groupiir);
  tile(iconsheet::groupother);
  tile(iconsheet::dspoff);
  p.end();

  pixeltext(icons, QRect(33, 1, 36, 23), "DSP", 3, white);
  pixeltext(icons, QRect(iconsheet::noise, iconsheet::iconsize), "NP", 2, white);
  pixeltext(icons, QRect(iconsheet::groupfir, iconsheet::iconsize), "FIR", 2, white);
  pixeltext(icons, QRect(iconsheet::groupiir, iconsheet::iconsize), "IIR", 2, white);
  pixeltext(icons, QRect(iconsheet::groupother, iconsheet::iconsize), "OTH", 2, white);
  // "DSP" and "off" are both 11 pixels wide at scale 1, so the same x lines them up. They fill
  // rows 2 to 6 and 9 to 13, leaving two rows between.
  pixeltext(icons, iconsheet::dspoff + QPoint(7, 2), "DSP", 1, white);
  pixeltext(icons, iconsheet::dspoff + QPoint(7, 9), "off", 1, white);
  return icons;
}

// Antialiasing is refused both by the painter and by the font, and a threshold then settles what
// remains: a grey of 127 becomes black, 128 white.
QImage drawgoodbye() {
  QImage bye(230, 60, QImage::Format_RGB32);
  bye.fill(white);
  QPainter p(&bye);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, false);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(40);
  f.setBold(true);
  f.setStyleStrategy(QFont::NoAntialias);
  p.setFont(f);
  p.setPen(Qt::black);
  p.drawText(bye.rect(), Qt::AlignCenter, QStringLiteral("Good bye!"));
  // Painting must be finished before the pixels are read and rewritten directly.
  p.end();
  // Whatever the font engine left between black and white goes to the nearer of the two.
  for (int y = 0; y < bye.height(); ++y)
    for (int x = 0; x < bye.width(); ++x)
      bye.setPixel(x, y, qGray(bye.pixel(x, y)) < 128 ? black : white);
  return bye;
}

}  // namespace

// An empty message brings the standing tag line in light italics, and warning then has no effect.
// A message is bold, amber for a warning and near white otherwise. The ground must be the strip as
// it was before any text.
void drawtagline(QImage& face, const QImage& ground, const QString& message, bool warning) {
  QPainter p(&face);
  const QRect strip = tagstrip;
  // Wipes the previous text. Without it antialiased letters would pile up over the old ones.
  p.drawImage(strip.topLeft(), ground);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(10);
  f.setItalic(message.isEmpty());
  f.setBold(!message.isEmpty());
  p.setFont(f);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  const QRect text = strip;
  if (message.isEmpty()) {
    p.setPen(QColor(190, 194, 202));
    p.drawText(text, Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("short-wave audio filter  \u00b7  11025 Hz live DSP"));
  } else {
    p.setPen(warning ? QColor(255, 196, 64) : QColor(226, 229, 234));
    // The message is shortened with an ellipsis to the strip's width, measured in the font set
    // above, so the font must be chosen first.
    p.drawText(text, Qt::AlignRight | Qt::AlignVCenter,
               p.fontMetrics().elidedText(message, Qt::ElideRight, text.width()));
  }
}

skinpictures drawskin() {
  QImage keys = drawkeys();
  skinpictures s{drawface(keys), keys, drawicons(), drawgoodbye(), QImage()};
  // Has to happen before drawtagline, or the saved ground would contain the tag line and later
  // messages would be written over it. copy makes an image of its own, so painting on the face
  // leaves it unchanged.
  s.tagground = s.face.copy(tagstrip);
  drawtagline(s.face, s.tagground, QString());
  return s;
}

}  // namespace sonavix
