/*
 * Checks the fixed palette objects: the row colours of WOXCOLORS, the named colours of COLORS, the
 * solid brushes of BRUSHES, the font heights of FONTS and FONT, and the class names that qx::Value
 * reports for them. The two helpers turn a COLOR and a predefinedColor entry into tuples, so one
 * comparison covers all three channels. Colours from the predefined table are compared against
 * that table rather than against fixed numbers.
 */
#include "foundation/ui/palettes.h"
#include "platform/gui/fonts.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace qx::ui;

namespace {

// A tuple lets EXPECT_EQ compare red, green and blue at once and print all three on a failure.
std::tuple<int, int, int> rgb(const COLOR& c) { return {c.Red(), c.Green(), c.Blue()}; }
// Expected values for entries taken from the predefined table, so these cases follow that table if
// it changes.
std::tuple<int, int, int> predefined(int n) {
  const QColor c = qx::gui::predefinedColor(n);
  return {c.red(), c.green(), c.blue()};
}

TEST(PaletteWoxColors, RowColoursAndTheirWindowsValues) {
  const WOXCOLORS w;
  EXPECT_EQ(rgb(w.BR_FEMALE()), std::make_tuple(151, 255, 151));
  EXPECT_EQ(rgb(w.BR_MALE()), std::make_tuple(255, 255, 187));
  EXPECT_EQ(rgb(w.BR_NORMAL()), std::make_tuple(197, 240, 255));
  // Red in the low byte.
  EXPECT_EQ(w.BR_FEMALE().RGB(), 0x97FF97u);
  EXPECT_EQ(w.BR_MALE().RGB(), 0xBBFFFFu);
  // Worked value: red 197 is 0xC5 in the low byte, green 240 is 0xF0, blue 255 is 0xFF in the high
  // byte, giving 0xFFF0C5.
  EXPECT_EQ(w.BR_NORMAL().RGB(), 0xFFF0C5u);
  EXPECT_EQ(w.BR_NORMAL().qcolor(), QColor(197, 240, 255));
}

TEST(PaletteWoxColors, SameObjectPerReadDistinctObjectsPerInstance) {
  const WOXCOLORS a;
  const WOXCOLORS b;
  // Each read returns a reference to the same member of one instance, while two instances hold
  // separate objects that compare equal.
  EXPECT_EQ(&a.BR_MALE(), &a.BR_MALE());
  EXPECT_NE(&a.BR_MALE(), &b.BR_MALE());
  EXPECT_EQ(a.BR_MALE(), b.BR_MALE());
  EXPECT_EQ(a.BR_FEMALE(), b.BR_FEMALE());
}

TEST(PaletteColors, NamedColours) {
  const COLORS c;
  const struct {
    const COLOR& colour;
    std::tuple<int, int, int> want;
  } cases[] = {
      {c.WHITE, {255, 255, 255}}, {c.BLACK, {0, 0, 0}},         {c.RED, predefined(4)},
      {c.BLUE, predefined(1)},      {c.GRAY, {128, 128, 128}},    {c.BROWN, {192, 96, 0}},
      {c.MEDIUMGREEN, {0, 160, 0}}, {c.DARKBLUE, {0, 0, 128}}, {c.DARKGREEN, {0, 128, 0}},
      {c.DARKRED, {192, 0, 0}},
  };
  for (const auto& k : cases) {
    // A default COLOR is empty (see the last test), so this shows that each named colour was
    // really set.
    EXPECT_FALSE(k.colour.empty());
    EXPECT_EQ(rgb(k.colour), k.want);
  }
}

TEST(PaletteBrushes, NamedBrushesIncludingThoseFromTheSharedColours) {
  // BRUSHES made before any COLORS object exists still gets its colours.
  const BRUSHES b;
  const struct {
    const BRUSH& brush;
    std::tuple<int, int, int> want;
  } cases[] = {
      {b.RED, predefined(4)},        {b.BROWN, {192, 96, 0}},       {b.YELLOW, {255, 255, 0}},
      {b.BLUE, {0, 255, 255}},     {b.GREEN, {128, 255, 0}},      {b.ORANGE, {255, 128, 0}},
      {b.BLACK, {0, 0, 0}},        {b.CYAN, predefined(3)},       {b.PINK, {255, 128, 192}},
      {b.PURPLE, {128, 128, 255}}, {b.MARSHY, {192, 192, 0}},     {b.LIGHTGRAY, {240, 240, 240}},
      {b.MEDIUMGRAY, {192, 192, 192}}, {b.DARKGRAY, {104, 104, 104}},
      {b.SYSTEMGRAY, {150, 155, 160}}, {b.DARKGREEN, {0, 128, 0}},
  };
  // Every brush must carry a set colour with the expected channels and a solid pattern.
  for (const auto& k : cases) {
    EXPECT_FALSE(k.brush.color().empty());
    EXPECT_EQ(rgb(k.brush.color()), k.want);
    EXPECT_EQ(k.brush.qbrush().style(), Qt::SolidPattern);
  }
  // Two calls return the same address, so all users share one COLORS object.
  EXPECT_EQ(&COLORS::shared(), &COLORS::shared());
}

TEST(PaletteFonts, StoredAttributesAndHeightAssign) {
  FONTS f;
  EXPECT_EQ(f.MSSERIF8.FACENAME_X(), QStringLiteral("MS Serif"));
  EXPECT_EQ(f.MSSERIF8.HEIGHT_X(), -11);  // 8 points at 96 dpi
  EXPECT_EQ(f.MSSERIF8.WEIGHT_X(), 400);
  EXPECT_EQ(f.MSSERIF8.PITCHANDFAMILY_X(), 0);

  FONT courier(QStringLiteral("Courier New"), 9);
  // 9 points at 96 dpi is 9 * 96 / 72 = 12 pixels, stored as a negative height.
  EXPECT_EQ(courier.HEIGHT_X(), -12);
  EXPECT_EQ(courier.HEIGHT_X(-13), -13);
  EXPECT_EQ(courier.HEIGHT_X(), -13);
  EXPECT_EQ(courier.FACENAME_X(), QStringLiteral("Courier New"));  // nothing else changed
  EXPECT_EQ(courier.WEIGHT_X(), 400);
  // The Qt font takes the height's magnitude as its pixel size: -13 gives 13.
  EXPECT_EQ(courier.qfont().pixelSize(), 13);

  const struct {
    int points;
    int height;
  } heights[] = {{8, -11}, {9, -12}, {10, -13}, {12, -16}, {40, -53}};
  for (const auto& h : heights) EXPECT_EQ(FONT::heightForPoints(h.points), h.height) << h.points;
}

TEST(PaletteObjects, ClassNamesForTheNamedValueStore) {
  // The store owns values whose class is exactly FONT or BRUSH.
  const qx::Value font(std::make_shared<FONT>(QStringLiteral("Courier New"), 9));
  const qx::Value brush(std::make_shared<BRUSH>(COLOR(158, 211, 253)));
  const qx::Value colour(std::make_shared<COLOR>(1, 2, 3));
  // className gives the exact class of the stored object, so FONT, BRUSH and COLOR each report
  // their own name.
  EXPECT_EQ(font.className(), "FONT");
  EXPECT_EQ(brush.className(), "BRUSH");
  EXPECT_EQ(colour.className(), "COLOR");
  ASSERT_TRUE(brush.objectAs<BRUSH>());
  // The brush keeps its colour: red 158 (0x9E) in the low byte, green 211 (0xD3), blue 253 (0xFD)
  // on top.
  EXPECT_EQ(brush.objectAs<BRUSH>()->color().RGB(), 0xFDD39Eu);
  EXPECT_TRUE(COLOR().empty());
  EXPECT_FALSE(COLOR().qcolor().isValid());
}

}  // namespace
