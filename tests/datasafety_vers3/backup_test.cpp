// The writers of the version-3 backups, read back by the version-3 restore:
// diskette volume sets over several diskettes, weekday slots of plain
// copies, and the boxes that show a backup's date.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

#include "data/orders.h"
#include "data/schema.h"
#include "data/tools.h"
#include "datasafety/vers3/backupvers3.h"
#include "datasafety/vers3/diskettewnd.h"
#include "datasafety/vers3/dlgtag.h"
#include "datasafety/vers3/restorevers3.h"
#include "datasafety/vers3/vers3.h"
#include "datasafety/vers3/volumesplit.h"
#include "foundation/inifile.h"
#include "platform/gui/dialog.h"
#include "platform/win/drivetable.h"
#include "platform/win/drivetable_testing.h"
#include "platform/win/files.h"
#include "platform/win/failpoint.h"
#include "tests/datasafety_import/fixture.h"
#include "tests/datasafety_vers3/shown.h"

namespace qx::datasafety::test {
namespace {

namespace fs = std::filesystem;
namespace xb = qx::xbase;

// Returns the id of the first Yes or OK button of the box, or 0 when it has neither, so a box with
// only No/Cancel gets no positive answer.
int yes(const gui::DialogShown& b) {
  for (const auto& [id, text] : b.buttons)
    if (id == gui::IDYES || id == gui::IDOK) return id;
  return 0;
}

// Tuesday, 3 March 2015, 14:05:09 local time.
std::time_t tuesday() {
  // tm_isdst = -1 lets mktime work out summer time itself, so the clock gives the same local wall
  // time in any time zone setting.
  std::tm tm{};
  tm.tm_year = 115;
  tm.tm_mon = 2;
  tm.tm_mday = 3;
  tm.tm_hour = 14;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// Runs the version-3 backups against fake drives: A is one of four diskette folders chosen by
// inDrive, E is the stick folder, and every drive, serial, free-space, check and clock hook of
// vers3Services is swapped here and put back in TearDown.
class Vers3Backup : public School {
 protected:
  void SetUp() override {
    School::SetUp();
    addPupils({{"5a", "Jetzt", "Jana"}, {"5b", "Müller", "Özlem"}});
    program = path("programm/");
    stick = path("stick/");
    fs::create_directories(program);
    fs::create_directories(stick);
    // The settings file QXProjekt.ini is looked for in this program folder, which is where
    // registered() reads the last backup's date, time and drive.
    SETGLOBAL("CPRGPFAD", Value(program));
    for (int i = 0; i < 4; ++i) {
      disks.push_back(path("diskette" + std::to_string(i + 1) + "/"));
      fs::create_directories(disks.back());
    }
    saved = vers3Services();
    auto& s = vers3Services();
    s.pickDrive = [this](gui::Window*) { return drive; };
    s.driveRoot = [this](const std::string& letter) -> std::string {
      // inDrive = -1 stands for an empty drive: A then has no root folder, and any letter other
      // than A or E has none either.
      if (letter == "A" || letter == "a") return inDrive >= 0 ? disks[static_cast<std::size_t>(inDrive)] : "";
      return letter == "E" || letter == "e" ? stick : "";
    };
    s.volumeSerial = [this](const std::string& folder) -> std::optional<std::uint32_t> {
      for (std::size_t i = 0; i < disks.size(); ++i)
        if (folder == disks[i]) return serialZero ? 0u : static_cast<std::uint32_t>(101 + i);
      return 55u;
    };
    s.mediumFree = [this](const std::string& folder) {
      std::uint64_t used = 0;
      for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) used += e.file_size();
      // Free space is capacity minus the bytes of every file already in the folder, subfolders
      // included, held at 0 rather than wrapping below zero.
      return capacity > used ? capacity - used : 0;
    };
    s.fileCheck = [this](gui::Window*) {
      ++checks;
      // Taken when the restore hands over to the file check, so it holds the data folder exactly
      // as the restore wrote it.
      atCheck = snapshot(data);
    };
    // The reorganisation counts into the same counter, so a restore that runs both steps leaves
    // checks at 2.
    s.reorganisation = [this](gui::Window*) { ++checks; };
    s.currentBackup = [this](gui::Window*) { ++currentBackups; };
    s.clock = [] { return tuesday(); };
  }
  void TearDown() override {
    // Puts the real services back and drops any free-bytes override, so no later test inherits
    // this fixture's fakes.
    vers3Services() = saved;
    win::setFreeBytesOverride(std::nullopt);
    School::TearDown();
  }

  // A pupils table of n pupils with its orders, written through the engine.
  void makePupils(std::uint32_t n) {
    const std::string pupils = data + "Schueler.dbf";
    // Removes the table and its index file that School::SetUp wrote, so create() starts from
    // nothing.
    fs::remove(pupils);
    fs::remove(data + "Schueler.cdx");
    ASSERT_TRUE(xb::Table::create(pupils, data::toFieldDefs(data::DBSTRUCTFROMSERVERCLASS(data::kDBSCHUELER))).ok());
    xb::Table t;
    ASSERT_TRUE(t.open(pupils, {.exclusive = true}).ok());
    // A fixed seed makes the 100,000 records, and so the backed-up bytes, the same on every run.
    std::mt19937 rng(31);
    for (std::uint32_t i = 0; i < n; ++i) {
      // Eight values in the field order of the pupils schema; the loop below encodes field f from
      // values[f].
      const xb::Value values[] = {xb::Value(std::to_string(5 + rng() % 6) + static_cast<char>('a' + rng() % 4)),
                                  xb::Value("Schüler " + std::to_string(i)),
                                  xb::Value("Vorname " + std::to_string(rng() % 997)),
                                  xb::Value(double(rng() % 2)),
                                  xb::Value(double(1 + rng() % 40)),
                                  xb::Value(double(1 + rng() % 40)),
                                  xb::Value(double(1 + rng() % 40)),
                                  xb::Value(double(rng() % 41))};
      std::string record = t.blankRecord();
      for (int f = 0; f < 8; ++f) ASSERT_TRUE(t.encodeField(f, values[f], &record).ok());
      std::uint32_t recno = 0;
      ASSERT_TRUE(t.append(record, &recno).ok());
    }
    // The orders are built only after every record is appended, once per order of each index file
    // of the schema.
    for (const data::IndexFileEntry& file : data::kDBSCHUELER.indexList())
      for (const data::OrderEntry& order : file.orders) ASSERT_TRUE(data::createOrder(t, order));
    EXPECT_TRUE(t.close().ok());
  }

  // Answers every box with Yes/OK; "Diskette #n ... einlegen." changes to
  // diskette n (with a picture of the window behind it when
  // QX_SCREENSHOT_DIR names a folder).
  void answerAndChangeDiskettes(Boxes& boxes) {
    boxes.answer = [this](const gui::DialogShown& b) {
      if (b.caption == "Kopieren" && b.text.starts_with("Diskette #")) {
        // "Diskette #" is 10 characters, so stoi reads the number that follows it: "Diskette
        // #2\n..." gives inDrive 1, which puts the diskette2 folder into drive A before the box is
        // answered.
        inDrive = std::stoi(b.text.substr(10)) - 1;
        const char* dir = std::getenv("QX_SCREENSHOT_DIR");
        // Only visible diskette windows are saved, each as a PNG named after its title.
        for (QWidget* w : QApplication::topLevelWidgets())
          if (dir && *dir && w->isVisible() && dynamic_cast<DisketteWnd*>(w))
            w->grab().save(QString(dir) + "/" + w->windowTitle() + ".png");
      }
      return yes(b);
    };
  }

  // This program's files on a diskette, and everything else on it.
  std::map<std::string, std::string> own(const std::string& folder) {
    std::map<std::string, std::string> out;
    // own() and others() split one snapshot by isOwnDisketteFile, so together they cover every
    // file in the folder.
    for (const auto& [name, bytes] : snapshot(folder))
      if (isOwnDisketteFile(name)) out[name] = bytes;
    return out;
  }
  std::map<std::string, std::string> others(const std::string& folder) {
    auto all = snapshot(folder);
    std::erase_if(all, [](const auto& kv) { return isOwnDisketteFile(kv.first); });
    return all;
  }

  // Reads a key of the Sicherheitskopie section, where a finished backup registers its date, time
  // and drive.
  std::string registered(const char* key) { return INIFILE(program + "QXProjekt.ini").GETSTRING("Sicherheitskopie", key); }

  // drive is what the drive picker returns; inDrive is the index of the diskette now in A, or -1
  // for none.
  std::string program, stick, drive = "A";
  std::vector<std::string> disks;
  int inDrive = 0;
  bool serialZero = false;
  // 1ull << 30 = 1,073,741,824 bytes, far more than any test writes, unless a test makes the
  // diskette smaller.
  std::uint64_t capacity = 1ull << 30;
  // checks counts file checks and reorganisations together; currentBackups counts hand-overs to
  // the current zip backup.
  int checks = 0, currentBackups = 0;
  std::map<std::string, std::string> atCheck;
  Vers3Services saved;
};

// Presses the weekday buttons in turn.
struct Days {
  std::vector<std::string> buttons;
  // Each weekday picker that opens takes the next button name from the front of the list; once the
  // list is empty it gets PSHCANCEL, so a picker never waits for input.
  gui::DialogAnswererScope scope{[this](gui::Dialog& d) {
    if (auto* tag = dynamic_cast<DLGTAG*>(&d)) {
      const std::string b = buttons.empty() ? "PSHCANCEL" : buttons.front();
      if (!buttons.empty()) buttons.erase(buttons.begin());
      tag->runCommand(b);
    }
  }};
};

// A school of 100,000 pupils on diskettes of 1.44 MB that also hold other
// files: the set restores through the menu's version-3 restore with every
// table byte for byte, reads with Info-ZIP once joined, and the other
// files on the diskettes stay as they were.
TEST_F(Vers3Backup, VolumeSetOf100000PupilsRestoresByteForByte) {
  makePupils(100000);
  // 1,457,664 bytes per diskette, minus whatever other files on it take, so 100,000 pupils need at
  // least two volumes.
  capacity = 1457664;
  writeBytes(disks[0] + "Brief an die Eltern.txt", "Liebe Eltern,\r\n");
  writeBytes(disks[0] + "QXP_Notizen.txt", "nicht von uns");
  writeBytes(disks[0] + "disk1_liesmich.txt", "auch nicht");
  writeBytes(disks[0] + "Fotos/QXP_20150303.001", "in einem Unterordner");
  // Files of an older set and an older size marker on diskette 1; the size check below allows only
  // the new volume and the new marker there.
  writeBytes(disks[0] + "QXP_20140101.001", std::string(1000, 'a'));  // an older set: ours, erased
  writeBytes(disks[0] + "DISK1_1000_.001", "");
  writeBytes(disks[1] + "Stundenplan.pdf", std::string(5000, 'p'));
  writeBytes(disks[1] + "qxp_20140101.002", "alt");
  std::map<std::string, std::map<std::string, std::string>> othersBefore;
  // Recorded per diskette before the backup, so each diskette can be compared on its own
  // afterwards.
  for (const std::string& d : disks) othersBefore[d] = others(d);
  const auto original = snapshot(data);

  {
    Boxes boxes;
    answerAndChangeDiskettes(boxes);
    BACKUP_VERS3(nullptr);
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().text, "Backup erfolgreich beendet!\nLaufwerk A:\\");
  }
  std::string joined;
  int volumes = 0;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    SCOPED_TRACE(disks[i]);
    EXPECT_EQ(others(disks[i]), othersBefore[disks[i]]);
    const auto mine = own(disks[i]);
    // Diskettes the set never reached hold nothing of ours and are skipped, so the count tells how
    // many volumes were written.
    if (mine.empty()) continue;
    char name[48];
    // Volume i+1 is on diskette i+1: for i = 1 this gives "QXP_20150303.002".
    std::snprintf(name, sizeof name, "QXP_20150303.%03zu", i + 1);
    ASSERT_TRUE(mine.count(name));
    // The first diskette also carries the size marker, so it holds two of our files and every
    // later one holds one.
    EXPECT_EQ(mine.size(), i == 0 ? 2u : 1u);
    // Joining the volumes in diskette order rebuilds the whole archive.
    joined += mine.at(name);
    ++volumes;
  }
  EXPECT_GE(volumes, 2);
  // The marker's name holds the byte count of the joined archive, e.g. "Disk1_1234567_.001" for
  // 1,234,567 bytes.
  EXPECT_TRUE(own(disks[0]).count("Disk1_" + std::to_string(joined.size()) + "_.001"));
  EXPECT_EQ(registered("Datum"), "03.03.2015");
  EXPECT_EQ(registered("Uhrzeit"), "14:05:09");
  EXPECT_EQ(registered("Laufwerk"), "A");

  // Info-ZIP reads the joined volumes: every file of the data folder.
  const std::string zip = path("joined.zip");
  writeBytes(zip, joined);
  // -qq keeps unzip silent, -o overwrites without asking and -d unpacks into the unzip folder.
  ASSERT_TRUE(qx::test::runProgram({"/usr/bin/unzip", "-qq", "-o", zip, "-d", path("unzip")}));
  auto tables = original;
  // Only the data folder's top-level files are archived, so snapshot entries with a "/" in their
  // name are dropped from the expectation.
  std::erase_if(tables, [](const auto& kv) { return kv.first.find('/') != std::string::npos; });
  EXPECT_EQ(snapshot(path("unzip/")), tables);

  // The data change; the restore from the diskettes brings them back.
  addPupils({{"6c", "Später", "Sven"}});
  ASSERT_NE(readBytes(data + "Schueler.dbf"), original.at("Schueler.dbf"));
  // The backup ended with the last diskette in the drive; the restore starts again at the first.
  inDrive = 0;
  {
    Boxes boxes;
    answerAndChangeDiskettes(boxes);
    RESTORE_VERS3(nullptr);
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().text, "Restore erfolgreich beendet!");
    EXPECT_TRUE(boxes.any("Diese Sicherheitskopie vom \n03.03.2015 (=DIENSTAG) einlesen?"));
  }
  // One file check and one reorganisation, both run after the restore.
  EXPECT_EQ(checks, 2);
  EXPECT_EQ(atCheck, original);  // as restored, before the check and the reorganisation
  for (const std::string& d : disks) EXPECT_EQ(others(d), othersBefore[d]) << d;
}

// A real diskette backup and its restore: each window shows every file of
// the data folder in turn, the backup by its name without extension, the
// restore by its name in the archive, with the bar one step per 32,768 bytes.
TEST_F(Vers3Backup, WindowsShowEachFileWithItsBar) {
  std::string big(100000, '\0');
  // A 100,000-byte file whose bytes change from one position to the next.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  writeBytes(data + "Gross.bin", big);
  writeBytes(data + "Mittel.txt", std::string(40000, 'm'));
  writeBytes(data + "Notiz.txt", "zehn Bytes");
  std::vector<std::pair<std::string, std::uint64_t>> files;  // in the order they are packed
  // directory_iterator gives no set order, so the list is sorted by name to match the packing
  // order.
  for (const auto& e : fs::directory_iterator(data))
    if (e.is_regular_file() && !e.is_symlink()) files.push_back({e.path().filename().string(), e.file_size()});
  std::sort(files.begin(), files.end());
  std::vector<Shown> backupWant, restoreWant;
  for (const auto& [name, size] : files) {
    // The backup window names a file by its stem ("Gross.bin" shows as "Gross"); the restore
    // window uses the whole name.
    const auto b = shownFor("BackupWnd", fs::path(name).stem().string(), size);
    backupWant.insert(backupWant.end(), b.begin(), b.end());
    const auto r = shownFor("RestoreWnd", name, size);
    restoreWant.insert(restoreWant.end(), r.begin(), r.end());
  }
  // The big file as a person sees it: 3 pieces of 32,768 bytes and a bit.
  auto seenOf = [](const std::vector<Shown>& all, const std::string& file) {
    std::vector<std::pair<int, int>> bar;
    for (const Shown& s : all)
      if (s.file == file) bar.push_back({s.high, s.pos});
    return bar;
  };
  // 3 × 32,768 = 98,304 bytes, so the bar has 3 steps; the other 1,696 bytes add none, and the
  // later reports stay at step 3.
  const std::vector<std::pair<int, int>> bigBar = {{3, 1}, {3, 2}, {3, 3}, {3, 3}, {3, 3}};

  const auto original = snapshot(data);
  struct Round {
    std::function<void()> run;
    std::string routine, big, says;
    std::vector<Shown> want;
  };
  // The backup runs first and the restore second, since the restore reads the diskettes that the
  // backup wrote.
  const Round rounds[] = {
      {[] { BACKUP_VERS3(nullptr); }, "BACKUPWND:ONFABZIPPROGRESS", "Gross",
       "Backup erfolgreich beendet!\nLaufwerk A:\\", backupWant},
      {[this] {
         // The data is changed before the restore so that the restore has something to put back,
         // and inDrive goes back to the first diskette.
         addPupils({{"6c", "Später", "Sven"}});
         inDrive = 0;
         RESTORE_VERS3(nullptr);
       },
       "RESTOREWND:ONFABZIPPROGRESS", "Gross.bin", "Restore erfolgreich beendet!", restoreWant},
  };
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.routine);
    ShownRecorder shown;
    Boxes boxes;
    answerAndChangeDiskettes(boxes);
    r.run();
    EXPECT_EQ(boxes.shown.back().text, r.says);
    EXPECT_EQ(shown.seen, r.want);
    // Every progress report of a round comes through the one handler named for that window.
    EXPECT_EQ(shown.routines, std::set<std::string>{r.routine});
    EXPECT_EQ(seenOf(shown.seen, r.big), bigBar);
  }
  // atCheck is taken in the restore round, so it shows that the restore gave back the data from
  // before the backup.
  EXPECT_EQ(atCheck, original);
}

// Only drive A leads to the diskette backup with its weekday reminder; any other letter goes to
// the current zip backup, and an empty choice does nothing.
TEST_F(Vers3Backup, DiskBackupReminderAndDispatch) {
  // Registers a backup on Monday 02.03.2015, one day before the fixture's clock, which the
  // reminder box then quotes.
  INIFILE(program + "QXProjekt.ini")
      .WRITESTRING("Sicherheitskopie", "Datum", "02.03.2015")
      .WRITESTRING("Sicherheitskopie", "Uhrzeit", "10:00:00")
      .WRITESTRING("Sicherheitskopie", "Laufwerk", "A");
  {  // any other drive: the current zip backup
    drive = "E";
    Boxes boxes;
    BACKUP_VERS3(nullptr);
    EXPECT_EQ(currentBackups, 1);
    EXPECT_TRUE(boxes.shown.empty());
    // An empty drive choice ends at once: no zip backup and no box.
    drive = "";
    BACKUP_VERS3(nullptr);
    EXPECT_EQ(currentBackups, 1);
    EXPECT_TRUE(boxes.shown.empty());
  }
  // A lowercase "a" still counts as the diskette drive.
  drive = "a";
  Boxes boxes;
  boxes.answer = yes;
  BACKUP_VERS3(nullptr);
  EXPECT_EQ(GETGLOBAL("ISBACKUP"), Value(true));
  // Exactly the weekday reminder and then the success box.
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0].text,
            "Heute ist der 03.03.2015.\n\nLegen Sie also die DIENSTAGs-Diskette\nins Disketten-Laufwerk!\n\n"
            "Letzte registrierte Sicherheitskopie:\n02.03.2015  -  10:00:00\n(Montag)\nLaufwerk A:\\");
  EXPECT_EQ(boxes.shown[1].text, "Backup erfolgreich beendet!\nLaufwerk A:\\");
  EXPECT_EQ(own(disks[0]).size(), 2u);
  EXPECT_TRUE(own(disks[0]).count("QXP_20150303.001"));
  EXPECT_EQ(registered("Datum"), "03.03.2015");
}

// The older diskette backup, and what ends a diskette backup early: nothing
// registered, nothing of ours left on the diskette.
TEST_F(Vers3Backup, OlderDiskBackupAndEarlyEnds) {
  const std::string emptyFolder = path("leer/");
  fs::create_directories(emptyFolder);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string says;
    bool stop;
  };
  // Each case breaks one thing before BACKUP_ALT runs, and the loop undoes all of them after each
  // case; the last two expect a stop icon.
  const Case cases[] = {
      {"a diskette without a serial number", [this] { serialZero = true; },
       "Entweder es ist keine Diskette eingelegt oder die\neingelegte Diskette muss zuerst noch formatiert "
       "werden!\n\nHINWEIS: auch eine eingelegte formatierte Diskette\nMUSS formatiert werden, wenn diese "
       "KEINE Serien-\nNummer enthält.",
       false},
      {"no diskette", [this] { inDrive = -1; }, "", false},
      {"no room for the temporary archive", [] { win::setFreeBytesOverride(1000); },
       "Für die temporäre Datei der Sicherung ist nicht genügend Platz vorhanden.\nEs wurde nichts gesichert.", true},
      {"nothing to pack", [&] { SETGLOBAL("CDATPFAD", Value(emptyFolder)); }, "Fehler während der Komprimierung.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    Boxes boxes;
    boxes.answer = yes;
    BACKUP_ALT(nullptr);
    ASSERT_EQ(boxes.shown.size(), 1u);
    if (!c.says.empty()) {
      EXPECT_EQ(boxes.shown[0].text, c.says);
    }
    EXPECT_EQ(boxes.shown[0].icon == gui::MB_ICONSTOP, c.stop);
    // None of these runs registers a backup, so the key still reads as a single space.
    EXPECT_EQ(registered("Datum"), " ");
    for (const std::string& d : disks) EXPECT_TRUE(own(d).empty());
    // All four settings go back to their defaults, so each case breaks only its own thing.
    serialZero = false;
    inDrive = 0;
    win::setFreeBytesOverride(std::nullopt);
    SETGLOBAL("CDATPFAD", Value(data));
  }
  Boxes boxes;
  boxes.answer = yes;
  BACKUP_ALT(nullptr);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Backup erfolgreich beendet!");
  EXPECT_EQ(registered("Datum"), "03.03.2015");
  EXPECT_EQ(registered("Uhrzeit"), "14:05:09");
  // The older backup registers date and time but leaves the drive key unset.
  EXPECT_EQ(registered("Laufwerk"), " ");
  EXPECT_TRUE(own(disks[0]).count("QXP_20150303.001"));
}

// A backup to drive E writes plain copies into the Tuesday slot, which the date box and the
// restore then read; a failed copy leaves no usable slot, and an unknown drive is reported.
TEST_F(Vers3Backup, WeekdaySlotWrittenAndReadBack) {
  // The clock is always Tuesday, so the slot is Dienstag.QXPR.
  const std::string slot = stick + "QX-Backups/QXProjekt/Dienstag.QXPR/";
  const auto original = snapshot(data);
  {
    Boxes boxes;
    boxes.answer = yes;
    BACKUP_ZIP_VERS3(nullptr, "E");
    // The first run on an empty stick creates three folder levels, with one box for each before
    // the success box.
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Verzeichnis QX-BACKUPS wird angelegt!",
                                                        "Verzeichnis QX-BACKUPS/QXPROJEKT wird angelegt!",
                                                        "Verzeichnis DIENSTAG.QXPR wird angelegt!",
                                                        "Backup erfolgreich beendet!\nLaufwerk E:\\"}));
    EXPECT_EQ(boxes.shown[0].caption, "Hinweis");
  }
  for (const std::string& f : win::plainFiles(data)) EXPECT_EQ(readBytes(slot + f), original.at(f)) << f;
  // The marker holds date, time and drive letter run together.
  EXPECT_EQ(readBytes(slot + "__BACKUP.QXPR"), "03.03.201514:05:09E");
  EXPECT_EQ(registered("Laufwerk"), "E");

  {  // its date box, through the dispatcher
    // The date box asks for its drive through the picker, so the picker must answer E; the later
    // restores keep using E.
    drive = "E";
    Days days;
    days.buttons = {"PSHDIENSTAG"};
    Boxes boxes;
    boxes.answer = yes;
    BACKUPDATUM(nullptr);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "Backup-Info");
    EXPECT_EQ(boxes.shown[0].text,
              "Diese Sicherheitskopie ist vom:\n03.03.2015  -  14:05:09\n(Dienstag)\nLaufwerk E:\\\n\n"
              "Letzte registrierte Sicherheitskopie:\n03.03.2015  -  14:05:09\n(Dienstag)\nLaufwerk E:\\");
  }
  {  // read back by the version-3 restore
    addPupils({{"6c", "Später", "Sven"}});
    Days days;
    days.buttons = {"PSHDIENSTAG"};
    Boxes boxes;
    boxes.answer = yes;
    RESTORE_VERS3(nullptr);
    EXPECT_EQ(boxes.shown.back().text, "Restore erfolgreich beendet!");
    EXPECT_EQ(atCheck, original);
  }
  {  // a copy that fails: the slot is no backup any more, nothing registered
    // An older date is registered, so that a copy that fails can be seen to leave it alone.
    INIFILE(program + "QXProjekt.ini").WRITESTRING("Sicherheitskopie", "Datum", "01.01.2015");
    Boxes boxes;
    boxes.answer = yes;
    {
      // While this scope is alive, every copy write fails.
      const win::FailPointScope copyFails([](std::string_view s) { return s == win::failpoint::kCopyWrite; });
      BACKUP_ZIP_VERS3(nullptr, "E");
    }
    ASSERT_EQ(boxes.shown.size(), 1u);  // the folders exist: no boxes for them
    EXPECT_TRUE(boxes.shown[0].text.starts_with("Die Datei ")) << boxes.shown[0].text;
    // The slot's marker is gone, so it no longer counts as a backup.
    EXPECT_TRUE(vers3MarkerFile(slot).empty());
    EXPECT_EQ(registered("Datum"), "01.01.2015");
    Days days;
    days.buttons = {"PSHDIENSTAG"};
    Boxes restore;
    // drive is still E, and this Boxes has no answer hook set; the restore reports that there is
    // no Tuesday backup.
    RESTORE_VERS3(nullptr);
    EXPECT_TRUE(restore.any("Kein Dienstag-Backup von QX-PROJEKT"));
  }
  {
    Boxes boxes;
    // No folder stands behind Q, so both the backup and the date box report that the drive is
    // missing.
    BACKUP_ZIP_VERS3(nullptr, "Q");
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Laufwerk Q:\\ nicht gefunden!"});
    BACKUPDATUM_ZIP(nullptr, "Q");
    EXPECT_EQ(boxes.texts().back(), "Laufwerk Q nicht gefunden!");
  }
}

// The older date box reads the settings file of the current folder and
// shows no drive; the older restore shows no date box first.
TEST_F(Vers3Backup, OlderDateBoxAndRestore) {
  const std::string here = path("arbeitsordner/");
  fs::create_directories(here);
  INIFILE(here + "QXProjekt.ini")
      .WRITESTRING("Sicherheitskopie", "Datum", "03.03.2015")
      .WRITESTRING("Sicherheitskopie", "Uhrzeit", "14:05:09");
  // The older date box reads QXProjekt.ini from the current folder, so the test works inside its
  // own folder and goes back afterwards.
  const fs::path before = fs::current_path();
  fs::current_path(here);
  {
    Boxes boxes;
    BACKUPDATUM_ALT(nullptr);
    // Before the first backup there is nothing on the diskette to date.
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Auf der Diskette befindet sich kein Backup von QX-Projekt!"});
  }
  {
    Boxes boxes;
    boxes.answer = yes;
    BACKUP_ALT(nullptr);
  }
  {
    Boxes boxes;
    BACKUPDATUM_ALT(nullptr);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "Info");
    EXPECT_TRUE(boxes.shown[0].text.starts_with("Diese Sicherheitskopie ist vom:\n"));
    EXPECT_TRUE(boxes.shown[0].text.ends_with("\n\nLetzte registrierte Sicherheitskopie:\n03.03.2015  -  14:05:09\n(Dienstag)"))
        << boxes.shown[0].text;
  }
  // Goes back to the first folder before the data is compared, so the rest of the test no longer
  // depends on arbeitsordner.
  fs::current_path(before);
  const auto original = snapshot(data);
  addPupils({{"6c", "Später", "Sven"}});
  Boxes boxes;
  boxes.answer = yes;
  RESTORE_ALT(nullptr);
  ASSERT_GE(boxes.shown.size(), 2u);
  // The older restore's first box is already the question; no date box comes before it.
  EXPECT_EQ(boxes.shown[0].text, "Diese Sicherheitskopie vom \n03.03.2015 (=DIENSTAG) einlesen?");
  EXPECT_EQ(boxes.shown.back().text, "Restore erfolgreich beendet!");
  EXPECT_EQ(atCheck, original);
  EXPECT_EQ(checks, 2);
}

}  // namespace
}  // namespace qx::datasafety::test
