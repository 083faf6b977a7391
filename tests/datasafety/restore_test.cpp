/*
 * Tests the restore side using the SchoolTest fixture: the slot list shown in the dialog,
 * RESTORE_ZIP from a weekday slot or from a folder of one's own, and each refusal. Most tests
 * first call backupThenChange. A correct restore is then seen as the pupils table equal to the
 * saved original records. Each refusal must leave the data folder byte for byte as before and must
 * not run the file check. Failures are caused by dialog answers, a faked statvfs, hostile or
 * foreign archives, a table held elsewhere and write protection.
 */
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include "data/safecommit.h"
#include "datasafety/core/backup.h"
#include "platform/win/drivetable.h"
#include "platform/win/drivetable_testing.h"
#include "platform/xbase/lock.h"
#include "tests/common/write_protection.h"
#include "tests/datasafety/fixture.h"

namespace ds = qx::datasafety;
using namespace qx::datasafety::test;

namespace {

class RestoreTest : public SchoolTest {
 protected:
  // A backup of the school as it is now, then the data changed.
  void backupThenChange() {
    // original holds the pupils as backed up. makeSchool then replaces the school with one pupil
    // and the report text changes, so a restore is visible in both.
    RecordingUi ui;
    ASSERT_TRUE(ds::BACKUP_ZIP(ui)) << ui.lastText();
    original = records(data + "Schueler.dbf");
    makeSchool(data, {{"9z", "Neu", "Nach", 0, 0, 0, 0, 0}});
    writeBytes(data + "Report/PROJEKTE.RPT", "geändert");
  }
  std::vector<std::string> original;
};

TEST_F(RestoreTest, SlotTexts) {
  const std::string top = stick + "QX-Backups/QX-Projekt/";
  fs::create_directories(top + "Montag.QXPR");
  // Lower-case folder and marker names must be found as well.
  fs::create_directories(top + "donnerstag.qxpr");
  fs::create_directories(top + "Freitag.QXPR");  // a slot without marker
  writeBytes(top + "Montag.QXPR/__BACKUP.QXPR", "02.03.201509:15:00E4.2.001");
  // A marker without a version still yields its date and time.
  writeBytes(top + "donnerstag.qxpr/__backup.qxpr", "05.03.201511:00:59E");
  auto lines = ds::TAGEINFOS("E:\\");
  // Index 0 is Monday. Only Monday and Thursday have markers; every other day, Freitag without a
  // marker included, shows "--  /  --" and is disabled.
  const std::pair<std::string, bool> expected[] = {
      {"02.03.2015  /  09:15:00", true}, {"--  /  --", false},  {"--  /  --", false},
      {"05.03.2015  /  11:00:59", true}, {"--  /  --", false},  {"--  /  --", false},
      {"--  /  --", false},
  };
  for (int d = 0; d < 7; ++d) {
    EXPECT_EQ(lines[d].text, expected[d].first) << d;
    EXPECT_EQ(lines[d].enabled, expected[d].second) << d;
  }
  // An unknown drive gives the placeholder for every day.
  for (const auto& l : ds::TAGEINFOS("Q:\\")) EXPECT_EQ(l.text, "--  /  --");
}

TEST_F(RestoreTest, WeekdaySlotComesBackAndTheChecksRun) {
  backupThenChange();
  RecordingUi ui;
  ui.dialogDay = 2;
  ASSERT_TRUE(ds::RESTORE_ZIP(ui)) << ui.lastText();
  std::vector<int> orders;
  EXPECT_EQ(records(data + "Schueler.dbf", &orders), original);
  EXPECT_EQ(orders, std::vector<int>(8, 3));  // every order walks the three live pupils
  EXPECT_EQ(records(data + "Projekte.dbf").size(), 2u);
  EXPECT_EQ(readBytes(data + "Report/PROJEKTE.RPT"), "{\"report\": 1}");
  // The file check and the reorganisation each run once after the restore.
  EXPECT_EQ(ui.fileChecks, 1);
  EXPECT_EQ(ui.reorganisations, 1);
  EXPECT_EQ(ui.boxes.back().text, "Sicherheitskopie wurde eingelesen.");
  // The replaced files are kept; no work folder is left.
  EXPECT_EQ(records(settings + "Sicherung_vor_Einlesen/Daten/Schueler.dbf").size(), 1u);
  EXPECT_FALSE(fs::exists(data + qx::data::kCommitFolder));
}

TEST_F(RestoreTest, OwnFolderIsTheSlotsDataFolder) {
  backupThenChange();
  const std::string slot = stick + "QX-Backups/QX-Projekt/Dienstag.QXPR";
  struct Case {
    std::string folder;
    bool restores;
    std::string box;
  } cases[] = {
      {slot, false, "Im angegebenen Verzeichnis sind keine QX-Projekt-Daten zu finden!"},
      {"\\\\server\\daten", false,
       "Ausgewählter Pfad:\r\n\\\\server\\daten\r\nUNC-Pfade werden nicht unterstützt!\r\nDer Vorgang wird abgebrochen!"},
      {"", false, ""},
      {" " + slot + "/Daten/ ", true, "Sicherheitskopie wurde eingelesen."},
  };
  for (const auto& c : cases) {
    RecordingUi ui;
    // Day 8 makes the restore take its folder from chooseFolder.
    ui.dialogDay = 8;
    ui.folder = c.folder;
    EXPECT_EQ(ds::RESTORE_ZIP(ui), c.restores) << c.folder;
    EXPECT_EQ(ui.lastText(), c.box) << c.folder;
  }
  // Only the last case restored, so the school is the original again.
  EXPECT_EQ(records(data + "Schueler.dbf"), original);
}

TEST_F(RestoreTest, DialogAnswersThatRestoreNothing) {
  backupThenChange();
  const auto before = folderBytes(data);
  // The cases are a cancelled dialog, a diskette drive, and F, which points at a folder that does
  // not exist.
  struct Case {
    bool ok;
    std::string drive;
    int day;
    std::string box;
  } cases[] = {
      {false, "E:\\", 2, "Es wird nichts eingelesen."},
      {true, "a:\\", 2, "Sicherungen auf Diskette werden nicht mehr unterstützt!"},
      {true, "F:\\", 2, "Laufwerk F:\\ nicht gefunden!"},
  };
  for (const auto& c : cases) {
    RecordingUi ui;
    ui.dialogOk = c.ok;
    ui.dialogDrive = c.drive;
    ui.dialogDay = c.day;
    EXPECT_FALSE(ds::RESTORE_ZIP(ui));
    EXPECT_EQ(ui.lastText(), c.box);
    EXPECT_EQ(ui.fileChecks, 0);
  }
  EXPECT_EQ(folderBytes(data), before);
}

// The data folder's file system as statvfs describes it: one that reports
// no size at all (a FUSE SMB client: 0 blocks, 0 free) is unknown, not
// full, and the restore goes through; one measured too small refuses it.
TEST_F(RestoreTest, FreeSpaceOfTheDataFolderAsItsFileSystemReportsIt) {
  backupThenChange();
  struct Case {
    const char* name;
    unsigned long blocks, available;
    bool restores;
    std::string box;
  } cases[] = {
      {"measured, too little", 1000, 2, false, "zu groß"},
      {"no size at all", 0, 0, true, "Sicherheitskopie wurde eingelesen."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = folderBytes(data);
    // Only paths inside the data folder get the faked figures; every other path keeps the real
    // statvfs answer.
    qx::win::setStatvfsSource([&](const std::string& path, struct statvfs* out) {
      const int answer = ::statvfs(path.c_str(), out);
      if (answer == 0 && path.rfind(data, 0) == 0) {
        // 1000 blocks with 2 free at 512 bytes gives 1024 free bytes, which is too little. 0
        // blocks with 0 free is read as an unknown size, and the restore goes ahead.
        out->f_blocks = c.blocks;
        out->f_bavail = out->f_bfree = c.available;
        out->f_frsize = out->f_bsize = 512;
      }
      return answer;
    });
    RecordingUi ui;
    ui.dialogDay = 2;
    EXPECT_EQ(ds::RESTORE_ZIP(ui), c.restores);
    qx::win::setStatvfsSource(nullptr);
    EXPECT_NE(ui.lastText().find(c.box), std::string::npos) << ui.lastText();
    if (c.restores) {
      EXPECT_EQ(records(data + "Schueler.dbf"), original);
      EXPECT_EQ(ui.fileChecks, 1);
    } else {
      EXPECT_NE(ui.lastText().find("Es wurde nichts eingelesen"), std::string::npos) << ui.lastText();
      EXPECT_EQ(folderBytes(data), before);
    }
  }
}

TEST_F(RestoreTest, ArchivesOfOtherToolsWithUpperCaseNamesAndFolders) {
  // Upper-case copies of the school's files, as a Windows program might pack them.
  fs::create_directories(dir / "quelle/QXDATEN");
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"Schueler.dbf", "SCHUELER.DBF"}, {"Schueler.cdx", "SCHUELER.CDX"}, {"Projekte.dbf", "PROJEKTE.DBF"},
           {"Projekte.fpt", "PROJEKTE.FPT"}, {"Projekte.cdx", "PROJEKTE.CDX"}})
    fs::copy_file(data + from, dir / ("quelle/QXDATEN/" + to));
  original = records(data + "Schueler.dbf");
  struct Case {
    const char* name;
    std::vector<std::string> cmd;
  } cases[] = {
      {"info-zip, flat", {"/usr/bin/zip", "-j", "-q", "-P", password, "", "QXDATEN/SCHUELER.DBF", "QXDATEN/SCHUELER.CDX",
                          "QXDATEN/PROJEKTE.DBF", "QXDATEN/PROJEKTE.FPT", "QXDATEN/PROJEKTE.CDX"}},
      {"7-zip aes-256, inside a folder", {"/usr/bin/7z", "a", "-tzip", "-p" + password, "-mem=AES256", "", "QXDATEN"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    makeSchool(data, {{"9z", "Neu", "Nach", 0, 0, 0, 0, 0}});
    // Each tool gets its own folder ending in Daten/, as a folder of one's own must.
    const std::string own = dir / (std::string("eigen") + (c.cmd[0] == "/usr/bin/zip" ? "1" : "2") + "/Daten/");
    fs::create_directories(own);
    // The empty sixth argument is the archive path, filled in for each case.
    c.cmd[5] = own + "QXProjekt_Daten.zip";
    // Running in quelle makes the entry names start with QXDATEN/. zip -j then drops that folder,
    // while 7z keeps it.
    ASSERT_EQ(run(c.cmd, "", dir / "quelle"), 0);
    RecordingUi ui;
    ui.dialogDay = 8;
    ui.folder = own;
    ASSERT_TRUE(ds::RESTORE_ZIP(ui)) << ui.lastText();
    EXPECT_EQ(records(data + "Schueler.dbf"), original);
    // No case twins beside the tables.
    std::vector<std::string> names;
    // Only the mixed-case names remain: the upper-case entries replaced the existing files instead
    // of landing beside them.
    for (auto& e : fs::directory_iterator(data)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Projekte.cdx", "Projekte.dbf", "Projekte.fpt", "Report",
                                               "Schueler.cdx", "Schueler.dbf", "VOERROR.LOG"}));
    // The archive had no reports: they stay, and the user is told.
    EXPECT_EQ(readBytes(data + "Report/PROJEKTE.RPT"), "{\"report\": 1}");
    // The message must say that the reports stay unchanged.
    EXPECT_NE(ui.lastText().find("die Reports bleiben unverändert"), std::string::npos);
  }
}

TEST_F(RestoreTest, RefusedArchivesLeaveTheDataFolderByteIdentical) {
  backupThenChange();
  const std::string slot = stick + "QX-Backups/QX-Projekt/Dienstag.QXPR/";
  // good holds the real data archive so it can be put back after each case.
  const std::string good = readBytes(slot + "Daten/QXProjekt_Daten.zip");
  fs::create_directories(dir / "feindlich");
  // make_archives.py writes the hostile archives into feindlich; the archive without any table is
  // added with zip.
  ASSERT_EQ(run({"/usr/bin/python3", std::string(QX_SOURCE_DIR) + "/tests/zip/make_archives.py", dir / "feindlich"}), 0);
  // An archive without any table.
  writeBytes(dir / "leer.txt", "x");
  ASSERT_EQ(run({"/usr/bin/zip", "-j", "-q", "-P", password, dir / "feindlich/ohnetabellen.zip", dir / "leer.txt"}), 0);
  // The snapshot covers the whole temporary directory, so no file may change anywhere in it, not
  // only in the data folder.
  const auto before = folderBytes(dir.path());

  struct Case {
    std::string archive;  // put in place of the data archive; "" = the good one
    std::string password;
    std::string part;     // text expected in the message
  } cases[] = {
      {"traversal.zip", "", "unzulässigen Eintrag"},
      {"traversal_mixed.zip", "", "unzulässigen Eintrag"},
      {"absolute.zip", "", "unzulässigen Eintrag"},
      {"drive.zip", "", "unzulässigen Eintrag"},
      {"link.zip", "", "unzulässigen Eintrag"},
      {"declared_huge.zip", "", "zu groß"},
      {"size_lies.zip", "", "zu groß"},
      {"crc.zip", "", "beschädigt"},
      {"ohnetabellen.zip", "", "enthält keine Tabellen"},
      {"", "falsch1", "Kennwort"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive + c.password);
    // Each case puts its archive in place of the slot's data archive, or keeps the good archive
    // and writes a wrong password.
    writeBytes(slot + "Daten/QXProjekt_Daten.zip", c.archive.empty() ? good : readBytes(dir / ("feindlich/" + c.archive)));
    if (!c.password.empty()) writeBytes(settings + "QXZip.ini", "[Zip]\r\nBackupPasswort=" + c.password + "\r\n");
    RecordingUi ui;
    ui.dialogDay = 2;
    EXPECT_FALSE(ds::RESTORE_ZIP(ui));
    EXPECT_NE(ui.lastText().find(c.part), std::string::npos) << ui.lastText();
    EXPECT_NE(ui.lastText().find("Es wurde nichts eingelesen"), std::string::npos) << ui.lastText();
    EXPECT_EQ(ui.fileChecks, 0);
    // The good archive and the password are put back before the snapshot check, so the whole
    // directory must equal the snapshot again.
    writeBytes(slot + "Daten/QXProjekt_Daten.zip", good);
    writeBytes(settings + "QXZip.ini", "[Zip]\r\nBackupPasswort=" + password + "\r\n");
    EXPECT_EQ(folderBytes(dir.path()), before);
    // No file may appear at this absolute path outside the temporary directory.
    EXPECT_FALSE(fs::exists("/tmp/qx_absolut.txt"));
  }
}

TEST_F(RestoreTest, TableOpenElsewhereOrWindowsStayingOpenRefuse) {
  backupThenChange();
  const auto before = folderBytes(data);
  {
    RecordingUi ui;
    ui.dialogDay = 2;
    // Data windows that stay open refuse the restore before anything changes, and the box names
    // them.
    ui.windowsClose = false;
    EXPECT_FALSE(ds::RESTORE_ZIP(ui));
    EXPECT_NE(ui.lastText().find("Datenfenster"), std::string::npos);
    EXPECT_EQ(folderBytes(data), before);
  }
  auto other = tableOpenElsewhere(data + "Schueler.dbf");
  ASSERT_TRUE(other->held());
  RecordingUi ui;
  ui.dialogDay = 2;
  bool restored = ds::RESTORE_ZIP(ui);
  // The hold ends before the checks, so no later step meets it.
  other.reset();
  EXPECT_FALSE(restored);
  EXPECT_NE(ui.lastText().find("Schueler.dbf wird gerade von einem anderen Programm"), std::string::npos)
      << ui.lastText();
  EXPECT_EQ(folderBytes(data), before);
  EXPECT_EQ(ui.fileChecks, 0);
}

// Write protection is one rule for every user: the read-only attribute
// binds the super-user too, and the box names it as the start does.
TEST_F(RestoreTest, WriteProtectedFolderOrTableRefusesAndSaysSo) {
  backupThenChange();
  // Each case gives the path to protect, the mode to set and the text the box must contain.
  for (const auto& c : qx::test::writeProtections(data)) {
    SCOPED_TRACE(c.name);
    // The old mode is saved and put back right after the restore, before any check.
    const auto mode = fs::status(c.protect).permissions();
    fs::permissions(c.protect, c.mode);
    const auto before = folderBytes(data);
    RecordingUi ui;
    ui.dialogDay = 2;
    const bool restored = ds::RESTORE_ZIP(ui);
    fs::permissions(c.protect, mode);
    EXPECT_FALSE(restored);
    EXPECT_NE(ui.lastText().find(c.says), std::string::npos) << ui.lastText();
    EXPECT_NE(ui.lastText().find("Es wurde nichts verändert."), std::string::npos) << ui.lastText();
    // The message must not blame another program or workstation for the protection.
    EXPECT_EQ(ui.lastText().find("anderen Programm oder Arbeitsplatz"), std::string::npos) << ui.lastText();
    EXPECT_EQ(folderBytes(data), before);
    EXPECT_EQ(ui.fileChecks, 0);
  }
}

}  // namespace
