/*
 * Tests the backup to a removable drive end to end, using the SchoolTest fixture. It first checks
 * the pure format helpers: weekday slot names, marker and Stand bytes, and the drive picker's
 * preselection. It then runs whole BACKUP_ZIP calls and checks the result through the files on the
 * fake stick, the settings keys, the RecordingUi boxes and external unzip tools. Failure tests
 * inject faults through the failpoint hook, the free-space override and lock holders in other
 * processes. Their results are compared with a snapshot of the stick and the settings file taken
 * by backupOnceThenSameSlot. The last test calls ZIPPEN and UNZIPPEN directly.
 */
#include <gtest/gtest.h>

#include "data/worklock.h"
#include "data/worklock_testing.h"
#include "datasafety/core/backup.h"
#include "foundation/inifile.h"
#include "platform/win/drivetable.h"
#include "platform/win/drivetable_testing.h"
#include "platform/win/failpoint.h"
#include "platform/win/failpoint_testing.h"
#include "platform/win/profile.h"
#include "platform/xbase/lock.h"
#include "platform/xbase/lock_testing.h"
#include "platform/xbase/table.h"
#include "tests/common/other_process.h"
#include "tests/datasafety/fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace ds = qx::datasafety;
using namespace qx::datasafety::test;

namespace {

// 2 March 2015 is a Monday, so d = 0..6 walks Monday to Sunday and isoWeekday runs 1..7; the name
// must follow from that number alone, whatever the system locale.
TEST(BackupFormats, WeekdaySlotsFollowTheDateNotTheLocale) {
  const char* expected[] = {"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"};
  for (int d = 0; d < 7; ++d) {
    ds::Stamp s = ds::stampOf(at(2015, 3, 2 + d, 0, 0, 1));
    EXPECT_EQ(ds::weekdayName(s.isoWeekday), expected[d]) << s.date;
    EXPECT_EQ(ds::slotFolder("/stick/", ds::weekdayName(s.isoWeekday)),
              std::string("/stick/QX-Backups/QX-Projekt/") + expected[d] + ".QXPR/");
  }
  // Weekday numbers outside 1..7 give an empty name.
  EXPECT_EQ(ds::weekdayName(0), "");
  EXPECT_EQ(ds::weekdayName(8), "");
}

TEST(BackupFormats, MarkerAndStandBytes) {
  ds::Stamp s = ds::stampOf(at(2015, 3, 3, 14, 5, 9));
  EXPECT_EQ(s.date, "03.03.2015");
  EXPECT_EQ(s.time, "14:05:09");
  // The marker is the 10-byte date, the 8-byte time, the kind letter upper-cased ('e' becomes 'E')
  // and the version with its blanks trimmed (" 4.2.001 " becomes "4.2.001"), with no separators:
  // 10 + 8 + 1 + 7 = 26 bytes.
  std::string m = ds::markerBytes(s, 'e', " 4.2.001 ");
  EXPECT_EQ(m, "03.03.201514:05:09E4.2.001");
  EXPECT_EQ(m.size(), 26u);
  // The Stand text joins date and time with one underscore: 10 + 1 + 8 = 19 bytes.
  EXPECT_EQ(ds::standBytes(s), "03.03.2015_14:05:09");
  EXPECT_EQ(ds::standBytes(s).size(), 19u);
}

TEST(BackupFormats, PickerPreselection) {
  const std::vector<std::string> all = {"C:\\", "D:\\", "E:\\"};
  auto allDisks = [&] { return all; };
  // Each case gives the removable-drive list, whether a backup command opened the picker, the
  // stored Laufwerk value, and the expected list and index, where -1 means nothing is selected.
  struct Case {
    const char* name;
    std::vector<std::string> list;
    bool isBackup;
    std::string stored;
    std::vector<std::string> expectList;
    int expectSelected;
  } cases[] = {
      {"not after a backup command: first item", {"E:\\", "F:\\"}, false, "F", {"E:\\", "F:\\"}, 0},
      {"not after a backup command, empty list", {}, false, "", {}, -1},
      {"stored removable drive", {"D:\\", "E:\\"}, true, "E", {"D:\\", "E:\\"}, 1},
      {"stored fixed drive: all drives, selected", {"E:\\"}, true, "C", all, 0},
      {"no key yet (one blank): all drives, none selected", {"E:\\"}, true, " ", all, -1},
      {"empty value: first item", {"E:\\"}, true, "", {"E:\\"}, 0},
      {"stored drive gone: all drives, none selected", {"E:\\"}, true, "Q", all, -1},
  };
  for (const auto& c : cases) {
    ds::PickerState st = ds::preselect(c.list, c.isBackup, c.stored, allDisks);
    EXPECT_EQ(st.list, c.expectList) << c.name;
    EXPECT_EQ(st.selected, c.expectSelected) << c.name;
  }
}

// The fixture clock starts on Tuesday 3 March 2015 at 14:05:09, so a first backup writes the
// Dienstag.QXPR slot.
class BackupTest : public SchoolTest {
 protected:
  // A first backup, then the clock on the next Tuesday: the same slot
  // again, whose files and the settings a failed backup must leave alone.
  void backupOnceThenSameSlot() {
    RecordingUi first;
    ASSERT_TRUE(ds::BACKUP_ZIP(first));
    // The snapshot is taken right after the first backup, so any later failure can be compared
    // with it byte for byte.
    slotBefore = folderBytes(stick);
    iniBefore = readBytes(settings + "QXProjekt.ini");
    // 10 March 2015 is the next Tuesday, so the next backup targets the same Dienstag slot and
    // must either keep it or replace it whole.
    clock = at(2015, 3, 10, 8, 0, 0);
  }
  std::string iniFile() const { return settings + "QXProjekt.ini"; }
  // Every path on the stick after the first backup, mapped to its bytes.
  std::map<std::string, std::string> slotBefore;
  std::string iniBefore;
};

TEST_F(BackupTest, BackupIsReadBackByIndependentTools) {
  RecordingUi ui;
  ASSERT_TRUE(ds::BACKUP_ZIP(ui)) << ui.lastText();
  // The default clock's Tuesday selects the Dienstag slot below the stick's QX-Backups/QX-Projekt
  // folder.
  const std::string slot = stick + "QX-Backups/QX-Projekt/Dienstag.QXPR/";
  EXPECT_EQ(readBytes(slot + "__BACKUP.QXPR"), "03.03.201514:05:09E4.2.001");
  EXPECT_EQ(readBytes(slot + "Daten/Stand.txt"), "03.03.2015_14:05:09");
  EXPECT_EQ(readBytes(slot + "Report/Stand.txt"), "03.03.2015_14:05:09");
  EXPECT_EQ(folderBytes(slot).size(), 7u);  // marker, 2 folders, 2 archives, 2 Stand.txt

  // The boxes: the folder notice once, the final message.
  ASSERT_EQ(ui.boxes.size(), 2u);
  // The libinfo notice appears because QX-Backups did not exist yet; the next test shows it is not
  // repeated.
  EXPECT_EQ(ui.boxes[0].kind, "libinfo");
  EXPECT_EQ(ui.boxes[0].caption, "Hinweis");
  EXPECT_EQ(ui.boxes[0].text, "Verzeichnis QX-BACKUPS und die notwendigen Unterverzeichnisse werden angelegt!");
  // The final box names the drive that pickDrive returned, E.
  EXPECT_EQ(ui.boxes[1].text, "Sicherheitskopie wurde angelegt!\r\nLaufwerk E:\\");
  EXPECT_EQ(ui.statusTexts, (std::vector<std::string>{"Sicherheitskopie|Daten werden gesichert! Bitte warten...",
                                                      "Sicherheitskopie|Reports werden gesichert! Bitte warten..."}));
  // Every beginStatus must be matched by an endStatus, so the counter returns to zero.
  EXPECT_EQ(ui.statusOpen, 0);

  // The settings keys.
  const std::string ini = settings + "QXProjekt.ini";
  // The keys store the backup stamp and the drive letter; Schuljahr stays empty.
  EXPECT_EQ(qx::win::profileString(ini, "Sicherheitskopie", "Datum"), "03.03.2015");
  EXPECT_EQ(qx::win::profileString(ini, "Sicherheitskopie", "Uhrzeit"), "14:05:09");
  EXPECT_EQ(qx::win::profileString(ini, "Sicherheitskopie", "Laufwerk"), "E");
  EXPECT_EQ(qx::win::profileString(ini, "Sicherheitskopie", "Schuljahr"), "");

  // Info-ZIP and Python's zipfile give every file byte for byte.
  for (const char* n : {"Schueler.dbf", "Schueler.cdx", "Projekte.dbf", "Projekte.fpt", "Projekte.cdx", "VOERROR.LOG"}) {
    // With unzip -p the entry goes to stdout, which run redirects to dir/out; the password is the
    // one the fixture wrote to QXZip.ini.
    ASSERT_EQ(run({"/usr/bin/unzip", "-p", "-P", password, slot + "Daten/QXProjekt_Daten.zip", n}, dir / "out"), 0) << n;
    EXPECT_EQ(readBytes(dir / "out"), readBytes(data + n)) << n;
  }
  // For both archives the script checks two things: the entry names equal the regular files of the
  // source folder, and each entry's bytes equal that file's bytes.
  writeBytes(dir / "check.py",
             "import sys, zipfile, os\n"
             "for archive, folder in ((sys.argv[1], sys.argv[2]), (sys.argv[3], sys.argv[4])):\n"
             "    z = zipfile.ZipFile(archive)\n"
             "    z.setpassword(sys.argv[5].encode())\n"
             "    names = sorted(i.filename for i in z.infolist())\n"
             "    assert names == sorted(f for f in os.listdir(folder) if os.path.isfile(os.path.join(folder, f))), names\n"
             "    for n in names:\n"
             "        assert z.read(n) == open(os.path.join(folder, n), 'rb').read(), n\n");
  // The arguments are the data archive, the data folder, the report archive, the report folder and
  // the password; exit code 0 means every assertion in the script held.
  EXPECT_EQ(run({"/usr/bin/python3", dir / "check.py", slot + "Daten/QXProjekt_Daten.zip", data,
                 slot + "Report/QXProjekt_Report.zip", data + "Report", password}),
            0);
}

TEST_F(BackupTest, SlotsPerWeekdayAndAFreshArchiveEachTime) {
  RecordingUi ui;
  clock = at(2015, 3, 2, 9, 0, 0);  // Monday
  ASSERT_TRUE(ds::BACKUP_ZIP(ui));
  const std::string top = stick + "QX-Backups/QX-Projekt/";
  // Monday's slot is snapshotted to prove that Tuesday's backup writes only its own slot.
  const auto monday = folderBytes(top + "Montag.QXPR");
  clock = at(2015, 3, 3, 9, 0, 0);  // Tuesday
  ASSERT_TRUE(ds::BACKUP_ZIP(ui));
  EXPECT_EQ(folderBytes(top + "Montag.QXPR"), monday);
  // The folder notice came once only.
  int notices = 0;
  // A bool adds as 0 or 1, so this counts the libinfo boxes over all three runs.
  for (const auto& b : ui.boxes) notices += b.kind == "libinfo";
  EXPECT_EQ(notices, 1);

  // A week later the Tuesday slot is replaced; a deleted file is gone.
  fs::remove(data + "VOERROR.LOG");
  clock = at(2015, 3, 10, 9, 30, 0);
  ASSERT_TRUE(ds::BACKUP_ZIP(ui));
  // The marker's 10 March 09:30:00 stamp shows the slot holds the new run.
  EXPECT_EQ(readBytes(top + "Dienstag.QXPR/__BACKUP.QXPR"), "10.03.201509:30:00E4.2.001");
  auto names = qx::zip::entryNames(top + "Dienstag.QXPR/Daten/QXProjekt_Daten.zip");
  EXPECT_EQ(std::count(names.begin(), names.end(), "VOERROR.LOG"), 0);
  // Six files were archived before; without VOERROR.LOG five remain.
  EXPECT_EQ(names.size(), 5u);
}

TEST_F(BackupTest, FailuresLeaveThePreviousSlotIntact) {
  backupOnceThenSameSlot();

  // The fields are: the letter the picker returns ("" means cancelled); the failpoint step and
  // which hit of it fails; a faked free-space figure; whether the progress callback asks to
  // cancel; and the expected last box text. For an empty text only the sentence about the
  // unchanged backup is checked.
  struct Case {
    const char* name;
    std::string drive;
    std::string zipFailStep;
    int zipFailCall;
    std::optional<std::uint64_t> freeBytes;
    bool cancel;
    std::string text;  // the last box
  } cases[] = {
      {"picker cancelled", "", "", 0, {}, false, ""},
      {"diskette", "a", "", 0, {}, false, "Sicherungen auf Diskette werden nicht mehr unterstützt!"},
      {"drive without medium", "F", "", 0, {}, false, "Laufwerk F:\\ nicht gefunden!"},
      {"unknown drive", "Q", "", 0, {}, false, "Laufwerk Q:\\ nicht gefunden!"},
      {"too little space", "E", "", 0, 100, false, "Nicht genügend Platz auf Laufwerk E:\\ vorhanden!"},
      {"data archive fails", "E", qx::zip::failpoint::kWriteClose, 1, {}, false, ""},
      {"report archive fails", "E", qx::zip::failpoint::kWriteClose, 2, {}, false, ""},
      {"verify fails", "E", qx::zip::failpoint::kWriteVerify, 2, {}, false, ""},
      {"cancelled", "E", "", 0, {}, true, ""},
  };
  for (const auto& c : cases) {
    RecordingUi ui;
    ui.drive = c.drive;
    ui.cancelStatus = c.cancel;
    int calls = 0;
    // The hook fails only the zipFailCall-th hit of zipFailStep. With kWriteClose, hit 1 is the
    // data archive and hit 2 the report archive. calls is fresh for each case.
    qx::win::setFailPoint([&](std::string_view step) { return step == c.zipFailStep && ++calls == c.zipFailCall; });
    // An override of 100 bytes makes the space check fail; std::nullopt restores the real figure.
    qx::win::setFreeBytesOverride(c.freeBytes);
    EXPECT_FALSE(ds::BACKUP_ZIP(ui)) << c.name;
    // Both hooks are reset before any check, so the next case starts without them.
    qx::win::setFailPoint(nullptr);
    qx::win::setFreeBytesOverride(std::nullopt);
    // The whole stick and the settings file must equal the snapshot: no partial slot and no
    // updated keys.
    EXPECT_EQ(folderBytes(stick), slotBefore) << c.name;
    EXPECT_EQ(readBytes(iniFile()), iniBefore) << c.name;
    // A cancelled picker ends silently, with no box at all.
    if (c.drive.empty()) {
      EXPECT_TRUE(ui.boxes.empty()) << c.name;
      continue;
    }
    ASSERT_FALSE(ui.boxes.empty()) << c.name;
    EXPECT_EQ(ui.boxes.back().kind, "alert") << c.name;
    if (!c.text.empty()) {
      EXPECT_EQ(ui.boxes.back().text, c.text) << c.name;
    } else {
      EXPECT_NE(ui.boxes.back().text.find("Die bisherige Sicherheitskopie auf Laufwerk E:\\ ist unverändert."),
                std::string::npos)
          << c.name << ": " << ui.boxes.back().text;
    }
  }
}

// A backup reads the tables only while no other workstation writes them:
// a run elsewhere, an index change or an append half done refuse it in
// plain words, and the previous backup and the settings stay as they were.
TEST_F(BackupTest, WritersElsewhereRefuseTheBackupAndNothingIsWritten) {
  backupOnceThenSameSlot();
  // Both waits are set to 200 so each refusal comes quickly; the returned old values are restored
  // at the end of the test.
  const int oldRunWait = qx::data::setWorkLockWait(qx::data::LockKind::Run, 200);
  const int oldLockWait = qx::xbase::lockbytes::setLockTimeout(200);

  struct Case {
    const char* name;
    std::function<std::function<void()>()> hold;  // takes the hold; returns what lets it go
    std::string file;                              // named in the message
  };
  // There are three kinds of writer. A Run work lock is held by another process; a batch on
  // Schueler.dbf holds its index; a header lock is held for an append on Projekte.dbf. Each
  // message must name the busy file.
  const std::vector<Case> cases = {
      {"assignment running at another workstation",
       [this] {
         auto other = std::make_shared<qx::test::OtherProcess>([this] {
           // The static keeps the lock object alive after the lambda returns, so the hold lasts
           // until end().
           static qx::data::WorkLock run(data, qx::data::LockKind::Run);
           return run.held();
         });
         EXPECT_TRUE(other->held());
         // The release function captures the shared_ptr by value, which keeps the holder alive
         // until the release runs.
         return std::function<void()>([other] { other->end(); });
       },
       "Projekte.dbf"},
      {"pupils being changed through another handle (index held)",
       [this] {
         auto other = std::make_shared<qx::xbase::DBSERVER>(data + "Schueler.dbf", true, false);
         EXPECT_TRUE(other->USED());
         EXPECT_TRUE(other->beginBatch());
         return std::function<void()>([other] { EXPECT_TRUE(other->endBatch()); });
       },
       "Schueler.cdx"},
      {"a project being appended through another handle",
       [this] {
         auto other = std::make_shared<qx::xbase::Table>();
         EXPECT_TRUE(other->open(data + "Projekte.dbf").ok());
         EXPECT_TRUE(other->lockHeader().ok());
         return std::function<void()>([other] { other->unlockHeader(); });
       },
       "Projekte.dbf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The hold is taken before the backup and released right after it, before any check, so the
    // next case never meets a lock left behind.
    const std::function<void()> release = c.hold();
    RecordingUi ui;
    EXPECT_FALSE(ds::BACKUP_ZIP(ui));
    release();
    // A refusal writes nothing: the stick and the settings still equal the snapshot.
    EXPECT_EQ(folderBytes(stick), slotBefore);
    EXPECT_EQ(readBytes(iniFile()), iniBefore);
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes.back().kind, "alert");
    EXPECT_EQ(ui.boxes.back().text,
              "Die Daten werden gerade an einem anderen Arbeitsplatz geändert (Datei " + c.file +
                  ").\r\nEs wurde keine Sicherheitskopie angelegt; die bisherige Sicherheitskopie auf Laufwerk E:\\ "
                  "ist unverändert.\r\nBitte versuchen Sie es in einem Augenblick noch einmal.");
  }
  // On a drive without any backup yet, a refusal makes no folder either.
  {
    // A separate empty folder, with no backup on it yet, becomes drive E.
    const std::string fresh = dir / "stick2/";
    fs::create_directories(fresh);
    // The settings are rewritten so that E points at the fresh folder. iniBefore is written back
    // at the end of the block, so later backups use the original stick again.
    writeBytes(settings + "QXProjekt.ini", "[Setup]\r\nDatenverzeichnis=" + data + "\r\n[Laufwerke]\r\nE=" + fresh +
                                               ",2\r\n");
    auto other = std::make_shared<qx::test::OtherProcess>([this] {
      static qx::data::WorkLock run(data, qx::data::LockKind::Run);
      return run.held();
    });
    ASSERT_TRUE(other->held());
    RecordingUi ui;
    EXPECT_FALSE(ds::BACKUP_ZIP(ui));
    other->end();
    // The refusal comes before any folder is made, so not even QX-Backups exists.
    EXPECT_TRUE(fs::is_empty(fresh));
    ASSERT_FALSE(ui.boxes.empty());
    // rfind(text, 0) == 0 checks that the box text starts with this sentence.
    EXPECT_EQ(ui.boxes.back().text.rfind("Die Daten werden gerade an einem anderen Arbeitsplatz geändert", 0), 0u);
    writeBytes(settings + "QXProjekt.ini", iniBefore);
  }
  // A reader elsewhere is no reason to refuse.
  qx::xbase::DBSERVER reader(data + "Schueler.dbf", true, true);
  ASSERT_TRUE(reader.USED());
  RecordingUi ui;
  EXPECT_TRUE(ds::BACKUP_ZIP(ui)) << ui.lastText();
  // The wait values taken at the start are put back for the tests that follow.
  qx::data::setWorkLockWait(qx::data::LockKind::Run, oldRunWait);
  qx::xbase::lockbytes::setLockTimeout(oldLockWait);
}

// The slot is replaced as one unit: a failure at, or a crash before, each
// step of writing the new slot and of putting it in the old one's place
// leaves (after the next backup's, restore's or start's settling) either
// the old slot exactly or the whole new one, and it restores. The new
// backup has no reports, so no old report archive may stay beside it.
TEST_F(BackupTest, SlotIsWhollyOldOrWhollyNewWhateverFails) {
  // nth picks which hit of step triggers. becomesNew says whether the slot should end as the new
  // backup rather than the old one.
  struct Case {
    std::string step;
    int nth;
    bool fallback;  // the file system cannot exchange two folders
    bool crash;     // the power goes instead of the step failing
    bool becomesNew;
  };
  // The same six steps run once as failures and once as crashes. The expected outcome depends on
  // whether the complete new slot was already in place.
  std::vector<Case> cases;
  for (bool crash : {false, true}) {
    cases.push_back({ds::failpoint::kBackupStand, 1, false, crash, false});
    cases.push_back({ds::failpoint::kBackupMarker, 1, false, crash, false});
    // A failure while cleaning up after the exchange still leaves the whole new slot, so the
    // backup reports success.
    cases.push_back({ds::failpoint::kBackupSwapClean, 1, false, crash, true});
    // On the two-rename path the old slot is moved aside first; failing or crashing there leaves
    // the old slot.
    cases.push_back({ds::failpoint::kBackupSwapAside, 1, true, crash, false});
    // a crash finds the complete new slot set aside
    cases.push_back({ds::failpoint::kBackupSwapIn, 1, true, crash, crash});
    cases.push_back({ds::failpoint::kBackupSwapClean, 1, true, crash, true});
  }
  // A crash at the exchange itself, on a file system that can exchange folders, leaves the old
  // slot.
  cases.push_back({ds::failpoint::kBackupSwapExchange, 1, false, true, false});
  const std::string program = stick + "QX-Backups/QX-Projekt/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step + (c.fallback ? " (two renames)" : "") + (c.crash ? " crash" : " failure"));
    // Each case rebuilds the same start: no backups, the log "log", a report file, the default
    // clock and settings, then the first backup.
    fs::remove_all(stick + "QX-Backups");
    writeBytes(data + "VOERROR.LOG", "log");
    writeBytes(data + "Report/PROJEKTE.RPT", "{\"report\": 1}");
    clock = at(2015, 3, 3, 14, 5, 9);
    writeBytes(settings + "QXProjekt.ini", "[Setup]\r\nDatenverzeichnis=" + data + "\r\n[Laufwerke]\r\nE=" + stick +
                                               ",2\r\n");
    backupOnceThenSameSlot();
    // After the first backup the log becomes "log2" and the report goes, so the new backup differs
    // in its data and has no reports.
    writeBytes(data + "VOERROR.LOG", "log2");
    fs::remove(data + "Report/PROJEKTE.RPT");

    // With fallback, every exchange attempt fails, which forces the two-rename path.
    auto hook = [c](std::string_view step) {
      // seen counts hits of c.step and is reset when the nth hit fires. Being static, it is shared
      // by the hook of every case.
      static int seen = 0;
      if (step == ds::failpoint::kBackupSwapExchange && c.fallback) return true;
      if (step != c.step) return false;
      if (++seen != c.nth) return false;
      seen = 0;
      // In crash mode the process ends with status 0 exactly at the step, so whatever is on disk
      // at that moment is left as it is.
      if (c.crash) ::_exit(0);
      return true;
    };
    bool reported = false;
    if (c.crash) {
      // The crash runs in a forked child so the test process survives it; only the child installs
      // the hook.
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        qx::win::setFailPoint(hook);
        RecordingUi ui;
        (void)ds::BACKUP_ZIP(ui);  // the hook ends the process first
        ::_exit(3);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_EQ(WEXITSTATUS(status), 0) << "the step was not reached";
      // The start settles the drive of the last registered backup.
      ds::settleRegisteredBackupDrive();
    } else {
      qx::win::setFailPoint(hook);
      RecordingUi ui;
      reported = ds::BACKUP_ZIP(ui);
      qx::win::setFailPoint(nullptr);
      // The result must be true exactly in the cases where the new slot ends up in place.
      EXPECT_EQ(reported, c.becomesNew) << ui.lastText();
      if (!reported) {
        ASSERT_FALSE(ui.boxes.empty());
        EXPECT_NE(ui.lastText().find("Die bisherige Sicherheitskopie auf Laufwerk E:\\ ist unverändert."),
                  std::string::npos)
            << ui.lastText();
        EXPECT_EQ(readBytes(iniFile()), iniBefore);
      }
      // This settling call stands for the clean-up that the next backup or restore performs before
      // it uses the slots.
      ds::settleBackupSlots(stick);
    }
    const std::string slot = program + "Dienstag.QXPR/";
    if (!c.becomesNew) {
      // In the old outcome the stick is byte-identical to the snapshot taken after the first
      // backup.
      EXPECT_EQ(folderBytes(stick), slotBefore);
    } else {
      std::map<std::string, std::string> fresh = folderBytes(slot);
      // The data archive is left out of the comparison. The rest must be exactly the marker, the
      // Daten folder and Stand.txt of the 10 March 08:00 run, with no Report folder.
      fresh.erase("Daten/QXProjekt_Daten.zip");
      EXPECT_EQ(fresh, (std::map<std::string, std::string>{{"__BACKUP.QXPR", "10.03.201508:00:00E4.2.001"},
                                                           {"Daten", "<dir>"},
                                                           {"Daten/Stand.txt", "10.03.2015_08:00:00"}}));
      std::vector<std::string> entries;
      // Only the slot itself may remain in the program folder: no set-aside or pending copy.
      for (auto& e : fs::directory_iterator(program)) entries.push_back(e.path().filename().string());
      EXPECT_EQ(entries, std::vector<std::string>{"Dienstag.QXPR"});  // nothing left beside it
    }
    // It restores: the data of the backup that the slot holds.
    RecordingUi restore;
    // Day 2 selects the Tuesday slot.
    restore.dialogDay = 2;
    // The log is changed before restoring, so its content shows which backup came back: "log2"
    // from the new slot, "log" from the old one.
    writeBytes(data + "VOERROR.LOG", "geändert");
    ASSERT_TRUE(ds::RESTORE_ZIP(restore)) << restore.lastText();
    EXPECT_EQ(readBytes(data + "VOERROR.LOG"), c.becomesNew ? "log2" : "log");
  }
}

// Two backups on one day, the second of an empty report folder: the
// slot holds no report archive of the first.
TEST_F(BackupTest, SameDayBackupOfNoReportsLeavesNoOldReportArchive) {
  RecordingUi ui;
  ASSERT_TRUE(ds::BACKUP_ZIP(ui));
  const std::string slot = stick + "QX-Backups/QX-Projekt/Dienstag.QXPR/";
  ASSERT_TRUE(fs::exists(slot + "Report/QXProjekt_Report.zip"));
  fs::remove(data + "Report/PROJEKTE.RPT");
  // A later time on the same Tuesday replaces the same slot.
  clock = at(2015, 3, 3, 16, 0, 0);
  ASSERT_TRUE(ds::BACKUP_ZIP(ui));
  // Not only the report archive but the Report folder itself must be gone.
  EXPECT_FALSE(fs::exists(slot + "Report"));
  EXPECT_EQ(readBytes(slot + "__BACKUP.QXPR"), "03.03.201516:00:00E4.2.001");
  EXPECT_EQ(readBytes(slot + "Daten/Stand.txt"), "03.03.2015_16:00:00");
}

// Pending archives an earlier version left half written are removed at the next backup.
TEST_F(BackupTest, HalfWrittenPendingArchivesAreRemoved) {
  RecordingUi ui;
  ASSERT_TRUE(ds::BACKUP_ZIP(ui));
  const std::string slot = stick + "QX-Backups/QX-Projekt/Dienstag.QXPR/";
  // A "~"-prefixed archive in each slot folder and a "~Montag.QXPR.neu" folder beside the slots
  // are pending work that the next backup must clear.
  writeBytes(slot + "Daten/~QXProjekt_Daten.zip", "PK halb");
  writeBytes(slot + "Report/~QXProjekt_Report.zip", "PK halb");
  fs::create_directories(stick + "QX-Backups/QX-Projekt/~Montag.QXPR.neu/Daten");
  writeBytes(stick + "QX-Backups/QX-Projekt/~Montag.QXPR.neu/Daten/QXProjekt_Daten.zip", "PK halb");
  // A Wednesday backup writes a different slot, so the clean-up must also reach leftovers outside
  // the slot being written.
  clock = at(2015, 3, 4, 9, 0, 0);  // Wednesday: another slot
  ASSERT_TRUE(ds::BACKUP_ZIP(ui));
  EXPECT_FALSE(fs::exists(slot + "Daten/~QXProjekt_Daten.zip"));
  EXPECT_FALSE(fs::exists(slot + "Report/~QXProjekt_Report.zip"));
  EXPECT_FALSE(fs::exists(stick + "QX-Backups/QX-Projekt/~Montag.QXPR.neu"));
  // The finished archive beside the removed leftover stays.
  EXPECT_TRUE(fs::exists(slot + "Daten/QXProjekt_Daten.zip"));
}

TEST_F(BackupTest, EmptyReportFolderStillGivesMarkerAndKeys) {
  fs::remove(data + "Report/PROJEKTE.RPT");
  RecordingUi ui;
  ASSERT_TRUE(ds::BACKUP_ZIP(ui));
  const std::string slot = stick + "QX-Backups/QX-Projekt/Dienstag.QXPR/";
  EXPECT_TRUE(fs::exists(slot + "__BACKUP.QXPR"));
  EXPECT_TRUE(fs::exists(slot + "Daten/QXProjekt_Daten.zip"));
  EXPECT_FALSE(fs::exists(slot + "Report/QXProjekt_Report.zip"));
  bool told = false;
  // The "no reports" notice must be among the boxes, not necessarily the last one.
  for (const auto& b : ui.boxes) told |= b.text == "Es sind keine Reports zum Sichern vorhanden!";
  EXPECT_TRUE(told);
  // The backup still counts as done, so the drive key is written.
  EXPECT_EQ(qx::win::profileString(settings + "QXProjekt.ini", "Sicherheitskopie", "Laufwerk"), "E");
}

}  // namespace

namespace {

TEST_F(BackupTest, UnzipCallsReportTheirResult) {
  RecordingUi ui;
  // ZIPPEN packs the report folder straight into r.zip, with no slot around it.
  ASSERT_TRUE(ds::ZIPPEN(ui, data + "Report/", dir / "r.zip", "Reports werden gesichert!"));
  fs::create_directories(dir / "ziel");
  writeBytes(dir / "ziel/PROJEKTE.rpt", "alt");
  writeBytes(dir / "ziel/bleibt.txt", "bleibt");
  // With the data windows left open, UNZIPPEN refuses and the target file keeps "alt".
  ui.windowsClose = false;
  ds::UnzipResult r = ds::UNZIPPEN(ui, dir / "r.zip", dir / "ziel", "Reports werden eingelesen.");
  EXPECT_FALSE(r.ok);  // the data windows stayed open
  EXPECT_EQ(readBytes(dir / "ziel/PROJEKTE.rpt"), "alt");
  ui.windowsClose = true;
  r = ds::UNZIPPEN(ui, dir / "r.zip", dir / "ziel", "Reports werden eingelesen.");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(readBytes(dir / "ziel/PROJEKTE.rpt"), "{\"report\": 1}");  // matched without regard to case
  // Files that are not in the archive are left alone.
  EXPECT_EQ(readBytes(dir / "ziel/bleibt.txt"), "bleibt");
  // The export password is another one: the backup archive does not open with it.
  qx::SETGLOBAL("ZIPPWEXPORT", "0123456789abcdef");
  r = ds::UNZIPPENEXPORT(ui, dir / "r.zip", dir / "ziel", "Daten werden importiert.");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("Kennwort"), std::string::npos) << r.message;
  // The import opens its own status, with the caption "Daten importieren".
  EXPECT_EQ(ui.statusTexts.back(), "Daten importieren|Daten werden importiert. Bitte warten...");
}

}  // namespace
