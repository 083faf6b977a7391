#pragma once
// Fonts, colours, dialog units and desktop centring.
#include <QColor>
#include <QFont>
#include <QPoint>
#include <QSize>
#include <string>

class QWidget;

namespace qx::gui {

// Windows face names map to metric-compatible fonts ("Arial" -> Liberation
// Sans, "Courier New" -> Liberation Mono, "MS Shell Dlg" -> Liberation Sans).
void installFontSubstitutes();
std::string substituteFace(const std::string& face);

enum FontStyle : unsigned { FontNormal = 0, FontBold = 1, FontItalic = 2, FontUnderline = 4 };

// A font of a face and a point size (texts are UTF-8).
QFont makeFont(const std::string& face, int points, unsigned style = FontNormal);
// The library's predefined font kinds (0 small fixed pitch, 1 fixed pitch,
// 2 proportional, 13 large proportional); other kinds give kind 2.
QFont predefinedFont(int kind, unsigned style = FontNormal);

// The library's predefined colour numbers: 0 black, 1 blue, 2 green, 3 cyan,
// 4 red, 5 magenta, 6 yellow, 7 white (the dark shades of the 16-colour
// palette), 8 light grey, 9 dark grey.
QColor predefinedColor(int number);
inline QColor rgbColor(int r, int g, int b) { return QColor(r, g, b); }

// Dialog units of a dialog font: x = dlu * base width / 4, y = dlu * base height / 8.
struct DialogUnits {
    double baseX = 6;   // average character width in pixels
    double baseY = 13;  // character height in pixels
    static DialogUnits of(const QFont& dialogFont);
    int x(int dlu) const;
    int y(int dlu) const;
    QPoint point(int dx, int dy) const { return {x(dx), y(dy)}; }
    QSize size(int dw, int dh) const { return {x(dw), y(dh)}; }
};

// Moves a top-level window, keeping its size, to
// x = desktop right / 2 - width / 2, y = desktop bottom / 2 - height / 2.
void centerOnDesktop(QWidget* window);
// The primary screen's rectangle in pixels (the desktop window).
QSize desktopSize();

}  // namespace qx::gui
