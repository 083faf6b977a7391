/*
 * Exercises the table classes for pupils and projects against real files in a temporary data
 * folder. The fixture points the CDATPFAD global there and runs the file check, which must report
 * a reorganisation so the tables exist before each test; TearDown clears the global again. The
 * tests cover shared opening, the starting record and order, field access through methods and
 * aliases, value fitting, missing table or memo files, exclusive opening through the general
 * class, and index creation matching the class definition.
 */
#include "data/tableclasses.h"

#include <gtest/gtest.h>

#include "data/dbcheck.h"
#include "data/filecheck.h"
#include "data/reorganisation.h"
#include "fixture.h"
#include "foundation/globals.h"

namespace qx::data::test {
namespace {

using xbase::Value;

class TableClasses : public TempFolders {
 protected:
  void SetUp() override {
    TempFolders::SetUp();
    SETGLOBAL("CDATPFAD", qx::Value(folders.data));
    RecordingUi ui;
    // The tests below rely on the tables this reorganisation leaves in the data folder.
    ASSERT_TRUE(fileCheck(folders, ui, when).reorganised);
  }
  void TearDown() override {
    SETGLOBAL("CDATPFAD", qx::Value(""));
    TempFolders::TearDown();
  }
};

TEST_F(TableClasses, PupilsOpenSharedWithoutControllingOrderOnTheFirstVisibleRecord) {
  {
    // The inner scope ends this object before the table is opened again.
    DBSCHUELER s;
    ASSERT_TRUE(s.USED());
    for (const char* name : {"Zander", "Arnold", "Bauer"}) {
      ASSERT_TRUE(s.APPEND());
      ASSERT_TRUE(s.ZUNAME_S(Value(std::string(name))));
      ASSERT_TRUE(s.KLASSE(Value(std::string("7b"))));
    }
    // Deleting record 1 leaves record 2 as the first visible record, which is where the next
    // opening is expected to stand with no controlling order.
    ASSERT_TRUE(s.GOTO(1));
    ASSERT_TRUE(s.DELETE());
  }
  // Arguments are ignored: still shared and read-write.
  DBSCHUELER s(std::string("/anderswo/Schueler.dbf"), false, true);
  ASSERT_TRUE(s.USED());
  EXPECT_EQ(s.CDBFPATH, folders.data);
  EXPECT_EQ(s.CNAME, "Schueler.dbf");
  EXPECT_EQ(s.ORDERNUMBER(), 0);
  EXPECT_EQ(s.RECNO(), 2u);
  DBSCHUELER second;  // shared: a second user opens it too
  EXPECT_TRUE(second.USED());
  EXPECT_TRUE(s.ZUNAME_S(Value(std::string("Arnoldi"))));
  EXPECT_TRUE(s.SETORDER("zufall"));
  EXPECT_TRUE(s.SETORDER("Schueler"));
  EXPECT_EQ(s.ORDERCOUNT(), 8);
  EXPECT_EQ(s.HyperLabel().caption, "dbSchueler_vo");
  // GESCHLECHT is an alias of SEX: both read the same number, and writing through the alias
  // changes SEX.
  EXPECT_EQ(std::get<double>(s.GESCHLECHT()), std::get<double>(s.SEX()));
  EXPECT_TRUE(s.GESCHLECHT(Value(1.0)));
  EXPECT_EQ(std::get<double>(s.SEX()), 1.0);
}

// Without the dbf file the class is not in use, yet its field description and index list still
// answer, each read giving new objects.
TEST_F(TableClasses, MissingTableStillAnswersItsLists) {
  fs::remove(data("Schueler.dbf"));
  DBSCHUELER s;
  EXPECT_FALSE(s.USED());
  EXPECT_EQ(s.FIELDDESC().size(), 8u);
  EXPECT_EQ(s.INDEXLIST()[0].orders.size(), 8u);
  auto a = s.FIELDDESC(), b = s.FIELDDESC();
  EXPECT_NE(a[0].spec.get(), b[0].spec.get());
}

TEST_F(TableClasses, ProjectsOpenWithoutExtensionAndKeepCosts) {
  DBPROJEKTE p;
  ASSERT_TRUE(p.USED());
  EXPECT_EQ(p.CNAME, "Projekte");
  EXPECT_EQ(p.CDBFPATH, folders.data);
  ASSERT_TRUE(p.APPEND());
  EXPECT_TRUE(p.KOSTEN(Value(99.99)));
  // 99.99 fills the five characters of N 5.2, while 100.00 needs six, so that write is refused.
  EXPECT_FALSE(p.KOSTEN(Value(100.0)));  // does not fit N 5.2
  EXPECT_TRUE(p.MAXIMUM(Value(999.0)));
  EXPECT_TRUE(p.NR(Value(99.0)));
  EXPECT_TRUE(p.BESCHREIB(Value(std::string("Töpfern am Fluss\r\nmit Übernachtung"))));
  EXPECT_EQ(std::get<double>(p.KOSTEN()), 99.99);
  EXPECT_EQ(std::get<std::string>(p.BESCHREIB()), "Töpfern am Fluss\r\nmit Übernachtung");
  EXPECT_EQ(p.ORDERNUMBER(), 0);
  EXPECT_TRUE(p.SETORDER("Projekte"));
}

// With the memo file gone the projects table does not open and its status carries sub-code 2035,
// while the schema stays available.
TEST_F(TableClasses, ProjectsWithoutMemoFileDoNotOpen) {
  fs::remove(data("Projekte.fpt"));
  DBPROJEKTE p;
  EXPECT_FALSE(p.USED());
  EXPECT_EQ(p.status().subCode(), 2035u);
  EXPECT_EQ(p.FIELDDESC().size(), 15u);
}

TEST_F(TableClasses, GeneralOpeningTakesFolderAndNameFromTheFile) {
  // The false flag opens exclusively, so the pupils class, which opens shared, cannot open the
  // same file while this object holds it.
  DBSCHUELER_VO s(data("Schueler.dbf"), false);
  ASSERT_TRUE(s.USED());
  EXPECT_EQ(s.CDBFPATH, folders.data);
  EXPECT_EQ(s.CNAME, "Schueler.dbf");
  EXPECT_EQ(s.LSHAREDMODE, std::optional<bool>(false));
  DBSCHUELER other;  // held exclusively above
  EXPECT_FALSE(other.USED());
}

}  // namespace
}  // namespace qx::data::test

namespace qx::data::test {
namespace {

// With the index file removed the order is missing until CREATEINDEX builds all eight from the
// class; a raw table then shows no difference from the class orders.
TEST_F(TableClasses, OrdersCreatedThroughTheServerMatchTheClass) {
  fs::remove(data("Schueler.cdx"));
  {
    DBSCHUELER s;
    ASSERT_TRUE(s.USED());
    EXPECT_FALSE(s.SETORDER("Zufall"));
    EXPECT_TRUE(CREATEINDEX(s, &kDBSCHUELER));
    EXPECT_EQ(s.ORDERCOUNT(), 8);
    EXPECT_TRUE(s.ORDERDESCEND("zufall"));
    EXPECT_FALSE(s.ORDERISUNIQUE("SCHUELER"));
  }
  xbase::Table t;
  ASSERT_TRUE(t.open(data("Schueler.dbf")).ok());
  EXPECT_FALSE(ordersDiffer(t, kDBSCHUELER));
}

}  // namespace
}  // namespace qx::data::test
