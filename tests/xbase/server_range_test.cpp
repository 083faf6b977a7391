// Key ranges of an order for one value of a field: every record that holds
// the value, in the walk order, and where an order cannot give them all, no
// range at all.
#include <gtest/gtest.h>

#include <set>

#include "platform/win/failpoint.h"
#include "platform/xbase/files.h"
#include "tests/xbase/server_fixture_test.h"

namespace qx::xbase {
namespace {

using namespace testing;

// Classes that start like one another, differ in case or umlaut only, or
// end in a NUL instead of blanks; a class left blank; deleted pupils.
std::vector<Pupil> trickyPupils() {
  // A class of "5a" followed by a NUL, 3 bytes; a plain string literal would stop at the NUL.
  const std::string nul("5a\0", 3);
  const std::vector<std::string> classes = {"5a", "5a1", "5A", " 5a", "5ä", nul, "", "5", "5a", "5b"};
  const char* names[] = {"Müller", "Muller", "Möller", "Äbel", "Abel", "Zeh"};
  std::vector<Pupil> out;
  for (int i = 0; i < 48; ++i) {
    Pupil p;
    // Since 7 and 10 share no factor, i*7%10 visits all ten entries. i=0,1,2 gives "5a", "5",
    // "5ä".
    p.klasse = classes[static_cast<std::size_t>(i * 7 % 10)];
    p.zuname = names[i % 6];
    p.vorname = i % 5 == 0 ? "Anna" : "Ben";
    p.sex = i % 2;
    p.projekt = i % 4;
    // Rows 4, 13, 22, 31 and 40 are deleted.
    p.deleted = i % 9 == 4;
    out.push_back(p);
  }
  return out;
}

// Strips trailing blanks and NULs, so the model treats "5a", "5a  " and the NUL-ended class as one
// value.
std::string rtrimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

class KeyRanges : public ::testing::Test {
 protected:
  void SetUp() override {
    rows = trickyPupils();
    makePupils(dir.path(), rows, true);
    // The true flag makes KLDESC descending, as the reversed model in the first test expects. The
    // order is added before the reader opens.
    DBSERVER w(dir.file("Schueler.dbf"), false);
    ASSERT_TRUE(w.USED());
    w.SETORDERCONDITION("", true);
    ASSERT_TRUE(w.CREATEORDER("KLDESC", "", "Klasse+zuname_s", false));
    EXPECT_TRUE(w.CLOSE());
    ASSERT_TRUE(db.open(dir.file("Schueler.dbf"), true, true));
  }
  // Looks an order up by exact name, and records a test failure and returns an empty OrderInfo
  // when none matches.
  OrderInfo order(const std::string& name) {
    for (const OrderInfo& o : db.orderList())
      if (o.name == name) return o;
    ADD_FAILURE() << name;
    return {};
  }
  // Computes the key range for one field value, then reads its record numbers. Both steps are
  // expected to succeed.
  std::vector<std::uint32_t> range(const std::string& orderName, const char* field, const Value& v) {
    KeyRange r;
    std::vector<std::uint32_t> out;
    EXPECT_TRUE(db.keyRange(order(orderName), db.table().fieldIndex(field), v, &r).ok()) << orderName;
    EXPECT_TRUE(db.rangeRecnos(r, &out).ok());
    return out;
  }

  TempFolder dir;
  std::vector<Pupil> rows;
  DBSERVER db;
};

TEST_F(KeyRanges, HoldEveryRecordOfTheValueInWalkOrderAndNoOther) {
  const std::string nul("5a\0", 3);
  // The values include ones that differ only by case, umlaut, leading blank or trailing NUL, one
  // absent class ("6c") and one longer than the field.
  for (const std::string& k : {std::string("5a"), std::string("5a1"), std::string("5A"), std::string(" 5a"),
                               std::string("5ä"), nul, std::string("5a  "), std::string(""), std::string("5"),
                               std::string("6c"), std::string("5a12345678901234")}) {
    SCOPED_TRACE("class '" + k + "'");
    // Deleted records too: visibility is the reader's.
    std::vector<std::uint32_t> want;
    // The model includes deleted records, since the range leaves visibility to the caller.
    for (std::uint32_t r : modelWalk(rows, "SCHUELER", false, true))
      if (rtrimmed(cp1252::fromUtf8(rows[r - 1].klasse)) == rtrimmed(cp1252::fromUtf8(k))) want.push_back(r);
    EXPECT_EQ(range("SCHUELER", "KLASSE", Value(k)), want);
    // A descending order gives them the other way round.
    std::vector<std::uint32_t> down;
    for (std::uint32_t r = 1; r <= rows.size(); ++r)
      if (rtrimmed(cp1252::fromUtf8(rows[r - 1].klasse)) == rtrimmed(cp1252::fromUtf8(k))) down.push_back(r);
    // The descending model puts the larger class-plus-surname key first and breaks ties by the
    // higher record number.
    std::stable_sort(down.begin(), down.end(), [&](std::uint32_t a, std::uint32_t b) {
      const std::string ka = padBytes(rows[a - 1].klasse, 14) + padBytes(rows[a - 1].zuname, 20);
      const std::string kb = padBytes(rows[b - 1].klasse, 14) + padBytes(rows[b - 1].zuname, 20);
      if (int c = collateCompare(ka, kb); c != 0) return c > 0;
      return a > b;
    });
    EXPECT_EQ(range("KLDESC", "KLASSE", Value(k)), down);
  }
  // Projects 0 to 3 occur, and 7 does not, so its range must be empty.
  for (double p : {0.0, 1.0, 3.0, 7.0}) {
    std::vector<std::uint32_t> want;
    for (std::uint32_t r : modelWalk(rows, "PROJEKT", false, true))
      if (rows[r - 1].projekt == p) want.push_back(r);
    EXPECT_EQ(range("PROJEKT", "PROJEKT", Value(p)), want) << p;
  }
}

// A range is served only when the key starts with the bare field, the order has no condition and
// is not unique, and the value has the field's type. Every other case must be refused.
TEST_F(KeyRanges, NoRangeWhereAnOrderCouldMissRecords) {
  struct Case {
    const char* key;
    const char* condition;
    bool unique;
    const char* field;
    Value value;
    bool served;
  } cases[] = {
      {"Klasse", "", false, "KLASSE", Value("5a"), true},
      {"Klasse+str(sex,1,0)+zuname_s", "", false, "KLASSE", Value("5a"), true},
      {"projekt", "", false, "PROJEKT", Value(1.0), true},
      {"left(Klasse,14)+zuname_s", "", false, "KLASSE", Value("5a"), false},
      {"upper(Klasse)", "", false, "KLASSE", Value("5a"), false},
      {"zuname_s+Klasse", "", false, "KLASSE", Value("5a"), false},
      {"Klasse-zuname_s", "", false, "KLASSE", Value("5a"), false},
      {"(Klasse)+zuname_s", "", false, "ZUNAME_S", Value("Abel"), false},
      {"str(projekt,2)+Klasse", "", false, "PROJEKT", Value(1.0), false},
      {"projekt+0", "", false, "PROJEKT", Value(1.0), false},
      {"Klasse", "projekt>0", false, "KLASSE", Value("5a"), false},
      {"Klasse", "", true, "KLASSE", Value("5a"), false},
      {"Klasse", "", false, "KLASSE", Value(5.0), false},
      {"projekt", "", false, "PROJEKT", Value("1"), false},
      {"Klasse", "", false, "KLASSE", Value("\u20ac\U0001F600"), false},
  };
  EXPECT_TRUE(db.CLOSE());
  DBSERVER w(dir.file("Schueler.dbf"), false);
  int n = 0;
  for (const Case& c : cases) {
    // Each order gets its own condition just before it is created in the "Extra" bag.
    w.SETORDERCONDITION(c.condition, false);
    ASSERT_TRUE(w.CREATEORDER("T" + std::to_string(n++), "Extra", c.key, c.unique)) << c.key;
  }
  EXPECT_TRUE(w.CLOSE());
  ASSERT_TRUE(db.open(dir.file("Schueler.dbf"), true, true));
  // SETINDEX opens the extra bag next to the structural index, so order() can find the T orders.
  ASSERT_TRUE(db.SETINDEX(dir.file("Extra.cdx")));
  n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    KeyRange r;
    const Status s = db.keyRange(order("T" + std::to_string(n++)), db.table().fieldIndex(c.field), c.value, &r);
    EXPECT_EQ(s.ok(), c.served) << s.toString();
    // Every refusal carries the Unsupported code.
    if (!c.served) EXPECT_EQ(s.code(), Code::Unsupported);
  }
}

TEST_F(KeyRanges, AFailedReadGivesNoRecords) {
  KeyRange r;
  ASSERT_TRUE(db.keyRange(order("SCHUELER"), db.table().fieldIndex("KLASSE"), Value("5a"), &r).ok());
  // The output is filled in advance to show that a failed read empties it.
  std::vector<std::uint32_t> out{1, 2};
  // The fail point makes the range read fail, which must give an Io status.
  win::FailPointScope fail([](std::string_view step) { return step == failpoint::kReadRange; });
  const Status s = db.rangeRecnos(r, &out);
  EXPECT_EQ(s.code(), Code::Io);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace qx::xbase
