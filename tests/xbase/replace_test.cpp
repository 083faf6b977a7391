// The two-file replace of a table with memos, killed at every step: every
// reader sees the old or the new pair, and the next start finishes the job.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "platform/xbase/files.h"
#include "platform/xbase/table.h"
#include "xbase_fixture.h"

namespace qx::xbase::test {
namespace {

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

TEST(Replace, KilledAtEveryStepLeavesAConsistentPair) {
  bool finished = false;
  for (int k = 1; !finished && k < 40; ++k) {
    SCOPED_TRACE("killed at step " + std::to_string(k));
    TempDir dir;
    const std::string table = dir.file("Projekte.dbf");
    fill(table, "alt", 3);
    std::string fresh;
    ASSERT_TRUE(makeTempFile(dir.path(), ".dbf", &fresh).ok());
    ::unlink(fresh.c_str());
    fill(fresh, "neu", 5);
    const std::string oldDbf = readFile(table), oldFpt = readFile(dir.file("Projekte.fpt"));

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      gKillAt = k;
      setFailPoint(&killAtStep);
      const Status s = replaceTableFiles(table, fresh, kDbf | kFpt);
      ::_exit(s.ok() ? 3 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    finished = WEXITSTATUS(status) == 3;
    ASSERT_NE(WEXITSTATUS(status), 4);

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
      EXPECT_EQ(readFile(dir.file("Projekte.fpt")), oldFpt);
    }
    if (finished) {
      EXPECT_EQ(seen, "new");
    }
  }
  EXPECT_TRUE(finished);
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
      setFailPoint([](std::string_view step) {
        if (step == "replace.cleanup") ::_exit(0);  // after the commit
        return false;
      });
      if (!commit)
        setFailPoint([](std::string_view step) {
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
