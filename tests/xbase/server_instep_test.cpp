// Table and orders stay in step: a write that fails at any point leaves
// both as they were and says so; an index found out of step at open is
// rebuilt, or the table is only read.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/win/failpoint.h"
#include "platform/win/failpoint_testing.h"
#include "platform/xbase/fileio.h"
#include "platform/xbase/files.h"
#include "platform/xbase/server_bag.h"
#include "tests/xbase/server_fixture_test.h"
#include "tests/common/fail_from.h"

namespace qx::xbase {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The table without its header's date of last change.
std::string tableBytes(const std::string& path) {
  std::string b = slurp(path);
  if (b.size() > 4) b.replace(1, 3, "...");
  return b;
}

struct IndexState {
  bool inStep = false;
  bool pending = true;
  std::string detail;
};

// Looks at the files as they are, without the repair a server's open makes.
IndexState indexState(const std::string& folder) {
  IndexState st;
  Table t;
  if (!t.open(folder + "/Schueler.dbf", {false, true})) return st;
  IndexBag bag(t);
  if (Status s = bag.open(folder + "/Schueler.cdx", true); !s) {
    st.detail = s.toString();
    return st;
  }
  if (Status s = bag.pending(&st.pending); !s) st.detail = s.toString();
  if (Status s = bag.verify(&st.inStep, &st.detail); !s) st.detail = s.toString();
  return st;
}

void copyFolder(const std::string& from, const std::string& to) {
  for (const char* f : {"Schueler.dbf", "Schueler.cdx"})
    fs::copy_file(from + "/" + f, to + "/" + f, fs::copy_options::overwrite_existing);
}

// Counts the writes; the k-th fails (with `sticky`, every one from it on).
struct FaultScope : qx::test::FailFrom {
  FaultScope(int k, bool sticky) : FailFrom(failpoint::kWrite, k, sticky) {}
};

struct Operation {
  const char* what;
  std::function<bool(DBSERVER&)> run;
  std::function<void(std::vector<Pupil>&)> model;
  // Inside a batch the record waits in the buffer and goes to the table and
  // the orders as one change when the batch ends; the index pages follow it.
  bool batch = false;
};

bool inBatch(DBSERVER& db, const std::function<bool(DBSERVER&)>& run) {
  if (!db.beginBatch()) return false;
  const bool ok = run(db);
  return db.endBatch() && ok;
}

const std::vector<Operation>& operations() {
  static const std::vector<Operation> ops = {
      {"field write in four orders",
       [](DBSERVER& db) { return db.GOTO(7) && db.FIELDPUT("ZUNAME_S", Value(std::string("Aalbers"))); },
       [](std::vector<Pupil>& rows) { rows[6].zuname = "Aalbers"; }},
      {"field write of a number",
       [](DBSERVER& db) { return db.GOTO(12) && db.FIELDPUT("PROJEKT", Value(9.0)); },
       [](std::vector<Pupil>& rows) { rows[11].projekt = 9; }},
      {"append",
       [](DBSERVER& db) { return db.APPEND(); },
       [](std::vector<Pupil>& rows) { rows.push_back(Pupil{}); }},
      {"delete",
       [](DBSERVER& db) {
         std::uint32_t r = 3;
         while (db.GOTO(r) && db.DELETED()) ++r;
         return db.DELETE();
       },
       [](std::vector<Pupil>& rows) {
         std::size_t i = 2;
         while (rows[i].deleted) ++i;
         rows[i].deleted = true;
       }},
      {"append with its fields in a batch",
       [](DBSERVER& db) {
         return inBatch(db, [](DBSERVER& d) {
           return d.APPEND() && d.FIELDPUT("ZUNAME_S", Value(std::string("Neumann"))) &&
                  d.FIELDPUT("KLASSE", Value(std::string("6c"))) && d.FIELDPUT("PROJEKT", Value(5.0));
         });
       },
       [](std::vector<Pupil>& rows) {
         Pupil p;
         p.zuname = "Neumann";
         p.klasse = "6c";
         p.projekt = 5;
         rows.push_back(p);
       },
       true},
      {"two fields of one record in a batch",
       [](DBSERVER& db) {
         return inBatch(db, [](DBSERVER& d) {
           return d.GOTO(7) && d.FIELDPUT("ZUNAME_S", Value(std::string("Aalbers"))) &&
                  d.FIELDPUT("PROJEKT", Value(9.0));
         });
       },
       [](std::vector<Pupil>& rows) {
         rows[6].zuname = "Aalbers";
         rows[6].projekt = 9;
       },
       true},
  };
  return ops;
}

void expectOrdersMatch(const std::string& folder, const std::vector<Pupil>& rows, const std::string& what) {
  DBSERVER db(folder + "/Schueler.dbf");
  ASSERT_TRUE(db.USED());
  EXPECT_TRUE(db.indexStatus().ok()) << what << ": " << db.indexStatus().toString();
  for (const auto& o : pupilOrders()) {
    ASSERT_TRUE(db.SETORDER(o.name));
    // A key written twice would show its record twice here.
    EXPECT_EQ(walkForward(db), modelWalk(rows, o.name, o.descending)) << what << " order " << o.name;
  }
}

// Ends the batch and closes the table: the orders are in step, no mark is
// left, and every order walks as the model does.
void expectBatchLanded(DBSERVER& db, const std::string& folder, const std::vector<Pupil>& want) {
  ASSERT_TRUE(db.endBatch());
  EXPECT_TRUE(db.CLOSE());
  const IndexState st = indexState(folder);
  EXPECT_TRUE(st.inStep) << st.detail;
  EXPECT_FALSE(st.pending);
  expectOrdersMatch(folder, want, "after the batch");
}

class InStep : public ::testing::Test {
 protected:
  void SetUp() override {
    rows_ = samplePupils();
    makePupils(base_.path(), rows_, true);
  }
  TempFolder base_;
  std::vector<Pupil> rows_;
};

TEST_F(InStep, WriteFailingAtEachPointLeavesTableAndOrdersAsTheyWere) {
  for (const Operation& op : operations()) {
    int points = 0;
    for (int k = 1; k < 200; ++k) {
      TempFolder dir;
      copyFolder(base_.path(), dir.path());
      const std::string before = tableBytes(dir.file("Schueler.dbf"));
      bool ok = false;
      int failed = 0;
      ErrorTrap trap;
      {
        DBSERVER db(dir.file("Schueler.dbf"));
        ASSERT_TRUE(db.USED());
        {
          FaultScope faults(k, false);
          ok = op.run(db);
          failed = faults.failed();
        }
        if (failed == 0) {
          ASSERT_TRUE(ok) << op.what;
          break;
        }
        ++points;
        if (!ok) {
          // Told, and with the operating system's reason (disk full).
          ASSERT_FALSE(trap.errors.empty()) << op.what << " point " << k;
          EXPECT_EQ(trap.errors.back().OSCODE, 112u) << op.what << " point " << k;
          // (a batch whose index pages did not land refuses writes until the next open)
          if (!op.batch) {
            EXPECT_TRUE(db.indexStatus().ok()) << op.what << " point " << k;
          }
        }
      }
      const IndexState st = indexState(dir.path());
      std::vector<Pupil> want = rows_;
      // A batch keeps its records and index pages back and writes them at
      // its end, the records first: when they do not all land, the table
      // holds the change or not, the mark stays, and the next open brings
      // the orders in step.
      const bool behind = !ok && op.batch && tableBytes(dir.file("Schueler.dbf")) != before;
      if (!behind) {
        EXPECT_TRUE(st.inStep) << op.what << " point " << k << ": " << st.detail;
      }
      if (ok || behind) {
        // Only the very last write (taking the mark away) may fail after
        // the change is complete; the mark then costs a check at open.
        op.model(want);
      } else {
        EXPECT_EQ(tableBytes(dir.file("Schueler.dbf")), before) << op.what << " point " << k;
        if (!op.batch) {
          EXPECT_FALSE(st.pending) << op.what << " point " << k;
        }
      }
      expectOrdersMatch(dir.path(), want, std::string(op.what) + " point " + std::to_string(k));
      EXPECT_FALSE(indexState(dir.path()).pending) << op.what << " point " << k;
      if (!ok && !behind) {
        // The retry lands once, in the table and in every order.
        DBSERVER db(dir.file("Schueler.dbf"));
        ASSERT_TRUE(op.run(db)) << op.what << " retry after point " << k;
        EXPECT_TRUE(db.CLOSE());
        op.model(want);
        const IndexState again = indexState(dir.path());
        EXPECT_TRUE(again.inStep) << op.what << " retry: " << again.detail;
        EXPECT_FALSE(again.pending) << op.what << " retry";
        expectOrdersMatch(dir.path(), want, std::string(op.what) + " retry after point " + std::to_string(k));
      }
    }
    EXPECT_GE(points, 3) << op.what;
  }
}

// A write whose index pages cannot be written when the server lets the
// index files go is reported failed (and raised), and further writes are
// refused; the table holds the change, and the mark left behind has the
// next open check the orders, which then walk as the model does.
TEST_F(InStep, WriteWhoseIndexFlushFailsIsNotReportedAsDone) {
  std::uint32_t undeleted = 3;
  while (rows_[undeleted - 1].deleted) ++undeleted;
  struct Case {
    const char* what;
    std::uint32_t recno;  // made current first (0: none)
    std::function<bool(DBSERVER&)> write;
    std::function<void(std::vector<Pupil>&)> model;
  };
  const std::vector<Case> cases = {
      {"field write", 7, [](DBSERVER& db) { return db.FIELDPUT("ZUNAME_S", Value(std::string("Aalbers"))); },
       [](std::vector<Pupil>& rows) { rows[6].zuname = "Aalbers"; }},
      {"compare and write", 12,
       [](DBSERVER& db) {
         const int pos = db.FIELDPOS("PROJEKT");
         std::string record;
         if (!db.peekRecord(12, &record).ok()) return false;
         return db.FIELDPUTIF(pos, db.table().fieldBytes(record, pos - 1), Value(9.0)) == DBSERVER::PutIf::Written;
       },
       [](std::vector<Pupil>& rows) { rows[11].projekt = 9; }},
      {"append", 0, [](DBSERVER& db) { return db.APPEND(); },
       [](std::vector<Pupil>& rows) { rows.push_back(Pupil{}); }},
      {"delete", undeleted, [](DBSERVER& db) { return db.DELETE(); },
       [undeleted](std::vector<Pupil>& rows) { rows[undeleted - 1].deleted = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    copyFolder(base_.path(), dir.path());
    std::vector<Pupil> want = rows_;
    c.model(want);
    ErrorTrap trap;
    {
      DBSERVER db(dir.file("Schueler.dbf"));
      ASSERT_TRUE(db.USED());
      if (c.recno != 0) {
        ASSERT_TRUE(db.GOTO(c.recno));
      }
      bool done = false;
      {
        const win::FailPointScope fail([](std::string_view step) { return step == failpoint::kIndexFlush; });
        done = c.write(db);
      }
      EXPECT_FALSE(done);
      ASSERT_FALSE(trap.errors.empty());
      EXPECT_EQ(trap.errors.back().code, Code::Io);
      EXPECT_EQ(db.status().description(), "index.flush");
      // Further writes are refused until the index is rebuilt.
      EXPECT_FALSE(db.indexStatus().ok());
      EXPECT_TRUE(db.GOTO(1));
      EXPECT_FALSE(db.FIELDPUT("VORNAME_S", Value(std::string("Nie"))));
    }
    // The table holds the change; the mark left behind has the next open
    // check the orders against it.
    EXPECT_TRUE(indexState(dir.path()).pending);
    expectOrdersMatch(dir.path(), want, std::string(c.what) + " reopened");
  }
}

// In a batch an appended record with all its fields waits, with its index
// pages, for the end of the batch: nothing is written on the way.
TEST_F(InStep, BatchAppendWritesEachRecordOnce) {
  TempFolder dir;
  copyFolder(base_.path(), dir.path());
  std::vector<Pupil> want = rows_;
  DBSERVER db(dir.file("Schueler.dbf"));
  ASSERT_TRUE(db.USED());
  ASSERT_TRUE(db.beginBatch());
  ASSERT_TRUE(db.APPEND());
  ASSERT_TRUE(db.FIELDPUT("ZUNAME_S", Value(std::string("Erst"))));
  Pupil first;
  first.zuname = "Erst";
  want.push_back(first);
  ASSERT_TRUE(db.COMMIT());  // the mark, the change counter, the header date: once per batch
  FaultScope counter(0, false);
  constexpr int kRecords = 20;
  for (int i = 0; i < kRecords; ++i) {
    ASSERT_TRUE(db.APPEND());
    EXPECT_EQ(db.RECNO(), rows_.size() + 2 + i);  // its number before it is written
    Pupil p;
    p.zuname = "Anhang " + std::to_string(i);
    p.vorname = "Vor " + std::to_string(i);
    p.klasse = std::to_string(5 + i % 5) + "a";
    p.w1 = 1 + i % 7;
    p.projekt = i % 9;
    ASSERT_TRUE(db.FIELDPUT("ZUNAME_S", Value(p.zuname)));
    ASSERT_TRUE(db.FIELDPUT("VORNAME_S", Value(p.vorname)));
    ASSERT_TRUE(db.FIELDPUT("KLASSE", Value(p.klasse)));
    ASSERT_TRUE(db.FIELDPUT("WUNSCH1", Value(double(p.w1))));
    ASSERT_TRUE(db.FIELDPUT("PROJEKT", Value(double(p.projekt))));
    EXPECT_EQ(std::get<std::string>(db.FIELDGET("VORNAME_S")).substr(0, p.vorname.size()), p.vorname);
    want.push_back(p);
  }
  EXPECT_EQ(counter.calls(), 0u);
  // At its end each record is written once.
  const std::uint64_t records = db.table().recordsWritten();
  ASSERT_TRUE(db.endBatch());
  EXPECT_EQ(db.table().recordsWritten() - records, kRecords + 1u);
  expectBatchLanded(db, dir.path(), want);
}

// A process ended inside a batch leaves none of the records it appended;
// its mark has the next open check the orders.
TEST_F(InStep, ProcessEndedInABatchOfAppendsLeavesNoneOfThem) {
  TempFolder dir;
  copyFolder(base_.path(), dir.path());
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    DBSERVER db(dir.file("Schueler.dbf"));
    if (!db.USED() || !db.beginBatch()) _exit(2);
    for (int i = 0; i < 3; ++i)
      if (!db.APPEND() || !db.FIELDPUT("ZUNAME_S", Value("Kind " + std::to_string(i)))) _exit(3);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const IndexState st = indexState(dir.path());
  EXPECT_TRUE(st.pending);
  expectOrdersMatch(dir.path(), rows_, "reopened after the ended batch");
  EXPECT_FALSE(indexState(dir.path()).pending);
}

// A batch that changes most keys of its orders leaves them to one rebuild
// at its end; an order read inside the batch is rebuilt before the read.
TEST_F(InStep, BatchChangingMostKeysRebuildsTheOrdersAndReadsSeeEveryChange) {
  TempFolder dir;
  copyFolder(base_.path(), dir.path());
  std::vector<Pupil> want = rows_;
  DBSERVER db(dir.file("Schueler.dbf"));
  ASSERT_TRUE(db.USED());
  ASSERT_TRUE(db.beginBatch());
  for (int i = 0; i < 1500; ++i) {
    Pupil p;
    p.zuname = "Masse " + std::to_string(10000 - i);
    p.vorname = i % 2 ? "Ida" : "Ömer";
    p.klasse = std::to_string(5 + i % 6) + "b";
    p.w1 = i % 40;
    p.projekt = i % 9;
    ASSERT_TRUE(db.APPEND());
    putPupil(db, p);
    want.push_back(p);
  }
  // Every order read inside the batch, after it stopped being kept key by key.
  for (const auto& o : pupilOrders()) {
    ASSERT_TRUE(db.SETORDER(o.name));
    EXPECT_EQ(walkForward(db), modelWalk(want, o.name, o.descending)) << "inside the batch, order " << o.name;
  }
  // More changes after those reads: PROJEKT of most records.
  ASSERT_TRUE(db.SETORDER(0));
  for (std::uint32_t r = 1; r <= want.size(); r += 2) {
    ASSERT_TRUE(db.GOTO(r));
    ASSERT_TRUE(db.FIELDPUT("PROJEKT", Value(double((r * 7) % 11))));
    want[r - 1].projekt = static_cast<int>((r * 7) % 11);
  }
  expectBatchLanded(db, dir.path(), want);
}

TEST_F(InStep, WriteWhoseUndoFailsTooIsRefusedUntilTheNextOpenRebuilds) {
  TempFolder dir;
  copyFolder(base_.path(), dir.path());
  ErrorTrap trap;
  {
    DBSERVER db(dir.file("Schueler.dbf"));
    ASSERT_TRUE(db.USED());
    ASSERT_TRUE(db.GOTO(7));
    {
      // The table write and the first index pages get through, then the
      // disk is full for good: nothing can be taken back.
      FaultScope faults(4, true);
      EXPECT_FALSE(db.FIELDPUT("ZUNAME_S", Value(std::string("Aalbers"))));
    }
    ASSERT_FALSE(trap.errors.empty());
    EXPECT_FALSE(db.indexStatus().ok());
    EXPECT_FALSE(db.FIELDPUT("ZUNAME_S", Value(std::string("Zweiter"))));
    EXPECT_EQ(db.status().code(), Code::ReadOnly);
  }
  EXPECT_TRUE(indexState(dir.path()).pending);
  {
    // Opened read-only, nothing is repaired, the table is only read.
    DBSERVER ro(dir.file("Schueler.dbf"), true, true);
    ASSERT_TRUE(ro.USED());
  }
  // The next writable open checks, rebuilds and clears the mark.
  std::vector<Pupil> want = rows_;
  {
    Table t;
    ASSERT_TRUE(t.open(dir.file("Schueler.dbf"), {false, true}));
    Value v;
    std::string rec;
    ASSERT_TRUE(t.readRecord(7, &rec));
    ASSERT_TRUE(t.getField(rec, 1, &v));
    std::string name = std::get<std::string>(v);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    want[6].zuname = name;
  }
  expectOrdersMatch(dir.path(), want, "after the reopen");
  const IndexState st = indexState(dir.path());
  EXPECT_TRUE(st.inStep) << st.detail;
  EXPECT_FALSE(st.pending);
}

TEST_F(InStep, OutOfStepIndexIsRebuiltAtOpenOrTheTableIsOnlyRead) {
  {
    // A key changed behind the index's back, as by another program.
    Table t;
    ASSERT_TRUE(t.open(base_.file("Schueler.dbf")));
    ASSERT_TRUE(t.putField(5, 1, Value(std::string("Zyx"))));
  }
  rows_[4].zuname = "Zyx";
  const IndexState st = indexState(base_.path());
  EXPECT_FALSE(st.inStep);
  EXPECT_NE(st.detail.find("order"), std::string::npos) << st.detail;

  const std::string cdxBefore = slurp(base_.file("Schueler.cdx"));
  {
    DBSERVER ro(base_.file("Schueler.dbf"), true, true);
    ASSERT_TRUE(ro.USED());
    EXPECT_EQ(ro.indexStatus().code(), Code::Corrupt);
    EXPECT_NE(ro.indexStatus().description().find("out of step"), std::string::npos);
    EXPECT_FALSE(ro.GOTO(1) && ro.FIELDPUT("PROJEKT", Value(1.0)));
  }
  EXPECT_EQ(slurp(base_.file("Schueler.cdx")), cdxBefore);

  expectOrdersMatch(base_.path(), rows_, "rebuilt at open");
  EXPECT_TRUE(indexState(base_.path()).inStep);
}

// A batch keeps its index pages in memory and writes each once at the end;
// a process ended before that leaves the mark, and the next open rebuilds.
TEST_F(InStep, BatchWritesPagesOnceAndAnEndedProcessLeavesOrdersThatOpenRebuilds) {
  TempFolder dir;
  copyFolder(base_.path(), dir.path());
  std::vector<Pupil> want = rows_;
  // A process that ends inside the batch leaves nothing of it in the table
  // or the orders; one that ends at its end, between its records and its
  // index pages, leaves the records. Either way the mark stays, and the next
  // open finds the orders in step, or rebuilds them.
  for (const bool atTheEnd : {false, true}) {
    SCOPED_TRACE(atTheEnd ? "ended between records and pages" : "ended inside the batch");
    TempFolder ended;
    copyFolder(base_.path(), ended.path());
    const int status = endedInABatch(ended.file("Schueler.dbf"), 40, atTheEnd);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::vector<Pupil> left = rows_;
    if (atTheEnd)
      for (std::uint32_t r = 1; r <= 40; ++r) left[r - 1].zuname = "Neu " + std::to_string(r);
    const IndexState st = indexState(ended.path());
    EXPECT_TRUE(st.pending);
    EXPECT_EQ(st.inStep, !atTheEnd);
    expectOrdersMatch(ended.path(), left, "reopened after the ended batch");
    EXPECT_FALSE(indexState(ended.path()).pending);
  }
  for (std::uint32_t r = 1; r <= 40; ++r) want[r - 1].zuname = "Neu " + std::to_string(r);

  // The same writes in a batch that ends: in step, and fewer page writes
  // than one by one.
  auto pagesFor = [&](bool batch, const std::string& folder) {
    copyFolder(base_.path(), folder);
    DBSERVER db(folder + "/Schueler.dbf");
    EXPECT_TRUE(db.USED());
    const std::uint64_t before = db.pagesWritten();
    if (batch) {
      EXPECT_TRUE(db.beginBatch());
    }
    for (std::uint32_t r = 1; r <= 40; ++r)
      EXPECT_TRUE(db.GOTO(r) && db.FIELDPUT("ZUNAME_S", Value("Neu " + std::to_string(r))));
    if (batch) {
      EXPECT_TRUE(db.endBatch());
    }
    const std::uint64_t pages = db.pagesWritten() - before;
    EXPECT_TRUE(db.CLOSE());
    const IndexState after = indexState(folder);
    EXPECT_TRUE(after.inStep) << after.detail;
    EXPECT_FALSE(after.pending);
    expectOrdersMatch(folder, want, batch ? "batch" : "one by one");
    return pages;
  };
  TempFolder one, many;
  const std::uint64_t single = pagesFor(false, one.path());
  const std::uint64_t batched = pagesFor(true, many.path());
  EXPECT_LT(batched * 4, single) << "batch " << batched << ", one by one " << single;
}

// A pack whose table is in place but whose orders still name the old
// record numbers, because the process ended there or the table could not be
// opened again: the mark stays, so the next open rebuilds the orders
// whatever the table's size (only small tables are checked without it).
// A pack that goes through leaves no mark.
TEST_F(InStep, PackEndedBeforeItsOrdersAreRebuiltLeavesTheMarkForTheNextOpen) {
  std::vector<Pupil> packed;
  for (const Pupil& p : rows_)
    if (!p.deleted) packed.push_back(p);
  ASSERT_LT(packed.size(), rows_.size());
  struct Case {
    const char* what;
    bool killed;  // the process ends at the reopen; else the reopen fails
  };
  for (const Case c : {Case{"killed", true}, Case{"reopen failed", false}}) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    copyFolder(base_.path(), dir.path());
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      static bool killed;
      killed = c.killed;
      win::setFailPoint([](std::string_view step) {
        if (step != "pack.reopen") return false;
        if (killed) _exit(0);  // the power goes
        return true;
      });
      setErrorHandler([](ErrorRecord&) { return ErrorAnswer::Default; });
      DBSERVER db(dir.file("Schueler.dbf"), false);
      if (!db.USED()) _exit(2);
      _exit(db.PACK() ? 3 : (killed ? 4 : 0));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    {
      Table t;
      ASSERT_TRUE(t.open(dir.file("Schueler.dbf"), {false, true}).ok());
      EXPECT_EQ(t.recCount(), packed.size());  // the packed table is in place
    }
    const IndexState st = indexState(dir.path());
    EXPECT_TRUE(st.pending);
    EXPECT_FALSE(st.inStep);
    expectOrdersMatch(dir.path(), packed, "opened after the pack");
    EXPECT_FALSE(indexState(dir.path()).pending);
  }
  TempFolder dir;
  copyFolder(base_.path(), dir.path());
  {
    DBSERVER db(dir.file("Schueler.dbf"), false);
    ASSERT_TRUE(db.USED());
    ASSERT_TRUE(db.PACK());
  }
  const IndexState st = indexState(dir.path());
  EXPECT_TRUE(st.inStep) << st.detail;
  EXPECT_FALSE(st.pending);
  expectOrdersMatch(dir.path(), packed, "after the pack");
}

// A real full disk: a small file system of its own, in a child process
// with a mount namespace of its own (skipped where that is not allowed).
TEST_F(InStep, FullDiskOnSmallFileSystemKeepsTableAndOrdersInStep) {
  TempFolder mnt;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mnt.path().c_str(), "tmpfs", 0, "size=256k") != 0)
      _exit(77);
    copyFolder(base_.path(), mnt.path());
    {
      // Fill what is left.
      std::ofstream fill(mnt.file("filler"), std::ios::binary);
      const std::string chunk(4096, 'x');
      while (fill.write(chunk.data(), chunk.size())) {
      }
    }
    int failures = 0, told = 0;
    std::vector<std::uint32_t> pending;
    {
      ErrorTrap trap;
      DBSERVER db(mnt.file("Schueler.dbf"));
      if (!db.USED()) _exit(10);
      for (int i = 0; i < 400 && failures < 5; ++i) {
        const bool appended = db.APPEND();
        if (!appended || !db.FIELDPUT("ZUNAME_S", Value("Voll " + std::to_string(i)))) {
          ++failures;
          if (!trap.errors.empty() && trap.errors.back().OSCODE == 112) ++told;
          trap.errors.clear();
          if (appended) pending.push_back(db.RECNO());
        }
      }
    }
    if (failures == 0) _exit(11);
    if (told != failures) _exit(12);
    const IndexState full = indexState(mnt.path());
    if (!full.inStep) _exit(13);
    // Room again: the writes that failed are done once more, once each.
    fs::remove(mnt.file("filler"));
    {
      DBSERVER db(mnt.file("Schueler.dbf"));
      if (!db.USED() || !db.indexStatus().ok()) _exit(14);
      for (std::uint32_t r : pending)
        if (!db.GOTO(r) || !db.FIELDPUT("ZUNAME_S", Value("Wieder " + std::to_string(r)))) _exit(15);
      if (!db.APPEND() || !db.FIELDPUT("ZUNAME_S", Value(std::string("Danach")))) _exit(16);
    }
    const IndexState after = indexState(mnt.path());
    if (!after.inStep || after.pending) _exit(17);
    umount(mnt.path().c_str());
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no tmpfs mount allowed here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace qx::xbase
