/*
 * Tests SafeCommit, which replaces files in a data folder and its Report folder with staged copies
 * and either finishes completely or leaves both folders byte-identical. Each test follows the same
 * order: construct SafeCommit on the data folder, ask stagingFor for a staging folder, write files
 * there, hand it back with take, then call commit with a window-closing callback and a safety-copy
 * folder. Named failpoints (qx::win::setFailPoint) make a chosen call of a step fail, exit the
 * process, or revoke the write gate. The journal in kCommitFolder links a cut commit to
 * recoverInterruptedCommit, rollBackCutCommit and recoverCommit, which must restore the folders or
 * refuse a suspect journal untouched.
 */
#include "data/safecommit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>

#include "data/userregister.h"

#include "platform/win/failpoint.h"
#include "platform/win/failpoint_testing.h"
#include "platform/xbase/writegate.h"
#include "tests/datasafety/fixture.h"
#include "tests/win/tempdir.h"

using qx::datasafety::test::folderBytes;
using qx::datasafety::test::tableOpenElsewhere;
using qx::test::readBytes;
using qx::test::TempDir;
using qx::test::writeBytes;
namespace data = qx::data;
namespace fs = std::filesystem;

namespace {

// Builds a data folder whose names mix case, plus a Report subfolder with one report, so every
// test starts from the same bytes.
class SafeCommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // data keeps its trailing slash, so plain string concatenation such as data + "Report" forms
    // valid paths throughout.
    data = dir / "daten/";
    fs::create_directories(data + "Report");
    writeBytes(data + "Schueler.dbf", "alte schueler");
    writeBytes(data + "Schueler.cdx", "alter index");
    writeBytes(data + "Projekte.dbf", "alte projekte");
    // The log file is never staged; the first test expects it to survive the commit unchanged.
    writeBytes(data + "VOERROR.LOG", "log bleibt");
    writeBytes(data + "Report/Liste.rpt", "alter bericht");
  }
  // The failpoint hook is process-wide, so it is cleared after each test to keep a failing hook
  // from reaching the next one.
  void TearDown() override { qx::win::setFailPoint(nullptr); }

  // Stages a restore: upper-case names, one new file, one new report.
  void stage(data::SafeCommit& c) {
    // The label becomes the subfolder name in the safety copy, as in "Daten/Schueler.dbf". An
    // empty result means staging was refused, which the hostile-journal test relies on.
    std::string s = c.stagingFor(data, "Daten");
    ASSERT_FALSE(s.empty());
    // These names differ only in case from existing files. The first test expects them to land
    // under the existing spelling, with no second file of the same name.
    writeBytes(s + "SCHUELER.DBF", "neue schueler");
    writeBytes(s + "schueler.cdx", "neuer index");
    // No old file has this name; the first test expects it to appear as "Projekte.fpt" and to get
    // no safety copy.
    writeBytes(s + "PROJEKTE.FPT", "neue memos");
    c.take(data, s);
    // Report gets its own staging folder and take, so a single commit covers two target folders.
    std::string r = c.stagingFor(data + "Report/", "Report");
    ASSERT_FALSE(r.empty());
    writeBytes(r + "Liste.rpt", "neuer bericht");
    c.take(data + "Report/", r);
  }

  TempDir dir;
  std::string data;
};

TEST_F(SafeCommitTest, ReplacesMatchingNamesWithoutCaseTwinsAndKeepsASafetyCopy) {
  data::SafeCommit c(data);
  stage(c);
  bool closed = false;
  // The callback assigns and returns true, which both records that it ran and reports the windows
  // as closed.
  data::CommitResult r = c.commit({[&] { return closed = true; }, dir / "sicherung"});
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
  // Only files that were replaced are copied, under each folder's label; Projekte.dbf was never
  // staged and Projekte.fpt had no old version, so neither appears.
  EXPECT_EQ(folderBytes(dir / "sicherung"), (std::map<std::string, std::string>{
                                                {"Daten", "<dir>"},
                                                {"Daten/Schueler.dbf", "alte schueler"},
                                                {"Daten/Schueler.cdx", "alter index"},
                                                {"Report", "<dir>"},
                                                {"Report/Liste.rpt", "alter bericht"},
                                            }));
  // Four files are committed: Schueler.dbf, Schueler.cdx and Projekte.fpt in the data folder, plus
  // Liste.rpt in Report.
  EXPECT_EQ(c.committed().size(), 4u);
}

TEST_F(SafeCommitTest, EveryFailingStepLeavesTheFoldersByteIdentical) {
  const auto before = folderBytes(data);
  // "windows" is not a failpoint step; that case is made by the close callback returning false.
  // The other cases fail the n-th call of a named step, counted across the whole commit.
  struct Case {
    std::string step;
    int failAtCall;  // which call of that step fails
    data::CommitCode code;
  } cases[] = {
      {"windows", 1, data::CommitCode::WindowsOpen},
      {data::failpoint::kCommitLock, 1, data::CommitCode::InUse},
      {data::failpoint::kCommitLock, 2, data::CommitCode::InUse},
      {data::failpoint::kCommitSafety, 1, data::CommitCode::SafetyCopyFailed},
      {data::failpoint::kCommitJournal, 1, data::CommitCode::StagingFailed},
      {data::failpoint::kCommitMoveOld, 1, data::CommitCode::RenameFailed},
      {data::failpoint::kCommitMoveOld, 2, data::CommitCode::RenameFailed},
      {data::failpoint::kCommitMoveNew, 1, data::CommitCode::RenameFailed},
      {data::failpoint::kCommitMoveNew, 3, data::CommitCode::RenameFailed},
      {data::failpoint::kCommitMoveNew, 4, data::CommitCode::RenameFailed},
      {data::failpoint::kCommitDone, 1, data::CommitCode::RenameFailed},
  };
  for (const auto& c : cases) {
    int calls = 0;
    // Because of the short-circuit &&, calls only counts calls of the chosen step, so failAtCall
    // picks, for example, the third move of a new file.
    qx::win::setFailPoint([&](std::string_view step) { return step == c.step && ++calls == c.failAtCall; });
    data::CommitResult r;
    {
      data::SafeCommit commit(data);
      stage(commit);
      r = commit.commit({[&] { return c.step != "windows"; }, dir / "sicherung"});
    }
    EXPECT_EQ(r.code, c.code) << c.step << " " << c.failAtCall;
    // Every failure, whatever its code, must tell the user that nothing was changed.
    EXPECT_NE(r.message().find("Es wurde nichts verändert."), std::string::npos) << c.step;
    EXPECT_EQ(folderBytes(data), before) << c.step << " " << c.failAtCall;
  }
}

TEST_F(SafeCommitTest, TableOpenInAnotherProcessRefusesTheCommit) {
  // The table is held open by another process; the refusal must name that file.
  auto other = tableOpenElsewhere(data + "Projekte.dbf");
  ASSERT_TRUE(other->held());
  const auto before = folderBytes(data);
  data::CommitResult r;
  {
    data::SafeCommit c(data);
    stage(c);
    r = c.commit({nullptr, dir / "sicherung"});
  }
  // The other process's hold is released only after the commit has returned, so it was in force
  // for the whole commit.
  other.reset();
  EXPECT_EQ(r.code, data::CommitCode::InUse);
  EXPECT_EQ(r.file, "Projekte.dbf");
  EXPECT_NE(r.message().find("Projekte.dbf"), std::string::npos);
  EXPECT_EQ(folderBytes(data), before);
  // No safety folder exists, so the in-use refusal comes before any safety copy is made.
  EXPECT_FALSE(fs::exists(dir / "sicherung"));
}

TEST_F(SafeCommitTest, AnotherWorkstationInTheRegisterRefusesTheCommitWhateverTheLocksSay) {
  // Its entry is fresh; its locks (on a share without locks between workstations) are not seen here.
  fs::create_directories(data + qx::data::kRegisterFolder);
  char beat[16];
  // The heartbeat is the current time as 12 zero-padded decimal digits (a time of 5 gives
  // "000000000005"). The 16-byte buffer leaves room for the terminating NUL.
  std::snprintf(beat, sizeof beat, "%012lld", static_cast<long long>(std::time(nullptr)));
  writeBytes(data + qx::data::kRegisterFolder + "/w.qxu",
             std::string("QXUSER 1\nhost=lehrerzimmer\nboot=x\npid=9\nbeat=") + beat + "\n");
  auto before = folderBytes(data);
  data::CommitResult r;
  {
    data::SafeCommit c(data);
    stage(c);
    r = c.commit({nullptr, dir / "sicherung"});
  }
  EXPECT_EQ(r.code, data::CommitCode::OthersActive);
  // rfind with a start position of 0 tests whether the message begins with kOthersActive followed
  // by CRLF.
  EXPECT_EQ(r.message().rfind(std::string(qx::data::kOthersActive) + "\r\n", 0), 0u);
  EXPECT_NE(r.message().find("Es wurde nichts verändert."), std::string::npos);
  EXPECT_NE(r.message().find("lehrerzimmer"), std::string::npos);
  EXPECT_EQ(folderBytes(data), before);
  EXPECT_FALSE(fs::exists(dir / "sicherung"));
  // Gone: the same commit goes through.
  fs::remove(data + qx::data::kRegisterFolder + "/w.qxu");
  data::SafeCommit c(data);
  stage(c);
  EXPECT_TRUE(c.commit({nullptr, dir / "sicherung"}));
}

TEST_F(SafeCommitTest, CrashInTheMiddleIsRolledBackAtTheNextStart) {
  const auto before = folderBytes(data);
  for (int crashAt : {1, 2, 3, 4}) {
    // The child process runs the commit; the parent only waits and then recovers. This makes the
    // crash a real process exit in which no destructor cleans up.
    pid_t child = ::fork();
    if (child == 0) {
      int calls = 0;
      qx::win::setFailPoint([&](std::string_view step) {
        // _exit skips destructors and cleanup, leaving the folders half-moved with the journal in
        // place, as after a power loss.
        if (step == data::failpoint::kCommitMoveNew && ++calls == crashAt) ::_exit(0);  // the power goes
        return false;
      });
      data::SafeCommit c(data);
      stage(c);
      // The child exits with 1 only if the commit ran to the end without reaching the crash point.
      // The parent asserts status 0, so every iteration really crashed.
      c.commit({nullptr, ""});
      ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The commit folder surviving the crash is what recovery works from.
    ASSERT_TRUE(fs::exists(data + data::kCommitFolder));
    EXPECT_TRUE(data::recoverInterruptedCommit(data)) << crashAt;
    EXPECT_EQ(folderBytes(data), before) << crashAt;
  }
  // Leftover staging without a journal is simply removed.
  fs::create_directories(data + data::kCommitFolder + "/neu0");
  writeBytes(data + data::kCommitFolder + "/neu0/x", "x");
  EXPECT_TRUE(data::recoverInterruptedCommit(data));
  EXPECT_EQ(folderBytes(data), before);
}

// Where the data folder needs the lease: a commit whose right to write
// lapses on the way (this workstation paused past its lease) moves nothing
// more, not even back, and says that none of it was kept; its journal
// stays, and the next holder of the lease rolls it back, to the folders as
// they were. Before its journal, nothing is left at all.
TEST_F(SafeCommitTest, ACommitWhoseRightLapsesStopsAndTheNextHolderRollsItBack) {
  const auto before = folderBytes(data);
  struct Case {
    std::string step;
    int call;
    bool journal;  // left for the next holder
  } cases[] = {
      {data::failpoint::kCommitSafety, 1, false},  {data::failpoint::kCommitMoveOld, 1, true},
      {data::failpoint::kCommitMoveNew, 2, true},  {data::failpoint::kCommitMoveNew, 4, true},
      {data::failpoint::kCommitDone, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step + " " + std::to_string(c.call));
    bool fence = true;
    // The gate's second callback reads fence, so flipping fence in the failpoint revokes the right
    // to write in the middle of a commit.
    qx::xbase::setWriteGate(data, [] { return true; }, [&] { return fence; });
    int calls = 0;
    qx::win::setFailPoint([&](std::string_view step) {
      // The failpoint itself never fails a step; it only revokes the right, so any stop comes from
      // the write gate.
      if (step == c.step && ++calls == c.call) fence = false;
      return false;
    });
    data::CommitResult r;
    {
      data::SafeCommit commit(data);
      stage(commit);
      r = commit.commit({nullptr, dir / "sicherung"});
    }
    qx::win::setFailPoint(nullptr);
    EXPECT_EQ(r.code, data::CommitCode::Lapsed);
    EXPECT_NE(r.message().find("wurde nicht abgeschlossen"), std::string::npos) << r.message();
    EXPECT_NE(r.message().find("wurde darum nichts behalten"), std::string::npos) << r.message();
    // Journal presence tells the cases apart: a lapse at the safety copy comes before the journal
    // exists, while any lapse from the first move of an old file onward leaves it for the next
    // holder.
    EXPECT_EQ(fs::exists(data + data::kCommitFolder + "/journal"), c.journal);
    // With a journal left, the folders may be half-moved until the rollback below, so only the
    // no-journal case is compared here.
    if (!c.journal) EXPECT_EQ(folderBytes(data), before);
    // The next holder of the lease, before its first write.
    fence = true;
    // A new epoch stands for another holder of the lease, which must roll back the cut commit
    // before its first write.
    qx::xbase::bumpWriteGateEpoch();
    EXPECT_TRUE(data::rollBackCutCommit(data).clean);
    EXPECT_EQ(folderBytes(data), before);
    // Clearing the gate keeps this case's fence from carrying into the next iteration.
    qx::xbase::setWriteGate(data, {});
  }
}

TEST_F(SafeCommitTest, NothingStaged) {
  data::SafeCommit c(data);
  std::string s = c.stagingFor(data, "Daten");
  // take receives an empty staging folder, so commit has nothing to move and reports
  // NothingStaged.
  c.take(data, s);
  EXPECT_EQ(c.commit({nullptr, ""}).code, data::CommitCode::NothingStaged);
}

// A journal planted in the data folder: recovery at start touches nothing
// outside the data and report folders, refuses the whole journal, keeps it
// for inspection and says so.
TEST_F(SafeCommitTest, HostileJournalLinesAreRefusedAndKept) {
  const std::string outside = dir / "aussen/";
  const std::string work = data + data::kCommitFolder + "/";
  // Returns the target's inode as text, or "0" if stat fails. Cases that need it put the real
  // inode of the named file into the journal line, so the field under test is the only thing wrong
  // with it.
  auto ino = [](const std::string& p) {
    struct stat st{};
    return std::to_string(::stat(p.c_str(), &st) == 0 ? st.st_ino : 0);
  };
  struct Case {
    std::string name;
    // An empty return means plant has already put the journal in place itself, as the link case
    // does.
    std::function<std::string()> plant;  // makes what the journal needs; returns the journal
  };
  const std::vector<Case> cases = {
      {"absolute path outside, aside planted (earlier form)",
       [&] {
         writeBytes(work + "alt0/ziel.txt", "untergeschoben");
         return "QXCOMMIT 1\nM\t" + outside + "ziel.txt\t" + work + "neu0/ziel.txt\t" + work + "alt0/ziel.txt\n";
       }},
      {"absolute path outside, new file taken out (earlier form)",
       [&] { return "QXCOMMIT 1\nM\t" + outside + "opfer.txt\t" + work + "neu0/fehlt\t\n"; }},
      {"data folder path with .. (earlier form)",
       [&] { return "QXCOMMIT 1\nM\t" + data + "../aussen/opfer.txt\t" + work + "neu0/opfer.txt\t\n"; }},
      {"folder ..", [&] { return "QXCOMMIT 2\nM\t..\taussen\tneu0/aussen\t\t0\n"; }},
      {"name with ..",
       [&] { return "QXCOMMIT 2\nM\t\t../aussen/opfer.txt\tneu0/opfer.txt\t\t" + ino(outside + "opfer.txt") + "\n"; }},
      {"absolute name", [&] { return "QXCOMMIT 2\nM\t\t" + outside + "opfer.txt\tneu0/opfer.txt\t\t0\n"; }},
      {"staged file outside the work folder",
       [&] { return "QXCOMMIT 2\nM\t\tSchueler.dbf\tneu0/../../../aussen/Schueler.dbf\t\t" + ino(data + "Schueler.dbf") + "\n"; }},
      {"aside file outside the work folder",
       [&] { return "QXCOMMIT 2\nM\t\tziel.txt\tneu0/ziel.txt\t../../aussen/ziel.txt\t0\n"; }},
      {"aside folder is a link to outside",
       [&] {
         fs::create_directory_symlink(outside, work + "alt0");
         return "QXCOMMIT 2\nM\t\tziel.txt\tneu0/ziel.txt\talt0/ziel.txt\t0\n";
       }},
      {"aside file is a link",
       [&] {
         fs::create_symlink(outside + "opfer.txt", work + "alt0/Schueler.dbf");
         return "QXCOMMIT 2\nM\t\tSchueler.dbf\tneu0/Schueler.dbf\talt0/Schueler.dbf\t0\n";
       }},
      {"target is a link out of the data folder",
       [&] {
         fs::create_symlink(outside + "opfer.txt", data + "Link.dbf");
         return "QXCOMMIT 2\nM\t\tLink.dbf\tneu0/Link.dbf\t\t" + ino(outside + "opfer.txt") + "\n";
       }},
      {"report folder is a link to outside",
       [&] {
         fs::rename(data + "Report", dir / "Report.weg");
         fs::create_directory_symlink(outside, data + "Report");
         return "QXCOMMIT 2\nM\tReport\topfer.txt\tneu1/opfer.txt\t\t" + ino(outside + "opfer.txt") + "\n";
       }},
      {"aside file of another name",
       [&] {
         writeBytes(work + "alt0/Projekte.dbf", "untergeschoben");
         return "QXCOMMIT 2\nM\t\tSchueler.dbf\tneu0/Schueler.dbf\talt0/Projekte.dbf\t0\n";
       }},
      {"missing aside file", [&] { return std::string("QXCOMMIT 2\nM\t\tFehlt.dbf\tneu0/Fehlt.dbf\talt0/Fehlt.dbf\t0\n"); }},
      {"a name of another folder", [&] { return "QXCOMMIT 2\nM\tUPDATE\tsetup.exe\tneu0/setup.exe\t\t0\n"; }},
      {"one aside folder for two folders",
       [&] {
         writeBytes(work + "alt0/Schueler.dbf", "untergeschoben");
         writeBytes(work + "alt0/Liste.rpt", "untergeschoben");
         return std::string("QXCOMMIT 2\nM\t\tSchueler.dbf\tneu0/Schueler.dbf\talt0/Schueler.dbf\t0\n"
                            "M\tReport\tListe.rpt\tneu1/Liste.rpt\talt0/Liste.rpt\t0\n");
       }},
      {"journal is a link to a file outside",
       [&] {
         writeBytes(outside + "journal", "QXCOMMIT 2\nM\t\tSchueler.dbf\tneu0/Schueler.dbf\t\t" +
                                             ino(data + "Schueler.dbf") + "\n");
         fs::create_symlink(outside + "journal", work + "journal");
         return std::string();
       }},
      {"journal cut short", [&] { return std::string("QXCOMMIT 2\nM\t\tSchueler.dbf\tneu0/Schueler.dbf"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts over: the outside folder and work folder are removed, a Report turned into
    // a link is put back, and Link.dbf is deleted.
    fs::remove_all(dir / "aussen");
    fs::remove_all(work);
    if (fs::is_symlink(data + "Report")) {
      fs::remove(data + "Report");
      fs::rename(dir / "Report.weg", data + "Report");
    }
    fs::remove(data + "Link.dbf");
    fs::create_directories(outside);
    writeBytes(outside + "opfer.txt", "opfer");
    writeBytes(outside + "ziel.txt", "ziel");
    fs::create_directories(work + "neu0");
    fs::create_directories(work + "neu1");
    // That case makes alt0 itself as a directory link, which an existing alt0 would block.
    if (c.name.find("aside folder is a link") == std::string::npos) fs::create_directories(work + "alt0");
    const std::string journal = c.plant();
    if (!journal.empty()) writeBytes(work + "journal", journal);
    const auto outsideBefore = folderBytes(outside);
    const auto dataBefore = folderBytes(data);

    const data::CommitRecovery r = data::recoverCommit(data);
    EXPECT_FALSE(r.clean);
    EXPECT_EQ(folderBytes(outside), outsideBefore);
    // folderBytes(data) includes the work folder, so recovery may not even delete staging or the
    // journal when it refuses.
    EXPECT_EQ(folderBytes(data), dataBefore);  // the work folder and its journal included
    // symlink_status checks the journal entry itself, so a journal that is a link still counts as
    // kept.
    EXPECT_TRUE(fs::exists(fs::symlink_status(work + "journal")));
    EXPECT_NE(r.message.find("Es wurde nichts verändert; das Protokoll bleibt zur Prüfung"), std::string::npos)
        << r.message;
    EXPECT_NE(r.message.find(work), std::string::npos) << r.message;
    EXPECT_FALSE(r.detail.empty());
    // A commit refuses to start over a journal that is kept.
    data::SafeCommit next(data);
    EXPECT_TRUE(next.stagingFor(data, "Daten").empty());
  }
}

// A journal of the earlier form (absolute paths) inside the folders is still rolled back.
TEST_F(SafeCommitTest, JournalOfTheEarlierFormInsideTheFoldersIsRolledBack) {
  // This sets up the state of a commit of the earlier form cut after one move: the old file is
  // moved aside and a half-written file sits at the target. The journal line uses absolute paths
  // and three fields.
  const std::string work = data + data::kCommitFolder + "/";
  const auto before = folderBytes(data);
  fs::create_directories(work + "alt0");
  fs::create_directories(work + "neu0");
  fs::rename(data + "Schueler.dbf", work + "alt0/Schueler.dbf");
  writeBytes(data + "Schueler.dbf", "halb eingespielt");
  writeBytes(work + "journal", "QXCOMMIT 1\nM\t" + data + "Schueler.dbf\t" + work + "neu0/SCHUELER.DBF\t" + work +
                                   "alt0/Schueler.dbf\n");
  const data::CommitRecovery r = data::recoverCommit(data);
  // A successful rollback reports clean with an empty message.
  EXPECT_TRUE(r.clean) << r.message;
  EXPECT_TRUE(r.message.empty());
  EXPECT_EQ(folderBytes(data), before);
}

// A full disk while the commit ends: everything is put back, and the
// message names the file and the reason.
TEST_F(SafeCommitTest, FullDiskAtTheEndNamesTheFile) {
  const auto before = folderBytes(data);
  qx::win::setFailPoint([](std::string_view step) {
    if (step != data::failpoint::kCommitDone) return false;
    // errno is set before the step fails, so the commit can report the cause; the message is
    // expected to mention disk space.
    errno = ENOSPC;
    return true;
  });
  data::CommitResult r;
  {
    data::SafeCommit c(data);
    stage(c);
    r = c.commit({nullptr, ""});
  }
  EXPECT_EQ(r.code, data::CommitCode::RenameFailed);
  ASSERT_FALSE(r.file.empty());
  // r.file is relative to the data folder and names a file that exists there after the rollback.
  EXPECT_TRUE(fs::exists(data + r.file)) << r.file;
  EXPECT_EQ(r.message().rfind("Die Datei " + r.file + " konnte nicht ersetzt werden.\r\nEs wurde nichts verändert.", 0),
            0u)
      << r.message();
  EXPECT_NE(r.message().find("Speicherplatz"), std::string::npos);
  EXPECT_EQ(folderBytes(data), before);
}

}  // namespace
