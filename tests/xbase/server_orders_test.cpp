// Orders of the pupils and projects tables: creation, read-back, walks and seeks.
#include <gtest/gtest.h>

#include "tests/xbase/server_fixture_test.h"

namespace qx::xbase {
namespace {

using namespace testing;

// Keeps the sample rows so each test can compare the server against a model built from the same
// data.
class PupilOrders : public ::testing::Test {
 protected:
  void SetUp() override {
    rows = samplePupils();
    makePupils(dir.path(), rows, true);
    ASSERT_TRUE(db.open(dir.file("Schueler.dbf")));
  }
  TempFolder dir;
  std::vector<Pupil> rows;
  DBSERVER db;
};

// A fresh open has no controlling order and stands on the first record that is not deleted.
TEST_F(PupilOrders, FreshOpenHasNoOrderAndStandsOnFirstVisibleRecord) {
  EXPECT_EQ(db.ORDERNUMBER(), 0);
  EXPECT_EQ(db.ORDERNAME(), "");
  std::uint32_t first = 1;
  while (rows[first - 1].deleted) ++first;
  EXPECT_EQ(db.RECNO(), first);
  EXPECT_FALSE(db.EOF_());
  EXPECT_EQ(db.RECCOUNT(), rows.size());
  std::vector<std::uint32_t> natural;
  for (std::uint32_t r = 1; r <= rows.size(); ++r)
    if (!rows[r - 1].deleted) natural.push_back(r);
  // Both walks are compared with the same ascending list of visible records, deleted ones skipped.
  EXPECT_EQ(walkForward(db), natural);
  EXPECT_EQ(walkBackward(db), natural);
}

TEST_F(PupilOrders, OrdersReadBackFromTheFile) {
  // Expected key lengths, one per order in the order the file lists them, matched against
  // pupilOrders() by index.
  const int lengths[] = {55, 4, 40, 40, 8, 8, 8, 8};
  ASSERT_EQ(db.ORDERCOUNT(), 8);
  for (int i = 0; i < 8; ++i) {
    const auto& decl = pupilOrders()[i];
    // ORDERNAME counts orders from 1.
    EXPECT_EQ(db.ORDERNAME(i + 1), decl.name);
    auto info = db.ORDERINFO(decl.name);
    ASSERT_TRUE(info) << decl.name;
    EXPECT_EQ(info->key, decl.key);
    EXPECT_EQ(info->condition, "");
    EXPECT_EQ(info->keyLength, lengths[i]) << decl.name;
    EXPECT_EQ(info->descending, decl.descending) << decl.name;
    EXPECT_FALSE(info->unique);
    EXPECT_EQ(db.ORDERDESCEND(decl.name), decl.descending);
  }
  // The table header carries the structural-index flag that makes the orders open with the table.
  EXPECT_TRUE(db.table().flags() & Table::kFlagStructuralIndex);
}

// Names match regardless of case and surrounding blanks ("ZuName" gives 4). A failed name ("NOPE")
// leaves the previous order 8 in control. An empty name selects the natural order 0, and the
// record stays 5 throughout.
TEST_F(PupilOrders, SetOrderByNameOrNumberKeepsRecord) {
  struct Case {
    std::string name;
    bool ok;
    int number;
  };
  const std::vector<Case> cases = {{"zufall", true, 2}, {"Schueler", true, 1}, {" ZuName ", true, 4},
                                   {"projekt", true, 8}, {"NOPE", false, 8}, {"", true, 0}};
  db.GOTO(5);
  for (const auto& c : cases) {
    EXPECT_EQ(db.SETORDER(c.name), c.ok) << c.name;
    EXPECT_EQ(db.ORDERNUMBER(), c.number) << c.name;
    EXPECT_EQ(db.RECNO(), 5u);
  }
  EXPECT_TRUE(db.SETORDER(3));
  EXPECT_EQ(db.ORDERNAME(), "VORNAME");
  // 9 is one past the 8 orders, so it fails.
  EXPECT_FALSE(db.SETORDER(9));
  EXPECT_TRUE(db.SETORDER(0));
  EXPECT_EQ(db.ORDERNUMBER(), 0);
}

// For each order, both walks and visibleRecords must give exactly the model's record list.
TEST_F(PupilOrders, EveryOrderWalksAsTheModelSays) {
  for (const auto& o : pupilOrders()) {
    ASSERT_TRUE(db.SETORDER(o.name));
    const auto want = modelWalk(rows, o.name, o.descending);
    EXPECT_EQ(walkForward(db), want) << o.name;
    EXPECT_EQ(walkBackward(db), want) << o.name;
    std::vector<std::uint32_t> view;
    ASSERT_TRUE(db.visibleRecords(&view).ok());
    EXPECT_EQ(view, want) << o.name;
  }
}

// The ZUNAME order collates in German. "Ärger" sorts between "Arnold" and "Bauer", "Masse" comes
// before "Maß", and lowercase "abel" comes after "Zander".
TEST_F(PupilOrders, GermanOrderAndDescendingEqualKeys) {
  ASSERT_TRUE(db.SETORDER("ZUNAME"));
  std::vector<std::string> names;
  for (auto r : walkForward(db)) names.push_back(rows[r - 1].zuname);
  auto pos = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(pos("Arnold"), pos("Ärger"));
  EXPECT_LT(pos("Ärger"), pos("Bauer"));
  EXPECT_LT(pos("Masse"), pos("Maß"));
  EXPECT_LT(pos("Zander"), pos("abel"));

  // ZUFALL: equal keys come in descending record number; four blanks last.
  ASSERT_TRUE(db.SETORDER("ZUFALL"));
  const auto walk = walkForward(db);
  // Keys never rise along a descending walk, and records with equal keys come highest record
  // number first.
  for (std::size_t i = 0; i + 1 < walk.size(); ++i) {
    const auto a = modelKey("ZUFALL", rows[walk[i] - 1]).text, b = modelKey("ZUFALL", rows[walk[i + 1] - 1]).text;
    EXPECT_GE(collateCompare(a, b), 0);
    if (a == b) {
      EXPECT_GT(walk[i], walk[i + 1]);
    }
  }
  EXPECT_EQ(modelKey("ZUFALL", rows[walk.back() - 1]).text, "    ");
}

// Within one class, a lower sex value never follows a higher one.
TEST_F(PupilOrders, SchuelerOrderPutsBoysFirstWithinAClass) {
  ASSERT_TRUE(db.SETORDER("schueler"));
  const auto walk = walkForward(db);
  for (std::size_t i = 0; i + 1 < walk.size(); ++i) {
    const Pupil &a = rows[walk[i] - 1], &b = rows[walk[i + 1] - 1];
    if (a.klasse == b.klasse) {
      EXPECT_LE(a.sex, b.sex);
    }
  }
}

// The model seek takes the first key in walk order whose prefix, cut to the search value's length,
// is not below the value. It is found on equality. Otherwise a soft seek stands there and a hard
// seek goes to EOF.
TEST_F(PupilOrders, SeekTextAgreesWithModel) {
  ASSERT_TRUE(db.SETORDER("ZUNAME"));
  const auto order = modelWalk(rows, "ZUNAME", false);
  struct Case {
    std::string value;
    bool soft;
  };
  const std::vector<Case> cases = {{"Ärger", false}, {"Ärg", true},    {"Ar", false},  {"Ar", true},
                                   {"B", false},     {"Bauer   ", true}, {"Zz", true},  {"zzz", true},
                                   {"zzz", false},   {"", false},       {"Maß", false}, {"Mas", true},
                                   {"Müller              Ben", false}};
  for (const auto& c : cases) {
    // Keys are cp1252 bytes, so the search value is converted to cp1252 before its length is
    // taken. "Ärger" is 5 bytes in cp1252 against 6 in UTF-8.
    const std::string v = cp1252::fromUtf8(c.value);
    std::uint32_t want = 0;
    bool wantFound = false;
    for (auto r : order) {
      const std::string k = modelKey("ZUNAME", rows[r - 1]).text;
      // "Ar" against "Arnold…" compares the prefix "Ar" and gives 0, a hit. The empty value
      // compares a zero-length prefix, so it hits the first record.
      const int cmp = collateCompare(k.substr(0, v.size()), v);
      if (cmp >= 0) {
        wantFound = cmp == 0;
        // If no key reaches the value, want stays 0 and the seek must end at EOF.
        want = (wantFound || c.soft) ? r : 0;
        break;
      }
    }
    EXPECT_EQ(db.SEEK(Value(c.value), c.soft), wantFound) << c.value;
    EXPECT_EQ(db.FOUND(), wantFound) << c.value;
    if (want) {
      EXPECT_EQ(db.RECNO(), want) << c.value;
      EXPECT_FALSE(db.EOF_());
    } else {
      EXPECT_TRUE(db.EOF_()) << c.value;
      // EOF stands on the phantom record RECCOUNT()+1.
      EXPECT_EQ(db.RECNO(), db.RECCOUNT() + 1);
    }
  }
}

// Values from -1 to 7 are soft-seeked on the numeric order. A seek returns true only on an exact
// value, and otherwise stands on the first record whose value is greater, or at EOF.
TEST_F(PupilOrders, SeekNumberAndTypeMismatch) {
  ASSERT_TRUE(db.SETORDER("WUNSCH1"));
  const auto order = modelWalk(rows, "WUNSCH1", false);
  for (int v = -1; v <= 7; ++v) {
    std::uint32_t want = 0;
    for (auto r : order)
      if (rows[r - 1].w1 >= v) {
        want = r;
        break;
      }
    const bool exact = want && rows[want - 1].w1 == v;
    EXPECT_EQ(db.SEEK(Value(double(v)), true), exact) << v;
    if (want)
      EXPECT_EQ(db.RECNO(), want) << v;
    else
      EXPECT_TRUE(db.EOF_()) << v;
  }
  // Each type mismatch raises one DataType error: a string on a numeric order, then a number on a
  // character order.
  ErrorTrap trap;
  EXPECT_FALSE(db.SEEK(Value(std::string("3"))));
  ASSERT_EQ(trap.errors.size(), 1u);
  EXPECT_EQ(trap.errors[0].code, Code::DataType);
  ASSERT_TRUE(db.SETORDER("ZUNAME"));
  EXPECT_FALSE(db.SEEK(Value(3.0)));
  EXPECT_EQ(trap.errors.size(), 2u);
}

// SEEK passes over deleted records with an equal key and lands on the next visible one. Once every
// "Bauer" is deleted, the hard seek fails and goes to EOF.
TEST_F(PupilOrders, SeekSkipsDeletedExactHit) {
  ASSERT_TRUE(db.SETORDER("ZUNAME"));
  // Delete every visible "Bauer" but the last in order, then seek it.
  const auto order = modelWalk(rows, "ZUNAME", false);
  std::vector<std::uint32_t> bauer;
  for (auto r : order)
    if (rows[r - 1].zuname == "Bauer") bauer.push_back(r);
  ASSERT_GE(bauer.size(), 2u);
  for (std::size_t i = 0; i + 1 < bauer.size(); ++i) {
    ASSERT_TRUE(db.GOTO(bauer[i]));
    ASSERT_TRUE(db.DELETE());
  }
  EXPECT_TRUE(db.SEEK(Value(std::string("Bauer"))));
  EXPECT_EQ(db.RECNO(), bauer.back());
  ASSERT_TRUE(db.GOTO(bauer.back()));
  ASSERT_TRUE(db.DELETE());
  EXPECT_FALSE(db.SEEK(Value(std::string("Bauer"))));
  EXPECT_TRUE(db.EOF_());
}

// In the descending ZUFALL order, equal keys walk highest record first, and SEEK lands on the
// first of them in walk order.
TEST_F(PupilOrders, DescendingSeekFindsHighestRecordOfKey) {
  ASSERT_TRUE(db.SETORDER("ZUFALL"));
  const auto walk = modelWalk(rows, "ZUFALL", true);
  // "auer" of "Bauer": the first in walk order is the highest recno.
  EXPECT_TRUE(db.SEEK(Value(std::string("auer"))));
  std::uint32_t want = 0;
  for (auto r : walk)
    if (modelKey("ZUFALL", rows[r - 1]).text == "auer") {
      want = r;
      break;
    }
  EXPECT_EQ(db.RECNO(), want);
}

// SKIP(-1) at the top sets BOF but stays on the first record. Skipping past the bottom gives EOF
// at RECCOUNT()+1, where fields read as blanks (20 for ZUNAME_S).
TEST_F(PupilOrders, SkipEdgesAndGotoDeleted) {
  ASSERT_TRUE(db.SETORDER("VORNAME"));
  const auto want = modelWalk(rows, "VORNAME", false);
  db.GOTOP();
  EXPECT_FALSE(db.BOF());
  db.SKIP(-1);
  EXPECT_TRUE(db.BOF());
  EXPECT_EQ(db.RECNO(), want.front());
  db.GOBOTTOM();
  db.SKIP(1);
  EXPECT_TRUE(db.EOF_());
  EXPECT_EQ(db.RECNO(), db.RECCOUNT() + 1);
  EXPECT_EQ(std::get<std::string>(db.FIELDGET("ZUNAME_S")), std::string(20, ' '));
  db.SKIP(-1);
  EXPECT_EQ(db.RECNO(), want.back());
  db.GOTOP();
  db.SKIP(3);
  EXPECT_EQ(db.RECNO(), want[3]);
  db.SKIP(-2);
  EXPECT_EQ(db.RECNO(), want[1]);
  // GOTO reaches a deleted record; a skip from there goes on in order.
  std::uint32_t del = 0;
  for (std::uint32_t r = 1; r <= rows.size(); ++r)
    if (rows[r - 1].deleted) del = r;
  ASSERT_NE(del, 0u);
  ASSERT_TRUE(db.GOTO(del));
  EXPECT_TRUE(db.DELETED());
  db.SKIP(1);
  EXPECT_FALSE(db.DELETED());
  // GOTO(0) reports success but leaves the cursor at EOF.
  EXPECT_TRUE(db.GOTO(0));
  EXPECT_TRUE(db.EOF_());
}

// visibleRecords and peekRecord read without moving the cursor. The peeked buffer is decoded with
// getField, field 1 being ZUNAME_S, and compared after conversion to cp1252 and padding to 20
// bytes.
TEST_F(PupilOrders, ViewsDoNotMoveTheCursor) {
  ASSERT_TRUE(db.SETORDER("ZUNAME"));
  db.GOTOP();
  db.SKIP(2);
  const auto at = db.RECNO();
  std::vector<std::uint32_t> list;
  ASSERT_TRUE(db.visibleRecords(&list).ok());
  std::string buffer;
  ASSERT_TRUE(db.peekRecord(list.back(), &buffer).ok());
  Value v;
  ASSERT_TRUE(db.table().getField(buffer, 1, &v).ok());
  EXPECT_EQ(cp1252::fromUtf8(std::get<std::string>(v)), padBytes(rows[list.back() - 1].zuname, 20));
  EXPECT_EQ(db.RECNO(), at);
}

TEST_F(PupilOrders, FilterHidesRecords) {
  ASSERT_TRUE(db.SETORDER("ZUNAME"));
  // The filter applies on top of the ZUNAME order, so the walk is the model walk with only sex 1
  // kept.
  ASSERT_TRUE(db.SETFILTER("sex=1"));
  std::vector<std::uint32_t> want;
  for (auto r : modelWalk(rows, "ZUNAME", false))
    if (rows[r - 1].sex == 1) want.push_back(r);
  EXPECT_EQ(walkForward(db), want);
  EXPECT_EQ(db.FILTER(), "sex=1");
  ErrorTrap trap;
  // A non-logical expression and a syntax error are each rejected with one raised error.
  EXPECT_FALSE(db.SETFILTER("zuname_s"));
  EXPECT_FALSE(db.SETFILTER("foo("));
  EXPECT_EQ(trap.errors.size(), 2u);
  ASSERT_TRUE(db.CLEARFILTER());
  EXPECT_EQ(walkForward(db), modelWalk(rows, "ZUNAME", false));
}

// Renaming a pupil moves its record in the ZUNAME order.
TEST_F(PupilOrders, KeyFieldWriteMovesRecordAndSeekFindsNewValue) {
  ASSERT_TRUE(db.SETORDER("ZUNAME"));
  ASSERT_TRUE(db.SEEK(Value(std::string("Arnold"))));
  const auto r = db.RECNO();
  ASSERT_TRUE(db.FIELDPUT("ZUNAME_S", Value(std::string("Zzyzx"))));
  rows[r - 1].zuname = "Zzyzx";
  // Another "Arnold" may still exist, so the check only denies that the old name finds record r.
  EXPECT_FALSE(db.SEEK(Value(std::string("Arnold"))) && db.RECNO() == r);
  EXPECT_TRUE(db.SEEK(Value(std::string("Zzyzx"))));
  EXPECT_EQ(db.RECNO(), r);
  // Every order must match the model after the write, not only the one whose key field changed.
  for (const auto& o : pupilOrders()) {
    ASSERT_TRUE(db.SETORDER(o.name));
    EXPECT_EQ(walkForward(db), modelWalk(rows, o.name, o.descending)) << o.name;
  }
}

// The condition set here applies to the next CREATEORDER. Creating "zuname" replaces the existing
// ZUNAME at position 4, so the count stays 8. The key is zuname_s alone, giving a length of 20.
TEST_F(PupilOrders, CreateOrderReplacesAndHonoursFor) {
  db.SETORDERCONDITION("sex=1", false);
  ASSERT_TRUE(db.CREATEORDER("zuname", "", "zuname_s", false)) << db.status().toString();
  EXPECT_EQ(db.ORDERCOUNT(), 8);
  EXPECT_EQ(db.ORDERNAME(4), "ZUNAME");
  auto info = db.ORDERINFO("ZUNAME");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->key, "zuname_s");
  EXPECT_EQ(info->condition, "sex=1");
  EXPECT_EQ(info->keyLength, 20);
  EXPECT_EQ(db.ORDERNAME(), "ZUNAME");  // the new order is controlling
  // Key is the surname alone: equal surnames in record order.
  auto girls = [&] {
    std::vector<std::uint32_t> v;
    for (std::uint32_t r = 1; r <= rows.size(); ++r)
      if (rows[r - 1].sex == 1 && !rows[r - 1].deleted) v.push_back(r);
    // The stable sort keeps equal surnames in record order, as the order holds them.
    std::stable_sort(v.begin(), v.end(), [&](std::uint32_t a, std::uint32_t b) {
      return collateCompare(padBytes(rows[a - 1].zuname, 20), padBytes(rows[b - 1].zuname, 20)) < 0;
    });
    return v;
  };
  EXPECT_EQ(walkForward(db), girls());
  // The condition is kept up to date on writes of its field.
  db.GOTOP();
  const auto r = db.RECNO();
  // Setting sex 0 on the first girl must drop her from the conditional order at once.
  ASSERT_TRUE(db.FIELDPUT("SEX", Value(0.0)));
  rows[r - 1].sex = 0;
  EXPECT_EQ(walkForward(db), girls());
  // The next order has no condition again.
  ASSERT_TRUE(db.CREATEORDER("KLASSE2", "", "klasse", true));
  EXPECT_EQ(db.ORDERINFO("klasse2")->condition, "");
  EXPECT_TRUE(db.ORDERISUNIQUE("klasse2"));
  ErrorTrap trap;
  // An unknown field and a macro expression each fail with one error and leave no order behind.
  EXPECT_FALSE(db.CREATEORDER("BAD", "", "nosuchfield", false));
  EXPECT_FALSE(db.CREATEORDER("BAD", "", "&macro", false));
  EXPECT_EQ(trap.errors.size(), 2u);
  EXPECT_FALSE(db.ORDERINFO("BAD"));
  EXPECT_TRUE(db.CLOSE());
  // Reopening by a lowercase name without extension finds the table. It now has 9 orders, and the
  // condition was stored in the file.
  DBSERVER again(dir.file("schueler"));
  ASSERT_TRUE(again.USED());
  EXPECT_EQ(again.ORDERCOUNT(), 9);
  EXPECT_EQ(again.ORDERINFO("zuname")->condition, "sex=1");
}

// NR values by record are 7,3,12,3,1,99,7,0, with record 3 (NR 12) deleted. Ascending with ties in
// record order gives 8,5,2,4,1,7,6.
TEST(ProjectOrder, ProjectsOrderOnNrWithMemoTable) {
  TempFolder dir;
  const std::vector<FieldDef> fields = {
      {"NR", 'N', 2, 0},        {"TITEL", 'C', 30, 0},     {"LEITER", 'C', 20, 0},
      {"MAXIMUM", 'N', 3, 0},   {"TEILNEHMER", 'N', 3, 0}, {"ERSTWAHL", 'N', 3, 0},
      {"ZWEITWAHL", 'N', 3, 0}, {"DRITTWAHL", 'N', 3, 0},  {"PLUS", 'N', 3, 0},
      {"MINUS", 'N', 3, 0},     {"BESCHREIB", 'M', 10, 0}, {"BESONDERES", 'M', 10, 0},
      {"ZIELGRUPPE", 'C', 20, 0}, {"KOSTEN", 'N', 5, 2},   {"RAUM", 'C', 20, 0}};
  ASSERT_TRUE(Table::create(dir.file("Projekte.dbf"), fields).ok());
  const int nrs[] = {7, 3, 12, 3, 1, 99, 7, 0};
  {
    DBSERVER db(dir.file("Projekte"));
    ASSERT_TRUE(db.USED());
    for (int i = 0; i < 8; ++i) {
      ASSERT_TRUE(db.APPEND());
      ASSERT_TRUE(db.FIELDPUT("NR", Value(double(nrs[i]))));
      ASSERT_TRUE(db.FIELDPUT("BESCHREIB", Value(std::string("Beschreibung ") + std::to_string(i))));
      if (i == 2) {
        ASSERT_TRUE(db.DELETE());
      }
    }
    // The inner scope destroys this server, and so closes the table, before it is reopened below.
    ASSERT_TRUE(db.CREATEORDER("Projekte", "", "NR", false));
  }
  DBSERVER db;
  ASSERT_TRUE(db.open(dir.file("Projekte")));
  // ORDLISTADD opens the bag and makes its "Projekte" tag the controlling order.
  ASSERT_TRUE(db.ORDLISTADD("Projekte.cdx", "Projekte"));
  EXPECT_EQ(db.ORDERNAME(), "PROJEKTE");
  EXPECT_EQ(walkForward(db), (std::vector<std::uint32_t>{8, 5, 2, 4, 1, 7, 6}));
  EXPECT_TRUE(db.SEEK(Value(7.0)));
  EXPECT_EQ(db.RECNO(), 1u);
  EXPECT_FALSE(db.SEEK(Value(12.0)));  // deleted
  EXPECT_TRUE(db.EOF_());
  // The soft seek for 50 stands on the next key, 99, which is record 6. Its memo was written when
  // i was 5.
  EXPECT_FALSE(db.SEEK(Value(50.0), true));
  EXPECT_EQ(db.RECNO(), 6u);
  EXPECT_EQ(std::get<std::string>(db.FIELDGET("BESCHREIB")), "Beschreibung 5");
}

}  // namespace
}  // namespace qx::xbase
