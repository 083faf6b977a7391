// A walk over a table whose reads start failing (the connection to the
// share dropped) ends, whatever the loop looks like: the failed move says
// so and leaves the cursor at both ends.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/failpoint.h"
#include "platform/xbase/files.h"
#include "tests/xbase/server_fixture_test.h"

namespace qx::xbase {
namespace {

using namespace testing;

TEST(FailedReads, EndEveryWalkWhateverTheLoopLooksLike) {
  TempFolder dir;
  makePupils(dir.path(), samplePupils(), true);
  const std::string dbf = dir.file("Schueler.dbf");

  struct Loop {
    const char* what;
    // Walks until the loop ends or the bound is reached; true when a move said it failed.
    std::function<bool(DBSERVER&, int bound, int* steps)> run;
    bool readsIndex = true;  // GOTO reads the record only
  };
  const std::vector<Loop> loops = {
      {"for GOTOP, !EOF_, SKIP",
       [](DBSERVER& db, int bound, int* steps) {
         bool failed = false;
         for (failed = !db.GOTOP(); !db.EOF_() && *steps < bound; ++*steps) failed = !db.SKIP() || failed;
         return failed;
       }},
      {"while !EOF_ with SKIP(1) in the body",
       [](DBSERVER& db, int bound, int* steps) {
         bool failed = !db.GOTOP();
         while (!db.EOF_() && *steps < bound) {
           ++*steps;
           if (!db.SKIP(1)) failed = true;
         }
         return failed;
       }},
      {"backwards: GOBOTTOM, !BOF, SKIP(-1)",
       [](DBSERVER& db, int bound, int* steps) {
         bool failed = !db.GOBOTTOM();
         for (; !db.BOF() && *steps < bound; ++*steps) failed = !db.SKIP(-1) || failed;
         return failed;
       }},
      {"from a soft SEEK to the end",
       [](DBSERVER& db, int bound, int* steps) {
         bool failed = false;
         db.SEEK(Value(std::string("A")), true);
         for (; !db.EOF_() && *steps < bound; ++*steps) failed = !db.SKIP() || failed;
         return failed || !db.status().ok();
       }},
      {"record by record with GOTO",
       [](DBSERVER& db, int bound, int* steps) {
         bool failed = false;
         for (std::uint32_t r = 1; !db.EOF_() && *steps < bound; ++*steps) failed = !db.GOTO(r++) || failed;
         return failed;
       },
       false},
  };
  struct Fault {
    const char* what;
    const char* step;
  };
  // Every read from the third on fails: the records, or the index's change
  // counter read with every lock of the index.
  const std::vector<Fault> faults = {{"records unreadable", failpoint::kReadRecord},
                                     {"index unreadable", failpoint::kIndexRead}};
  for (const char* order : {"", "ZUNAME", "ZUFALL"}) {
    for (const Fault& fault : faults) {
      // A walk in the stored order reads no index page.
      if (!*order && fault.step == failpoint::kIndexRead) continue;
      for (const Loop& loop : loops) {
        if (!loop.readsIndex && fault.step == failpoint::kIndexRead) continue;
        SCOPED_TRACE(std::string(loop.what) + ", " + fault.what + ", order " + (*order ? order : "none"));
        DBSERVER db(dbf);
        ASSERT_TRUE(db.USED());
        ASSERT_TRUE(db.SETORDER(std::string(order)));
        ErrorTrap trap;
        std::atomic<int> reads{0};
        win::FailPointScope fail([&](std::string_view step) { return step == fault.step && ++reads > 2; });
        int steps = 0;
        const int bound = 10 * static_cast<int>(db.RECCOUNT());
        const bool failed = loop.run(db, bound, &steps);
        ASSERT_GT(reads.load(), 2);
        EXPECT_LT(steps, bound);  // the loop ended
        EXPECT_TRUE(db.EOF_());
        EXPECT_TRUE(db.BOF());
        EXPECT_TRUE(failed);  // and said why
        EXPECT_FALSE(trap.errors.empty());
      }
    }
  }
}

}  // namespace
}  // namespace qx::xbase
