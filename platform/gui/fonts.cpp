/*
 * Maps Windows face names to Liberation fonts, builds fonts and colours from numbered kinds,
 * converts dialog units to pixels from a font's metrics, and centres windows on the primary
 * screen. makeFont goes through the same table as installFontSubstitutes, so a face is replaced
 * the same way whether Qt resolves it or the program asks substituteFace.
 */
#include "platform/gui/fonts.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <map>

namespace qx::gui {

namespace {
const std::map<std::string, std::string>& substitutes()
{
    // Built once on first use; find is exact and case-sensitive, so "arial" stays unreplaced, as
    // does any face not in the table.
    static const std::map<std::string, std::string> map = {
        {"MS Shell Dlg", "Liberation Sans"},  {"MS Shell Dlg 2", "Liberation Sans"},
        {"MS Sans Serif", "Liberation Sans"}, {"Microsoft Sans Serif", "Liberation Sans"},
        {"Arial", "Liberation Sans"},         {"Arial Cyr", "Liberation Sans"},
        {"Tahoma", "Liberation Sans"},        {"MS Serif", "Liberation Serif"},
        {"Times New Roman", "Liberation Serif"}, {"Courier New", "Liberation Mono"},
        {"Courier", "Liberation Mono"},
    };
    return map;
}
}  // namespace

void installFontSubstitutes()
{
    for (const auto& [from, to] : substitutes())
        QFont::insertSubstitution(QString::fromStdString(from), QString::fromStdString(to));
}

std::string substituteFace(const std::string& face)
{
    auto it = substitutes().find(face);
    return it == substitutes().end() ? face : it->second;
}

QFont makeFont(const std::string& face, int points, unsigned style)
{
    QFont f(QString::fromStdString(substituteFace(face)));
    // A point size of zero or less keeps the font's default size.
    if (points > 0)
        f.setPointSize(points);
    f.setBold(style & FontBold);
    f.setItalic(style & FontItalic);
    f.setUnderline(style & FontUnderline);
    // The monospace hint tests the face as given, before substitution, so "Courier" still gets it
    // after becoming Liberation Mono.
    if (face == "Courier New" || face == "Courier")
        f.setStyleHint(QFont::Monospace);
    return f;
}

QFont predefinedFont(int kind, unsigned style)
{
    switch (kind) {
    case 0: return makeFont("Courier New", 9, style);
    case 1: return makeFont("Courier New", 10, style);
    case 13: return makeFont("Arial", 18, style);
    default: return makeFont("Arial", 12, style);
    }
}

QColor predefinedColor(int number)
{
    switch (number) {
    case 0: return QColor(0, 0, 0);
    case 1: return QColor(0, 0, 128);
    case 2: return QColor(0, 128, 0);
    case 3: return QColor(0, 128, 128);
    case 4: return QColor(128, 0, 0);
    case 5: return QColor(128, 0, 128);
    case 6: return QColor(128, 128, 0);
    case 7: return QColor(255, 255, 255);
    case 8: return QColor(192, 192, 192);
    case 9: return QColor(128, 128, 128);
    default: return QColor(0, 0, 0);
    }
}

DialogUnits DialogUnits::of(const QFont& dialogFont)
{
    QFontMetricsF fm(dialogFont);
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    DialogUnits u;
    // Windows rounds the average width of the alphabet: (width / 26 + 1) / 2.
    u.baseX = std::floor((fm.horizontalAdvance(alphabet) / 26.0 + 1.0) / 2.0);
    u.baseY = std::ceil(fm.height());
    // A font with no measurable width or height falls back to the struct's defaults of 6 and 13.
    if (u.baseX < 1)
        u.baseX = 6;
    if (u.baseY < 1)
        u.baseY = 13;
    return u;
}

// Rounded to the nearest pixel: 10 dlu at baseX 6 is 10 * 6 / 4 = 15 px; 8 dlu at baseY 13 is 13
// px.
int DialogUnits::x(int dlu) const { return static_cast<int>(std::lround(dlu * baseX / 4.0)); }
int DialogUnits::y(int dlu) const { return static_cast<int>(std::lround(dlu * baseY / 8.0)); }

QSize desktopSize()
{
    QScreen* s = QGuiApplication::primaryScreen();
    // Without a primary screen the size falls back to 800x600.
    return s ? s->geometry().size() : QSize(800, 600);
}

void centerOnDesktop(QWidget* window)
{
    if (!window)
        return;
    QSize desk = desktopSize();
    QRect frame = window->frameGeometry();
    // Halving by shift: a 1920x1080 desktop and a 400x300 frame put the window's top-left at (760,
    // 390).
    int x = (desk.width() >> 1) - (frame.width() >> 1);
    int y = (desk.height() >> 1) - (frame.height() >> 1);
    window->move(x, y);
    window->update();
}

}  // namespace qx::gui
