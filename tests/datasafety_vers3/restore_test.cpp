// The restore of version-3 backups: weekday slots and diskette volume sets.
#include <gtest/gtest.h>

#include <algorithm>

#include "data/filecheck.h"
#include "data/reorganisation.h"
#include "data/safecommit.h"
#include "data/services.h"
#include "datasafety/vers3/dlgtag.h"
#include "datasafety/vers3/restorevers3.h"
#include "datasafety/vers3/restorewnd.h"
#include "datasafety/vers3/vers3.h"
#include "foundation/inifile.h"
#include "platform/win/drivetable.h"
#include "platform/win/files.h"
#include "platform/zip/archive.h"
#include "tests/datasafety_import/fixture.h"
#include "tests/datasafety_vers3/shown.h"

namespace qx::datasafety::test {
namespace {

namespace fs = std::filesystem;

// Restores into the school's data folder from a stick slot (E) or from diskette volume sets (A);
// the backups hold a second, older school's data, so the pupils' surnames show which data ended up
// in the folder.
class Vers3Restore : public School {
 protected:
  void SetUp() override {
    School::SetUp();
    addPupils({{"4a", "Jetzt", "Jana"}});
    stick = path("stick/");
    diskette = path("diskette/");
    fs::create_directories(stick);
    fs::create_directories(diskette);
    // The drive-settings file maps E and A onto the test folders; TearDown clears it again.
    INIFILE ini(settings + "QXProjekt.ini");
    ini.WRITESTRING("Laufwerke", "E", stick);
    ini.WRITESTRING("Laufwerke", "A", diskette);
    SETGLOBAL("QXINIDATEI", Value(std::string("QXProjekt.ini")));
    saved = vers3Services();
    vers3Services().pickDrive = [this](gui::Window*) { return drive; };
    // The real file check and reorganisation run with a silent UI, so a restored table must pass
    // them; both count into checks.
    vers3Services().fileCheck = [this](gui::Window*) {
      ++checks;
      data::SilentUi ui;
      data::FILECHECK(ui);
    };
    vers3Services().reorganisation = [this](gui::Window*) {
      ++checks;
      data::SilentUi ui;
      data::REORGANISATION(ui);
    };
    // The version-3 data: another school year's pupils in a folder of their own.
    old = path("alt/");
    fs::create_directories(old);
    // addPupils writes into the folder named by data, so it points at the old folder for a moment
    // and is set back straight after.
    std::string keep = data;
    data = old;
    ASSERT_TRUE(data::CREATEDB(old + "Schueler.dbf", data::kDBSCHUELER));
    ASSERT_TRUE(data::CREATEDB(old + "Projekte.dbf", data::kDBPROJEKTE));
    addPupils({{"9a", "Damals", "Dora"}, {"9b", "Früher", "Fritz"}});
    data = keep;
  }
  void TearDown() override {
    vers3Services() = saved;
    win::setDriveSettingsFile("");
    School::TearDown();
  }

  // A zip of the old data folder's files under full paths, as the old kit wrote it.
  std::string oldArchive() {
    const std::string zip = path("alt.zip");
    // Without this, zip would add to the archive of an earlier call instead of starting a new one.
    fs::remove(zip);
    std::vector<std::string> args = {"/usr/bin/zip", "-q", zip};
    // Full paths go to zip, so every entry name includes the folders.
    for (const auto& e : fs::directory_iterator(old)) args.push_back(e.path().string());
    EXPECT_TRUE(qx::test::runProgram(args));
    return readBytes(zip);
  }

  // The volume set in the diskette folder: the bytes split after `sizes`.
  void volumes(const std::string& bytes, const std::vector<std::size_t>& sizes, std::uint64_t total) {
    fs::remove_all(diskette);
    fs::create_directories(diskette);
    writeBytes(diskette + "Disk1_" + std::to_string(total) + "_.001", "");
    std::size_t at = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      char name[48];
      std::snprintf(name, sizeof name, "QXP_20150303.%03zu", i + 1);
      // min keeps substr from throwing past the end: with n bytes and sizes {n/2, n - n/2, 10},
      // the third volume starts at n and comes out empty.
      writeBytes(diskette + name, bytes.substr(std::min(at, bytes.size()), sizes[i]));
      at += sizes[i];
    }
  }

  // Surnames in the order pupils() returns them.
  std::vector<std::string> names() {
    std::vector<std::string> n;
    for (const Pupil& p : pupils()) n.push_back(p.zuname);
    return n;
  }

  std::string stick, diskette, old, drive = "E";
  int checks = 0;
  Vers3Services saved;
};

// Presses the weekday buttons in turn.
struct Days {
  // Records each picker's caption and ANZEIGE text, then presses the next queued button, or
  // PSHCANCEL once the queue is empty.
  std::vector<std::string> buttons;
  std::vector<std::string> captions, texts;
  gui::DialogAnswererScope scope{[this](gui::Dialog& d) {
    if (auto* tag = dynamic_cast<DLGTAG*>(&d)) {
      captions.push_back(tag->caption());
      texts.push_back(tag->ANZEIGE());
      const std::string b = buttons.empty() ? "PSHCANCEL" : buttons.front();
      if (!buttons.empty()) buttons.erase(buttons.begin());
      tag->runCommand(b);
    }
  }};
};

int yes(const gui::DialogShown& b) {
  for (const auto& [id, text] : b.buttons)
    if (id == gui::IDYES || id == gui::IDOK) return id;
  return 0;
}

// Monday has no slot on E, so the restore reports that and shows the picker again; Tuesday's slot
// then replaces the data, and the data from before is kept in the restore's safety folder.
TEST_F(Vers3Restore, WeekdaySlot) {
  const std::string slot = stick + "QX-Backups/QXProjekt/Dienstag.QXPR/";
  fs::create_directories(slot);
  // The slot holds plain copies of the old data, plus a marker with the same date, time and drive
  // as the settings.
  for (const auto& e : fs::directory_iterator(old)) fs::copy_file(e.path(), slot + e.path().filename().string());
  writeBytes(slot + "__BACKUP.QXPR", "03.03.201514:05:09E");
  // Registering the same backup as the marker is what makes the restore call it the current one.
  INIFILE ini(settings + "QXProjekt.ini");
  ini.WRITESTRING("Sicherheitskopie", "Datum", "03.03.2015");
  ini.WRITESTRING("Sicherheitskopie", "Uhrzeit", "14:05:09");
  ini.WRITESTRING("Sicherheitskopie", "Laufwerk", "E");
  const auto before = snapshot(data);

  Days days;
  days.buttons = {"PSHMONTAG", "PSHDIENSTAG"};
  Boxes boxes;
  boxes.answer = yes;
  RESTORE_VERS3(nullptr);
  EXPECT_EQ(days.captions, (std::vector<std::string>{"Backup-Info", "Backup-Info"}));
  EXPECT_EQ(days.texts[0], "Bitte gewünschter Tag auswählen:");
  ASSERT_GE(boxes.shown.size(), 3u);
  EXPECT_EQ(boxes.shown[0].text, "Kein Montag-Backup von QX-PROJEKT\nauf Laufwerk E vorhanden!");
  EXPECT_EQ(boxes.shown[0].caption, "Hinweis");
  EXPECT_NE(boxes.shown[1].text.find("Dies ist die aktuelle Sicherheitskopie!"), std::string::npos);
  // The question about restoring the current backup defaults to No.
  EXPECT_EQ(boxes.shown[1].defaultButton, gui::IDNO);
  EXPECT_EQ(boxes.shown.back().text, "Restore erfolgreich beendet!");
  EXPECT_EQ(names(), (std::vector<std::string>{"Damals", "Früher"}));
  EXPECT_FALSE(win::existsNoCase(data + "__BACKUP.QXPR"));  // the marker stays in the slot
  EXPECT_EQ(checks, 2);
  // The data from before the restore is kept in the safety folder's Daten subfolder.
  EXPECT_EQ(readBytes(restoreSafetyFolder() + "Daten/Schueler.dbf"), before.at("Schueler.dbf"));
  EXPECT_EQ(GETGLOBAL("ISBACKUP"), Value(true));

  // No to the question, Abbruch in the picker, a drive without a medium: nothing changes.
  const auto now = snapshot(data);
  {
    // First run: Tuesday is picked and the question gets no positive answer; second run: the
    // picker is cancelled; third run: drive Q, which has no folder.
    Days d;
    d.buttons = {"PSHDIENSTAG"};
    Boxes no;
    RESTORE_VERS3(nullptr);
    Days cancel;
    RESTORE_VERS3(nullptr);
    drive = "Q";
    RESTORE_VERS3(nullptr);
    EXPECT_EQ(no.shown.back().text, "Laufwerk Q nicht gefunden!");
  }
  EXPECT_EQ(snapshot(data), now);
}

// An empty data-folder setting is no folder at all: neither the root nor the
// current folder is restored into, and no backup is looked for.
TEST_F(Vers3Restore, WithoutADataFolderNothingIsLookedForOrWritten) {
  const std::string here = path("hier/");
  fs::create_directories(here);
  const fs::path before = fs::current_path();
  fs::current_path(here);
  const auto dataBefore = snapshot(data);
  // Both the stick path and the diskette path must stop before the picker, and before any reading
  // or writing.
  for (const std::string letter : {"E", "A"}) {
    SCOPED_TRACE(letter);
    drive = letter;
    // Set again on every pass, so each letter starts with an empty setting.
    SETGLOBAL("CDATPFAD", Value(std::string()));
    Days days;
    Boxes boxes;
    boxes.answer = yes;
    RESTORE_VERS3(nullptr);
    ASSERT_FALSE(boxes.shown.empty());
    const gui::DialogShown& last = boxes.shown.back();
    EXPECT_EQ(last.caption, "Fehler");
    EXPECT_EQ(last.text.rfind("Es ist kein Datenverzeichnis eingestellt.\nEs wurde nichts eingelesen, die Daten sind "
                              "unverändert.\nBitte stellen Sie das Datenverzeichnis unter",
                              0),
              0u)
        << last.text;
    EXPECT_TRUE(days.captions.empty());
    EXPECT_EQ(checks, 0);
  }
  fs::current_path(before);
  // Nothing was unpacked into the current folder either.
  EXPECT_TRUE(fs::is_empty(here));
  EXPECT_EQ(snapshot(data), dataBefore);
}

TEST_F(Vers3Restore, VolumeSetsOfTwoAndThreeVolumes) {
  drive = "a";
  const std::string zip = oldArchive();
  const std::size_t n = zip.size();
  // For n = 1,000 bytes the splits are {500, 500} and {333, 333, 334}; each last volume takes the
  // remainder.
  const std::vector<std::vector<std::size_t>> splits = {{n / 2, n - n / 2}, {n / 3, n / 3, n - 2 * (n / 3)}};
  for (const auto& sizes : splits) {
    SCOPED_TRACE(sizes.size());
    volumes(zip, sizes, n);
    // The data is changed each pass, so every restore has something to replace.
    addPupils({{"4a", "Wieder", "Willi"}});
    Boxes boxes;
    boxes.answer = yes;
    checks = 0;
    RESTORE_VERS3(nullptr);
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown[0].caption, "Backup-Info");
    EXPECT_TRUE(boxes.shown[0].text.starts_with("Diese Sicherheitskopie ist vom:\n"));
    EXPECT_TRUE(boxes.any("Diese Sicherheitskopie vom \n03.03.2015 (=DIENSTAG) einlesen?"));
    EXPECT_TRUE(boxes.any("Diskette #2\nin Laufwerk A:\\ einlegen."));
    EXPECT_EQ(boxes.any("Diskette #3\nin Laufwerk A:\\ einlegen."), sizes.size() == 3);
    EXPECT_EQ(boxes.shown.back().text, "Restore erfolgreich beendet!");
    EXPECT_EQ(names(), (std::vector<std::string>{"Damals", "Früher"}));
    EXPECT_EQ(checks, 2);
    // Readable by the engine with every order.
    xbase::DBSERVER s(data + "Schueler.dbf");
    // The restored table opens with all 8 of its orders, and the ZUNAME order can be chosen.
    EXPECT_EQ(s.ORDERCOUNT(), 8);
    EXPECT_TRUE(s.SETORDER("ZUNAME"));
  }
}

// A volume set of an archive with folders in its names: the restore
// window shows each name with "\" between the folders.
TEST_F(Vers3Restore, WindowShowsTheArchivedNames) {
  drive = "A";
  // 70,000 bytes, more than two 32,768-byte steps of the bar.
  writeBytes(old + "Gross.bin", std::string(70000, 'g'));
  const std::string zip = oldArchive();
  volumes(zip, {zip.size() / 2, zip.size() - zip.size() / 2}, zip.size());
  std::vector<Shown> want;
  // Entry names hold the full path with "/"; the window shows them with "\", and their sizes come
  // from the files of the old folder.
  for (std::string name : zip::entryNames(path("alt.zip"))) {
    const std::uint64_t size = fs::file_size(old + fs::path(name).filename().string());
    ASSERT_NE(name.find('/'), std::string::npos) << name;
    std::replace(name.begin(), name.end(), '/', '\\');
    const auto one = shownFor("RestoreWnd", name, size);
    want.insert(want.end(), one.begin(), one.end());
  }
  ShownRecorder shown;
  Boxes boxes;
  boxes.answer = yes;
  RESTORE_VERS3(nullptr);
  EXPECT_EQ(boxes.shown.back().text, "Restore erfolgreich beendet!");
  EXPECT_EQ(shown.seen, want);
  EXPECT_EQ(readBytes(data + "Gross.bin"), std::string(70000, 'g'));
}

TEST_F(Vers3Restore, BrokenVolumeSetsChangeNothing) {
  drive = "A";
  const std::string zip = oldArchive();
  const std::size_t n = zip.size();
  std::string badCrc = zip;
  // A byte inside the first entry's data, behind its 30-byte header, name and extra field.
  const auto u16 = [&](std::size_t at) { return std::size_t(std::uint8_t(zip[at])) | std::size_t(std::uint8_t(zip[at + 1])) << 8; };
  // A local file header is 30 bytes, with the name length at offset 26 and the extra-field length
  // at offset 28; the +5 lands 5 bytes into the first entry's data.
  const std::size_t dataAt = 30 + u16(26) + u16(28) + 5;
  // Flipping bits there leaves the headers readable but makes the stored CRC wrong.
  badCrc[dataAt] = static_cast<char>(badCrc[dataAt] ^ 0x55);
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::size_t> sizes;
    std::uint64_t total;
    std::function<int(const gui::DialogShown&)> answer;
    const char* says;
  };
  // Each case spoils the set or turns a box down, and expects one closing text, the data unchanged
  // and no check run.
  const Case cases[] = {
      {"a missing volume", zip, {n / 2}, n, yes, "Kann Quelldatei nicht öffnen."},
      {"an extra volume", zip, {n / 2, n - n / 2, 10}, n, yes, "Fehler beim Lesen der Quelldatei."},
      {"a longer volume", zip + "xxxx", {n / 2, n - n / 2 + 4}, n, yes, "Fehler beim Lesen der Quelldatei."},
      {"a bad CRC", badCrc, {n / 2, n - n / 2}, n, yes, "Fehler während der Dekomprimierung."},
      {"cancelled at the question", zip, {n / 2, n - n / 2}, n,
       [](const gui::DialogShown& b) { return b.caption == "Restore" ? gui::IDNO : yes(b); }, "Abbruch"},
      {"wrong diskette, cancelled", zip, {}, 0,
       [](const gui::DialogShown& b) { return b.text.starts_with("Falsche Diskette!") ? gui::IDCANCEL : yes(b); },
       "Abbruch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    volumes(c.bytes, c.sizes, c.total);
    // With no sizes, only the marker Disk1_0_.001 is written; removing it leaves a diskette with
    // nothing of the set on it.
    if (c.sizes.empty()) fs::remove(diskette + "Disk1_0_.001");
    const auto before = snapshot(data);
    Boxes boxes;
    boxes.answer = c.answer;
    checks = 0;
    RESTORE_VERS3(nullptr);
    EXPECT_EQ(boxes.shown.back().text, c.says);
    EXPECT_EQ(snapshot(data), before);
    EXPECT_EQ(checks, 0);
  }
}

TEST_F(Vers3Restore, CancelWhileUnpacking) {
  const std::string zip = path("alt.zip");
  writeBytes(zip, oldArchive());
  const auto before = snapshot(data);
  bool cancelled = false;
  // The progress callback returns true on every event, and the unpacker is expected to stop before
  // writing a single file.
  const int files = unpackVers3Archive(
      zip, data, [](zip::FileEvent, const std::string&, std::uint64_t) { return true; }, &cancelled, nullptr);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(files, 0);
  EXPECT_EQ(snapshot(data), before);
}

// The zip layer's messages reach the window; a box shows them only with DEBUG.
TEST_F(Vers3Restore, ZipMessagesShowOnlyWithDebug) {
  std::string badCrc = oldArchive();
  const auto u16 = [&](std::size_t at) {
    return std::size_t(std::uint8_t(badCrc[at])) | std::size_t(std::uint8_t(badCrc[at + 1])) << 8;
  };
  const std::size_t dataAt = 30 + u16(26) + u16(28) + 5;
  badCrc[dataAt] = static_cast<char>(badCrc[dataAt] ^ 0x55);
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    volumes(badCrc, {badCrc.size()}, badCrc.size());
    const auto before = snapshot(data);
    Boxes boxes;
    boxes.answer = yes;
    // The restore window is driven directly: diskette folder, free temp space and unpacker are
    // injected, and the unpacker passes the window's message hook on to the zip layer.
    RESTOREWND wnd(nullptr);
    wnd.DEBUG = debug;
    wnd.TARGET = data;
    wnd.DRIVE = "A:\\";
    wnd.driveFolder = [this] { return diskette; };
    wnd.tempFree = [] { return std::uint64_t(1) << 30; };
    wnd.unpacker = [](const std::string& archive, const std::string& target, const ZipProgress& progress,
                      bool* cancelled, const ZipMessage& message) {
      return unpackVers3Archive(archive, target, progress, cancelled, nullptr, message);
    };
    // A CRC error ends the window with kRestoreUnpackFailed.
    EXPECT_EQ(wnd.SHOW(), kRestoreUnpackFailed);
    std::vector<gui::DialogShown> zipBoxes;
    for (const auto& b : boxes.shown)
      if (b.caption == "Error Message From Zip/Unzip DLL") zipBoxes.push_back(b);
    if (!debug) {
      EXPECT_TRUE(zipBoxes.empty());
    } else {
      ASSERT_EQ(zipBoxes.size(), 1u);
      // The expected box text starts with the damaged code's number, then the first 30 characters
      // of its description.
      const zip::Result damaged{zip::Code::Damaged, "", ""};
      EXPECT_TRUE(zipBoxes[0].text.starts_with("Message #" + std::to_string(static_cast<int>(zip::Code::Damaged)) +
                                               "\n" + zip::describe(damaged).substr(0, 30)))
          << zipBoxes[0].text;
      EXPECT_EQ(zipBoxes[0].icon, static_cast<unsigned>(gui::MB_ICONEXCLAMATION));
    }
    EXPECT_EQ(snapshot(data), before);
  }
  // Straight calls: the texts as given, nothing without DEBUG.
  Boxes boxes;
  RESTOREWND wnd(nullptr);
  // Without DEBUG, neither a message nor a folder update shows a box.
  wnd.ONFABZIPMESSAGE(7, "x");
  wnd.ONFABZIPDIRUPDATE();
  EXPECT_TRUE(boxes.shown.empty());
  wnd.DEBUG = true;
  wnd.ONFABZIPMESSAGE(7, "Fehler im Archiv");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Message #7\nFehler im Archiv");
  EXPECT_EQ(boxes.shown[0].caption, "Error Message From Zip/Unzip DLL");
}

TEST_F(Vers3Restore, DayPickerResults) {
  const char* buttons[] = {"PSHCANCEL", "PSHMONTAG", "PSHDIENSTAG", "PSHMITTWOCH", "PSHDONNERSTAG",
                           "PSHFREITAG", "PSHSAMSTAG", "PSHSONNTAG"};
  // Button i makes the picker return i: PSHCANCEL gives 0, PSHMONTAG 1, and so on up to PSHSONNTAG
  // 7; Show() and Result() agree.
  for (int i = 0; i <= 7; ++i) {
    Days days;
    days.buttons = {buttons[i]};
    DLGTAG tag(nullptr);
    EXPECT_EQ(tag.Show(), i);
    EXPECT_EQ(tag.Result(), i);
  }
}

}  // namespace
}  // namespace qx::datasafety::test
