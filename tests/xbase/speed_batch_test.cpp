// Batches on the table server: many writes under one set of locks, with the
// orders kept equal to the table and other handles seeing it all afterwards.
#include <gtest/gtest.h>

#include "platform/xbase/lock.h"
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
      a.endBatch();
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
  a.endBatch();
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
  a.UNLOCK();
  EXPECT_EQ(raw.append(&recno).code(), Code::AppendLockRefused);
  a.endBatch();
  ASSERT_TRUE(raw.append(&recno).ok());
  raw.close();
  const auto count = b.RECCOUNT();
  EXPECT_TRUE(b.APPEND());
  EXPECT_EQ(b.RECCOUNT(), count + 1);

  ASSERT_TRUE(a.beginBatch());
  a.CLOSE();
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
  b.UNLOCK();
  EXPECT_TRUE(a.APPEND());
  lockbytes::setLockTimeout(old);
}

}  // namespace
}  // namespace qx::xbase
