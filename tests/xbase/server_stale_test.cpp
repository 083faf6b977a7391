// A handle that stays open notices what happened to its files meanwhile:
// an index another writer left half-written, or a table file replaced or
// removed by another workstation. Its writes then stop, with a reason,
// and nothing reaches any file; REOPEN brings it back.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/win/failpoint.h"
#include "platform/win/failpoint_testing.h"
#include "platform/xbase/files.h"
#include "tests/xbase/server_fixture_test.h"

namespace qx::xbase {
namespace {

using namespace testing;
namespace fs = std::filesystem;

struct Write {
  const char* what;
  std::function<bool(DBSERVER&)> run;
};

const std::vector<Write>& writes() {
  static const std::vector<Write> w = {
      {"field write", [](DBSERVER& db) { return db.GOTO(5) && db.FIELDPUT("ZUNAME_S", Value(std::string("Zett"))); }},
      {"number", [](DBSERVER& db) { return db.GOTO(6) && db.FIELDPUT("WUNSCH1", Value(4.0)); }},
      {"append", [](DBSERVER& db) { return db.APPEND(); }},
      {"delete", [](DBSERVER& db) { return db.GOTO(7) && db.DELETE(); }},
      {"batch", [](DBSERVER& db) {
         if (!db.beginBatch()) return false;
         const bool ok = db.GOTO(8) && db.FIELDPUT("PROJEKT", Value(3.0));
         return db.endBatch() && ok;
       }},
  };
  return w;
}

class Stale : public ::testing::Test {
 protected:
  void SetUp() override {
    rows_ = samplePupils();
    makePupils(dir_.path(), rows_, true);
  }
  std::string dbf() const { return dir_.file("Schueler.dbf"); }
  std::string cdx() const { return dir_.file("Schueler.cdx"); }
  TempFolder dir_;
  std::vector<Pupil> rows_;
};

// Another process killed between its table and its index writes: the mark
// it left tells the handle that stayed open, which then writes nothing.
TEST_F(Stale, OpenHandleStopsWritingOnceAnotherWriterLeftTheIndexOutOfStep) {
  DBSERVER open(dbf());
  ASSERT_TRUE(open.USED());
  ASSERT_TRUE(open.GOTO(3) && open.FIELDPUT("WUNSCH2", Value(2.0)));  // writes work before

  // Ended at the batch's end, between its records and its index pages.
  const int status = endedInABatch(dbf(), 12, true);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::string tableBefore = slurp(dbf()), indexBefore = slurp(cdx());
  for (const Write& w : writes()) {
    SCOPED_TRACE(w.what);
    ErrorTrap trap;
    EXPECT_FALSE(w.run(open));
    EXPECT_EQ(open.stopped().code(), Code::OutOfStep);
    EXPECT_EQ(open.stopped().fileName(), cdx());
    ASSERT_FALSE(trap.errors.empty());
    EXPECT_EQ(trap.errors.back().code, Code::OutOfStep);
    EXPECT_EQ(slurp(dbf()), tableBefore);
    EXPECT_EQ(slurp(cdx()), indexBefore);
  }
  EXPECT_TRUE(open.GOTO(1) && !open.EOF_());  // reading goes on

  // Opened again, the index is rebuilt and writes land in table and orders.
  ASSERT_TRUE(open.REOPEN());
  EXPECT_TRUE(open.stopped().ok());
  EXPECT_TRUE(open.indexStatus().ok()) << open.indexStatus().toString();
  ASSERT_TRUE(open.GOTO(5) && open.FIELDPUT("ZUNAME_S", Value(std::string("Zett"))));
  EXPECT_TRUE(open.CLOSE());
  for (std::uint32_t r = 1; r <= 12; ++r) rows_[r - 1].zuname = "Neu " + std::to_string(r);
  rows_[2].w2 = 2;
  rows_[4].zuname = "Zett";
  DBSERVER check(dbf());
  ASSERT_TRUE(check.USED());
  for (const auto& o : pupilOrders()) {
    ASSERT_TRUE(check.SETORDER(o.name));
    EXPECT_EQ(walkForward(check), modelWalk(rows_, o.name, o.descending)) << o.name;
  }
}

// On a share without locks between workstations a read runs beside the
// other workstation's write and may see its write-pending mark: that is a
// write under way, not one left behind. Only a write, under the lock (or
// the data folder's lease), judges the mark.
TEST_F(Stale, AMarkSeenWhileReadingDoesNotStopWritesOnceItIsCleared) {
  DBSERVER open(dbf());
  ASSERT_TRUE(open.USED());
  ASSERT_TRUE(open.SETORDER("ZUNAME"));
  ASSERT_TRUE(open.GOTO(3) && open.FIELDPUT("WUNSCH2", Value(2.0)));
  const auto poke = [&](std::uint8_t mark) {
    std::fstream f(cdx(), std::ios::in | std::ios::out | std::ios::binary);
    std::uint8_t head[9];
    f.seekg(8);
    f.read(reinterpret_cast<char*>(head), sizeof head);
    if (mark) ++head[0];  // the other writer's new change counter comes with its mark
    head[8] = mark;
    f.seekp(8);
    f.write(reinterpret_cast<const char*>(head), sizeof head);
  };
  poke(1);  // the other workstation begins a change
  ASSERT_TRUE(open.GOTOP() && !open.EOF_());
  EXPECT_TRUE(open.stopped().ok()) << open.stopped().toString();
  poke(0);  // and ends it
  ASSERT_TRUE(open.GOTO(5) && open.FIELDPUT("ZUNAME_S", Value(std::string("Zett")))) << open.status().toString();
  EXPECT_TRUE(open.stopped().ok());
  // Left behind, the mark stops the next write.
  poke(1);
  ErrorTrap trap;
  EXPECT_FALSE(open.GOTO(6) && open.FIELDPUT("ZUNAME_S", Value(std::string("Ypsilon"))));
  EXPECT_EQ(open.stopped().code(), Code::OutOfStep);
}

// Another workstation put a new table file in place (a share without
// locks between workstations lets it), or removed it: the open handle's
// writes would go into a deleted file. They are refused instead.
TEST_F(Stale, HandleWhoseFileWasReplacedOrRemovedRefusesToWrite) {
  struct Case {
    const char* what;
    bool removed;
  };
  for (const Case c : {Case{"replaced", false}, Case{"removed", true}}) {
    for (const Write& w : writes()) {
      SCOPED_TRACE(std::string(c.what) + ", " + w.what);
      TempFolder dir;
      fs::copy_file(dbf(), dir.file("Schueler.dbf"));
      fs::copy_file(cdx(), dir.file("Schueler.cdx"));
      const std::string path = dir.file("Schueler.dbf");
      DBSERVER open(path);
      ASSERT_TRUE(open.USED());
      if (c.removed) {
        ASSERT_EQ(::unlink(path.c_str()), 0);
      } else {
        // What another workstation's reorganisation does: a new file renamed over the name.
        fs::copy_file(path, dir.file("neu.tmp"));
        ASSERT_EQ(::rename(dir.file("neu.tmp").c_str(), path.c_str()), 0);
      }
      const std::string after = c.removed ? std::string() : slurp(path);
      ErrorTrap trap;
      EXPECT_FALSE(w.run(open));
      EXPECT_EQ(open.stopped().code(), Code::Replaced);
      ASSERT_FALSE(trap.errors.empty());
      EXPECT_EQ(trap.errors.back().code, Code::Replaced);
      EXPECT_EQ(trap.errors.back().FILENAME, path);
      if (!c.removed) {
        EXPECT_EQ(slurp(path), after);
      }
      EXPECT_FALSE(open.GOTO(9) && open.FIELDPUT("KLASSE", Value(std::string("9z"))));  // and stays so

      // Opened again: the new file, and writes go there.
      if (c.removed) {
        EXPECT_FALSE(open.REOPEN());
      } else {
        ASSERT_TRUE(open.REOPEN());
        ASSERT_TRUE(open.GOTO(9) && open.FIELDPUT("KLASSE", Value(std::string("9z"))));
        EXPECT_TRUE(open.CLOSE());
        Table t;
        ASSERT_TRUE(t.open(path).ok());
        std::string rec;
        ASSERT_TRUE(t.readRecord(9, &rec).ok());
        EXPECT_EQ(rec.substr(1, 2), "9z");
      }
    }
  }
}

// The check costs one stat per enter, none per record: a handle nobody
// disturbs writes as before.
TEST_F(Stale, UndisturbedHandleKeepsWriting) {
  DBSERVER open(dbf());
  ASSERT_TRUE(open.USED());
  for (const Write& w : writes()) EXPECT_TRUE(w.run(open)) << w.what << ": " << open.status().toString();
  EXPECT_TRUE(open.stopped().ok());
}

}  // namespace
}  // namespace qx::xbase
