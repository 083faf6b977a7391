// The start, a structure conversion and a restore on a server share that
// refuses to rename or remove a file while it is open (as SMB does),
// checked through the server's own folder. The share is mounted outside
// the test: QX_TEST_SERVER_SHARES="name=server folder:mounted folder;...".
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/filecheck.h"
#include "data/safecommit.h"
#include "data/schema.h"
#include "data/services.h"
#include "platform/win/failpoint.h"
#include "platform/win/failpoint_testing.h"
#include "platform/xbase/files.h"
#include "platform/xbase/server.h"
#include "platform/xbase/table.h"
#include "tests/common/school_fixture.h"
#include "tests/datasafety/fixture.h"

namespace qx::multiuser {
namespace {

namespace fs = std::filesystem;
namespace xb = qx::xbase;

struct Share {
  std::string name, server, mounted;  // folders end with '/'
};

std::vector<Share> sharesFromEnvironment() {
  std::vector<Share> out;
  const char* list = std::getenv("QX_TEST_SERVER_SHARES");
  if (!list) return out;
  std::string all = list;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    const std::string item = all.substr(start, end - start);
    start = end + 1;
    const auto eq = item.find('='), colon = item.find(':', eq + 1);
    if (eq == std::string::npos || colon == std::string::npos) continue;
    out.push_back({item.substr(0, eq), item.substr(eq + 1, colon - eq - 1) + "/", item.substr(colon + 1) + "/"});
  }
  return out;
}

struct Pupil {
  std::string klasse, zuname, vorname;
  int sex = 0;
  long w1 = 1, w2 = 2, w3 = 3, projekt = 0;
  bool deleted = false;
};

// `n` pupils, every third one deleted; the projects table of the current
// structure, or one without its last field.
void makeSchool(const std::string& folder, int n, bool olderProjects) {
  std::vector<Pupil> pupils;
  for (int i = 0; i < n; ++i)
    pupils.push_back({"7b", "Name" + std::to_string(i), "V" + std::to_string(i), i % 2, 1, 2, 3, 0, i % 3 == 1});
  fixture::writeTable(folder + "Schueler.dbf", data::kDBSCHUELER, pupils, fixture::pupilRecord<Pupil>);
  if (!olderProjects) {
    fixture::createTable(folder + "Projekte.dbf", data::kDBPROJEKTE,
                         {{{"NR", 1.0}, {"TITEL", std::string("Töpfern")}, {"MAXIMUM", 20.0}},
                          {{"NR", 2.0}, {"TITEL", std::string("Fußball")}, {"MAXIMUM", 20.0}}},
                         {false, false});
    return;
  }
  auto defs = data::toFieldDefs(data::DBSTRUCTFROMSERVERCLASS(data::kDBPROJEKTE));
  defs.pop_back();
  ASSERT_TRUE(xb::Table::create(folder + "Projekte.dbf", defs).ok());
  xb::Table t;
  ASSERT_TRUE(t.open(folder + "Projekte.dbf", {.exclusive = true}).ok());
  for (int k = 1; k <= 2; ++k) {
    std::uint32_t r = 0;
    ASSERT_TRUE(t.append(&r).ok());
    ASSERT_TRUE(t.putField(r, t.fieldIndex("NR"), xb::Value(double(k))).ok());
    ASSERT_TRUE(t.putField(r, t.fieldIndex("TITEL"), xb::Value(std::string("Projekt ") + std::to_string(k))).ok());
  }
  EXPECT_TRUE(t.close().ok());
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> leftovers(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string n = e.path().filename().string();
    if (n.rfind("~qx", 0) == 0 || n.rfind("~QX", 0) == 0 || n == data::kCommitFolder) out.push_back(n);
  }
  return out;
}

// Visible pupils (first names) of a table read through `folder`.
std::vector<std::string> visiblePupils(const std::string& folder, std::uint32_t* records) {
  std::vector<std::string> names;
  xb::Table t;
  if (!t.open(folder + "Schueler.dbf").ok()) return names;
  *records = t.recCount();
  for (std::uint32_t r = 1; r <= t.recCount(); ++r) {
    std::string buf;
    if (!t.readRecord(r, &buf) || xb::Table::deletedIn(buf)) continue;
    xb::Value v;
    EXPECT_TRUE(t.getField(buf, t.fieldIndex("VORNAME_S"), &v).ok());
    const auto* s = std::get_if<std::string>(&v);
    names.push_back(s ? s->substr(0, s->find(' ')) : std::string());
  }
  return names;
}

class ServerShare : public ::testing::Test {
 protected:
  void SetUp() override {
    shares = sharesFromEnvironment();
    if (shares.empty()) GTEST_SKIP() << "QX_TEST_SERVER_SHARES names no mounted server share";
    std::string tmpl = (fs::temp_directory_path() / "qxshare-logs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    logs = tmpl + "/";
    const std::time_t t = std::time(nullptr);
    localtime_r(&t, &when);
  }
  void TearDown() override {
    xb::DBSERVER::CLOSEALL();
    if (!logs.empty()) fs::remove_all(logs);
  }
  // A fresh school folder on the share: as the mount and the server see it.
  std::pair<std::string, std::string> schoolFolder(const Share& s) {
    std::string tmpl = s.mounted + "qxschule-XXXXXX";
    if (!::mkdtemp(tmpl.data())) return {};
    const std::string name = fs::path(tmpl).filename().string() + "/";
    return {tmpl + "/", s.server + name};
  }
  // The start's check and reorganisation through the mount: everything OK, nothing left behind.
  void startIsClean(const std::string& mounted, const std::string& server) {
    data::SilentUi ui;
    const data::FileCheckResult r = data::fileCheck({mounted, logs}, ui, when);
    EXPECT_EQ(r.checkCode, data::kCheckOk);
    EXPECT_TRUE(r.reorganised);
    for (const char* protocol : {"Protokoll_CheckDBFStruktur_1.txt", "Protokoll_Reorganisation.txt"}) {
      const std::string text = slurp(logs + protocol);
      EXPECT_FALSE(text.empty()) << protocol;
      EXPECT_EQ(text.find("FEHLER"), std::string::npos) << protocol << ":\n" << text;
    }
    EXPECT_EQ(leftovers(server), std::vector<std::string>{});
  }
  std::vector<Share> shares;
  std::string logs;
  std::tm when{};
};

TEST_F(ServerShare, TheStartPacksDeletedPupilsAndConvertsAnOlderTable) {
  for (const Share& s : shares) {
    SCOPED_TRACE(s.name);
    for (const bool older : {false, true}) {
      SCOPED_TRACE(older ? "projects table of an older structure" : "current structure");
      const auto [mounted, server] = schoolFolder(s);
      ASSERT_FALSE(mounted.empty());
      makeSchool(server, 30, older);
      startIsClean(mounted, server);
      std::uint32_t records = 0;
      EXPECT_EQ(visiblePupils(server, &records).size(), 20u);
      EXPECT_EQ(records, 20u);  // the ten deleted ones are packed away
      xb::Table projects;
      ASSERT_TRUE(projects.open(server + "Projekte.dbf").ok());
      EXPECT_GE(projects.fieldIndex("RAUM"), 0);
      EXPECT_EQ(projects.recCount(), 2u);
      EXPECT_TRUE(projects.close().ok());
      fs::remove_all(server);
    }
  }
}

// A restore and an import put their tables in place through the safe commit, then the start's check runs.
TEST_F(ServerShare, TablesPutInPlaceByTheSafeCommitAreCheckedAndPacked) {
  for (const Share& s : shares) {
    SCOPED_TRACE(s.name);
    const auto [mounted, server] = schoolFolder(s);
    ASSERT_FALSE(mounted.empty());
    makeSchool(server, 30, false);
    std::string tmpl = (fs::temp_directory_path() / "qxshare-backup-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::string backup = tmpl + "/";
    makeSchool(backup, 12, true);

    {
      data::SafeCommit commit(mounted);
      const std::string staging = commit.stagingFor(mounted, "Daten");
      ASSERT_FALSE(staging.empty());
      for (const auto& e : fs::directory_iterator(backup)) fs::copy_file(e.path(), staging + e.path().filename().string());
      commit.take(mounted, staging);
      const data::CommitResult r = commit.commit({nullptr, logs + "Sicherung"});
      EXPECT_TRUE(r.ok()) << r.message() << " " << r.detail;
    }
    EXPECT_EQ(slurp(server + "Schueler.dbf"), slurp(backup + "Schueler.dbf"));
    startIsClean(mounted, server);
    std::uint32_t records = 0;
    EXPECT_EQ(visiblePupils(server, &records).size(), 8u);
    EXPECT_EQ(records, 8u);
    fs::remove_all(server);
    fs::remove_all(backup);
  }
}

// The power goes in the middle of a table's replace through the mount
// (its old files kept under second names, some new ones in place): the next
// open takes the replace back, the old table is there as it was, and no
// second name of it is left (on sshfs two names of one file look apart).
TEST_F(ServerShare, AReplaceCutShortIsTakenBackWithoutLeavingASecondName) {
  for (const Share& s : shares) {
    SCOPED_TRACE(s.name);
    for (const char* step : {xb::failpoint::kReplaceFpt, xb::failpoint::kReplaceDbf, xb::failpoint::kReplaceCommit}) {
      SCOPED_TRACE(step);
      const auto [mounted, server] = schoolFolder(s);
      ASSERT_FALSE(mounted.empty());
      makeSchool(server, 3, false);
      fs::copy_file(server + "Projekte.dbf", server + "Neu.dbf");
      fs::copy_file(server + "Projekte.fpt", server + "Neu.fpt");
      {
        xb::Table t;  // the replacement differs from the table
        ASSERT_TRUE(t.open(server + "Neu.dbf").ok());
        ASSERT_TRUE(t.putField(1, t.fieldIndex("TITEL"), xb::Value(std::string("Neu"))).ok());
      }
      const std::string before = slurp(server + "Projekte.dbf");
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        static const char* killAt;
        killAt = step;
        win::setFailPoint([](std::string_view at) {
          if (at == killAt) ::_exit(0);  // the power goes
          return false;
        });
        (void)xb::replaceTableFiles(mounted + "Projekte.dbf", mounted + "Neu.dbf", xb::kAllFiles);
        ::_exit(3);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_EQ(WEXITSTATUS(status), 0) << "the step was not reached";
      xb::Table t;
      ASSERT_TRUE(t.open(mounted + "Projekte.dbf").ok());
      EXPECT_TRUE(t.close().ok());
      EXPECT_EQ(slurp(server + "Projekte.dbf"), before);
      EXPECT_EQ(leftovers(server), std::vector<std::string>{});
      fs::remove_all(server);
    }
  }
}

// A backup made from the data folder through the mount, then read back
// into it: the FUSE SMB client reports no size for the share (0 blocks,
// 0 free), which must not count as a full disk.
class ServerShareRestore : public datasafety::test::SchoolTest {
 protected:
  void SetUp() override {
    shares = sharesFromEnvironment();
    if (shares.empty()) GTEST_SKIP() << "QX_TEST_SERVER_SHARES names no mounted server share";
    SchoolTest::SetUp();
  }
  // The school's data folder is the one through the mount from now on.
  void useFolder(const std::string& mounted) {
    data = mounted;
    fs::create_directories(data + "Report/");
    datasafety::test::writeBytes(settings + "QXProjekt.ini", "[Setup]\r\nDatenverzeichnis=" + data +
                                                                 "\r\n[Laufwerke]\r\nE=" + stick + ",2\r\n");
    SETGLOBAL("CDATPFAD", data);
    SETGLOBAL("CREPPFAD", data + "Report/");
    makeSchool(data, pupils);
    datasafety::test::writeBytes(data + "Report/PROJEKTE.RPT", "{\"report\": 1}");
  }
  std::vector<Share> shares;
};

TEST_F(ServerShareRestore, ABackupIsReadBackIntoTheMountedDataFolder) {
  for (const Share& s : shares) {
    SCOPED_TRACE(s.name);
    std::string tmpl = s.mounted + "qxschule-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::string server = s.server + fs::path(tmpl).filename().string() + "/";
    useFolder(tmpl + "/");
    datasafety::test::RecordingUi ui;
    ASSERT_TRUE(datasafety::BACKUP_ZIP(ui)) << ui.lastText();
    const std::vector<std::string> original = records(server + "Schueler.dbf");
    makeSchool(data, {{"9z", "Neu", "Nach", 0, 0, 0, 0, 0}});
    ASSERT_NE(records(server + "Schueler.dbf"), original);
    datasafety::test::RecordingUi restore;
    restore.dialogDay = 2;  // the clock's Tuesday
    EXPECT_TRUE(datasafety::RESTORE_ZIP(restore)) << restore.lastText();
    EXPECT_EQ(restore.lastText(), "Sicherheitskopie wurde eingelesen.");
    EXPECT_EQ(records(server + "Schueler.dbf"), original);
    xb::DBSERVER::CLOSEALL();
    fs::remove_all(server);
  }
}

}  // namespace
}  // namespace qx::multiuser
