// Reads without the index lock: a reader whose cached pages are current
// moves without locking, and never pairs an index state with a record of
// a change another process has under way.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/win/failpoint.h"
#include "platform/xbase/files.h"
#include "platform/xbase/fileio.h"
#include "platform/xbase/lock.h"
#include "tests/xbase/server_fixture_test.h"

namespace qx::xbase {
namespace {

using namespace testing;

void await(int fd) {
  char c;
  ASSERT_EQ(read(fd, &c, 1), 1);
}

std::string trimmed(const Value& v) {
  std::string s = std::get<std::string>(v);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The ZUNAME key of the current record as the table holds it.
std::string zunameKey(DBSERVER& db) {
  return cp1252::fromUtf8(std::get<std::string>(db.FIELDGET("ZUNAME_S")) +
                          std::get<std::string>(db.FIELDGET("VORNAME_S")));
}

// The pupils table, every pupil with a surname of its own (so each has
// one ZUNAME key), and a reader that has walked the order ZUNAME once, so
// every page it needs is cached.
struct Cached {
  TempFolder dir;
  std::vector<Pupil> rows = samplePupils();
  std::unique_ptr<DBSERVER> reader;
  std::vector<std::uint32_t> walk;
  Cached() {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      rows[i].zuname = "N" + std::to_string(100 + i);
      rows[i].deleted = false;
    }
    makePupils(dir.path(), rows, true);
    reader = std::make_unique<DBSERVER>(dir.file("Schueler.dbf"));
    if (reader->USED() && reader->SETORDER("ZUNAME")) walk = walkForward(*reader);
  }
};

// A child process renames pupils in a batch and holds it (table written,
// index pages not yet) while this process seeks and walks with the pages
// it cached before. What it sees must be the state before the batch or
// after it, never a record of the batch at its old place in the order.
// The batch ends once this process waits for the index lock (that the
// reads do, as the batch has its change under way).
TEST(ReadWithoutLock, NeverPairsOldIndexWithRecordOfChangeUnderWay) {
  Cached c;
  const auto& rows = c.rows;
  const TempFolder& dir = c.dir;
  DBSERVER& reader = *c.reader;
  ASSERT_EQ(c.walk.size(), rows.size());

  for (int round = 0; round < 2; ++round) {
    const bool seekRound = round == 0;
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(toChild[1]);
      int rc = 0;
      {
        DBSERVER writer(dir.file("Schueler.dbf"));
        if (!writer.USED() || !writer.beginBatch()) _exit(1);
        for (std::uint32_t r = 1; r <= rows.size(); ++r)
          if (!writer.GOTO(r) || !writer.FIELDPUT("ZUNAME_S", Value("Z" + std::to_string(round) + rows[r - 1].zuname)))
            rc = 2;
        if (write(toParent[1], "x", 1) != 1) rc = 3;
        char go;
        if (read(toChild[0], &go, 1) != 1) rc = 4;
        if (!writer.endBatch() && rc == 0) rc = 5;
      }
      _exit(rc);
    }
    close(toChild[0]);
    bool released = false;
    const auto release = [&] {
      if (!released) released = write(toChild[1], "g", 1) == 1;
    };
    int waits = 0;
    std::optional<win::FailPointScope> waitSeen;
    waitSeen.emplace([&](std::string_view step) {
      if (step == failpoint::kIndexLockWait) {
        ++waits;
        release();
      }
      return false;
    });
    await(toParent[0]);
    if (seekRound) {
      // Seeks of the old names: found only with the record that still has it.
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string name = rows[i].zuname;
        if (reader.SEEK(Value(name))) {
          EXPECT_EQ(trimmed(reader.FIELDGET("ZUNAME_S")), name) << "record " << reader.RECNO();
        }
      }
    } else {
      // A walk: every record at the place of its own key.
      std::string prev;
      std::size_t n = 0;
      for (reader.GOTOP(); !reader.EOF_() && n <= rows.size(); reader.SKIP(1), ++n) {
        const std::string key = zunameKey(reader);
        EXPECT_LE(collateCompare(prev, key), 0) << "record " << reader.RECNO();
        prev = key;
      }
      EXPECT_EQ(n, rows.size());
    }
    waitSeen.reset();
    EXPECT_EQ(waits, 1);  // the reads met the batch under way
    release();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(toParent[0]);
    close(toParent[1]);
    close(toChild[1]);
  }
  // Afterwards the reader sees the batch.
  EXPECT_TRUE(reader.SEEK(Value("Z1" + rows[0].zuname)));
  EXPECT_EQ(reader.RECNO(), 1u);
}

// The index lock held elsewhere without a change begun (a reader, or a
// writer of another program before its first page): a reader whose pages
// are current goes on from them and does not wait for the lock.
TEST(ReadWithoutLock, CurrentPagesNeedNoLock) {
  Cached c;
  const auto& rows = c.rows;
  DBSERVER& reader = *c.reader;
  const auto& before = c.walk;
  ASSERT_EQ(before.size(), rows.size());

  const int fd = ::open(c.dir.file("Schueler.cdx").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = lockbytes::kIndexByte;
  fl.l_len = 1;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
  int waits = 0;
  std::function<void()> onWait = [] {};
  std::optional<win::FailPointScope> waitSeen;
  waitSeen.emplace([&](std::string_view step) {
    if (step == failpoint::kIndexLockWait) {
      ++waits;
      onWait();
    }
    return false;
  });
  EXPECT_EQ(walkForward(reader), before);
  EXPECT_TRUE(reader.SEEK(Value(rows[5].zuname)));
  EXPECT_EQ(reader.RECNO(), 6u);
  EXPECT_EQ(waits, 0);

  // A change begun (the write-pending mark set): now the reader waits for
  // the lock, until the writer has cleared the mark and let the lock go.
  const std::uint8_t mark = 1;
  ASSERT_TRUE(writeAll(fd, &mark, 1, 16));
  onWait = [&] {
    const std::uint8_t clear = 0;
    EXPECT_TRUE(writeAll(fd, &clear, 1, 16));
    fl.l_type = F_UNLCK;
    ::fcntl(fd, F_OFD_SETLK, &fl);
  };
  EXPECT_TRUE(reader.SEEK(Value(rows[7].zuname)));
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(reader.RECNO(), 8u);
  waitSeen.reset();
  ::close(fd);
}

}  // namespace
}  // namespace qx::xbase
