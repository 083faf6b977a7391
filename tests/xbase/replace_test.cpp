// The two-file replace of a table with memos, killed at every step: every
// reader sees the old or the new pair, and the next start finishes the job.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qx::xbase::test
