#include "datasafety/core/safecommit.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <cstdio>
#include <ctime>
#include <map>

#include "data/userregister.h"

#include "tests/datasafety/fixture.h"
#include "tests/win/tempdir.h"

using qx::datasafety::test::folderBytes;
using qx::datasafety::test::tableOpenElsewhere;
using qx::test::readBytes;
using qx::test::TempDir;
using qx::test::writeBytes;
namespace ds = qx::datasafety;
namespace fs = std::filesystem;

namespace {

class SafeCommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data = dir / "daten/";
    fs::create_directories(data + "Report");
    writeBytes(data + "Schueler.dbf", "alte schueler");
    writeBytes(data + "Schueler.cdx", "alter index");
    writeBytes(data + "Projekte.dbf", "alte projekte");
    writeBytes(data + "VOERROR.LOG", "log bleibt");
    writeBytes(data + "Report/Liste.rpt", "alter bericht");
  }
  void TearDown() override { ds::setCommitFailPoint(nullptr); }

  // Stages a restore: upper-case names, one new file, one new report.
  void stage(ds::SafeCommit& c) {
    std::string s = c.stagingFor(data, "Daten");
    ASSERT_FALSE(s.empty());
    writeBytes(s + "SCHUELER.DBF", "neue schueler");
    writeBytes(s + "schueler.cdx", "neuer index");
    writeBytes(s + "PROJEKTE.FPT", "neue memos");
    c.take(data, s);
    std::string r = c.stagingFor(data + "Report/", "Report");
    ASSERT_FALSE(r.empty());
    writeBytes(r + "Liste.rpt", "neuer bericht");
    c.take(data + "Report/", r);
  }

  TempDir dir;
  std::string data;
};

TEST_F(SafeCommitTest, ReplacesMatchingNamesWithoutCaseTwinsAndKeepsASafetyCopy) {
  ds::SafeCommit c(data);
  stage(c);
  bool closed = false;
  ds::CommitResult r = c.commit({[&] { return closed = true; }, dir / "sicherung"});
  ASSERT_TRUE(r) << r.message();
  EXPECT_TRUE(closed);
  EXPECT_EQ(folderBytes(data), (std::map<std::string, std::string>{
                                   {"Schueler.dbf", "neue schueler"},
                                   {"Schueler.cdx", "neuer index"},
                                   {"Projekte.dbf", "alte projekte"},
                                   {"Projekte.fpt", "neue memos"},
                                   {"VOERROR.LOG", "log bleibt"},
                                   {"Report", "<dir>"},
                                   {"Report/Liste.rpt", "neuer bericht"},
                               }));
  EXPECT_EQ(folderBytes(dir / "sicherung"), (std::map<std::string, std::string>{
                                                {"Daten", "<dir>"},
                                                {"Daten/Schueler.dbf", "alte schueler"},
                                                {"Daten/Schueler.cdx", "alter index"},
                                                {"Report", "<dir>"},
                                                {"Report/Liste.rpt", "alter bericht"},
                                            }));
  EXPECT_EQ(c.committed().size(), 4u);
}

TEST_F(SafeCommitTest, EveryFailingStepLeavesTheFoldersByteIdentical) {
  const auto before = folderBytes(data);
  struct Case {
    std::string step;
    int failAtCall;  // which call of that step fails
    ds::CommitCode code;
  } cases[] = {
      {"windows", 1, ds::CommitCode::WindowsOpen},
      {"lock", 1, ds::CommitCode::InUse},
      {"lock", 2, ds::CommitCode::InUse},
      {"safety", 1, ds::CommitCode::SafetyCopyFailed},
      {"journal", 1, ds::CommitCode::StagingFailed},
      {"move.old", 1, ds::CommitCode::RenameFailed},
      {"move.old", 2, ds::CommitCode::RenameFailed},
      {"move.new", 1, ds::CommitCode::RenameFailed},
      {"move.new", 3, ds::CommitCode::RenameFailed},
      {"move.new", 4, ds::CommitCode::RenameFailed},
      {"done", 1, ds::CommitCode::RenameFailed},
  };
  for (const auto& c : cases) {
    int calls = 0;
    ds::setCommitFailPoint([&](std::string_view step) { return step == c.step && ++calls == c.failAtCall; });
    ds::CommitResult r;
    {
      ds::SafeCommit commit(data);
      stage(commit);
      r = commit.commit({[&] { return c.step != "windows"; }, dir / "sicherung"});
    }
    EXPECT_EQ(r.code, c.code) << c.step << " " << c.failAtCall;
    EXPECT_NE(r.message().find("Es wurde nichts verändert."), std::string::npos) << c.step;
    EXPECT_EQ(folderBytes(data), before) << c.step << " " << c.failAtCall;
  }
}

TEST_F(SafeCommitTest, TableOpenInAnotherProcessRefusesTheCommit) {
  auto other = tableOpenElsewhere(data + "Projekte.dbf");
  ASSERT_TRUE(other->held());
  const auto before = folderBytes(data);
  ds::CommitResult r;
  {
    ds::SafeCommit c(data);
    stage(c);
    r = c.commit({nullptr, dir / "sicherung"});
  }
  other.reset();
  EXPECT_EQ(r.code, ds::CommitCode::InUse);
  EXPECT_EQ(r.file, "Projekte.dbf");
  EXPECT_NE(r.message().find("Projekte.dbf"), std::string::npos);
  EXPECT_EQ(folderBytes(data), before);
  EXPECT_FALSE(fs::exists(dir / "sicherung"));
}

TEST_F(SafeCommitTest, AnotherWorkstationInTheRegisterRefusesTheCommitWhateverTheLocksSay) {
  // Its entry is fresh; its locks (on a share without locks between workstations) are not seen here.
  fs::create_directories(data + qx::data::kRegisterFolder);
  char beat[16];
  std::snprintf(beat, sizeof beat, "%012lld", static_cast<long long>(std::time(nullptr)));
  writeBytes(data + qx::data::kRegisterFolder + "/w.qxu",
             std::string("QXUSER 1\nhost=lehrerzimmer\nboot=x\npid=9\nbeat=") + beat + "\n");
  auto before = folderBytes(data);
  ds::CommitResult r;
  {
    ds::SafeCommit c(data);
    stage(c);
    r = c.commit({nullptr, dir / "sicherung"});
  }
  EXPECT_EQ(r.code, ds::CommitCode::OthersActive);
  EXPECT_EQ(r.message().rfind(std::string(qx::data::kOthersActive) + "\r\n", 0), 0u);
  EXPECT_NE(r.message().find("Es wurde nichts verändert."), std::string::npos);
  EXPECT_NE(r.message().find("lehrerzimmer"), std::string::npos);
  EXPECT_EQ(folderBytes(data), before);
  EXPECT_FALSE(fs::exists(dir / "sicherung"));
  // Gone: the same commit goes through.
  fs::remove(data + qx::data::kRegisterFolder + "/w.qxu");
  ds::SafeCommit c(data);
  stage(c);
  EXPECT_TRUE(c.commit({nullptr, dir / "sicherung"}));
}

TEST_F(SafeCommitTest, CrashInTheMiddleIsRolledBackAtTheNextStart) {
  const auto before = folderBytes(data);
  for (int crashAt : {1, 2, 3, 4}) {
    pid_t child = ::fork();
    if (child == 0) {
      int calls = 0;
      ds::setCommitFailPoint([&](std::string_view step) {
        if (step == "move.new" && ++calls == crashAt) ::_exit(0);  // the power goes
        return false;
      });
      ds::SafeCommit c(data);
      stage(c);
      c.commit({nullptr, ""});
      ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(fs::exists(data + ds::kCommitFolder));
    EXPECT_TRUE(ds::recoverInterruptedCommit(data)) << crashAt;
    EXPECT_EQ(folderBytes(data), before) << crashAt;
  }
  // Leftover staging without a journal is simply removed.
  fs::create_directories(data + ds::kCommitFolder + "/neu0");
  writeBytes(data + ds::kCommitFolder + "/neu0/x", "x");
  EXPECT_TRUE(ds::recoverInterruptedCommit(data));
  EXPECT_EQ(folderBytes(data), before);
}

TEST_F(SafeCommitTest, NothingStaged) {
  ds::SafeCommit c(data);
  std::string s = c.stagingFor(data, "Daten");
  c.take(data, s);
  EXPECT_EQ(c.commit({nullptr, ""}).code, ds::CommitCode::NothingStaged);
}

}  // namespace
