// Painted window backgrounds: a bitmap (tiled, centred or stretched) or a
// vertical colour gradient, with texts drawn on top, each optionally with
// a drop shadow.
//
// SETPAINT attaches a WINPAINT to a window (its OWINPAINT). The painter
// hooks the paint events of the window's client surface: the MDI client
// area of a main window, the viewport of a scroll area, else the widget
// itself. Geometry and colours are computed by the pure functions below,
// so they can be checked without a display.
#pragma once

#include "foundation/ui/palettes.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QPainter;

namespace qx::ui {

// A Windows RECT: right and bottom are exclusive.
struct Rect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Mode bits of WINPAINT::MODE.
inline constexpr std::uint32_t kPaintCentred = 1;
inline constexpr std::uint32_t kPaintGradient = 2;
inline constexpr std::uint32_t kPaintTiled = 4;

// DrawText format bits that the texts use.
inline constexpr std::uint32_t kDtCenter = 0x1;
inline constexpr std::uint32_t kDtRight = 0x2;
inline constexpr std::uint32_t kDtVCenter = 0x4;
inline constexpr std::uint32_t kDtBottom = 0x8;
inline constexpr std::uint32_t kDtWordBreak = 0x10;
inline constexpr std::uint32_t kDtSingleLine = 0x20;
inline constexpr std::uint32_t kDtNoPrefix = 0x800;

// One channel of gradient line i (1..H) for the parameter v, before the
// low 8 bits are taken.
std::int32_t gradientChannel(std::int32_t v, std::int32_t i, std::int32_t H);
// The colour of gradient line i as a Windows colour value (red low byte).
std::uint32_t gradientLine(std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t i,
                           std::int32_t H);

// Where the bitmap of size w x h lands in the client rectangle for a mode:
// every tile, or the one centred or stretched rectangle. Empty for a
// bitmap without pixels.
std::vector<Rect> bitmapTargets(const Rect& client, std::int32_t w, std::int32_t h,
                                std::uint32_t mode);

// Qt alignment flags for DrawText format bits.
int drawTextFlags(std::uint32_t format);

// The bitmap resources of the program, by name without regard to case.
// "WATER" is built in: 320 x 200, every pixel RGB 65,125,193.
QImage LoadBitmap(const QString& name);

// Edge offsets of a text rectangle; a missing member means no offset.
class WINRECT {
public:
  WINRECT(std::optional<std::int32_t> left = {}, std::optional<std::int32_t> top = {},
          std::optional<std::int32_t> right = {}, std::optional<std::int32_t> bottom = {});
  std::optional<std::int32_t> LEFT, TOP, RIGHT, BOTTOM;
};

// Copies the members of rect that hold a number into rc.
void SETRC(const WINRECT* rect, Rect& rc);

// One painted text.
class WINTEXT {
public:
  // The font object is set to bold. The text is always drawn in
  // RGB 168,204,248 over a shadow in RGB 120,113,114: the colour arguments
  // do not change that. A format replaces the default 37
  // (centred on one line, vertically centred).
  WINTEXT(std::string text, std::shared_ptr<FONT> font, const COLOR& colour = {},
          const COLOR& shadow = {}, const WINRECT* rect = nullptr,
          std::optional<std::uint32_t> format = {});

  std::shared_ptr<FONT> OFONT;
  std::string CTEXT;
  Rect STRURECT;
  COLOR OCOLOR;
  COLOR OSHADOW;
  bool LSHADOW = true;
  std::uint32_t DWFORMAT = 37;

  // The text rectangle inside the client rectangle.
  Rect textRect(const Rect& client) const;
  // n = max(1, |font height| div 19): the shadow distance and half the step.
  std::int32_t shadowUnit() const;
  // Draws the shadow (when LSHADOW) and then the text.
  void WINDRAWTEXT(QPainter& p, const Rect& client) const;
};

using WinTextPtr = std::shared_ptr<WINTEXT>;

// The painting state of a window.
class WINPAINT {
public:
  std::uint32_t MODE = 0;
  std::vector<WinTextPtr> ATEXTS;
  QPointer<QWidget> HWND;  // the hooked client surface
  QImage HBITMAP;          // null when no bitmap is loaded
  std::int32_t LIR = 128, LIG = 128, LIB = 128;

  WINPAINT& REFRESH();
  WINPAINT& DELETEBITMAP();
  void RGB(std::int32_t red, std::int32_t green, std::int32_t blue);
  WinTextPtr ADDTEXT(WinTextPtr text);

  // Paints the whole background and the texts into a client rectangle.
  void paint(QPainter& p, const Rect& client) const;
};

// The two background painters.
void GRADIENTFILL(QPainter& p, const Rect& client, std::int32_t red, std::int32_t green,
                  std::int32_t blue);
void WINDRAWBITMAP(QPainter& p, const Rect& client, const QImage& bitmap,
                   std::uint32_t mode);

// The texts argument of SETPAINT: none, one plain string, one text or a list.
using PaintTexts = std::variant<std::monostate, std::string, WinTextPtr, std::vector<WinTextPtr>>;

// Attaches or updates the painter of a window (mode given) or removes it
// (no mode). Returns the window's painter, or nullptr after removal.
// A plain string becomes a text in bold 40-point "Arial"; no texts keeps the
// texts attached earlier. The surface is hooked once only.
WINPAINT* SETPAINT(QWidget* window, std::optional<std::uint32_t> mode,
                   const QString& bitmapName = {}, const PaintTexts& texts = {});

// The window's painter (its OWINPAINT), or nullptr.
WINPAINT* OWINPAINT(QWidget* window);

}  // namespace qx::ui
