// Window placement: where the placed windows (pupils, projects, free data
// access, system information) open again.
//
// The entry "Position" in the section named after the window, in the
// settings file CINIPFAD + QXINIDATEI, holds ten whole numbers joined by
// ",": flags, show state, minimised x and y, maximised x and y, and left,
// top, right, bottom of the normal rectangle (right and bottom exclusive).
// MDI children are placed in the coordinates of their MDI area, top-level
// windows in desktop coordinates. A malformed entry is deleted; a stored
// rectangle is moved, and shrunk where the area is smaller, wholly into
// view (the MDI area's viewport, or the desktop).
#pragma once

#include <QRect>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace qx::ui {

// Show states and flags as stored.
inline constexpr std::uint32_t kShowHide = 0;
inline constexpr std::uint32_t kShowNormal = 1;
inline constexpr std::uint32_t kShowMinimized = 2;
inline constexpr std::uint32_t kShowMaximized = 3;
inline constexpr std::uint32_t kRestoreToMaximized = 2;  // flag

struct WindowPlacement {
  std::uint32_t flags = 0;
  std::uint32_t showCmd = kShowNormal;
  std::int32_t minX = -1, minY = -1, maxX = -1, maxY = -1;
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// The stored text of a placement.
std::string placementText(const WindowPlacement& p);
// Reads a stored text: nothing unless it has exactly ten parts; each part
// is read by its leading number (blanks skipped, 0 when it has none).
std::optional<WindowPlacement> parsePlacement(std::string_view text);
// Leading whole number of a text: blanks skipped, optional sign; 0 when
// the text does not begin with a number. Clamped to 32 bits.
std::int64_t leadingNumber(std::string_view text);

// The widget that is placed for a window: the MDI frame of a data window
// or of an MDI child's content, else the window itself.
QWidget* placedWidget(QWidget* window);
// The area a placed widget must stay in (MDI viewport or available
// desktop); an empty rectangle when it cannot be known yet.
QRect placementArea(QWidget* placed);

// Reads and applies a window's placement as the system structure does.
bool GetWindowPlacement(QWidget* window, WindowPlacement& out);
bool SetWindowPlacement(QWidget* window, const WindowPlacement& p);
// Keeps the normal rectangle of a window up to date while it is neither
// maximised nor minimised (installed by LOADWINDOWPLACEMENT).
void trackPlacement(QWidget* window);

bool LOADWINDOWPLACEMENT(QWidget* window, std::string_view name);
bool SAVEWINDOWPLACEMENT(QWidget* window, std::string_view name);
void RESTOREFENSTER(std::string_view name, QWidget* window);
void SAVEFENSTER(std::string_view name, QWidget* window);

}  // namespace qx::ui
