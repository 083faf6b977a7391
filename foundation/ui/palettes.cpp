/*
 * Builds the colour, brush and font value objects and fills the fixed palettes. `COLOR` cuts each
 * component to one byte and packs them in Windows order. `FONT` turns points into a negative pixel
 * height at 96 dpi and maps Windows face names to Qt style hints when drawing. `COLORS` has one
 * shared instance, built on first use. `BRUSHES` reads `RED`, `BROWN` and `DARKGREEN` from it, so
 * building a `BRUSHES` also builds that instance if it does not exist yet.
 */
#include "foundation/ui/palettes.h"

#include "platform/gui/fonts.h"
#include "foundation/trace.h"

#include <algorithm>
#include <cstdlib>

namespace qx::ui {

// Masking keeps the low byte: 256 becomes 0, 300 becomes 44 and -1 becomes 255.
COLOR::COLOR(int red, int green, int blue)
    : valid_(true), red_(red & 0xFF), green_(green & 0xFF), blue_(blue & 0xFF) { QX_TRACE("COLOR:INIT"); }

// Delegating traces once and marks the colour valid; the trace then runs again, and validity is
// taken from the `QColor`.
COLOR::COLOR(const QColor& c) : COLOR(c.red(), c.green(), c.blue()) { QX_TRACE("COLOR:INIT"); valid_ = c.isValid(); }

COLOR COLOR::predefined(int number) { return COLOR(qx::gui::predefinedColor(number)); }

std::uint32_t COLOR::RGB() const {
  QX_TRACE("COLOR:RGB:ACCESS");
  // Red goes in the low byte: (255, 128, 0) gives 0x0080FF.
  return static_cast<std::uint32_t>(red_) | (static_cast<std::uint32_t>(green_) << 8) |
         (static_cast<std::uint32_t>(blue_) << 16);
}

QColor COLOR::qcolor() const { return valid_ ? QColor(red_, green_, blue_) : QColor(); }

BRUSH BRUSH::predefined(int number) {
  // Only number 0 gives white; every other number gives black.
  return BRUSH(number == 0 ? COLOR(255, 255, 255) : COLOR(0, 0, 0));
}

QBrush BRUSH::qbrush() const {
  // An empty colour gives a default `QBrush`, which has no fill style.
  return color_.empty() ? QBrush() : QBrush(color_.qcolor());
}

std::int32_t FONT::heightForPoints(int points) {
  // MulDiv(points, 96, 72) rounds half away from zero.
  const long long num = static_cast<long long>(std::abs(points)) * 96;
  // Sign is ignored: 8 or -8 points gives 768, then (1536 + 72) / 144 = 11, so the stored height
  // is -11.
  const long long px = (num * 2 + 72) / 144;
  return static_cast<std::int32_t>(-px);
}

FONT::FONT(const QString& face, int points, std::uint8_t family)
    : face_(face), height_(heightForPoints(points)), pitchAndFamily_(family) { QX_TRACE("FONT:INIT"); }

std::int32_t FONT::HEIGHT_X(std::int32_t h) {
  QX_TRACE("FONT:HEIGHT_X");
  // Only the height changes; drawing later uses its absolute value.
  height_ = h;
  return h;
}

QFont FONT::qfont() const {
  QString family = face_;
  QFont::StyleHint hint = QFont::AnyStyle;
  const QString lower = face_.toLower();
  if (lower == QLatin1String("courier new")) {
    hint = QFont::Monospace;
  } else if (lower.startsWith(QLatin1String("arial"))) {
    family = QStringLiteral("Arial");  // "Arial Cyr" is Arial with a Cyrillic code page
    hint = QFont::SansSerif;
  } else if (lower == QLatin1String("ms serif")) {
    hint = QFont::Serif;
  } else if (lower.startsWith(QLatin1String("ms s")) || lower == QLatin1String("microsoft sans serif")) {
    hint = QFont::SansSerif;
  }
  QFont f(family);
  f.setStyleHint(hint);
  // A stored height of 0 still draws at 1 pixel.
  f.setPixelSize(std::max(1, std::abs(height_)));
  // Weights of 700 or more draw bold; every other weight draws normal.
  f.setWeight(weight_ >= 700 ? QFont::Bold : QFont::Normal);
  return f;
}


WOXCOLORS::WOXCOLORS()
    : female_(151, 255, 151), male_(255, 255, 187), normal_(197, 240, 255) { QX_TRACE("WOXCOLORS:INIT"); }

FONTS::FONTS() : MSSERIF8(QStringLiteral("MS Serif"), 8) { QX_TRACE("FONTS:INIT"); }

COLORS::COLORS() {
  QX_TRACE("COLORS:INIT");
  WHITE = COLOR::predefined(7);
  BLACK = COLOR::predefined(0);
  RED = COLOR::predefined(4);
  BLUE = COLOR::predefined(1);
  QX_LINE();
  GRAY = COLOR(128, 128, 128);
  QX_LINE();
  BROWN = COLOR(192, 96, 0);
  QX_LINE();
  MEDIUMGREEN = COLOR(0, 160, 0);
  QX_LINE();
  DARKBLUE = COLOR(0, 0, 128);
  QX_LINE();
  DARKGREEN = COLOR(0, 128, 0);
  QX_LINE();
  DARKRED = COLOR(192, 0, 0);
}

const COLORS& COLORS::shared() {
  // A function-local static, constructed once on the first call.
  static const COLORS instance;
  return instance;
}

BRUSHES::BRUSHES() {
  QX_TRACE("BRUSHES:INIT");
  const COLORS& c = COLORS::shared();
  RED = BRUSH(c.RED);
  BROWN = BRUSH(c.BROWN);
  QX_LINE();
  YELLOW = BRUSH(COLOR(255, 255, 0));
  QX_LINE();
  BLUE = BRUSH(COLOR(0, 255, 255));
  QX_LINE();
  GREEN = BRUSH(COLOR(128, 255, 0));
  QX_LINE();
  ORANGE = BRUSH(COLOR(255, 128, 0));
  // Number 7 yields black, as does every number except 0.
  BLACK = BRUSH::predefined(7);
  CYAN = BRUSH(COLOR::predefined(3));
  QX_LINE();
  PINK = BRUSH(COLOR(255, 128, 192));
  QX_LINE();
  PURPLE = BRUSH(COLOR(128, 128, 255));
  QX_LINE();
  MARSHY = BRUSH(COLOR(192, 192, 0));
  QX_LINE();
  LIGHTGRAY = BRUSH(COLOR(240, 240, 240));
  QX_LINE();
  MEDIUMGRAY = BRUSH(COLOR(192, 192, 192));
  QX_LINE();
  DARKGRAY = BRUSH(COLOR(104, 104, 104));
  QX_LINE();
  SYSTEMGRAY = BRUSH(COLOR(150, 155, 160));
  DARKGREEN = BRUSH(c.DARKGREEN);
}

}  // namespace qx::ui
