// A folder whose writes pass a gate: while the gate refuses, every kind of
// write is refused as a lock held elsewhere and no byte of the files
// changes; reads go on.
#include <gtest/gtest.h>

#include <functional>

#include "platform/xbase/server.h"
#include "platform/xbase/server_bag.h"
#include "platform/xbase/writegate.h"
#include "xbase_fixture.h"

namespace qx::xbase::test {
namespace {

void makeTable(const std::string& path) {
  ASSERT_TRUE(Table::create(path, {{"NAME", 'C', 10, 0}, {"TEXT", 'M', 10, 0}}).ok());
  DBSERVER db(path, false);
  ASSERT_TRUE(db.USED());
  for (int i = 1; i <= 6; ++i) {
    ASSERT_TRUE(db.APPEND());
    ASSERT_TRUE(db.FIELDPUT("NAME", Value("N" + std::to_string(i))));
    ASSERT_TRUE(db.FIELDPUT("TEXT", Value("Memo " + std::to_string(i))));
  }
  ASSERT_TRUE(db.CREATEORDER("NAME", "", "NAME", false));
}

TEST(WriteGate, AClosedGateRefusesEveryWriteAndNothingReachesTheFiles) {
  TempDir dir, other;
  const std::string path = dir.file("T.dbf");
  makeTable(path);
  const std::vector<std::string> files = {path, dir.file("T.fpt"), dir.file("T.cdx")};
  std::vector<std::string> before;
  for (const std::string& f : files) before.push_back(readFile(f));

  bool open = false;
  int asked = 0;
  setWriteGate(dir.path() + "/", [&] {
    ++asked;
    return open;
  });
  setWriteGate(other.path(), [] { return false; });  // another folder's gate is not this one's

  struct Write {
    const char* what;
    std::function<bool(DBSERVER&)> run;
    Code refusal = Code::LockRefused;
  };
  const std::vector<Write> writes = {
      {"field", [](DBSERVER& db) { return db.FIELDPUT("NAME", Value(std::string("Neu"))); }},
      {"memo", [](DBSERVER& db) { return db.FIELDPUT("TEXT", Value(std::string("Neuer Text"))); }},
      {"compare and write",
       [](DBSERVER& db) { return db.FIELDPUTIF(1, "N1        ", Value(std::string("Neu"))) == DBSERVER::PutIf::Written; }},
      {"append", [](DBSERVER& db) { return db.APPEND(); }, Code::AppendLockRefused},
      {"delete", [](DBSERVER& db) { return db.DELETE(); }},
      {"file lock", [](DBSERVER& db) { return db.FLOCK(); }},
      {"batch", [](DBSERVER& db) { return db.beginBatch(); }},
  };
  {
    DBSERVER db(path);
    ASSERT_TRUE(db.USED());  // a shared open writes nothing
    ASSERT_TRUE(db.SETORDER(std::string("NAME")));
    ASSERT_TRUE(db.GOTOP());
    EXPECT_EQ(std::get<std::string>(db.FIELDGET("NAME")), "N1        ");
    for (const Write& w : writes) {
      SCOPED_TRACE(w.what);
      ASSERT_TRUE(db.GOTO(1));
      EXPECT_FALSE(w.run(db));
      EXPECT_EQ(db.status().code(), w.refusal);
    }
    DBSERVER exclusive(path, false);
    EXPECT_FALSE(exclusive.USED());
    EXPECT_EQ(exclusive.status().code(), Code::SharingViolation);
    Table table;
    EXPECT_EQ(table.open(path, {.exclusive = true}).code(), Code::SharingViolation);
  }
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(readFile(files[i]), before[i]) << files[i];
  EXPECT_GE(asked, static_cast<int>(writes.size()));

  // The gate open: the same handle kind writes again.
  open = true;
  {
    DBSERVER db(path);
    ASSERT_TRUE(db.GOTO(1));
    EXPECT_TRUE(db.FIELDPUT("NAME", Value(std::string("Neu"))));
    EXPECT_TRUE(db.APPEND());
  }
  EXPECT_NE(readFile(path), before[0]);
  setWriteGate(dir.path(), {});
  setWriteGate(other.path(), {});
  open = false;
  DBSERVER db(path, false);
  EXPECT_TRUE(db.USED());  // no gate left
}

// The gate's fence, asked before every write: once it closes (this
// process paused past its right to write), a write under way is refused
// and not made, a batch writes nothing of what it kept back and leaves the
// write-pending mark for the next open, and the handle writes nothing more
// until it is opened again, even once the fence stands again.
TEST(WriteGate, AClosedFenceLetsNothingMoreReachTheFiles) {
  struct Case {
    const char* what;
    bool batch;
    std::function<bool(DBSERVER&)> write;  // made after the fence closed
  };
  const std::vector<Case> cases = {
      {"field", false, [](DBSERVER& db) { return db.GOTO(2) && db.FIELDPUT("NAME", Value(std::string("Neu"))); }},
      {"memo", false, [](DBSERVER& db) { return db.GOTO(2) && db.FIELDPUT("TEXT", Value(std::string("Neuer Text"))); }},
      {"append", false, [](DBSERVER& db) { return db.APPEND() && db.FIELDPUT("NAME", Value(std::string("Neu"))); }},
      {"delete", false, [](DBSERVER& db) { return db.GOTO(2) && db.DELETE(); }},
      {"batch: changes made before and after", true,
       [](DBSERVER& db) { return db.GOTO(5) && db.FIELDPUT("NAME", Value(std::string("X5"))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.file("T.dbf");
    makeTable(path);
    const std::string dbf = readFile(path), fpt = readFile(dir.file("T.fpt"));
    bool fence = true;
    setWriteGate(dir.path(), [] { return true; }, [&] { return fence; });
    {
      DBSERVER db(path);
      ASSERT_TRUE(db.USED());
      ASSERT_TRUE(db.SETORDER(std::string("NAME")));
      if (c.batch) {
        ASSERT_TRUE(db.beginBatch());
        for (std::uint32_t r = 1; r <= 4; ++r)
          ASSERT_TRUE(db.GOTO(r) && db.FIELDPUT("NAME", Value("X" + std::to_string(r))));
      }
      fence = false;
      std::vector<Code> raised;
      ScopedErrorHandler told([&](ErrorRecord& e) {
        raised.push_back(e.code);
        return ErrorAnswer::Default;
      });
      const bool wrote = c.write(db) && (!c.batch || db.endBatch());
      EXPECT_FALSE(wrote);
      ASSERT_FALSE(raised.empty());
      EXPECT_EQ(raised.front(), Code::Fenced);
      EXPECT_EQ(db.stopped().code(), Code::Fenced);
      fence = true;
      EXPECT_FALSE(db.GOTO(3) && db.FIELDPUT("NAME", Value(std::string("Danach"))));
      EXPECT_EQ(db.status().code(), Code::Fenced);
    }
    EXPECT_EQ(readFile(path), dbf);
    EXPECT_EQ(readFile(dir.file("T.fpt")), fpt);
    // Opened again, the orders are in step with the table as it was.
    DBSERVER again(path);
    ASSERT_TRUE(again.USED());
    EXPECT_TRUE(again.indexStatus().ok()) << again.indexStatus().toString();
    ASSERT_TRUE(again.SETORDER(std::string("NAME")));
    std::vector<std::string> names;
    for (again.GOTOP(); !again.EOF_() && names.size() < 10; again.SKIP())
      names.push_back(std::get<std::string>(again.FIELDGET("NAME")));
    EXPECT_EQ(names, (std::vector<std::string>{"N1        ", "N2        ", "N3        ", "N4        ", "N5        ",
                                                "N6        "}));
    EXPECT_TRUE(again.GOTO(2) && again.FIELDPUT("NAME", Value(std::string("Neu"))));  // writes go on
    EXPECT_TRUE(again.CLOSE());
    setWriteGate(dir.path(), {});
  }
}

std::string name(DBSERVER& db) {
  std::string s = std::get<std::string>(db.FIELDGET("NAME"));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::vector<std::string> walkNames(DBSERVER& db) {
  std::vector<std::string> names;
  for (db.GOTOP(); !db.EOF_() && names.size() < 20; db.SKIP()) names.push_back(name(db));
  return names;
}

// A batch keeps its appends back with its changes: a cut batch leaves
// none of them, one that ends writes them all (records, end mark, count,
// orders); inside, the handle counts, reaches and finds them.
TEST(WriteGate, ABatchCutByTheFenceLeavesNoneOfItsAppendsAndOneThatEndsWritesThemAll) {
  for (const bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "the right to write lapsed before the end" : "ended");
    TempDir dir;
    const std::string path = dir.file("T.dbf");
    makeTable(path);
    const std::string dbf = readFile(path);
    bool fence = true;
    setWriteGate(dir.path(), [] { return true; }, [&] { return fence; });
    {
      DBSERVER db(path);
      ASSERT_TRUE(db.USED());
      ASSERT_TRUE(db.SETORDER(std::string("NAME")));
      ASSERT_TRUE(db.beginBatch());
      ASSERT_TRUE(db.GOTO(2) && db.FIELDPUT("NAME", Value(std::string("Neu2"))));
      ASSERT_TRUE(db.APPEND());
      EXPECT_EQ(db.RECNO(), 7u);
      ASSERT_TRUE(db.FIELDPUT("NAME", Value(std::string("A7"))));
      ASSERT_TRUE(db.APPEND());  // the next number, the one before written
      EXPECT_EQ(db.RECNO(), 8u);
      ASSERT_TRUE(db.FIELDPUT("NAME", Value(std::string("A8"))));
      ASSERT_TRUE(db.FIELDPUT("TEXT", Value(std::string("Memo A8"))));
      ASSERT_TRUE(db.APPEND());
      ASSERT_TRUE(db.FIELDPUT("NAME", Value(std::string("A9"))));
      ASSERT_TRUE(db.DELETE());

      // The handle counts, reaches and finds its appends through the order.
      EXPECT_EQ(db.RECCOUNT(), 9u);
      ASSERT_TRUE(db.GOTO(7));
      EXPECT_EQ(name(db), "A7");
      ASSERT_TRUE(db.GOTO(9));
      EXPECT_TRUE(db.DELETED());
      ASSERT_TRUE(db.GOTO(10));
      EXPECT_TRUE(db.EOF_());
      EXPECT_TRUE(db.SEEK(Value(std::string("A8"))));
      EXPECT_EQ(db.RECNO(), 8u);
      EXPECT_EQ(std::get<std::string>(db.FIELDGET("TEXT")), "Memo A8");
      EXPECT_EQ(walkNames(db), (std::vector<std::string>{"A7", "A8", "N1", "N3", "N4", "N5", "N6", "Neu2"}));
      // The table file holds none of it yet.
      EXPECT_EQ(readFile(path), dbf);

      std::vector<Code> raised;
      ScopedErrorHandler told([&](ErrorRecord& e) {
        raised.push_back(e.code);
        return ErrorAnswer::Default;
      });
      fence = !cut;
      const bool ended = db.endBatch();
      fence = true;
      EXPECT_EQ(ended, !cut);
      if (cut) {
        ASSERT_FALSE(raised.empty());
        EXPECT_EQ(raised.front(), Code::Fenced);
        EXPECT_EQ(db.stopped().code(), Code::Fenced);
        EXPECT_EQ(db.RECCOUNT(), 6u);
        EXPECT_TRUE(db.EOF_());
      }
      const bool closed = db.CLOSE();
      if (!cut) {
        EXPECT_TRUE(closed);
      }
    }
    const std::string after = readFile(path);
    if (cut) {
      // The write-pending mark stays: the next open checks the orders.
      Table t;
      ASSERT_TRUE(t.open(path, {false, true}).ok());
      IndexBag bag(t);
      ASSERT_TRUE(bag.open(dir.file("T.cdx"), true).ok());
      bool pending = false;
      ASSERT_TRUE(bag.pending(&pending).ok());
      EXPECT_TRUE(pending);
    }
    DBSERVER again(path);
    ASSERT_TRUE(again.USED());
    EXPECT_TRUE(again.indexStatus().ok()) << again.indexStatus().toString();
    ASSERT_TRUE(again.SETORDER(std::string("NAME")));
    const std::size_t len = again.table().recordLength(), header = again.table().headerLength();
    if (cut) {
      EXPECT_EQ(after, dbf);
      EXPECT_EQ(again.RECCOUNT(), 6u);
      EXPECT_EQ(walkNames(again), (std::vector<std::string>{"N1", "N2", "N3", "N4", "N5", "N6"}));
      EXPECT_FALSE(again.SEEK(Value(std::string("A7"))));
      EXPECT_EQ(dbfreadColumn(path, "NAME"), (std::vector<std::string>{"6", "N1", "N2", "N3", "N4", "N5", "N6"}));
    } else {
      EXPECT_EQ(headerCount(after), 9u);
      EXPECT_EQ(after.size(), header + 9 * len + 1);
      EXPECT_EQ(after.back(), '\x1A');
      EXPECT_EQ(again.RECCOUNT(), 9u);
      EXPECT_EQ(walkNames(again), (std::vector<std::string>{"A7", "A8", "N1", "N3", "N4", "N5", "N6", "Neu2"}));
      EXPECT_TRUE(again.SEEK(Value(std::string("A8"))));
      EXPECT_EQ(again.RECNO(), 8u);
      EXPECT_EQ(std::get<std::string>(again.FIELDGET("TEXT")), "Memo A8");
      EXPECT_EQ(dbfreadColumn(path, "NAME"),
                (std::vector<std::string>{"9", "N1", "Neu2", "N3", "N4", "N5", "N6", "A7", "A8", "*A9"}));
    }
    // Writes go on through a new handle, appends after the last record.
    ASSERT_TRUE(again.APPEND());
    EXPECT_EQ(again.RECNO(), cut ? 7u : 10u);
    EXPECT_TRUE(again.FIELDPUT("NAME", Value(std::string("Danach"))));
    EXPECT_TRUE(again.CLOSE());
    setWriteGate(dir.path(), {});
  }
}

}  // namespace
}  // namespace qx::xbase::test
