#include "platform/win/text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <string>

#include "platform/win/drivetable.h"
#include "tests/common/test_locale.h"

namespace win = qx::win;

namespace {

struct Case {
  const char* text;
  const char* upper;
  const char* lower;
};

// Names, extensions and drive letters; "\xfc" is a single-byte "ü".
const Case kCases[] = {
    {"", "", ""},
    {"e", "E", "e"},
    {"schueler.dbf", "SCHUELER.DBF", "schueler.dbf"},
    {"QXProjekt.ini", "QXPROJEKT.INI", "qxprojekt.ini"},
    {"Montag.QXPR", "MONTAG.QXPR", "montag.qxpr"},
    {"zuname_s", "ZUNAME_S", "zuname_s"},
    {"i:", "I:", "i:"},
    {"müller ß", "MüLLER ß", "müller ß"},
    {"M\xfcller", "M\xfcLLER", "m\xfcller"},
    {"@[`{", "@[`{", "@[`{"},
};

void expectAsciiCase(const std::string& where) {
  for (const Case& c : kCases) {
    EXPECT_EQ(win::asciiUpper(c.text), c.upper) << where << ": " << c.text;
    EXPECT_EQ(win::asciiLower(c.text), c.lower) << where << ": " << c.text;
  }
  EXPECT_EQ(win::driveLetterOf("i:"), 'I') << where;
  EXPECT_EQ(win::driveLetterOf("\xdd:"), 0) << where;
  EXPECT_TRUE(win::isAsciiLetter('i')) << where;
  EXPECT_FALSE(win::isAsciiLetter('\xdd')) << where;
  for (char c : std::string("azAZ09"))
    EXPECT_TRUE(win::isAsciiLetterOrDigit(c)) << where << ": " << c;
  for (char c : std::string("\xdd\xfc\xe4\xdf\xb2@[`{/:._- "))
    EXPECT_FALSE(win::isAsciiLetterOrDigit(c)) << where << ": " << int(static_cast<unsigned char>(c));
  EXPECT_TRUE(win::hasExtension("QXPROJEKT.INI", ".ini")) << where;
}

// Upper and lower case of names touch a to z only, so that the bytes of
// umlauts never change.
TEST(Text, AsciiCaseTouchesOnlyAToZ) { expectAsciiCase("C"); }

// The same under locales whose own case mapping differs: in Turkish
// (ISO-8859-9) std::toupper makes "i" the dotted capital I (0xDD) and
// std::tolower "I" the dotless i (0xFD); in German (ISO-8859-1) "ü" becomes
// "Ü". A file name upper-cased that way names another file.
TEST(Text, AsciiCaseWhateverTheLocale) {
  struct Locale {
    const char* input;
    const char* charmap;
    int byte;        // that std::toupper maps ...
    int localUpper;  // ... to this under the locale
  };
  const Locale locales[] = {{"tr_TR", "ISO-8859-9", 'i', 0xDD}, {"de_DE", "ISO-8859-1", 0xFC, 0xDC}};
  std::string missing;
  int tried = 0;
  for (const Locale& l : locales) {
    qx::test::ScopedLocale locale(LC_CTYPE, l.input, l.charmap);
    if (!locale.active()) {
      missing += " " + locale.name();
      continue;
    }
    ++tried;
    // The locale really maps differently here; else this test would prove nothing.
    ASSERT_EQ(std::toupper(l.byte), l.localUpper) << locale.name();
    expectAsciiCase(locale.name());
  }
  if (tried == 0) GTEST_SKIP() << "no locale could be set or built with localedef:" << missing;
  if (!missing.empty()) std::printf("not tried, could not be built:%s\n", missing.c_str());
}

// The one extension test: the end of the name, a to z in any case.
TEST(Text, HasExtension) {
  struct Ext {
    const char* name;
    const char* ext;
    bool want;
  };
  const Ext cases[] = {
      {"Schueler.dbf", ".dbf", true},   {"SCHUELER.DBF", ".dbf", true},  {"a/b/Projekte.Dbf", ".DBF", true},
      {"Schueler.dbf.neu", ".dbf", false}, {"Schueler_dbf", ".dbf", false}, {"dbf", ".dbf", false},
      {".dbf", ".dbf", true},           {"", ".dbf", false},             {"Liste.PDF", ".pdf", true},
      {"Liste.pdf ", ".pdf", false},    {"M\xdc" "LLER.D\xc2" "F", ".dbf", false},
  };
  for (const Ext& c : cases) EXPECT_EQ(win::hasExtension(c.name, c.ext), c.want) << c.name << " " << c.ext;
}

}  // namespace
