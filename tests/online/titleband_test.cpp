// The title band: geometry and gradient as numbers, and a real paint.
#include <gtest/gtest.h>

#include <QImage>
#include <QFontMetrics>
#include <QPainter>

#include "online/dlginetupdate.h"
#include "online/mlwizardtitle.h"

using qx::online::Box;
using qx::online::titleLayout;

TEST(TitleBand, GeometryWithAndWithoutIcon) {
  auto l = titleLayout(QSize(600, 104), true, QSize(32, 32), true, 7);
  EXPECT_EQ(l.leftStrip, (Box{0, 97, 300, 104}));
  EXPECT_EQ(l.rightStrip, (Box{301, 97, 600, 104}));
  EXPECT_EQ(l.icon, (Box{36, 36, 68, 68}));
  EXPECT_EQ(l.caption.left, 88);
  EXPECT_EQ(l.caption.top, 10);
  EXPECT_EQ(l.caption.right, 580);
  EXPECT_EQ(l.caption.bottom, 94);
  EXPECT_EQ(l.text.left, 88);
  EXPECT_EQ(l.text.top, 25);

  auto plain = titleLayout(QSize(600, 104), false, QSize(32, 32), false, 7);
  EXPECT_EQ(plain.caption.left, 20);
  EXPECT_FALSE(plain.gradient);

  // Lower than its icon: the icon stays at the corner, nothing negative.
  auto low = titleLayout(QSize(200, 20), true, QSize(32, 32), true, 7);
  EXPECT_EQ(low.icon.left, 0);
  EXPECT_EQ(low.icon.top, 0);
}

TEST(TitleBand, GradientLines) {
  QColor start(128, 128, 255), end(255, 255, 255);
  auto c = qx::online::gradientColors(start, end, 300);
  ASSERT_EQ(c.size(), 301u);
  EXPECT_EQ(c.front(), start);
  EXPECT_EQ(c.back(), end);
  for (std::size_t i = 1; i < c.size(); ++i) EXPECT_GE(c[i].red(), c[i - 1].red());
  auto down = qx::online::gradientColors(end, start, 7);
  EXPECT_EQ(down.front(), end);
  EXPECT_EQ(down.back(), start);

  QImage img(20, 10, QImage::Format_RGB32);
  img.fill(Qt::black);
  QPainter p(&img);
  // Width 0: one line in the start colour.
  EXPECT_EQ(qx::online::FILLGRADIENT(p, Box{5, 0, 5, 10}, start, end, true), 1);
  EXPECT_EQ(qx::online::FILLGRADIENT(p, Box{10, 0, 19, 10}, start, end, true), 10);
  EXPECT_EQ(qx::online::FILLGRADIENT(p, Box{0, 2, 4, 5}, end, start, false), 4);
  p.end();
  EXPECT_EQ(img.pixelColor(5, 0), start);
  EXPECT_EQ(img.pixelColor(5, 9), start);
  EXPECT_EQ(img.pixelColor(10, 3), start);
  EXPECT_EQ(img.pixelColor(19, 3), end);
  EXPECT_EQ(img.pixelColor(6, 3), QColor(Qt::black));  // nothing else painted
  EXPECT_EQ(img.pixelColor(0, 2), end);
  EXPECT_EQ(img.pixelColor(0, 5), start);
}

TEST(TitleBand, PaintsBandStripsIconAndText) {
  qx::online::MLWIZARDTITLE band;
  band.resize(600, 104);
  band.setIcon(qx::online::ICOWIZ());
  band.MYCAPTION("Willkommen zum Update-Assistenten");
  band.CTEXT("Ein Text");
  QImage img(band.size(), QImage::Format_RGB32);
  band.render(&img);
  EXPECT_EQ(img.pixelColor(300, 5), QColor(Qt::white));                // background
  EXPECT_EQ(img.pixelColor(0, 100), QColor(128, 128, 255));            // outer end of the left strip
  EXPECT_EQ(img.pixelColor(599, 100).blue(), 255);                     // right strip towards its outer end
  EXPECT_LT(img.pixelColor(599, 100).red(), 140);
  EXPECT_EQ(img.pixelColor(300, 100), QColor(Qt::white));              // the middle
  bool iconPainted = false, titlePainted = false;
  for (int y = 36; y < 68; ++y)
    for (int x = 36; x < 68; ++x) iconPainted |= img.pixelColor(x, y) != QColor(Qt::white);
  for (int y = 10; y < 25; ++y)
    for (int x = 88; x < 300; ++x) titlePainted |= img.pixelColor(x, y).red() < 100;
  EXPECT_TRUE(iconPainted);
  EXPECT_TRUE(titlePainted);

  // Without the strip only the background stays at the bottom; a tiny band paints.
  band.LGRADIENT(false);
  band.render(&img);
  EXPECT_EQ(img.pixelColor(0, 100), QColor(Qt::white));
  band.resize(10, 5);
  QImage tiny(band.size(), QImage::Format_RGB32);
  band.render(&tiny);
}

// Every description of the wizard fits its band whole: a text too long for
// the menu font is drawn smaller rather than cut off at the last line.
TEST(TitleBand, TheWizardDescriptionsAreNeverCutOff) {
  qx::online::DLGINETUPDATE w(nullptr);
  const QSize band = w.title()->size();
  ASSERT_GT(band.height(), 0);
  const auto l = titleLayout(band, true, QSize(32, 32), true, 7);
  const QRect r(l.text.left, l.text.top, l.text.right - l.text.left, l.text.bottom - l.text.top);
  const QFont base = qx::online::GETMENUFONTHANDLE();
  namespace t = qx::online::wizardtext;
  const std::vector<std::string> texts = {t::kWelcome, t::kSearch, t::kTransfer, t::kDone,
                                          t::found("4.2.002", "4.2.001", 1234, 123456789012ULL)};
  for (const auto& text : texts) {
    const QString q = QString::fromStdString(text);
    const QFont f = qx::online::descriptionFont(base, l.text, q);
    EXPECT_LE(QFontMetrics(f).boundingRect(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, q).height(), r.height())
        << text;
    EXPECT_LE(f.pointSizeF(), base.pointSizeF());
  }
  // A short text keeps the menu font; a box far too small gets a smaller one.
  EXPECT_EQ(qx::online::descriptionFont(base, l.text, "Kurz").pointSizeF(), base.pointSizeF());
  const Box tiny{0, 0, 120, 30};
  EXPECT_LT(qx::online::descriptionFont(base, tiny, QString::fromStdString(t::kTransfer)).pointSizeF(),
            base.pointSizeF());
}
