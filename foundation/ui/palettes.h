// Colours, brushes and fonts under fixed names.
//
// COLOR, BRUSH and FONT are small value objects over QColor, QBrush and
// QFont. FONT keeps the logical description it was made from (the members
// a Windows LOGFONT has), which the *_X accesses read back. All three are
// objects that a Value can hold (the edit font and brushes are named values). The palette
// classes create their own objects at construction and hand out references
// to them, so every read of an access yields the same object.
#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QString>

#include "foundation/value.h"

#include <cstdint>
#include <memory>

namespace qx::ui {

// A colour object. RGB() is the Windows colour value (red in the low byte).
class COLOR : public qx::Object {
public:
  std::string className() const override { return "COLOR"; }
  COLOR() = default;  // empty: no colour
  COLOR(int red, int green, int blue);
  explicit COLOR(const QColor& c);

  // The window layer's predefined colours by number (0 black, 1 blue,
  // 3 cyan, 4 red, 7 white, ...).
  static COLOR predefined(int number);

  bool empty() const { return !valid_; }
  int Red() const { return red_; }
  int Green() const { return green_; }
  int Blue() const { return blue_; }
  std::uint32_t RGB() const;
  QColor qcolor() const;

  friend bool operator==(const COLOR& a, const COLOR& b) {
    return a.valid_ == b.valid_ && a.red_ == b.red_ && a.green_ == b.green_ && a.blue_ == b.blue_;
  }

private:
  bool valid_ = false;
  int red_ = 0, green_ = 0, blue_ = 0;
};

// A solid brush object.
class BRUSH : public qx::Object {
public:
  std::string className() const override { return "BRUSH"; }
  BRUSH() = default;
  explicit BRUSH(const COLOR& c) : color_(c) {}
  // The predefined brushes by number: 7 black, 0 white; others give black.
  static BRUSH predefined(int number);

  const COLOR& color() const { return color_; }
  QBrush qbrush() const;

private:
  COLOR color_;
};

// A font object with its stored logical description.
class FONT : public qx::Object {
public:
  std::string className() const override { return "FONT"; }
  // Family as the Windows API counts it (FF_DONTCARE etc.); 0 = none given.
  FONT(const QString& face, int points, std::uint8_t family = 0);

  // Points -> stored height at the program's 96 logical dots per inch:
  // minus the character height in pixels, rounded as MulDiv does.
  static std::int32_t heightForPoints(int points);

  std::uint8_t CHARSET_X() const { return charset_; }
  std::uint8_t CLIPPRECISION_X() const { return clipPrecision_; }
  QString FACENAME_X() const { return face_; }
  std::int32_t HEIGHT_X() const { return height_; }
  std::int32_t HEIGHT_X(std::int32_t h);  // assign: only the stored height changes
  std::uint8_t OUTPRECISION_X() const { return outPrecision_; }
  std::uint8_t PITCHANDFAMILY_X() const { return pitchAndFamily_; }
  std::uint8_t QUALITY_X() const { return quality_; }
  std::uint16_t WEIGHT_X() const { return weight_; }
  std::int32_t WIDTH_X() const { return width_; }

  bool Bold() const { return weight_ >= 700; }
  void Bold(bool on) { weight_ = on ? 700 : 400; }

  // The Qt font drawn with: the face (with the usual substitutions for the
  // Windows faces), pixel size |height|, weight.
  QFont qfont() const;

private:
  QString face_;
  std::int32_t height_ = 0;
  std::int32_t width_ = 0;
  std::uint16_t weight_ = 400;
  std::uint8_t charset_ = 1;  // DEFAULT_CHARSET
  std::uint8_t outPrecision_ = 0;
  std::uint8_t clipPrecision_ = 0;
  std::uint8_t quality_ = 0;
  std::uint8_t pitchAndFamily_ = 0;
};

// The row colours of the pupils, projects and free-access grids.
class WOXCOLORS {
public:
  WOXCOLORS();
  const COLOR& BR_FEMALE() const { return female_; }
  const COLOR& BR_MALE() const { return male_; }
  const COLOR& BR_NORMAL() const { return normal_; }

private:
  COLOR female_, male_, normal_;
};

// A named font set.
class FONTS {
public:
  FONTS();
  FONT MSSERIF8;
};

// A named colour set.
class COLORS {
public:
  COLORS();
  COLOR WHITE, BLACK, RED, BLUE, GRAY, BROWN, MEDIUMGREEN, DARKBLUE, DARKGREEN, DARKRED;

  // The one program-wide instance, created on first use.
  static const COLORS& shared();
};

// A named brush set; RED, BROWN and DARKGREEN take their colour from the
// program-wide COLORS instance.
class BRUSHES {
public:
  BRUSHES();
  BRUSH RED, BROWN, YELLOW, BLUE, GREEN, ORANGE, BLACK, CYAN, PINK, PURPLE, MARSHY,
      LIGHTGRAY, MEDIUMGRAY, DARKGRAY, SYSTEMGRAY, DARKGREEN;
};

}  // namespace qx::ui
