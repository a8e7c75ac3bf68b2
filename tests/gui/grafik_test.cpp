// The LCD's drawing on offscreen surfaces, where every pixel can be computed: pictures ANDed onto
// the LCD colour, the preset name in its region, the status top and column for each group and
// every filter switch, the values beside them, the key faces on the window only and the good-bye
// picture.
#include "gui/grafik.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <vector>

namespace sonavix {
namespace {

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "grafik_test";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication instance(argc, argv);
  return instance;
}

// What an icon of the sheet looks like on the LCD: the sheet's pixels ANDed with the LCD colour.
QImage anded(const QImage& sheet, const QRect& from, QRgb lcdcolor) {
  QImage out(from.size(), QImage::Format_RGB32);
  out.fill(lcdcolor);
  andimage(out, QPoint(0, 0), sheet, from);
  return out;
}

QImage plain(QSize size, QRgb colour) {
  QImage out(size, QImage::Format_RGB32);
  out.fill(colour);
  return out;
}

// A text as the LCD writes it at (0, 0) of a region of `size` in the LCD colour.
QImage written(const lcdsurface& lcd, QSize size, const QString& text) {
  QImage out = plain(size, lcd.lcdcolor);
  lcd.text(out, 0, 0, text);
  return out;
}

class grafiktest : public ::testing::Test {
 protected:
  grafiktest() : pictures(drawskin()), g(lcd, e, pictures) {
    lcd.skin = pictures.face.copy();
    e.options.settingsready = false;  // values set here raise no handler
    e.options.presetkey = 1;
    e.options.lcdcolor = colorref(104, 144, 120);
    g.displayinit();
    g.lcdclear();
  }
  QImage skinpart(const QRect& r) const { return lcd.skin.copy(r); }
  QImage screenpart(const QRect& r) const { return lcd.screen.copy(r); }

  QGuiApplication& a = app();
  engine e;
  skinpictures pictures;
  lcdsurface lcd;
  grafik g;
  displaysnapshot s;
};

TEST(Grafik, AndCombinesAndClipsAtTheTargetsEdges) {
  app();
  QImage target = plain(QSize(4, 3), qRgb(0xF0, 0x0F, 0x3C));
  QImage source = plain(QSize(3, 3), qRgb(255, 255, 255));
  source.setPixel(0, 0, qRgb(0, 0, 0));
  source.setPixel(1, 0, qRgb(0x33, 0x33, 0x33));
  source.setPixel(2, 2, qRgb(0, 0, 0));
  andimage(target, QPoint(-1, 0), source, source.rect());  // column 0 of the source falls outside
  EXPECT_EQ(target.pixel(0, 0), qRgb(0x30, 0x03, 0x30));
  EXPECT_EQ(target.pixel(1, 0), qRgb(0xF0, 0x0F, 0x3C));
  EXPECT_EQ(target.pixel(1, 2), qRgb(0, 0, 0));
  EXPECT_EQ(target.pixel(3, 2), qRgb(0xF0, 0x0F, 0x3C));
  // A part of the source, placed at the far corner: only its first pixel lands.
  QImage t2 = plain(QSize(4, 3), qRgb(200, 100, 50));
  andimage(t2, QPoint(3, 2), source, QRect(0, 0, 2, 2));
  EXPECT_EQ(t2.pixel(3, 2), qRgb(0, 0, 0));
  EXPECT_EQ(t2.pixel(2, 2), qRgb(200, 100, 50));
}

TEST(Grafik, ColoursAndNumbers) {
  EXPECT_EQ(lcdrgb(colorref(1, 2, 3)), qRgb(1, 2, 3));
  EXPECT_EQ(lcdrgb(colorref(255, 42, 255)), qRgb(255, 42, 255));
  const struct {
    double v;
    const char* shown;
  } cases[] = {{-100.5, "-100"}, {2.5, "2"},  {3.5, "4"},
               {100.0, "100"},   {-0.4, "0"}, {49.99, "50"}};
  for (const auto& c : cases) EXPECT_EQ(statusnumber(c.v).toStdString(), c.shown) << c.v;
}

// The LCD in its colour, the two header pictures ANDed onto it, "1: " for preset key 1; the header
// strip reached the window.
TEST_F(grafiktest, LcdClearDrawsTheColourTheHeaderPicturesAndThePresetName) {
  EXPECT_EQ(lcd.lcdcolor, qRgb(104, 144, 120));
  EXPECT_EQ(skinpart(QRect(50, 18, 70, 25)),
            anded(pictures.icons, iconsheet::inputheader, lcd.lcdcolor));
  EXPECT_EQ(skinpart(QRect(250, 18, 55, 25)),
            anded(pictures.icons, iconsheet::outputheader, lcd.lcdcolor));
  EXPECT_EQ(skinpart(QRect(130, 25, 110, 15)), written(lcd, QSize(110, 15), QStringLiteral("1: ")));
  // Away from the pictures and the name the LCD is plain.
  EXPECT_EQ(skinpart(QRect(31, 50, 378, 98)), plain(QSize(378, 98), lcd.lcdcolor));
  EXPECT_EQ(screenpart(QRect(31, 14, 378, 34)), skinpart(QRect(31, 14, 378, 34)));
  // The frame around the LCD is untouched.
  EXPECT_EQ(lcd.skin.pixel(30, 80) & 0xFFFFFF, 0u);

  // Another colour: the pictures' black stays black, their white takes the new colour.
  e.options.lcdcolor = colorref(217, 109, 13);
  g.lcdclear();
  EXPECT_EQ(skinpart(QRect(50, 18, 70, 25)),
            anded(pictures.icons, iconsheet::inputheader, qRgb(217, 109, 13)));
}

TEST_F(grafiktest, PresetNameFillsItsRegionAndShowsIt) {
  // The longest name, of wide letters, stays inside the region.
  e.ini.presets[4].setname("WWWWWWWWWWWWWWWW");
  e.options.presetkey = 4;
  const QImage untouched = lcd.skin.copy();
  g.presetname();
  EXPECT_EQ(skinpart(QRect(240, 14, 20, 34)), untouched.copy(240, 14, 20, 34));
  e.ini.presets[4].setname("Nachtband");
  e.options.presetkey = 4;
  const QImage before = lcd.skin.copy();
  std::vector<QRect> shown;
  lcd.repaint = [&](const QRect& r) { shown.push_back(r); };
  g.presetname();
  EXPECT_EQ(skinpart(QRect(130, 25, 110, 15)),
            written(lcd, QSize(110, 15), QStringLiteral("4: Nachtband")));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], QRect(130, 25, 110, 20));
  EXPECT_EQ(screenpart(shown[0]), skinpart(shown[0]));
  for (int y = 0; y < 184; ++y)
    for (int x = 0; x < 540; ++x) {
      if (!QRect(130, 25, 110, 15).contains(x, y)) {
        ASSERT_EQ(lcd.skin.pixel(x, y), before.pixel(x, y)) << x << "," << y;
      }
    }
}

// For each group, which switches put which icon on which row, and the values beside them.
TEST_F(grafiktest, StatusColumnShowsEachGroupsFiltersAndValues) {
  toptions& o = e.options;
  o.setvalue(ctl::hpein, 1);
  o.setvalue(ctl::hpfreq, 300);
  o.setvalue(ctl::bf1ein, 1);
  o.setvalue(ctl::bf1sperr, 1);
  o.setvalue(ctl::bf2ein, 1);
  o.setvalue(ctl::CheckBox8, 1);
  o.setvalue(ctl::CheckBox12, 1);
  o.setvalue(ctl::CheckBox14, 1);
  o.setvalue(ctl::CheckBox6, 1);
  o.setvalue(ctl::CheckBox7, 1);
  s.shiftfreq = -100.5;
  s.peakcount = 17;
  s.humfreq = 50.4;
  const QPoint none(-1, -1);
  const struct {
    int view;
    QPoint group;
    QPoint icons[4];
    QString values[4];
  } cases[] = {
      {0,
       iconsheet::groupiir,
       {iconsheet::highpass, none, iconsheet::bandstop, iconsheet::bandpass},
       {QString::number(o.value(ctl::hpfreq)),
        {},
        QString::number(o.value(ctl::bf1freq)),
        QString::number(o.value(ctl::bf2freq))}},
      {1,
       iconsheet::groupfir,
       {none, iconsheet::lowpass, none, iconsheet::bandstop},
       {{},
        QString::number(o.value(ctl::TrackBar8)),
        {},
        QString::number(o.value(ctl::TrackBar2))}},
      {2,
       iconsheet::groupother,
       {none, iconsheet::shift, iconsheet::peak, none},
       {{}, QStringLiteral("-100"), QStringLiteral("17"), {}}},
  };
  const int rows[] = {45, 70, 95, 120};
  for (const auto& c : cases) {
    o.filterview = c.view;
    g.statusicons(s);
    EXPECT_EQ(skinpart(QRect(380, 20, 26, 16)),
              anded(pictures.icons, QRect(c.group, iconsheet::iconsize), lcd.lcdcolor))
        << c.view;
    EXPECT_EQ(skinpart(QRect(320, 16, 60, 24)), plain(QSize(60, 24), lcd.lcdcolor)) << c.view;
    for (int r = 0; r < 4; ++r) {
      const QImage expect =
          c.icons[r] == none
              ? plain(iconsheet::iconsize, lcd.lcdcolor)
              : anded(pictures.icons, QRect(c.icons[r], iconsheet::iconsize), lcd.lcdcolor);
      EXPECT_EQ(skinpart(QRect(QPoint(345, rows[r]), iconsheet::iconsize)), expect)
          << c.view << " row " << r;
      EXPECT_EQ(skinpart(QRect(375, rows[r], 34, 15)),
                written(lcd, QSize(34, 15), c.values[r]).copy(0, 0, 34, 15))
          << c.view << " row " << r << " " << c.values[r].toStdString();
    }
    EXPECT_EQ(screenpart(QRect(309, 16, 100, 24)), skinpart(QRect(309, 16, 100, 24)));
    EXPECT_EQ(screenpart(QRect(340, 45, 70, 95)), skinpart(QRect(340, 45, 70, 95)));
  }

  // The hum filter in any mode but off: its icon and the tracked frequency rounded.
  o.setvalue(ctl::RadioGroup1, 1);
  g.statusvalues(s);
  EXPECT_EQ(skinpart(QRect(375, 120, 34, 15)), written(lcd, QSize(34, 15), QStringLiteral("50")));
  g.statusicons(s);
  EXPECT_EQ(skinpart(QRect(345, 120, 26, 16)),
            anded(pictures.icons, QRect(iconsheet::hum, iconsheet::iconsize), lcd.lcdcolor));
}

TEST_F(grafiktest, MuteAndDspOffSitSideBySideBeforeTheGroupIcon) {
  const struct {
    bool mute, dspoff;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    s.muteon = c.mute;
    s.dspoff = c.dspoff;
    g.statusicons(s);
    const QImage blank = plain(iconsheet::iconsize, lcd.lcdcolor);
    EXPECT_EQ(skinpart(QRect(320, 20, 26, 16)),
              c.mute
                  ? anded(pictures.icons, QRect(iconsheet::mute, iconsheet::iconsize), lcd.lcdcolor)
                  : blank);
    EXPECT_EQ(skinpart(QRect(350, 20, 26, 16)),
              c.dspoff ? anded(pictures.icons, QRect(iconsheet::dspoff, iconsheet::iconsize),
                               lcd.lcdcolor)
                       : blank);
    EXPECT_EQ(skinpart(QRect(380, 20, 26, 16)),
              anded(pictures.icons, QRect(iconsheet::groupiir, iconsheet::iconsize), lcd.lcdcolor));
  }
}

// Key faces go to the window only: mode 1 pressed, 2 raised, any other nothing.
TEST_F(grafiktest, KeyFacesAreDrawnOnTheWindowOnly) {
  const QImage skinbefore = lcd.skin.copy();
  const QImage screenbefore = lcd.screen.copy();
  g.buttonface(0, 3, 467, 30);
  g.buttonface(3, 3, 467, 30);
  EXPECT_EQ(lcd.screen, screenbefore);
  g.buttonface(1, 3, 467, 30);
  EXPECT_EQ(screenpart(QRect(467, 29, 26, 16)), pictures.keys.copy(26, 48, 26, 16));
  g.buttonface(2, 8, 430, 156);
  EXPECT_EQ(screenpart(QRect(430, 155, 26, 16)), pictures.keys.copy(0, 128, 26, 16));
  EXPECT_EQ(lcd.skin, skinbefore);
}

TEST_F(grafiktest, GoodbyeCoversTheLcdWithThePicture) {
  g.goodbye();
  const QImage area = skinpart(QRect(31, 15, 377, 132));
  QImage expect = plain(QSize(377, 132), lcd.lcdcolor);
  andimage(expect, QPoint(90 - 31, 45 - 15), pictures.goodbye, pictures.goodbye.rect());
  EXPECT_EQ(area, expect);
  EXPECT_EQ(screenpart(QRect(31, 15, 377, 132)), area);
}

}  // namespace
}  // namespace sonavix
