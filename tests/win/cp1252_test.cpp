/*
 * Exercises the code page 1252 helpers. Every byte value must survive a trip through UTF-8.
 * fromUtf8 writes the replacement byte for each character or malformed sequence it cannot map, and
 * reports any loss through its flag. The case helpers map letters only within the code page.
 */
#include "platform/win/cp1252.h"

#include <gtest/gtest.h>

namespace cp = qx::cp1252;

TEST(Cp1252, RoundTripOfEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  bool lossless = false;
  EXPECT_EQ(cp::fromUtf8(cp::toUtf8(all), '?', &lossless), all);
  EXPECT_TRUE(lossless);
}

TEST(Cp1252, Cases) {
  struct Case {
    const char* utf8;
    const char* bytes;
    bool lossless;
  } cases[] = {
      {"Müller", "M\xFCller", true},
      {"Größe €", "Gr\xF6\xDF" "e \x80", true},
      {"Łódź", "?\xF3" "d?", false},         // outside the code page
      {"a\xC3", "a?", false},                // truncated sequence
      {"\xC0\xAF", "??", false},             // overlong form
      {"\xED\xA0\x80", "???", false},        // surrogate
      {"", "", true},
  };
  for (const auto& c : cases) {
    // Seeded with the opposite of the expected value, so a call that never writes the flag fails
    // the check.
    bool lossless = !c.lossless;
    EXPECT_EQ(cp::fromUtf8(c.utf8, '?', &lossless), c.bytes) << c.utf8;
    EXPECT_EQ(lossless, c.lossless) << c.utf8;
  }
}

TEST(Cp1252, CaseMapping) {
  EXPECT_EQ(cp::upperUtf8("straße äöü"), "STRAßE ÄÖÜ");
  EXPECT_EQ(cp::lowerUtf8("ÄÖÜ Œ"), "äöü œ");
  EXPECT_TRUE(cp::equalNoCase("Fenster", "FENSTER"));
  // upperUtf8 keeps ß as ß, as the first check shows, so it never matches the two letters SS.
  EXPECT_TRUE(cp::equalNoCase("Größe", "GRÖSSE") == false);
  EXPECT_TRUE(cp::equalNoCase("größe", "GRÖßE"));
  EXPECT_FALSE(cp::equalNoCase("a", "ab"));
}
