// The table cursor's record buffer: field writes wait in the buffer and are
// written (only the changed bytes) when the cursor leaves the record; an
// append is written once, with its fields, under the header lock.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/win/failpoint.h"
#include "platform/xbase/files.h"
#include "platform/xbase/fileio.h"
#include "platform/xbase/lock.h"
#include "platform/xbase/lock_testing.h"
#include "platform/xbase/table.h"
#include "tests/xbase/xbase_fixture.h"
#include "tests/common/fail_from.h"

namespace qx::xbase::test {
namespace {

std::vector<FieldDef> fields() { return {{"NAME", 'C', 10, 0}, {"NR", 'N', 3, 0}, {"ORT", 'C', 8, 0}, {"AKTIV", 'L', 1, 0}}; }

// Counts the writes; with `failAt`, that write fails.
struct Faults : qx::test::FailFrom {
  explicit Faults(int failAt = 0) : FailFrom(failpoint::kWrite, failAt, false) {}
  std::uint64_t writes() const { return calls(); }
};

std::string text(Table& t, int field) {
  Value v;
  if (!t.fieldGet(field, &v).ok()) return "?";
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* d = std::get_if<double>(&v)) return std::to_string(static_cast<int>(*d));
  return "-";
}

// One record (name, number, place) appended and left by the cursor.
void addRow(Table& t, const std::string& name, double nr, const std::string& ort) {
  ASSERT_OK(t.appendBlank());
  ASSERT_OK(t.fieldPut(0, Value(name)));
  ASSERT_OK(t.fieldPut(1, Value(nr)));
  ASSERT_OK(t.fieldPut(2, Value(ort)));
  ASSERT_OK(t.flush());
}

class RecordBuffer : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("Liste.dbf");
    ASSERT_OK(Table::create(path_, fields()));
    Table t;
    ASSERT_OK(t.open(path_));
    addRow(t, "Erster", 1, "Kiel");
  }
  TempDir dir_;
  std::string path_;
};

TEST_F(RecordBuffer, AnAppendIsWrittenOnceWithItsFieldsAndOnlyThenSeenByOthers) {
  Table t, other;
  ASSERT_OK(t.open(path_));
  ASSERT_OK(other.open(path_));
  const std::string before = readFile(path_);
  Faults counter;
  ASSERT_OK(t.appendBlank());
  EXPECT_EQ(t.recNo(), 2u);
  ASSERT_OK(t.fieldPut(0, Value(std::string("Zweiter"))));
  ASSERT_OK(t.fieldPut(1, Value(2.0)));
  ASSERT_OK(t.fieldPut(3, Value(true)));
  EXPECT_EQ(text(t, 0), "Zweiter   ");
  // Nothing written yet: the file and the other handle's count are as before.
  EXPECT_EQ(counter.writes(), 0u);
  EXPECT_EQ(readFile(path_), before);
  EXPECT_EQ(other.recCount(), 1u);
  ASSERT_OK(t.goTo(1));  // leaves the new record
  // The record with its end mark, then the count (and the header date once).
  EXPECT_LE(counter.writes(), 3u);
  EXPECT_GE(counter.writes(), 2u);
  EXPECT_EQ(other.recCount(), 2u);
  ASSERT_OK(other.goTo(2));
  EXPECT_EQ(text(other, 0), "Zweiter   ");
  EXPECT_EQ(text(other, 1), "2");
  EXPECT_EQ(text(other, 2), "        ");
  const std::string after = readFile(path_);
  EXPECT_EQ(after.size(), before.size() + t.recordLength());
  EXPECT_EQ(after.back(), '\x1A');

  // The next append: record and count, nothing else.
  const std::uint64_t was = counter.writes();
  addRow(t, "Dritter", 3, "Ulm");
  EXPECT_EQ(counter.writes() - was, 2u);
  EXPECT_EQ(other.recCount(), 3u);
}

TEST_F(RecordBuffer, AnotherHandleAppendsOnlyAfterTheWaitingAppendIsWritten) {
  Table t, other;
  ASSERT_OK(t.open(path_));
  ASSERT_OK(other.open(path_));
  const int old = lockbytes::setLockTimeout(50);
  ASSERT_OK(t.appendBlank());
  ASSERT_OK(t.fieldPut(0, Value(std::string("Wartet"))));
  EXPECT_EQ(other.appendBlank().code(), Code::AppendLockRefused);
  ASSERT_OK(t.flush());
  ASSERT_OK(other.appendBlank());
  EXPECT_EQ(other.recNo(), 3u);
  ASSERT_OK(other.fieldPut(0, Value(std::string("Danach"))));
  EXPECT_TRUE(other.close().ok());  // writes it back
  lockbytes::setLockTimeout(old);
  ASSERT_OK(t.goTo(2));
  EXPECT_EQ(text(t, 0), "Wartet    ");
  ASSERT_OK(t.goTo(3));
  EXPECT_EQ(text(t, 0), "Danach    ");
  EXPECT_EQ(t.recCount(), 3u);
}

TEST_F(RecordBuffer, FieldWritesTouchOnlyTheChangedBytesWhenTheCursorLeaves) {
  Table t, other;
  ASSERT_OK(t.open(path_));
  ASSERT_OK(other.open(path_));
  Faults counter;
  ASSERT_OK(t.goTo(1));
  ASSERT_OK(t.fieldPut(0, Value(std::string("Neu"))));
  ASSERT_OK(t.fieldPut(1, Value(7.0)));   // neighbour of NAME: the same write
  ASSERT_OK(t.fieldPut(3, Value(true)));  // apart from them: a write of its own
  // Meanwhile another writer changes ORT of the same record.
  ASSERT_OK(other.putField(1, 2, Value(std::string("Bonn"))));
  const std::uint64_t was = counter.writes();
  ASSERT_OK(other.goTo(1));
  EXPECT_EQ(text(other, 0), "Erster    ");
  ASSERT_OK(t.skip(1));  // leaves record 1
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(counter.writes() - was, 3u);  // two runs, and the header date (this handle's first write)
  ASSERT_OK(other.goTo(1));
  EXPECT_EQ(text(other, 0), "Neu       ");
  EXPECT_EQ(text(other, 1), "7");
  EXPECT_EQ(text(other, 2), "Bonn    ");  // not undone
  Value v;
  ASSERT_OK(other.fieldGet(3, &v));
  EXPECT_EQ(v, Value(true));
}

// Every write of a write-back failing in turn: the table stays byte for
// byte as it was, the failure is returned with the system's reason, the
// header lock is free again, and a retry lands once.
TEST_F(RecordBuffer, AFailedWriteBackLeavesTheTableAsItWasAndIsReported) {
  struct Case {
    const char* what;
    bool append;
    int failAt;
  };
  const Case cases[] = {{"append: the record", true, 1},
                        {"append: the count", true, 2},
                        {"fields: the first run", false, 1},
                        {"fields: the second run", false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = readFile(path_);
    {
      Table t;
      ASSERT_OK(t.open(path_));
      if (c.append) {
        ASSERT_OK(t.appendBlank());
      } else {
        ASSERT_OK(t.goTo(1));
      }
      ASSERT_OK(t.fieldPut(0, Value(std::string("Fehlt"))));
      ASSERT_OK(t.fieldPut(3, Value(true)));
      Status s;
      {
        Faults faults(c.failAt);
        s = t.goTo(1);
        EXPECT_EQ(faults.failed(), 1);
      }
      EXPECT_EQ(s.code(), Code::Io) << s.toString();
      EXPECT_EQ(s.osCode(), 112u);
      EXPECT_EQ(readFile(path_), before);
      // Nothing of it stays in the buffer.
      ASSERT_OK(t.goTo(1));
      EXPECT_EQ(text(t, 0), "Erster    ");
      EXPECT_EQ(t.recCount(), 1u);
      // The header lock is free: another handle appends at once.
      Table other;
      ASSERT_OK(other.open(path_));
      const int old = lockbytes::setLockTimeout(50);
      const Status a = other.appendBlank();
      lockbytes::setLockTimeout(old);
      ASSERT_OK(a);
      EXPECT_EQ(other.recNo(), 2u);
      ASSERT_OK(other.fieldPut(0, Value(std::string("Wieder"))));
      ASSERT_OK(other.flush());
      ASSERT_OK(t.goTo(2));
      EXPECT_EQ(text(t, 0), "Wieder    ");
    }
    // Back to one record for the next case.
    Table t;
    ASSERT_OK(t.open(path_, {true, false}));
    ASSERT_OK(t.goTo(2));
    ASSERT_OK(t.deleteRecord());
    ASSERT_OK(t.pack());
    ASSERT_EQ(t.recCount(), 1u);
  }
}

// A write-back that fails is returned by the call that caused it: close(),
// unlockFile() and the open of another file through the same handle (the
// handle is closed or the lock gone all the same, the file as it was).
TEST_F(RecordBuffer, AFailedWriteBackIsReturnedByCloseUnlockAndTheNextOpen) {
  enum class Call { Close, Unlock, OpenAnother };
  struct Case {
    const char* what;
    Call call;
    bool append;
  };
  const Case cases[] = {{"close after an append", Call::Close, true},
                        {"close after field writes", Call::Close, false},
                        {"unlock after field writes", Call::Unlock, false},
                        {"unlock after an append", Call::Unlock, true},
                        {"opening another file after field writes", Call::OpenAnother, false}};
  const std::string another = dir_.file("Andere.dbf");
  ASSERT_OK(Table::create(another, fields()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = readFile(path_);
    Table t;
    ASSERT_OK(t.open(path_));
    if (c.call == Call::Unlock) {
      ASSERT_OK(t.lockFile());
    }
    if (c.append) {
      ASSERT_OK(t.appendBlank());
    } else {
      ASSERT_OK(t.goTo(1));
    }
    ASSERT_OK(t.fieldPut(0, Value(std::string("Fehlt"))));
    Status s;
    {
      Faults faults(1);
      s = c.call == Call::Close    ? t.close()
          : c.call == Call::Unlock ? t.unlockFile()
                                   : t.open(another);
      EXPECT_EQ(faults.failed(), 1);
    }
    EXPECT_EQ(s.code(), Code::Io) << s.toString();
    EXPECT_EQ(s.osCode(), 112u);
    EXPECT_EQ(readFile(path_), before);
    EXPECT_EQ(t.isOpen(), c.call == Call::Unlock);
    EXPECT_FALSE(t.fileLocked());
    // Nothing stays held: another handle appends at once.
    Table other;
    ASSERT_OK(other.open(path_));
    const int old = lockbytes::setLockTimeout(50);
    EXPECT_OK(other.appendBlank());
    lockbytes::setLockTimeout(old);
    EXPECT_OK(other.close());
    ASSERT_OK(t.close());
    // Back to one record for the next case.
    Table x;
    ASSERT_OK(x.open(path_, {true, false}));
    ASSERT_OK(x.goTo(2));
    ASSERT_OK(x.deleteRecord());
    ASSERT_OK(x.pack());
    ASSERT_EQ(x.recCount(), 1u);
    ASSERT_OK(x.close());
  }
}

// A shared handle that cannot read the record count another handle moved
// says so; it neither moves nor writes with the count it knew. A failed
// move ends the walk (the cursor past the end), a failed read or write
// leaves the cursor where it was.
TEST_F(RecordBuffer, AMoveOrWriteThatCannotReadTheCountSaysSo) {
  struct Case {
    const char* what;
    bool move;
    std::function<Status(Table&)> call;
  };
  std::string buffer;
  const Case cases[] = {
      {"goTo the new record", true, [](Table& t) { return t.goTo(t.knownCount() + 1); }},
      {"goTop", true, [](Table& t) { return t.goTop(); }},
      {"goBottom", true, [](Table& t) { return t.goBottom(); }},
      {"skip past the last known", true, [](Table& t) { return t.skip(1); }},
      {"readRecord of the new record", false, [&](Table& t) { return t.readRecord(t.knownCount() + 1, &buffer); }},
      {"readRecords", false, [&](Table& t) { return t.readRecords(1, t.knownCount() + 1, &buffer); }},
      {"putField on the new record", false,
       [](Table& t) { return t.putField(t.knownCount() + 1, 0, Value(std::string("X"))); }},
      {"setDeleted on the new record", false, [](Table& t) { return t.setDeleted(t.knownCount() + 1, true); }},
  };
  Table other;
  ASSERT_OK(other.open(path_));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table t;
    ASSERT_OK(t.open(path_));
    ASSERT_OK(t.goTo(1));
    ASSERT_OK(t.goBottom());  // the last record it knows
    const std::uint32_t last = t.recNo();
    addRow(other, "Neu", 2, "Ulm");  // one more, behind its back
    const std::string before = readFile(path_);
    Status s;
    {
      win::FailPointScope fail([](std::string_view step) { return step == failpoint::kReadCount; });
      s = c.call(t);
    }
    EXPECT_EQ(s.code(), Code::Io) << s.toString();
    EXPECT_EQ(readFile(path_), before);
    EXPECT_EQ(t.eof(), c.move);
    if (!c.move) {
      EXPECT_EQ(t.recNo(), last);
    }
    EXPECT_EQ(t.recCount(), last + 1);  // read again once it can be
  }
}

// A process ended with an append and field writes still in the buffer
// leaves the table as it was, and its header lock goes with it.
TEST_F(RecordBuffer, AProcessEndedBeforeTheWriteBackLeavesNoRecord) {
  const std::string before = readFile(path_);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Table t;
    if (!t.open(path_).ok()) _exit(2);
    if (!t.appendBlank().ok() || !t.fieldPut(0, Value(std::string("Halb"))).ok() || !t.fieldPut(1, Value(5.0)).ok())
      _exit(3);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readFile(path_), before);
  Table t;
  ASSERT_OK(t.open(path_));
  EXPECT_EQ(t.recCount(), 1u);
  const int old = lockbytes::setLockTimeout(50);
  const Status a = t.appendBlank();
  lockbytes::setLockTimeout(old);
  ASSERT_OK(a);
  EXPECT_EQ(t.recNo(), 2u);
}

}  // namespace
}  // namespace qx::xbase::test
