/*
 * Checks collateCompare on CP1252 bytes. A German word list, converted from UTF-8 and reversed,
 * must sort back into its listed order, and a word must sort before any longer word it is a prefix
 * of.
 */
#include "platform/xbase/collate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win/cp1252.h"

using qx::xbase::collateCompare;

TEST(Collate, GermanOrder) {
  // All capitalised words precede all lowercase ones, each umlaut word follows its base-letter
  // neighbour, and "maße" comes after "mast".
  const std::vector<std::string> expected = {"Arnold", "Ärger", "Bauer", "Ober", "Öl", "Pabst",
                                             "Ulm",    "Übel",  "Zander", "arm", "ärmel", "masse",
                                             "mast",   "maße",  "zu"};
  std::vector<std::string> bytes;
  for (const auto& s : expected) bytes.push_back(qx::cp1252::fromUtf8(s));
  auto shuffled = bytes;
  std::reverse(shuffled.begin(), shuffled.end());
  std::sort(shuffled.begin(), shuffled.end(),
            [](const std::string& a, const std::string& b) { return collateCompare(a, b) < 0; });
  EXPECT_EQ(shuffled, bytes);
}

TEST(Collate, PrefixAndEquality) {
  EXPECT_LT(collateCompare("Mai", "Maier"), 0);
  EXPECT_GT(collateCompare("Maier", "Mai"), 0);
  EXPECT_EQ(collateCompare("Maier", "Maier"), 0);
  EXPECT_EQ(collateCompare("", ""), 0);
}
