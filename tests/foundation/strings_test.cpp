/*
 * Table-driven checks of the qx text routines: blank trimming, strict base64 decoding, and several
 * ways of cutting a delimited text into parts. The cutting routines differ in how they treat
 * blanks, empty parts and a trailing delimiter. Each test loops over a local Case array and
 * streams the input into the failure message, so a failing row names itself.
 */
#include "foundation/strings.h"

#include <gtest/gtest.h>

namespace {

using Parts = std::vector<std::string>;

// xBase trims blanks only: a tab or a line end is part of the text.
TEST(Strings, AlltrimAndRtrimTakeBlanksOnly) {
  // Each row gives an input and what ALLTRIM and RTRIM must return for it. The rows with a tab or
  // CR LF at an end show that only the blank is removed, so "\tDaten " keeps its tab under both
  // routines.
  struct Case {
    const char* text;
    const char* all;
    const char* right;
  };
  const Case cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {"  Müller  ", "Müller", "  Müller"},
      {"a b", "a b", "a b"},
      {"\tDaten ", "\tDaten", "\tDaten"},
      {" Daten\t", "Daten\t", " Daten\t"},
      {" 4.2.001\r\n", "4.2.001\r\n", " 4.2.001\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qx::ALLTRIM(c.text), c.all) << c.text;
    EXPECT_EQ(qx::RTRIM(c.text), c.right) << c.text;
  }
}

TEST(Strings, DecodeBase64) {
  struct Case {
    const char* text;
    // std::nullopt marks input the decoder must refuse, while an empty std::string is a valid
    // empty result; this keeps an empty input apart from a refused one.
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", std::string()},
      {"TQ==", std::string("M")},
      {"TWE=", std::string("Ma")},
      {"TWFu", std::string("Man")},
      {"AP8A/w==", std::string("\0\xff\0\xff", 4)},
      {"+/+/", std::string("\xfb\xff\xbf", 3)},
      {"TWF", std::nullopt},     // not a multiple of four
      {"TQ=", std::nullopt},
      {"TR==", std::nullopt},    // pad bits not zero
      {"TWE==", std::nullopt},
      {"T===", std::nullopt},    // three pads
      {"TW=u", std::nullopt},    // a pad inside
      {"TW u", std::nullopt},    // a blank is no base64
      {"TWFu\n", std::nullopt},
      {"TWF-", std::nullopt},    // the URL alphabet is another
  };
  for (const Case& c : cases) EXPECT_EQ(qx::decodeBase64(c.text), c.bytes) << c.text;
}

TEST(Strings, String2Array) {
  struct Case {
    const char* text;
    const char* delimiter;
    Parts parts;
  };
  // Parts are trimmed of blanks, yet empty parts survive and a trailing delimiter adds one more
  // part: "a," gives two parts and ",," gives three. An empty text still yields one empty part.
  const Case cases[] = {
      {"a, b,,c", ",", {"a", "b", "", "c"}},
      {"", ",", {""}},
      {"a,", ",", {"a", ""}},
      {",a", ",", {"", "a"}},
      {"4.2.001", ".", {"4", "2", "001"}},
      {"  ohne Trenner  ", ",", {"ohne Trenner"}},
      {",,", ",", {"", "", ""}},
      {" x ; y ", ";", {"x", "y"}},
      {"Müller§Meier", "§", {"Müller", "Meier"}},
  };
  for (const auto& c : cases) EXPECT_EQ(qx::STRING2ARRAY(c.text, c.delimiter), c.parts) << c.text;
  // Called without a delimiter, STRING2ARRAY splits "a,b" at the comma.
  EXPECT_EQ(qx::STRING2ARRAY("a,b"), (Parts{"a", "b"}));
}

TEST(Strings, SplitString) {
  struct Case {
    const char* text;
    Parts parts;
  };
  // Unlike STRING2ARRAY, parts keep their blanks (" x" stays " x"). A last part that is empty or
  // blank is dropped, and an empty or blank text gives no parts at all, while "," still gives one
  // empty part.
  const Case cases[] = {
      {"1,2,3", {"1", "2", "3"}},
      {"1,,3", {"1", "", "3"}},
      {"1,2,", {"1", "2"}},
      {"1,2, ", {"1", "2"}},
      {"1,2, x", {"1", "2", " x"}},
      {"", {}},
      {" ", {}},
      {",", {""}},
      {"0,1,-1,-1,-1,-1,22,22,822,622", {"0", "1", "-1", "-1", "-1", "-1", "22", "22", "822", "622"}},
  };
  for (const auto& c : cases) EXPECT_EQ(qx::SPLITSTRING(c.text, ","), c.parts) << "'" << c.text << "'";
  // A two-character delimiter counts as one separator: "a::b::" gives "a" and "b", and the empty
  // tail is dropped as it is with the comma.
  EXPECT_EQ(qx::SPLITSTRING("a::b::", "::"), (Parts{"a", "b"}));
}

TEST(Strings, Token2) {
  struct Case {
    const char* text;
    long n;
    const char* part;
  };
  // n counts from 1. A position past the last part, or one that lands on an empty part, gives "".
  // Parts keep their blanks, so the third token of "1,2, " is a single blank.
  const Case cases[] = {
      {"1,2,3", 1, "1"}, {"1,2,3", 2, "2"}, {"1,2,3", 3, "3"},  {"1,2,3", 4, ""},
      {"1,,3", 2, ""},   {"1,,3", 3, "3"},  {" a , b", 2, " b"}, {"", 1, ""},
      {"abc", 1, "abc"}, {"abc", 2, ""},    {"1,2,", 3, ""},    {"1,2, ", 3, " "},
  };
  for (const auto& c : cases) EXPECT_EQ(qx::TOKEN2(c.text, ",", c.n), c.part) << c.text << " #" << c.n;
  EXPECT_EQ(qx::TOKEN2("x;y", ";", 2), "y");
  // Without a delimiter and a position, TOKEN2 returns the first comma-separated part.
  EXPECT_EQ(qx::TOKEN2("x,y"), "x");
}

TEST(Strings, CheckWindowPlacement) {
  // Only the count of comma-separated parts is judged. Exactly ten passes, even with an empty or
  // non-numeric part, while nine, eleven, a trailing comma or an empty text fail.
  const std::pair<const char*, bool> cases[] = {
      {"0,1,-1,-1,-1,-1,22,22,822,622", true},
      {"0,1,-1,-1,-1,-1,22,22,822", false},          // nine parts
      {"0,1,-1,-1,-1,-1,22,22,822,622,5", false},    // eleven
      {"0,1,-1,-1,-1,-1,22,22,822,", false},         // trailing comma
      {"0,1,-1,-1,-1,-1,22,22,822, ", false},
      {"0,1,,-1,-1,-1,22,22,822,622", true},         // an empty part still counts
      {"0,1,x,-1,-1,-1,22,22,822,622", true},
      {"", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(qx::CHECKWINDOWPLACEMENT(text), ok) << text;
}

}  // namespace
