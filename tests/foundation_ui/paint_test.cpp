#include "foundation/ui/winpaint.h"
#include "platform/gui/shell.h"

#include "platform/gui/app.h"

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMdiArea>
#include <QPainter>

#include <gtest/gtest.h>

using namespace qx::ui;

// Under the leak checker: fontconfig keeps its caches for the life of the
// process, which the checker reports as leaks of every test that draws text.
// Weak, so another test file of this program may give its own list.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace {

void ensureApp() { qx::gui::ensureQtApplication(); }

struct Channel {
  int v;
  int H;
  int i;
  int want;  // low 8 bits
};

TEST(PaintGradient, ChannelTable) {
  const Channel cases[] = {
      // |v| <= 128, positive: bright at the top, dark at the bottom.
      {100, 100, 1, 198}, {100, 100, 50, 100}, {100, 100, 100, 0},
      // negative: dark at the top.
      {-40, 100, 1, 0}, {-40, 100, 50, 40}, {-40, 100, 100, 80},
      // a >= 512: the value itself, wrapped to a byte.
      {300, 100, 1, 44}, {300, 100, 100, 44}, {256, 10, 5, 0}, {-256, 10, 5, 0},
      // the default 128: 255 on top once H exceeds 256, 256 - 256/H below that.
      {128, 300, 1, 255}, {128, 300, 300, 0}, {128, 100, 1, 253}, {128, 2, 1, 128},
      // 128 < v < 256: i*(2v-512)/H, negative numbers wrap (-112 -> 144).
      {200, 100, 100, 144}, {200, 100, 1, 255}, {200, 100, 50, 200},
      // v < -128: (H-i)*(2|v|-512)/H.
      {-200, 100, 1, 146}, {-200, 100, 100, 0},
      {0, 100, 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qx::ui::gradientChannel(c.v, c.i, c.H) & 0xFF, c.want)
        << "v=" << c.v << " H=" << c.H << " i=" << c.i;
  }
  EXPECT_EQ(qx::ui::gradientChannel(300, 7, 100), 300);
  EXPECT_EQ(qx::ui::gradientChannel(200, 100, 100), -112);  // truncation toward zero
  EXPECT_EQ(qx::ui::gradientChannel(200, 1, 100), -1);      // -1.12 -> -1, not -2
}

TEST(PaintGradient, PaintedLinesMatchTheTable) {
  ensureApp();
  // Client area 99 high -> H = 100 lines, the last one clipped.
  QImage img(30, 99, QImage::Format_RGB32);
  img.fill(Qt::magenta);
  {
    QPainter p(&img);
    GRADIENTFILL(p, Rect{0, 0, 30, 99}, 100, -40, 300);
  }
  const struct {
    int y;
    int r, g, b;
  } rows[] = {{0, 198, 0, 44}, {49, 100, 40, 44}, {98, 2, 79, 44}};
  for (const auto& row : rows) {
    for (int x : {0, 15, 29}) {
      EXPECT_EQ(QColor(img.pixel(x, row.y)), QColor(row.r, row.g, row.b)) << "y=" << row.y;
    }
  }
  // Each line is the colour of gradientLine, red in the low byte.
  for (int y = 0; y < 99; ++y) {
    const std::uint32_t c = qx::ui::gradientLine(100, -40, 300, y + 1, 100);
    ASSERT_EQ(QColor(img.pixel(7, y)), QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF)) << y;
  }
}

TEST(PaintBitmap, TilesCentreAndStretch) {
  // 320 x 200 tiles on 700 x 450: 3 x 3 from (0, 0), x outer, y inner.
  auto tiles = qx::ui::bitmapTargets(Rect{0, 0, 700, 450}, 320, 200, 4);
  ASSERT_EQ(tiles.size(), 9u);
  EXPECT_EQ(tiles.front(), (Rect{0, 0, 320, 200}));
  EXPECT_EQ(tiles[1], (Rect{0, 200, 320, 400}));
  EXPECT_EQ(tiles.back(), (Rect{640, 400, 960, 600}));
  // Bits 0 and 1 do not matter once bit 2 is set.
  EXPECT_EQ(qx::ui::bitmapTargets(Rect{0, 0, 700, 450}, 320, 200, 7).size(), 9u);
  // An area exactly two tiles wide still starts a third column at x = W.
  EXPECT_EQ(qx::ui::bitmapTargets(Rect{0, 0, 640, 200}, 320, 200, 4).size(), 6u);

  const struct {
    Rect client;
    int w, h;
    Rect want;
  } single[] = {
      {{0, 0, 100, 60}, 40, 20, {30, 20, 70, 40}},     // (101-40)>>1 = 30, (61-20)>>1 = 20
      {{0, 0, 101, 61}, 40, 20, {31, 21, 71, 41}},     // odd remainder: last pixel lost
      {{0, 0, 100, 60}, 101, 20, {0, 20, 101, 40}},    // (101-101) = 0: not stretched
      {{0, 0, 100, 60}, 102, 20, {0, 0, 100, 60}},     // one more: stretched over the area
      {{0, 0, 100, 60}, 40, 62, {0, 0, 100, 60}},
  };
  for (const auto& s : single) {
    auto r = qx::ui::bitmapTargets(s.client, s.w, s.h, 1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], s.want) << s.w << "x" << s.h;
  }
  EXPECT_TRUE(qx::ui::bitmapTargets(Rect{0, 0, 100, 60}, 0, 0, 4).empty());
}

TEST(PaintBitmap, DrawnTiledCentredAndStretched) {
  ensureApp();
  // A 4 x 3 bitmap, white with a red top-left pixel.
  QImage bmp(4, 3, QImage::Format_RGB888);
  bmp.fill(Qt::white);
  bmp.setPixelColor(0, 0, Qt::red);
  auto paint = [&](QSize size, std::uint32_t mode) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    WINDRAWBITMAP(p, Rect{0, 0, size.width(), size.height()}, bmp, mode);
    return img;
  };
  auto reds = [](const QImage& img) {
    std::vector<QPoint> out;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (img.pixelColor(x, y) == QColor(Qt::red)) out.push_back(QPoint(x, y));
    return out;
  };
  const auto tiled = paint(QSize(10, 7), 4);
  EXPECT_EQ(reds(tiled), (std::vector<QPoint>{{0, 0}, {4, 0}, {8, 0}, {0, 3}, {4, 3}, {8, 3},
                                              {0, 6}, {4, 6}, {8, 6}}));
  EXPECT_EQ(tiled.pixelColor(9, 6), QColor(Qt::white));  // clipped tiles still drawn
  const auto centred = paint(QSize(10, 7), 1);
  EXPECT_EQ(reds(centred), (std::vector<QPoint>{{3, 2}}));  // (11-4)>>1, (8-3)>>1
  EXPECT_EQ(centred.pixelColor(0, 0), QColor(Qt::black));   // not covered: left as it was
  const auto stretched = paint(QSize(3, 2), 1);
  EXPECT_NE(stretched.pixelColor(0, 0), QColor(Qt::black));
  EXPECT_NE(stretched.pixelColor(2, 1), QColor(Qt::black));
  // Through the painter: mode 2 is the gradient alone, 3 adds the centred bitmap.
  for (std::uint32_t mode : {2u, 3u}) {
    WINPAINT wp;
    wp.MODE = mode;
    wp.HBITMAP = bmp;
    QImage img(10, 7, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
      QPainter p(&img);
      wp.paint(p, Rect{0, 0, 10, 7});
    }
    EXPECT_EQ(reds(img).size(), mode == 3 ? 1u : 0u) << mode;
    EXPECT_EQ(img.pixelColor(0, 0), QColor(224, 224, 224)) << mode;  // default 128: 7 * 256 / 8
  }
  QImage none(5, 5, QImage::Format_RGB32);
  none.fill(Qt::black);
  {
    QPainter p(&none);
    WINDRAWBITMAP(p, Rect{0, 0, 5, 5}, QImage(), 4);
  }
  EXPECT_EQ(none.pixelColor(2, 2), QColor(Qt::black));
}

TEST(PaintBitmap, WaterResourceByNameWithoutCase) {
  ensureApp();
  for (const char* name : {"WATER", "Water", "water"}) {
    QImage img = qx::ui::LoadBitmap(QString::fromLatin1(name));
    ASSERT_FALSE(img.isNull()) << name;
    EXPECT_EQ(img.size(), QSize(320, 200));
    EXPECT_EQ(img.depth(), 24);
    EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(65, 125, 193));
    EXPECT_EQ(QColor(img.pixel(319, 199)), QColor(65, 125, 193));
  }
  EXPECT_TRUE(qx::ui::LoadBitmap(QStringLiteral("NOSUCH")).isNull());
}

TEST(PaintText, RectanglesFromEdgeOffsets) {
  const Rect client{0, 0, 700, 450};
  auto font = std::make_shared<FONT>(QStringLiteral("Arial"), 8);
  const WINRECT corner({}, {}, -10, -10);
  const struct {
    const WINRECT* rect;
    Rect want;
  } cases[] = {
      {nullptr, {0, 0, 700, 450}},
      {&corner, {0, 0, 690, 440}},
  };
  for (const auto& c : cases) {
    WINTEXT t("x", font, {}, {}, c.rect, 42);
    EXPECT_EQ(t.textRect(client), c.want);
  }
  // Negative left/top count from the far edge, positive right/bottom from the near one.
  const WINRECT box(-200, -50, 150, 40);
  WINTEXT t("x", font, {}, {}, &box);
  EXPECT_EQ(t.textRect(client), (Rect{500, 400, 150, 40}));
  // Members left empty keep the earlier value.
  Rect rc{1, 2, 3, 4};
  const WINRECT partial({}, 7, {}, {});
  SETRC(&partial, rc);
  EXPECT_EQ(rc, (Rect{1, 7, 3, 4}));
}

TEST(PaintText, FixedColoursBoldFontAndShadowUnit) {
  auto font = std::make_shared<FONT>(QStringLiteral("Arial Cyr"), 8);
  WINTEXT t("x", font, COLOR::predefined(6), COLOR::predefined(0));
  EXPECT_TRUE(font->Bold());  // the caller's font object itself
  EXPECT_EQ(t.OCOLOR, COLOR(168, 204, 248));
  EXPECT_EQ(t.OSHADOW, COLOR(120, 113, 114));
  EXPECT_EQ(t.DWFORMAT, 37u);
  EXPECT_TRUE(t.LSHADOW);
  EXPECT_EQ(t.shadowUnit(), 1);  // |-11| div 19 = 0 -> 1
  WINTEXT big("x", std::make_shared<FONT>(QStringLiteral("Arial"), 40));
  EXPECT_EQ(big.shadowUnit(), 2);  // 53 div 19
  big.OFONT->HEIGHT_X(-95);
  EXPECT_EQ(big.shadowUnit(), 5);

  const struct {
    std::uint32_t format;
    int flags;
  } fmt[] = {
      {37, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic},
      {42, Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine | Qt::TextShowMnemonic},
      {0x800, Qt::AlignLeft | Qt::AlignTop},
  };
  for (const auto& f : fmt) EXPECT_EQ(qx::ui::drawTextFlags(f.format), f.flags) << f.format;
}

TEST(PaintText, ShadowDrawnDownRightThenTextInPlace) {
  ensureApp();
  QImage img(200, 80, QImage::Format_RGB32);
  img.fill(Qt::black);
  auto font = std::make_shared<FONT>(QStringLiteral("Arial"), 40);
  WINTEXT t("I", font);
  {
    QPainter p(&img);
    t.WINDRAWTEXT(p, Rect{0, 0, 200, 80});
  }
  const QRgb text = QColor(168, 204, 248).rgb();
  const QRgb shadow = QColor(120, 113, 114).rgb();
  int textLeft = 999, shadowLeft = 999, textTop = 999, shadowTop = 999;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QRgb px = img.pixel(x, y) & 0xFFFFFF;
      if (px == (text & 0xFFFFFF)) {
        textLeft = std::min(textLeft, x);
        textTop = std::min(textTop, y);
      } else if (px == (shadow & 0xFFFFFF)) {
        shadowLeft = std::min(shadowLeft, x);
        shadowTop = std::min(shadowTop, y);
      }
    }
  }
  ASSERT_LT(textLeft, 999);
  ASSERT_LT(shadowLeft, 999);
  // The shadow's own pixels show only right of and below the text (n = 2).
  EXPECT_GT(shadowLeft, textLeft);
  EXPECT_GT(shadowTop, textTop);
  EXPECT_LE(shadowLeft - textLeft, 2 + 1);
}

class PaintWindow : public ::testing::Test {
protected:
  void SetUp() override {
    ensureApp();
    main = std::make_unique<qx::gui::ShellWindow>();
    area = main->mdiArea();
    main->resize(700, 450);
  }
  QImage grabArea() {
    main->show();
    QApplication::processEvents();
    return area->viewport()->grab().toImage();
  }
  std::unique_ptr<qx::gui::ShellWindow> main;
  QMdiArea* area = nullptr;
};

TEST_F(PaintWindow, AttachUpdateAndRemove) {
  EXPECT_EQ(SETPAINT(main.get(), std::nullopt), nullptr);  // no painter: nothing happens
  EXPECT_EQ(OWINPAINT(main.get()), nullptr);

  WINPAINT* wp = SETPAINT(main.get(), 4u, QStringLiteral("Water"), std::string("QX-Projekt"));
  ASSERT_NE(wp, nullptr);
  EXPECT_EQ(OWINPAINT(main.get()), wp);
  EXPECT_EQ(wp->HWND.data(), area->viewport());  // the MDI client area
  EXPECT_EQ(wp->MODE, 4u);
  EXPECT_EQ(wp->HBITMAP.size(), QSize(320, 200));
  ASSERT_EQ(wp->ATEXTS.size(), 1u);
  EXPECT_EQ(wp->ATEXTS[0]->CTEXT, "QX-Projekt");
  EXPECT_EQ(wp->ATEXTS[0]->OFONT->FACENAME_X(), QStringLiteral("Arial"));
  EXPECT_EQ(wp->ATEXTS[0]->OFONT->HEIGHT_X(), -53);
  EXPECT_TRUE(wp->ATEXTS[0]->OFONT->Bold());
  EXPECT_TRUE(area->viewport()->testAttribute(Qt::WA_OpaquePaintEvent));

  wp->ADDTEXT(std::make_shared<WINTEXT>("b", std::make_shared<FONT>(QStringLiteral("Arial"), 8)));
  // A second call without texts keeps them and hooks nothing twice.
  WINPAINT* again = SETPAINT(main.get(), 1u, QStringLiteral("nosuch"));
  EXPECT_EQ(again, wp);
  EXPECT_EQ(wp->ATEXTS.size(), 2u);
  EXPECT_TRUE(wp->HBITMAP.isNull());  // unknown bitmap: none loaded
  EXPECT_FALSE(area->viewport()->testAttribute(Qt::WA_OpaquePaintEvent));  // mode 1 is erased
  EXPECT_EQ(main->findChildren<QObject*>(QStringLiteral("OWINPAINT")).size(), 1);

  EXPECT_EQ(SETPAINT(main.get(), std::nullopt), nullptr);
  EXPECT_EQ(OWINPAINT(main.get()), nullptr);
}

TEST_F(PaintWindow, TiledWaterWithTitleAndCornerLineRendered) {
  WINPAINT* wp = SETPAINT(main.get(), 4u, QStringLiteral("Water"), std::string("QX-Projekt"));
  ASSERT_NE(wp, nullptr);
  const WINRECT corner({}, {}, -10, -10);
  wp->ADDTEXT(std::make_shared<WINTEXT>("Copyright (c) QX-Projekt",
                                        std::make_shared<FONT>(QStringLiteral("Arial Cyr"), 8),
                                        COLOR::predefined(6), COLOR::predefined(0), &corner, 42));
  wp->REFRESH();
  const QImage img = grabArea();
  ASSERT_FALSE(img.isNull());
  img.save(QStringLiteral("/tmp/qx_paint_water.png"));
  const QColor water(65, 125, 193);
  const QSize s = img.size();
  // Background everywhere away from the texts, also in the clipped last tiles.
  for (QPoint p : {QPoint(0, 0), QPoint(319, 199), QPoint(320, 200), QPoint(s.width() - 1, 5),
                   QPoint(5, s.height() - 1)}) {
    EXPECT_EQ(QColor(img.pixel(p)), water) << p.x() << "," << p.y();
  }
  // Title colour near the centre, corner text inside the 10-pixel margins.
  auto count = [&](QRect r, QColor c) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (QColor(img.pixel(x, y)) == c) ++n;
    return n;
  };
  const QColor text(168, 204, 248);
  EXPECT_GT(count(QRect(s.width() / 2 - 150, s.height() / 2 - 40, 300, 80), text), 50);
  EXPECT_GT(count(QRect(s.width() - 200, s.height() - 30, 190, 20), text), 10);
  EXPECT_EQ(count(QRect(s.width() - 10, 0, 10, s.height()), text), 0);
  EXPECT_EQ(count(QRect(0, s.height() - 10, s.width(), 10), text), 0);
}

TEST_F(PaintWindow, ModeOneDrawsOverTheAreasOwnBackground) {
  area->setBackground(QBrush(QColor(10, 20, 30)));
  WINPAINT* wp = SETPAINT(main.get(), 1u, QStringLiteral("Water"));
  ASSERT_NE(wp, nullptr);
  const QImage img = grabArea();
  // The area's own background first, then the bitmap centred on it.
  EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(10, 20, 30));
  EXPECT_EQ(QColor(img.pixel(img.width() - 1, img.height() - 1)), QColor(10, 20, 30));
  const int x0 = (img.width() + 1 - 320) >> 1;
  const int y0 = (img.height() + 1 - 200) >> 1;
  EXPECT_EQ(QColor(img.pixel(x0, y0)), QColor(65, 125, 193));
  EXPECT_EQ(QColor(img.pixel(x0 + 319, y0 + 199)), QColor(65, 125, 193));
  EXPECT_EQ(QColor(img.pixel(x0 - 1, y0)), QColor(10, 20, 30));
  EXPECT_EQ(QColor(img.pixel(x0 + 320, y0 + 200)), QColor(10, 20, 30));
  // Removed: the area paints itself alone again.
  SETPAINT(main.get(), std::nullopt);
  const QImage plain = area->viewport()->grab().toImage();
  EXPECT_EQ(QColor(plain.pixel(plain.width() / 2, plain.height() / 2)), QColor(10, 20, 30));
}

TEST_F(PaintWindow, GradientModeThreeWithCentredBitmap) {
  WINPAINT* wp = SETPAINT(main.get(), 3u, QStringLiteral("WATER"));
  ASSERT_NE(wp, nullptr);
  wp->RGB(100, -40, 0);
  const QImage img = grabArea();
  img.save(QStringLiteral("/tmp/qx_paint_gradient.png"));
  const int H = img.height() + 1;
  // Top line: the gradient; middle: the centred bitmap.
  const std::uint32_t top = qx::ui::gradientLine(100, -40, 0, 1, H);
  EXPECT_EQ(QColor(img.pixel(2, 0)), QColor(top & 0xFF, (top >> 8) & 0xFF, (top >> 16) & 0xFF));
  EXPECT_EQ(QColor(img.pixel(img.width() / 2, img.height() / 2)), QColor(65, 125, 193));
}

}  // namespace
