// Batches on the table server: many writes under one set of locks, with the
// orders kept equal to the table and other handles seeing it all afterwards.
#include <gtest/gtest.h>

#include "platform/xbase/lock.h"
#include "platform/xbase/lock_testing.h"
#include "tests/xbase/server_fixture_test.h"

namespace qx::xbase {
namespace {

using namespace testing;

TEST(Batch, WritesKeepOrdersEqualToModelAndOtherHandleSeesThemAfter) {
  TempFolder dir;
  auto rows = samplePupils();
  makePupils(dir.path(), rows, true);
  DBSERVER a(dir.file("Schueler.dbf")), b(dir.file("Schueler.dbf"));
  ASSERT_TRUE(a.USED());
  ASSERT_TRUE(b.USED());
  // b reads first, so its pages are cached when a changes the file.
  ASSERT_TRUE(b.SETORDER("PROJEKT"));
  EXPECT_EQ(walkForward(b), modelWalk(rows, "PROJEKT", false));
  ASSERT_TRUE(b.SETORDER("ZUNAME"));
  EXPECT_EQ(walkForward(b), modelWalk(rows, "ZUNAME", false));

  ASSERT_TRUE(a.beginBatch());
  EXPECT_TRUE(a.inBatch());
  for (std::uint32_t r = 1; r <= rows.size(); ++r) {
    Pupil& p = rows[r - 1];
    p.projekt = static_cast<int>((r * 7) % 5);
    ASSERT_TRUE(a.GOTO(r));
    ASSERT_TRUE(a.FIELDPUT("PROJEKT", Value(double(p.projekt))));
    if (r % 3 == 0) {
      // A nested batch only counts.
      ASSERT_TRUE(a.beginBatch());
      p.zuname = "Neu" + std::to_string(r);
      ASSERT_TRUE(a.FIELDPUT("ZUNAME_S", Value(p.zuname)));
      EXPECT_TRUE(a.endBatch());
      EXPECT_TRUE(a.inBatch());
    }
  }
  // Inside the batch the handle walks and seeks its own writes.
  ASSERT_TRUE(a.SETORDER("PROJEKT"));
  EXPECT_EQ(walkForward(a), modelWalk(rows, "PROJEKT", false));
  std::uint32_t renamed = 3;
  while (rows[renamed - 1].deleted) renamed += 3;
  ASSERT_TRUE(a.SETORDER("ZUNAME"));
  EXPECT_TRUE(a.SEEK(Value(rows[renamed - 1].zuname + " ")));
  EXPECT_EQ(a.RECNO(), renamed);
  EXPECT_TRUE(a.endBatch());
  EXPECT_FALSE(a.inBatch());

  for (const char* order : {"PROJEKT", "ZUNAME", "SCHUELER"}) {
    ASSERT_TRUE(b.SETORDER(order));
    EXPECT_EQ(walkForward(b), modelWalk(rows, order, false)) << order;
    EXPECT_EQ(walkBackward(b), modelWalk(rows, order, false)) << order;
  }
  // The locks are free again: b writes and a sees it at its next seek.
  ASSERT_TRUE(b.GOTO(5));
  ASSERT_TRUE(b.FIELDPUT("ZUNAME_S", Value(std::string("Später"))));
  EXPECT_TRUE(a.SEEK(Value(std::string("Später"))));
  EXPECT_EQ(a.RECNO(), 5u);
}

// Inside a batch the records read are kept in memory: every kind of write
// of the batch must show in what later moves read, inside and after it.
TEST(Batch, RecordsReadInsideFollowEveryKindOfWrite) {
  TempFolder dir;
  auto rows = samplePupils();
  makePupils(dir.path(), rows, true);
  const auto trimmed = [](DBSERVER& db, const char* field) {
    std::string v = std::get<std::string>(db.FIELDGET(field));
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
  };
  const auto same = [&](DBSERVER& db, std::uint32_t r) {
    const Pupil& p = rows[r - 1];
    EXPECT_FALSE(db.EOF_()) << r;
    EXPECT_EQ(trimmed(db, "ZUNAME_S"), p.zuname) << r;
    EXPECT_EQ(std::get<double>(db.FIELDGET("PROJEKT")), p.projekt) << r;
    EXPECT_EQ(std::get<double>(db.FIELDGET("SEX")), p.sex) << r;
    EXPECT_EQ(db.DELETED(), p.deleted) << r;
  };
  DBSERVER a(dir.file("Schueler.dbf"));
  ASSERT_TRUE(a.beginBatch());
  unsigned x = 99;
  const auto next = [&x] {
    x = x * 1103515245u + 12345u;
    return (x >> 16) & 0x7FFF;
  };
  for (int step = 0; step < 800; ++step) {
    const auto count = static_cast<std::uint32_t>(rows.size());
    const std::uint32_t r = 1 + next() % count;
    ASSERT_TRUE(a.GOTO(r));
    same(a, r);
    Pupil& p = rows[r - 1];
    switch (next() % 7) {
      case 0:
      case 1:
        p.projekt = static_cast<int>(next() % 9);
        ASSERT_TRUE(a.FIELDPUT("PROJEKT", Value(double(p.projekt))));
        break;
      case 2:
        p.zuname = "Z" + std::to_string(step);
        ASSERT_TRUE(a.FIELDPUT("ZUNAME_S", Value(p.zuname)));
        p.sex = 1 - p.sex;
        ASSERT_TRUE(a.FIELDPUT("SEX", Value(double(p.sex))));
        break;
      case 3:
        p.deleted = !p.deleted;
        ASSERT_TRUE(p.deleted ? a.DELETE() : a.RECALL());
        break;
      case 4: {
        Pupil n = rows[next() % count];
        n.zuname = "Neu" + std::to_string(step);
        n.deleted = false;
        ASSERT_TRUE(a.APPEND());
        putPupil(a, n);
        rows.push_back(n);
        break;
      }
      case 5:
        ASSERT_TRUE(a.COMMIT());
        break;
      default:
        ASSERT_TRUE(a.GOTO(count + 1));
        EXPECT_TRUE(a.EOF_());
        break;
    }
    // The record just written, read again after a move away.
    ASSERT_TRUE(a.GOTO(1 + next() % static_cast<std::uint32_t>(rows.size())));
    ASSERT_TRUE(a.GOTO(r));
    same(a, r);
  }
  ASSERT_TRUE(a.SETORDER("ZUNAME"));
  EXPECT_EQ(walkForward(a), modelWalk(rows, "ZUNAME", false));
  ASSERT_TRUE(a.endBatch());

  DBSERVER b(dir.file("Schueler.dbf"));
  ASSERT_EQ(b.RECCOUNT(), rows.size());
  for (std::uint32_t r = 1; r <= rows.size(); ++r) {
    ASSERT_TRUE(b.GOTO(r));
    same(b, r);
  }
  for (const char* order : {"PROJEKT", "ZUNAME", "SCHUELER"}) {
    ASSERT_TRUE(b.SETORDER(order));
    EXPECT_EQ(walkForward(b), modelWalk(rows, order, false)) << order;
  }
}

TEST(Batch, HoldsTheFileLockUntilItEndsOrTheTableCloses) {
  TempFolder dir;
  makePupils(dir.path(), samplePupils(), true);
  const int old = lockbytes::setLockTimeout(50);
  DBSERVER a(dir.file("Schueler.dbf")), b(dir.file("Schueler.dbf"));
  // A plain table handle shows the file lock without waiting for the index.
  Table raw;
  ASSERT_TRUE(raw.open(dir.file("Schueler.dbf"), OpenOptions{}).ok());
  std::uint32_t recno = 0;
  ASSERT_TRUE(a.beginBatch());
  EXPECT_EQ(raw.append(&recno).code(), Code::AppendLockRefused);
  // UNLOCK inside the batch leaves its lock in place.
  EXPECT_TRUE(a.UNLOCK());
  EXPECT_EQ(raw.append(&recno).code(), Code::AppendLockRefused);
  EXPECT_TRUE(a.endBatch());
  ASSERT_TRUE(raw.append(&recno).ok());
  EXPECT_TRUE(raw.close().ok());
  const auto count = b.RECCOUNT();
  EXPECT_TRUE(b.APPEND());
  EXPECT_EQ(b.RECCOUNT(), count + 1);

  ASSERT_TRUE(a.beginBatch());
  EXPECT_TRUE(a.CLOSE());
  EXPECT_FALSE(a.inBatch());
  EXPECT_TRUE(b.APPEND());
  EXPECT_TRUE(b.FIELDPUT("ZUNAME_S", Value(std::string("Zuletzt"))));
  ASSERT_TRUE(b.SETORDER("ZUNAME"));
  EXPECT_TRUE(b.SEEK(Value(std::string("Zuletzt"))));
  lockbytes::setLockTimeout(old);
}

TEST(Batch, RefusedQuietlyWhileAnotherHandleHoldsTheFileLock) {
  TempFolder dir;
  makePupils(dir.path(), samplePupils(), true);
  const int old = lockbytes::setLockTimeout(50);
  DBSERVER a(dir.file("Schueler.dbf")), b(dir.file("Schueler.dbf"));
  ASSERT_TRUE(b.FLOCK());
  {
    ErrorTrap trap;
    EXPECT_FALSE(a.beginBatch());
    EXPECT_FALSE(a.inBatch());
    EXPECT_TRUE(trap.errors.empty());
  }
  // Nothing is held: single writes go on, and b's lock is untouched.
  ASSERT_TRUE(a.GOTO(2));
  EXPECT_TRUE(a.FIELDPUT("PROJEKT", Value(4.0)));
  ASSERT_TRUE(b.SETORDER("PROJEKT"));
  ASSERT_TRUE(b.SEEK(Value(4.0)));
  {
    ErrorTrap trap;
    EXPECT_FALSE(a.APPEND());
  }
  EXPECT_TRUE(b.UNLOCK());
  EXPECT_TRUE(a.APPEND());
  lockbytes::setLockTimeout(old);
}

}  // namespace
}  // namespace qx::xbase
