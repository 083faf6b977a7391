/*
 * Paints the wizard's head band. paintEvent asks titleLayout for the rectangles that fit the
 * current band size, then fills the background and paints the two gradient strips with
 * FILLGRADIENT, which takes one colour per line from gradientColors. It then draws the icon, the
 * bold title clipped to its box, and the description in a font that descriptionFont shrinks until
 * the wrapped text fits. The layout and colour functions keep no state, so the widget's fields set
 * through the header's setters are the only input of a paint.
 */
#include "online/mlwizardtitle.h"

#include "foundation/trace.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace qx::online {

// The strips split the band at half its width, and the right one starts one pixel after the
// middle. Example: a 400×60 band with gradient height 7 and a 32-pixel icon gives strips
// (0,53,200,60) and (201,53,400,60), margin 14, icon (14,14,46,46), caption (66,10,380,50) and
// text (66,25,380,50).
TitleLayout titleLayout(QSize band, bool hasIcon, QSize iconSize, bool gradient, int gradientHeight) {
  TitleLayout l;
  int w = band.width(), h = band.height();
  int half = w / 2;
  l.gradient = gradient;
  if (gradient) {
    l.leftStrip = {0, h - gradientHeight, half, h};
    l.rightStrip = {half + 1, h - gradientHeight, w, h};
  }
  Box r{0, 0, w, h};
  if (hasIcon) {
    // The margin centres the icon vertically, and the same distance is kept from the left edge.
    int margin = (h - iconSize.height()) / 2;
    if (margin < 0) margin = 0;  // a band lower than its icon: the icon at the corner
    l.icon = {r.left + margin, r.top + margin, r.left + margin + iconSize.width(), r.top + margin + iconSize.height()};
    r.left += iconSize.width() + margin + 20;
  } else {
    r.left += 20;
  }
  r.right -= 20;
  r.top += 10;
  r.bottom -= 10;
  l.caption = r;
  r.top += 15;
  l.text = r;
  return l;
}

// Each channel moves by (end − start) / count per line and is rounded. It is then clamped between
// the two ends, so rounding cannot leave the range. A count of 0 gives only the start colour.
// Example: red from 128 to 255 over 4 steps uses a step of 31.75, giving 128, 160, 192, 223 and
// 255.
std::vector<QColor> gradientColors(QColor start, QColor end, int count) {
  if (count < 0) count = 0;
  int s[3] = {start.red(), start.green(), start.blue()};
  int e[3] = {end.red(), end.green(), end.blue()};
  double step[3] = {0, 0, 0};
  if (count != 0)
    for (int c = 0; c < 3; ++c) step[c] = static_cast<double>(e[c] - s[c]) / count;
  std::vector<QColor> out;
  out.reserve(static_cast<std::size_t>(count) + 1);
  for (int i = 0; i <= count; ++i) {
    int v[3];
    for (int c = 0; c < 3; ++c) {
      long x = std::lround(s[c] + step[c] * i);
      v[c] = static_cast<int>(std::clamp<long>(x, std::min(s[c], e[c]), std::max(s[c], e[c])));
    }
    out.emplace_back(v[0], v[1], v[2]);
  }
  return out;
}

int FILLGRADIENT(QPainter& p, const Box& box, QColor start, QColor end, bool alongWidth) {
  QX_TRACE("FILLGRADIENT");
  // A width of count gives count + 1 colours, so both edges get a line. The left strip (0..200)
  // gets 201 lines at x = 0 through 200, which is why the right strip begins at 201.
  int count = alongWidth ? box.right - box.left : box.bottom - box.top;
  auto colors = gradientColors(start, end, count);
  // save and restore give the caller back its own pen.
  p.save();
  for (int i = 0; i < static_cast<int>(colors.size()); ++i) {
    p.setPen(QPen(colors[static_cast<std::size_t>(i)], 1));
    // Lines leave out their end point, as the system's line drawing does.
    if (alongWidth) {
      // A box with no height paints nothing, but its lines are still counted in the return value.
      if (box.bottom > box.top) p.drawLine(box.left + i, box.top, box.left + i, box.bottom - 1);
    } else if (box.right > box.left) {
      p.drawLine(box.left, box.top + i, box.right - 1, box.top + i);
    }
  }
  p.restore();
  return static_cast<int>(colors.size());
}

QFont GETMENUFONTHANDLE() {
  QX_TRACE("GETMENUFONTHANDLE");
  // This is the font the application holds for menus.
  return QApplication::font("QMenu");
}

// The font steps down half a point at a time. A base font set in pixels starts from the point size
// Qt resolves for it. If even 6 points does not fit, 6 points is returned anyway.
QFont descriptionFont(const QFont& base, const Box& box, const QString& text) {
  // A negative width or height is clamped to 0, so a band that is too small yields an empty
  // rectangle.
  const QRect r(box.left, box.top, std::max(0, box.right - box.left), std::max(0, box.bottom - box.top));
  auto fits = [&](const QFont& f) {
    return QFontMetrics(f).boundingRect(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text).height() <= r.height();
  };
  if (fits(base)) return base;
  QFont f = base;
  double size = base.pointSizeF() > 0 ? base.pointSizeF() : QFontInfo(base).pointSizeF();
  while (size > 6) {
    size = std::max(6.0, size - 0.5);
    f.setPointSizeF(size);
    if (fits(f)) break;
  }
  return f;
}

QIcon ICOWIZ() {
  QX_TRACE("ICOWIZ");
  QIcon icon;
  // One pixmap is drawn for each size, so the icon has a native 16 and 32 pixel image.
  for (int size : {16, 32}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // u scales the drawing, which is laid out on a 32-unit grid, to the pixmap's size.
    double u = size / 32.0;
    // A globe with a downward arrow: fetching from the internet.
    p.setPen(QPen(QColor(0, 64, 160), 1.5 * u));
    p.setBrush(QColor(120, 170, 255));
    p.drawEllipse(QRectF(2 * u, 2 * u, 22 * u, 22 * u));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(8 * u, 2 * u, 10 * u, 22 * u));
    p.drawLine(QPointF(2 * u, 13 * u), QPointF(24 * u, 13 * u));
    QPainterPath arrow;
    arrow.moveTo(22 * u, 14 * u);
    arrow.lineTo(28 * u, 14 * u);
    arrow.lineTo(28 * u, 22 * u);
    arrow.lineTo(31 * u, 22 * u);
    arrow.lineTo(25 * u, 30 * u);
    arrow.lineTo(19 * u, 22 * u);
    arrow.lineTo(22 * u, 22 * u);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(0, 100, 0), 1 * u));
    p.setBrush(QColor(40, 180, 40));
    p.drawPath(arrow);
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

MLWIZARDTITLE::MLWIZARDTITLE(QWidget* parent) : QWidget(parent) {
  QX_TRACE("MLWIZARDTITLE:INIT");
}

void MLWIZARDTITLE::paintEvent(QPaintEvent*) {
  QX_TRACE("MLWIZARDTITLE:EXPOSE");
  QPainter p(this);
  QSize band = size();
  // The layout is recomputed on every paint from the current size, so a resize needs no extra
  // step.
  TitleLayout l = titleLayout(band, !icon_.isNull(), iconSize_, gradient_, gradientHeight_);
  p.fillRect(QRect(QPoint(0, 0), band), background_);
  if (l.gradient) {
    FILLGRADIENT(p, l.leftStrip, start_, end_, true);
    // The colours are swapped for the right strip, so both outer ends get the start colour and the
    // middle gets the end colour.
    FILLGRADIENT(p, l.rightStrip, end_, start_, true);
  }
  if (!icon_.isNull())
    p.drawPixmap(l.icon.left, l.icon.top, icon_.pixmap(iconSize_).scaled(iconSize_));
  QFont normal = GETMENUFONTHANDLE();
  QFont bold = normal;
  bold.setWeight(QFont::Bold);
  auto rect = [](const Box& b) { return QRect(b.left, b.top, std::max(0, b.right - b.left), std::max(0, b.bottom - b.top)); };
  p.setPen(Qt::black);
  p.setFont(bold);
  // The caption's clip is undone here before the description sets its own clip.
  p.save();
  p.setClipRect(rect(l.caption));
  p.drawText(rect(l.caption), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdString(caption_));
  p.restore();
  // The font is chosen for the description box, so the clip below cuts off no wrapped line.
  p.setFont(descriptionFont(normal, l.text, QString::fromStdString(text_)));
  p.setClipRect(rect(l.text));
  p.drawText(rect(l.text), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QString::fromStdString(text_));
}

}  // namespace qx::online
