// Sharing between handles and processes: share modes, appends, file locks,
// and replace/erase/rename of tables that are in use.
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "platform/win/failpoint.h"
#include "platform/win/failpoint_testing.h"
#include "platform/xbase/files.h"
#include "platform/xbase/lock.h"
#include "platform/xbase/lock_testing.h"
#include "platform/xbase/table.h"
#include "tests/xbase/xbase_fixture.h"

namespace qx::xbase::test {
namespace {

// A child process that opens a table, tells the parent, and waits until released.
class Holder {
 public:
  // The child opens the table, writes 'y' or 'n' on the up pipe, then blocks reading the down
  // pipe. The constructor waits for that byte, so when ready() is true the child already holds the
  // table. If pipe fails, pid_ stays -1 and ready_ stays false.
  Holder(const std::string& path, bool exclusive, bool fileLock = false) {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      Table t;
      // 'y' only when open succeeds and, if asked, lockFile succeeds too.
      char ok = t.open(path, {.exclusive = exclusive}).ok() && (!fileLock || t.lockFile().ok()) ? 'y' : 'n';
      (void)!::write(up[1], &ok, 1);
      // This read returns when the parent writes or closes its end, whichever happens first.
      char c;
      (void)!::read(down[0], &c, 1);
      (void)t.close();  // only held
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    // The parent keeps only the write end of down, which release uses and then closes.
    release_ = down[1];
    char c = 'n';
    // If the child ends without writing, read returns 0 and ready_ stays false.
    if (::read(up[0], &c, 1) == 1) ready_ = c == 'y';
    ::close(up[0]);
  }
  // Releasing here means a failed ASSERT never leaves a child blocked, or the table held, after
  // the test.
  ~Holder() { release(); }
  bool ready() const { return ready_; }
  // Calling this twice is harmless because pid_ is reset. waitpid makes the caller wait until the
  // child has closed the table and exited, so the next open sees its locks gone.
  void release() {
    if (pid_ <= 0) return;
    (void)!::write(release_, "x", 1);
    ::close(release_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool ready_ = false;
};

// Within one process, only two shared opens coexist; an exclusive open on either side refuses the
// second open and leaves b closed.
TEST(Sharing, ShareModesConflictInsideOneProcess) {
  TempDir dir;
  const std::string path = dir.file("Schueler.dbf");
  ASSERT_OK(Table::create(path, pupilFields()));
  struct Case {
    bool firstExclusive;
    bool secondExclusive;
    Code expected;
  };
  const Case cases[] = {
      {false, false, Code::Ok},
      {false, true, Code::SharingViolation},
      {true, false, Code::SharingViolation},
      {true, true, Code::SharingViolation},
  };
  for (const Case& c : cases) {
    Table a, b;
    ASSERT_OK(a.open(path, {.exclusive = c.firstExclusive}));
    const Status s = b.open(path, {.exclusive = c.secondExclusive});
    EXPECT_EQ(s.code(), c.expected) << c.firstExclusive << c.secondExclusive;
    // A refusal also carries a fixed general code and OS code.
    if (!s.ok()) {
      EXPECT_EQ(s.genCode(), 21u);
      EXPECT_EQ(s.osCode(), 32u);
      EXPECT_FALSE(b.isOpen());
    }
  }
  Table a;
  EXPECT_OK(a.open(path, {.exclusive = true}));  // every lock was released on close
}

TEST(Sharing, ExclusiveAgainstSharedAcrossProcesses) {
  TempDir dir;
  const std::string path = dir.file("Schueler.dbf");
  ASSERT_OK(Table::create(path, pupilFields()));
  {
    Holder child(path, /*exclusive=*/true);
    ASSERT_TRUE(child.ready());
    Table t;
    const Status s = t.open(path);
    EXPECT_EQ(s.code(), Code::SharingViolation);
    EXPECT_EQ(s.osCode(), 32u);
    // The same Table opens after release, which shows the child's close freed the exclusive hold.
    child.release();
    EXPECT_OK(t.open(path));
  }
  {
    Holder child(path, /*exclusive=*/false);
    ASSERT_TRUE(child.ready());
    Table t;
    EXPECT_EQ(t.open(path, {.exclusive = true}).code(), Code::SharingViolation);
    EXPECT_OK(t.open(path));  // shared beside shared
  }
}

TEST(Sharing, TablesInUseAreNeverReplacedErasedOrRenamed) {
  TempDir dir;
  const std::string path = dir.file("Projekte.dbf");
  ASSERT_OK(Table::create(path, projectFields()));
  ASSERT_OK(Table::create(dir.file("Neu_Projekte.dbf"), projectFields()));
  {
    Table t;
    ASSERT_OK(t.open(path));
    ASSERT_OK(t.appendBlank());
  }
  // A .cdx companion is added so that erase with kCdx and rename have a companion file to act on.
  writeFile(dir.file("Projekte.cdx"), "index");
  const std::string dbf = readFile(path);
  const std::vector<std::string> files = listDir(dir.path());

  // Each helper must refuse while the table is in use, and leave both the .dbf bytes and the
  // directory listing exactly as they were.
  auto attempts = [&]() {
    EXPECT_EQ(replaceTableFiles(path, dir.file("Neu_Projekte.dbf")).code(), Code::SharingViolation);
    EXPECT_EQ(eraseTableFiles(path).code(), Code::SharingViolation);
    EXPECT_EQ(eraseTableFiles(path, kCdx).code(), Code::SharingViolation);
    EXPECT_EQ(renameTable(path, dir.file("Anders.dbf")).code(), Code::SharingViolation);
    EXPECT_EQ(Table::create(path, pupilFields()).code(), Code::SharingViolation);
    EXPECT_EQ(readFile(path), dbf);
    EXPECT_EQ(listDir(dir.path()), files);
  };
  {
    SCOPED_TRACE("another handle in this process");
    Table other;
    ASSERT_OK(other.open(path));
    attempts();
  }
  {
    SCOPED_TRACE("another process");
    Holder child(path, false);
    ASSERT_TRUE(child.ready());
    attempts();
  }
  // Free again: each helper works.
  ASSERT_OK(renameTable(path, dir.file("Anders")));
  EXPECT_EQ(listDir(dir.path()),
            (std::vector<std::string>{"Anders.cdx", "Anders.dbf", "Anders.fpt", "Neu_Projekte.dbf", "Neu_Projekte.fpt"}));
  // Neu_Projekte's files take Anders's place; recCount 0 below shows the .dbf is now the new
  // table.
  ASSERT_OK(replaceTableFiles(dir.file("Anders.dbf"), dir.file("Neu_Projekte.dbf")));
  EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"Anders.cdx", "Anders.dbf", "Anders.fpt"}));
  Table t;
  ASSERT_OK(t.open(dir.file("Anders")));
  EXPECT_EQ(t.recCount(), 0u);  // the new, empty table
  EXPECT_TRUE(t.close().ok());
  // kCdx erases only the index companion; the call without a mask then removes the remaining
  // files.
  ASSERT_OK(eraseTableFiles(dir.file("Anders"), kCdx));
  EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"Anders.dbf", "Anders.fpt"}));
  ASSERT_OK(eraseTableFiles(dir.file("Anders")));
  EXPECT_TRUE(listDir(dir.path()).empty());
}

// The fail point makes exactly the named step fail. The helper must then report Io and leave the
// old files and the listing as they were.
TEST(Sharing, InterruptedReplaceOrRenameLeavesTheOriginalFiles) {
  for (const char* step : {"replace.lock", "replace.backup.fpt", "replace.backup.cdx", "replace.backup.dbf",
                           "replace.fpt", "replace.cdx", "replace.dbf", "rename.companion", "rename.dbf"}) {
    SCOPED_TRACE(step);
    TempDir dir;
    const std::string path = dir.file("Projekte.dbf");
    ASSERT_OK(Table::create(path, projectFields()));
    {
      Table t;
      ASSERT_OK(t.open(path));
      ASSERT_OK(t.appendBlank());
      ASSERT_OK(t.fieldPut(10, Value(std::string("alt"))));
    }
    writeFile(dir.file("Projekte.cdx"), "old index");
    ASSERT_OK(Table::create(dir.file("Neu.dbf"), projectFields()));
    writeFile(dir.file("Neu.cdx"), "new index");
    const std::string dbf = readFile(path), fpt = readFile(dir.file("Projekte.fpt"));
    const std::vector<std::string> before = listDir(dir.path());
    // The lambda below has no capture, so the step to fail reaches it through this static.
    static const char* current = nullptr;
    current = step;
    // The previous fail point is restored right after the call, so the checks and later passes run
    // without it.
    const win::FailPoint previous = win::setFailPoint([](std::string_view s) { return s == current; });
    const Status s = std::string_view(step).starts_with("rename")
                         ? renameTable(path, dir.file("Anders.dbf"))
                         : replaceTableFiles(path, dir.file("Neu.dbf"), kAllFiles);
    win::setFailPoint(previous);
    EXPECT_EQ(s.code(), Code::Io);
    EXPECT_EQ(readFile(path), dbf);
    EXPECT_EQ(readFile(dir.file("Projekte.fpt")), fpt);
    EXPECT_EQ(readFile(dir.file("Projekte.cdx")), "old index");
    EXPECT_EQ(listDir(dir.path()), before);
  }
}

// Three processes append 150 records each at the same time. All 450 distinct names must arrive,
// and the file must end in 0x1A right after the last record.
TEST(Sharing, AppendsFromSeveralProcessesLoseNothing) {
  TempDir dir;
  const std::string path = dir.file("Schueler.dbf");
  ASSERT_OK(Table::create(path, pupilFields()));
  constexpr int kWriters = 3;
  constexpr int kEach = 150;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // A long timeout makes the writers wait for each other's locks instead of failing.
      lockbytes::setLockTimeout(30000);
      Table t;
      // The values 1 to 5 in bad record which step failed; the parent sees the value as the exit
      // status.
      int bad = t.open(path).ok() ? 0 : 1;
      for (int i = 0; i < kEach && bad == 0; ++i) {
        if (!t.appendBlank().ok()) bad = 2;
        else if (!t.fieldPut(1, Value("w" + std::to_string(w) + "-" + std::to_string(i))).ok()) bad = 3;
        else if (!t.fieldPut(4, Value(double(w))).ok()) bad = 4;
      }
      // The last record is written back here.
      if (!t.close().ok() && bad == 0) bad = 5;
      ::_exit(bad);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  Table t;
  ASSERT_OK(t.open(path));
  EXPECT_EQ(t.recCount(), static_cast<std::uint32_t>(kWriters * kEach));
  std::set<std::string> names;
  ASSERT_OK(t.goTop());
  while (!t.eof()) {
    Value v;
    ASSERT_OK(t.fieldGet(1, &v));
    std::string name = std::get<std::string>(v);
    // Removes the field's trailing padding, so each name matches "w<w>-<i>".
    name.erase(name.find_last_not_of(' ') + 1);
    names.insert(name);
    ASSERT_OK(t.skip());
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kWriters * kEach));
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kEach; ++i) EXPECT_TRUE(names.count("w" + std::to_string(w) + "-" + std::to_string(i)));
  const std::string bytes = readFile(path);
  EXPECT_EQ(bytes.back(), '\x1A');
  // The expected size is headerLength + 450 × recordLength + 1 byte for the end mark.
  EXPECT_EQ(bytes.size(), t.headerLength() + std::size_t(kWriters * kEach) * t.recordLength() + 1);
}

// While the child holds a file lock, a zero timeout makes append fail at once; after release the
// same append succeeds.
TEST(Sharing, FileLockInAnotherProcessRefusesAppends) {
  TempDir dir;
  const std::string path = dir.file("Schueler.dbf");
  ASSERT_OK(Table::create(path, pupilFields()));
  Holder child(path, false, /*fileLock=*/true);
  ASSERT_TRUE(child.ready());
  Table t;
  ASSERT_OK(t.open(path));
  // setLockTimeout returns the previous value, which is put back before the remaining checks.
  const int old = lockbytes::setLockTimeout(0);
  const Status s = t.appendBlank();
  EXPECT_EQ(t.lockFile().code(), Code::LockRefused);
  lockbytes::setLockTimeout(old);
  EXPECT_EQ(s.code(), Code::AppendLockRefused);
  EXPECT_EQ(s.genCode(), 40u);
  // The refused append leaves the count at 0.
  EXPECT_EQ(t.recCount(), 0u);
  child.release();
  EXPECT_OK(t.appendBlank());
}

// closeAll closes every open Table in the process; a closed handle then answers NotOpen.
TEST(Sharing, CloseAllClosesEveryTable) {
  TempDir dir;
  ASSERT_OK(Table::create(dir.file("a.dbf"), pupilFields()));
  ASSERT_OK(Table::create(dir.file("b.dbf"), projectFields()));
  Table a, b;
  ASSERT_OK(a.open(dir.file("a.dbf"), {.exclusive = true}));
  ASSERT_OK(b.open(dir.file("b.dbf")));
  Table::closeAll();
  EXPECT_FALSE(a.isOpen());
  EXPECT_FALSE(b.isOpen());
  Value v;
  EXPECT_EQ(a.fieldGet(0, &v).code(), Code::NotOpen);
  Table c;
  // The exclusive reopen succeeds, so closeAll released a's exclusive hold.
  EXPECT_OK(c.open(dir.file("a.dbf"), {.exclusive = true}));
}

// Dropping companions requires an exclusive open, refuses the .dbf itself, and keeps the table
// open.
TEST(Sharing, ExclusiveHolderMayDropItsCompanionFiles) {
  TempDir dir;
  ASSERT_OK(Table::create(dir.file("Schueler.dbf"), pupilFields()));
  // The name differs in case from the table's, yet the listing below shows it was found and
  // erased.
  writeFile(dir.file("SCHUELER.CDX"), "index");
  Table t;
  ASSERT_OK(t.open(dir.file("Schueler.dbf")));
  EXPECT_EQ(eraseCompanionFiles(t, kCdx).code(), Code::ExclusiveRequired);
  ASSERT_OK(t.open(dir.file("Schueler.dbf"), {.exclusive = true}));
  EXPECT_EQ(eraseCompanionFiles(t, kDbf).code(), Code::Argument);
  ASSERT_OK(eraseCompanionFiles(t, kCdx));
  EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"Schueler.dbf"}));
  EXPECT_TRUE(t.isOpen());
}

}  // namespace
}  // namespace qx::xbase::test

namespace qx::xbase::test {
namespace {

// Set only in the forked child, so the parent never matches a step.
const char* gCrashStep = nullptr;
// Installed as the fail point: _exit skips destructors and clean-up, which acts like a crash at
// that step. Every other step gets false and goes on normally.
bool crashAt(std::string_view step) {
  if (gCrashStep != nullptr && step == gCrashStep) ::_exit(7);  // the process dies here, no clean-up
  return false;
}

// Runs `work` in a child process that dies at `step`; true when it did die there.
template <typename Work>
bool crashesAt(const char* step, Work work) {
  // True only for exit status 7; a status of 0 means the child finished work without reaching the
  // step.
  const pid_t pid = ::fork();
  if (pid == 0) {
    gCrashStep = step;
    win::setFailPoint(&crashAt);
    work();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 7;
}

// True when some file in `dir` holds exactly `bytes`.
bool somewhere(const std::string& dir, const std::string& bytes) {
  for (const std::string& name : listDir(dir))
    if (readFile(dir + "/" + name) == bytes) return true;
  return false;
}

// Four records with record 2 deleted. For each step, the crashed pack must leave both files
// unchanged, and a later pack must bring the count from 4 to 3.
TEST(Crash, PackThatDiesAtAnyStepLeavesTheOriginal) {
  for (const char* step : {"pack.temp", "pack.write", "pack.sync", "pack.verify", "pack.rename"}) {
    SCOPED_TRACE(step);
    TempDir dir;
    const std::string path = dir.file("p.dbf");
    ASSERT_OK(Table::create(path, projectFields()));
    {
      Table t;
      ASSERT_OK(t.open(path));
      for (int i = 1; i <= 4; ++i) {
        ASSERT_OK(t.appendBlank());
        ASSERT_OK(t.fieldPut(0, Value(double(i))));
        ASSERT_OK(t.fieldPut(10, Value("Notiz " + std::to_string(i))));
      }
      ASSERT_OK(t.setDeleted(2, true));
    }
    const std::string dbf = readFile(path), fpt = readFile(dir.file("p.fpt"));
    EXPECT_TRUE(crashesAt(step, [&] {
      Table t;
      if (t.open(path, {.exclusive = true}).ok()) (void)t.pack();
    }));
    // Both the .dbf and the memo must still hold their bytes from before the crash.
    EXPECT_EQ(readFile(path), dbf);
    EXPECT_EQ(readFile(dir.file("p.fpt")), fpt);
    Table t;
    ASSERT_OK(t.open(path, {.exclusive = true}));  // the dead process left no lock behind
    EXPECT_EQ(t.recCount(), 4u);
    ASSERT_OK(t.pack());
    EXPECT_EQ(t.recCount(), 3u);
  }
}

TEST(Crash, ReplaceThatDiesAtAnyStepLosesNoFile) {
  for (const char* step : {"replace.backup.fpt", "replace.backup.dbf", "replace.fpt", "replace.dbf"}) {
    SCOPED_TRACE(step);
    TempDir dir;
    const std::string path = dir.file("Projekte.dbf");
    ASSERT_OK(Table::create(path, projectFields()));
    {
      Table t;
      ASSERT_OK(t.open(path));
      ASSERT_OK(t.appendBlank());
      ASSERT_OK(t.fieldPut(10, Value(std::string("alte Notiz"))));
    }
    ASSERT_OK(Table::create(dir.file("Neu.dbf"), projectFields()));
    const std::string dbf = readFile(path), fpt = readFile(dir.file("Projekte.fpt"));
    EXPECT_TRUE(crashesAt(step, [&] { (void)replaceTableFiles(path, dir.file("Neu.dbf")); }));
    // The table's name is never missing, and the old files survive (in place or as a backup).
    Table t;
    EXPECT_OK(t.open(path));
    EXPECT_TRUE(somewhere(dir.path(), dbf));
    EXPECT_TRUE(somewhere(dir.path(), fpt));
  }
}

}  // namespace
}  // namespace qx::xbase::test
