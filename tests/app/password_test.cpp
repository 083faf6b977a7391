// Start password records and the login rule.
#include <gtest/gtest.h>

#include "app/core/password.h"

namespace pw = qx::app::password;

// Each case turns the stored text into a record with 1000 iterations, or into an empty record when
// nothing is stored, and checks whether the typed text gets in. Blanks at the end of either side
// are ignored. Leading blanks, letter case and accented letters all count. An empty record accepts
// any input, even an empty one.
TEST(PasswordRecord, LoginRuleOverTheStoredRecord) {
  struct Case {
    std::string stored;  // "" = no password set
    std::string typed;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"abcd", "abcd", true},
      {"abcd", "abcd  ", true},       // trailing blanks do not count
      {"abcd      ", "abcd", true},   // nor in the stored password
      {"abcd", "ABCD", false},        // case counts
      {"abcd", "abc", false},
      {"abcd", "abcde", false},       // the stored text is no prefix rule
      {"abcd", "abcdX", false},
      {"abcd", " abcd", false},       // leading blanks count
      {" abcd", " abcd", true},
      {"abcdefghij", "abcdefghij", true},
      {"abcdefghij", "abcdefghi", false},
      {"abcdefghij", "abcdefghijX", false},
      {"Müller", "Müller", true},
      {"Müller", "Muller", false},
      {"", "irgendwas", true},
      {"", "", true},
  };
  for (const auto& c : cases) {
    // An empty stored text gives an empty record, not a hashed empty password, so the last two
    // cases test verify's rule for a record that is absent.
    std::string record = c.stored.empty() ? std::string() : pw::makeRecord(c.stored, 1000);
    EXPECT_EQ(pw::verify(c.typed, record), c.accepted) << "'" << c.stored << "' / '" << c.typed << "'";
  }
}

// Two records of the same password and count must differ, yet both must verify. The prefix check
// fixes the layout: the scheme, then the iteration count, then further fields split by '$'.
TEST(PasswordRecord, RecordHoldsNoClearTextAndIsSalted) {
  std::string a = pw::makeRecord("geheim", 1000);
  std::string b = pw::makeRecord("geheim", 1000);
  EXPECT_TRUE(pw::isRecord(a));
  EXPECT_EQ(a.rfind("pbkdf2-sha256$1000$", 0), 0u);
  EXPECT_EQ(a.find("geheim"), std::string::npos);
  EXPECT_NE(a, b);  // fresh salt each time
  EXPECT_TRUE(pw::verify("geheim", b));
}

TEST(PasswordRecord, MalformedRecordsAcceptNothing) {
  std::string good = pw::makeRecord("geheim", 1000);
  // parts(i) gives the offset just past the i-th '$' of good. For example, parts(2) is where the
  // field after the iteration count starts, so each variant below swaps one field and keeps the
  // rest of a real record.
  auto parts = [&](int i) {
    std::size_t pos = 0;
    for (int k = 0; k < i; ++k) pos = good.find('$', pos) + 1;
    return pos;
  };
  // Every variant must fail isRecord and refuse both the right password and an empty one. This
  // differs from an empty record, which lets everything in.
  const std::vector<std::string> bad = {
      "geheim",
      "unlesbar",
      "pbkdf2-sha256$1000$$",
      "pbkdf2-sha1" + good.substr(good.find('$')),
      "pbkdf2-sha256$10$" + good.substr(parts(2)),        // too few iterations
      "pbkdf2-sha256$abc$" + good.substr(parts(2)),
      good.substr(0, good.size() - 4),                     // hash cut short
      good + "$x",
      good.substr(0, parts(2)) + "!!!!" + good.substr(parts(3) - 1),
  };
  for (const auto& r : bad) {
    EXPECT_FALSE(pw::isRecord(r)) << r;
    EXPECT_FALSE(pw::verify("geheim", r)) << r;
    EXPECT_FALSE(pw::verify("", r)) << r;
  }
}

// A count of 1 or 0 yields an empty string instead of a record, and the first test shows that
// verify treats an empty record like no password at all.
TEST(PasswordRecord, IterationsOutsideTheRangeMakeNoRecord) {
  EXPECT_EQ(pw::makeRecord("geheim", 1), "");
  EXPECT_EQ(pw::makeRecord("geheim", 0), "");
}
