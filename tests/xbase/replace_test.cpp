// The two-file replace of a table with memos, killed at every step: every
// reader sees the old or the new pair, and the next start finishes the job.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/win/failpoint.h"
#include "platform/win/failpoint_testing.h"
#include "platform/xbase/files.h"
#include "platform/xbase/lock.h"
#include "platform/xbase/table.h"
#include "xbase_fixture.h"

namespace qx::xbase::test {
namespace {

namespace fs = std::filesystem;

std::vector<FieldDef> fields() { return {{"NAME", 'C', 10, 0}, {"TEXT", 'M', 10, 0}}; }

// A table with `n` records "<tag>i" and memos "<tag> memo i".
void fill(const std::string& path, const std::string& tag, int n) {
  ASSERT_TRUE(Table::create(path, fields()).ok());
  Table t;
  ASSERT_TRUE(t.open(path, {.exclusive = true}).ok());
  for (int i = 1; i <= n; ++i) {
    ASSERT_TRUE(t.appendBlank().ok());
    ASSERT_TRUE(t.fieldPut(0, Value(tag + std::to_string(i))).ok());
    ASSERT_TRUE(t.fieldPut(1, Value(tag + " memo " + std::to_string(i) + std::string(size_t(40 * i), '.'))).ok());
  }
}

// "old", "new", or what a reader found instead.
std::string whatAReaderSees(const std::string& path) {
  Table t;
  const Status s = t.open(path, {.readOnly = true});
  if (!s) return "unopenable: " + s.toString();
  std::string tag;
  for (std::uint32_t r = 1; r <= t.recCount(); ++r) {
    std::string buf;
    Value name, memo;
    if (!t.readRecord(r, &buf).ok() || !t.getField(buf, 0, &name).ok() || !t.getField(buf, 1, &memo).ok())
      return "unreadable record " + std::to_string(r);
    const std::string n = std::get<std::string>(name);
    const std::string m = std::get<std::string>(memo);
    const std::string rowTag = n.substr(0, 3);
    if (m.rfind(rowTag + " memo " + std::to_string(r), 0) != 0) return "mixed pair: " + n + " / " + m.substr(0, 20);
    tag = rowTag;
  }
  return tag == "alt" ? "old" : tag == "neu" ? "new" : "tag " + tag;
}

int gKillAt = 0;
int gSteps = 0;
bool killAtStep(std::string_view step) {
  if (step.rfind("replace.", 0) == 0 && ++gSteps == gKillAt) ::_exit(0);
  return false;
}

// A table's file names as a data folder may spell them (copied from Windows: "Schueler.Dbf").
struct Spelling {
  const char* dbf;
  const char* fpt;
};
const Spelling kSpellings[] = {
    {"Projekte.dbf", "Projekte.fpt"},
    {"PROJEKTE.DBF", "PROJEKTE.FPT"},
    {"Schueler.Dbf", "Schueler.Fpt"},
    {"Schueler.dBf", "Schueler.fpt"},
};

// The table "<tag>" with `n` records under the names of `sp`.
void fillAs(const TempDir& dir, const Spelling& sp, const std::string& tag, int n) {
  fill(dir.file(sp.dbf), tag, n);
  const std::string made = withExtension(dir.file(sp.dbf), ".fpt");
  if (made != dir.file(sp.fpt)) {
    ASSERT_EQ(::rename(made.c_str(), dir.file(sp.fpt).c_str()), 0);
  }
}

// A replacement for the table, beside it under a temporary name.
std::string freshTable(const TempDir& dir, int n) {
  std::string fresh;
  EXPECT_TRUE(makeTempFile(dir.path(), ".dbf", &fresh).ok());
  ::unlink(fresh.c_str());
  fill(fresh, "neu", n);
  return fresh;
}

// The table "alt" (3 records) under the names of `sp`, and a replacement "neu" (5 records) beside it.
struct Scene {
  explicit Scene(const Spelling& sp) : table(dir.file(sp.dbf)) {
    fillAs(dir, sp, "alt", 3);
    fresh = freshTable(dir, 5);
  }
  TempDir dir;
  std::string table;
  std::string fresh;
};

// Replaces `table` by `fresh` in a child process whose fail point `hook`
// may end it (_exit(0) as a crash); its exit code: 3 the replace went
// through, 4 it failed, -1 the child did not end normally.
int replaceInChild(const std::string& table, const std::string& fresh, win::FailPoint hook) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    win::setFailPoint(hook);
    const Status s = replaceTableFiles(table, fresh, kDbf | kFpt);
    ::_exit(s.ok() ? 3 : 4);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(Replace, KilledAtEveryStepLeavesAConsistentPair) {
  for (const Spelling& sp : {kSpellings[0], kSpellings[2]}) {
    bool finished = false;
    for (int k = 1; !finished && k < 40; ++k) {
      SCOPED_TRACE(std::string(sp.dbf) + " killed at step " + std::to_string(k));
      Scene scene(sp);
      const TempDir& dir = scene.dir;
      const std::string& table = scene.table;
      const std::string& fresh = scene.fresh;
      const std::string oldDbf = readFile(table), oldFpt = readFile(dir.file(sp.fpt));

      gKillAt = k;
      const int ended = replaceInChild(table, fresh, &killAtStep);
      ASSERT_TRUE(ended == 0 || ended == 3) << ended;
      finished = ended == 3;

      // A reader between the crash and the next start: the old pair or the new one.
      const std::string seen = whatAReaderSees(table);
      EXPECT_TRUE(seen == "old" || seen == "new") << seen;
      // The next start: nothing left to finish, and the pair still whole.
      finishInterruptedReplaces(dir.path());
      EXPECT_EQ(whatAReaderSees(table), seen);
      for (const std::string& name : listDir(dir.path()))
        EXPECT_TRUE(name.size() < 4 || name.substr(name.size() - 4) != ".jnl") << name;
      if (seen == "old") {
        EXPECT_EQ(readFile(table), oldDbf);
        EXPECT_EQ(readFile(dir.file(sp.fpt)), oldFpt);
      }
      if (finished) {
        EXPECT_EQ(seen, "new");
      }
    }
    EXPECT_TRUE(finished);
  }
}

// While the files of a replace move, neither another handle of this
// process nor another process opens the table, whatever the case of its
// extension: both would find the new memo file beside the old table.
std::string gTable;
std::vector<std::string> gSeen;
bool openMidway(std::string_view step) {
  if (step != "replace.dbf") return false;  // the memo file is in place, the table not yet
  {
    Table t;
    gSeen.push_back(std::string("handle: ") + codeName(t.open(gTable, {.readOnly = true}).code()));
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    Table t;
    const Status s = t.open(gTable, {.readOnly = true});
    ::_exit(s.code() == Code::SharingViolation ? 10 : s.ok() ? 11 : 12);
  }
  int status = 0;
  const bool waited = pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status);
  const int code = waited ? WEXITSTATUS(status) : -1;
  gSeen.push_back(std::string("process: ") + (code == 10 ? "SharingViolation" : code == 11 ? "Ok" : "failed"));
  return false;
}

TEST(Replace, ATableBeingReplacedOpensNowhereWhateverTheCaseOfItsExtension) {
  for (const Spelling& sp : kSpellings) {
    SCOPED_TRACE(sp.dbf);
    Scene scene(sp);
    gTable = scene.table;
    gSeen.clear();
    const win::FailPoint before = win::setFailPoint(&openMidway);
    const Status s = replaceTableFiles(gTable, scene.fresh, kDbf | kFpt);
    win::setFailPoint(before);
    ASSERT_TRUE(s.ok()) << s.toString();
    EXPECT_EQ(gSeen, (std::vector<std::string>{"handle: SharingViolation", "process: SharingViolation"}));
    EXPECT_EQ(whatAReaderSees(gTable), "new");
    EXPECT_EQ(listDir(scene.dir.path()), (std::vector<std::string>{sp.dbf, sp.fpt}));
  }
}

// After a crash in the middle of a replace, the start does not settle the
// journal under a table someone has open, whatever the case of its
// extension; once it is closed, the old pair comes back.
TEST(Replace, AfterACrashATableInUseIsLeftAloneWhateverTheCaseOfItsExtension) {
  for (const Spelling& sp : kSpellings) {
    SCOPED_TRACE(sp.dbf);
    Scene scene(sp);
    const TempDir& dir = scene.dir;
    const std::string& table = scene.table;
    const std::string& fresh = scene.fresh;
    const std::string oldDbf = readFile(table), oldFpt = readFile(dir.file(sp.fpt));
    const int ended = replaceInChild(table, fresh, [](std::string_view step) {
      if (step == "replace.dbf") ::_exit(0);  // the new memo file placed, the table not yet
      return false;
    });
    ASSERT_EQ(ended, 0);

    // Another workstation's shared open of the table, taken as its open takes it.
    const int fd = ::open(table.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(lockbytes::tryLock(fd, lockbytes::kOpenByte, lockbytes::Mode::Read));
    const std::vector<std::string> names = listDir(dir.path());
    const std::string midDbf = readFile(table), midFpt = readFile(dir.file(sp.fpt));
    EXPECT_EQ(finishInterruptedReplaces(dir.path()), 0);
    EXPECT_EQ(listDir(dir.path()), names);
    EXPECT_EQ(readFile(table), midDbf);
    EXPECT_EQ(readFile(dir.file(sp.fpt)), midFpt);
    ::close(fd);

    EXPECT_EQ(finishInterruptedReplaces(dir.path()), 1);
    EXPECT_EQ(whatAReaderSees(table), "old");
    EXPECT_EQ(readFile(table), oldDbf);
    EXPECT_EQ(readFile(dir.file(sp.fpt)), oldFpt);
    std::vector<std::string> left = listDir(dir.path());
    left.erase(std::remove(left.begin(), left.end(), fs::path(fresh).filename().string()), left.end());
    left.erase(std::remove(left.begin(), left.end(), fs::path(withExtension(fresh, ".fpt")).filename().string()),
               left.end());
    EXPECT_EQ(left, (std::vector<std::string>{sp.dbf, sp.fpt}));
  }
}

TEST(Replace, AStartFinishesACommittedReplaceAndRollsBackAnOpenOne) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "not committed");
    TempDir dir;
    const std::string table = dir.file("Projekte.dbf");
    fill(table, "alt", 2);
    std::string fresh;
    ASSERT_TRUE(makeTempFile(dir.path(), ".dbf", &fresh).ok());
    ::unlink(fresh.c_str());
    fill(fresh, "neu", 4);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      gKillAt = 1 << 20;
      win::setFailPoint([](std::string_view step) {
        if (step == "replace.cleanup") ::_exit(0);  // after the commit
        return false;
      });
      if (!commit)
        win::setFailPoint([](std::string_view step) {
          if (step == "replace.commit") ::_exit(0);  // every file moved, no commit yet
          return false;
        });
      (void)replaceTableFiles(table, fresh, kDbf | kFpt);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_EQ(finishInterruptedReplaces(dir.path()), 1);
    EXPECT_EQ(whatAReaderSees(table), commit ? "new" : "old");
    // Only the table's own files remain (and the new pair back under its name when rolled back).
    for (const std::string& name : listDir(dir.path()))
      EXPECT_TRUE(name.find(".bak") == std::string::npos && name.find(".jnl") == std::string::npos) << name;
  }
}

std::string readAll(const std::string& path) {
  std::string out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "(missing)";
  char buf[256];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

// A journal planted in a shared folder names files elsewhere: nothing it
// names is renamed or removed, and it is kept.
TEST(Replace, AJournalNamingFilesOutsideItsFolderIsKeptAndNothingMoves) {
  TempDir dir;
  TempDir outside;
  const std::string data = dir.file("Daten/");
  ASSERT_EQ(::mkdir(data.c_str(), 0755), 0);
  const std::string victim = outside.file("victim.txt");
  const std::string planted = outside.file("planted.txt");
  struct Case {
    const char* name;
    std::string target, backup, newFile;
    const char* tail;
  };
  const Case cases[] = {
      {"committed, absolute outside", victim, planted, "", "end\ncommit\n"},
      {"rolled back, absolute outside", victim, planted, "", "end\n"},
      {"rolled back, dot-dot", data + "../victim.txt", data + "Schueler.bak", "", "end\n"},
      {"new file outside", data + "Schueler.dbf", data + "~qx1.bak", planted, "end\n"},
      {"a folder as name", data + "..", planted, "", "end\ncommit\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [file, text] : {std::pair{victim, "echt"}, std::pair{planted, "fremd"}}) {
      std::FILE* f = std::fopen(file.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(text, f);
      std::fclose(f);
    }
    const std::string journal = data + "~qxplanted.jnl";
    const std::string text =
        "QXREPLACE 1\n" + c.target + "\t" + c.backup + "\t" + c.newFile + "\t1\n" + c.tail;
    {
      std::FILE* f = std::fopen(journal.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(text.c_str(), f);
      std::fclose(f);
    }
    finishInterruptedReplaces(data);
    EXPECT_EQ(readAll(victim), "echt");
    EXPECT_EQ(readAll(planted), "fremd");
    EXPECT_EQ(readAll(journal), text);
    ::unlink(journal.c_str());
  }
}

}  // namespace
}  // namespace qx::xbase::test
