#include "datasafety/core/backup.h"
#include "datasafety/core/backup_testing.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "data/safecommit.h"
#include "data/worklock.h"
#include "datasafety/core/passwords.h"
#include "foundation/drives.h"
#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "foundation/registry.h"
#include "foundation/strings.h"
#include "foundation/trace.h"
#include "platform/win/drivetable.h"
#include "platform/win/cp1252.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "platform/win/text.h"
#include "platform/xbase/lock.h"

namespace qx::datasafety {

namespace fs = std::filesystem;

namespace {

std::function<std::time_t()>& clock() {
  static std::function<std::time_t()> c;
  return c;
}

std::time_t now() { return clock() ? clock()() : std::time(nullptr); }

// A folder below `parent`: the existing one whatever its case, else created.
bool ensureFolder(const std::string& parent, const std::string& name, std::string* out) {
  std::string path = win::resolveCase(parent + name);
  if (!win::isFolder(path) && ::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
  *out = win::withSlash(path);
  return win::isFolder(path);
}

std::string settingsFile() { return globalSettingsFolder() + globalText("QXINIDATEI"); }

const char* const kWeekdays[] = {"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"};

// The shallowest folder of the staging that holds a table (".dbf"): the
// data archive's own files, also when they were packed inside a folder.
std::string tableFolder(const std::string& staging) {
  std::vector<std::string> level{staging};
  for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
    std::vector<std::string> next;
    for (const std::string& dir : level) {
      for (const std::string& n : win::plainFiles(dir)) {
        if (win::hasExtension(n, ".dbf")) return dir;
      }
      std::error_code ec;
      std::vector<std::string> subs;
      for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory() && !it->is_symlink()) subs.push_back(win::withSlash(it->path().string()));
      std::sort(subs.begin(), subs.end());
      next.insert(next.end(), subs.begin(), subs.end());
    }
    level = std::move(next);
  }
  return {};
}

// Keeps every writer out of a data folder while a backup reads it: the
// work lock of a run (no assignment, recount or edit of another
// workstation in between) and, on each table, the locks a writer of the
// table engine takes, read-locked: the index lock of every ".cdx" and the
// append lock of every ".dbf" and ".fpt". A write half done elsewhere thus
// either ended before or waits until the archive is written.
class FolderReadHold {
 public:
  explicit FolderReadHold(const std::string& folder) {
    namespace lb = xbase::lockbytes;
    work_ = std::make_unique<data::WorkLock>(folder, data::LockKind::Run);
    // No work lock at all (no projects table, or one that may not be written): nobody runs there.
    if (work_->state() == data::WorkLock::State::Busy) {
      busy_ = "Projekte.dbf";
      return;
    }
    for (const std::string& name : win::plainFiles(folder)) {
      const bool index = win::hasExtension(name, ".cdx");
      if (!index && !win::hasExtension(name, ".dbf") && !win::hasExtension(name, ".fpt")) continue;
      int fd = win::openRegularFile(win::withSlash(folder) + name);
      if (fd < 0) continue;  // the archive reports what it cannot read
      if (!lb::lockWithRetry(fd, index ? lb::kIndexByte : lb::kHeaderByte, lb::Mode::Read)) {
        ::close(fd);
        busy_ = name;
        return;
      }
      fds_.push_back(fd);
    }
  }
  ~FolderReadHold() {
    for (int fd : fds_) ::close(fd);  // closing the descriptor drops its locks
  }
  FolderReadHold(const FolderReadHold&) = delete;
  FolderReadHold& operator=(const FolderReadHold&) = delete;

  // The file another workstation is changing; empty when the hold stands.
  const std::string& busy() const { return busy_; }

 private:
  std::unique_ptr<data::WorkLock> work_;
  std::vector<int> fds_;
  std::string busy_;
};

}  // namespace

void setBackupClock(std::function<std::time_t()> c) { clock() = std::move(c); }

std::string weekdayName(int isoWeekday) {
  return isoWeekday >= 1 && isoWeekday <= 7 ? kWeekdays[isoWeekday - 1] : std::string();
}

Stamp stampOf(std::time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char date[40], time[40];
  std::snprintf(date, sizeof date, "%02d.%02d.%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return {date, time, tm.tm_wday == 0 ? 7 : tm.tm_wday};
}

std::string markerBytes(const Stamp& s, char drive, const std::string& version) {
  return s.date + s.time + std::string(1, win::asciiUpper(drive)) +
         ALLTRIM(version);
}

std::string standBytes(const Stamp& s) { return s.date + "_" + s.time; }

std::string slotFolder(const std::string& driveFolder, const std::string& weekday) {
  return win::withSlash(win::resolveCase(win::withSlash(driveFolder) + kBackupTop + "/" + kBackupProgram + "/" + weekday +
                                    ".QXPR"));
}

std::vector<std::string> GETALLDISKS() {
  QX_TRACE("GETALLDISKS");
  std::vector<std::string> out;
  for (const Value& v : GETDRIVELIST(false)) out.push_back(v.array()->at(0).text());
  return out;
}

std::vector<std::string> GETREMOVABLEDISKS() {
  QX_TRACE("GETREMOVABLEDISKS");
  std::vector<std::string> out;
  for (const Value& v : GETDRIVELIST(false))
    if (v.array()->at(1).number() == 2) out.push_back(v.array()->at(0).text());
  return out;
}

PickerState preselect(std::vector<std::string> list, bool isBackup, const std::string& stored,
                      const std::function<std::vector<std::string>()>& allDisks) {
  PickerState st{std::move(list), -1};
  auto find = [&](const std::string& item) {
    auto it = std::find(st.list.begin(), st.list.end(), item);
    return it == st.list.end() ? -1 : static_cast<int>(it - st.list.begin());
  };
  if (isBackup && !stored.empty()) {
    // A missing key reads as one blank, which counts as a value here.
    std::string item = std::string(1, stored[0]) + ":\\";
    st.selected = find(item);
    if (st.selected < 0) {
      st.list = allDisks();
      st.selected = find(item);
    }
  } else if (!st.list.empty()) {
    st.selected = 0;
  }
  return st;
}

std::array<SlotLine, 7> TAGEINFOS(const std::string& driveText) {
  QX_TRACE("DLGRESTORE:TAGEINFOS");
  std::array<SlotLine, 7> out;
  auto folder = DRIVEFOLDER(driveText);
  // The slots as a backup cut short must be taken: whole.
  if (folder) settleBackupSlots(*folder);
  for (int day = 1; day <= 7; ++day) {
    SlotLine& line = out[static_cast<std::size_t>(day - 1)];
    line = {"--  /  --", false};
    if (!folder) continue;
    std::string marker = win::resolveCase(slotFolder(*folder, weekdayName(day)) + "__Backup.qxpr");
    if (!win::isRegularFile(marker)) continue;
    std::string bytes = win::readFile(marker).value_or("").substr(0, 20);
    line.text = bytes.substr(0, 10) + "  /  " + (bytes.size() > 10 ? bytes.substr(10, 8) : std::string());
    line.enabled = true;
  }
  return out;
}

bool CHECKNETFRAMEWORK() {
  QX_TRACE("CHECKNETFRAMEWORK");
  CLASS_HKLM reg;
  return reg.GETINT("Software\\Microsoft\\NET Framework Setup\\NDP\\v3.5", "Install") == 1;
}

zip::Result ZIPPEN(SafetyUi& ui, const std::string& folder, const std::string& archive, const std::string& text) {
  QX_TRACE("WINSHELL:ZIPPEN");
  zip::Progress progress = ui.beginStatus("Sicherheitskopie", text + " Bitte warten...");
  QX_LINE();
  zip::Result r = zip::writeFolder(folder, archive, {backupPassword(), progress});
  ui.endStatus();
  return r;
}

namespace {

UnzipResult unzipInto(SafetyUi& ui, const std::string& archive, const std::string& folder, const std::string& caption,
                      const std::string& text, const std::string& password, bool closeWindows) {
  std::string target = win::withSlash(folder);
  data::SafeCommit commit(target);
  std::string staging = commit.stagingFor(target, "Dateien");
  if (staging.empty()) return {false, "Im Verzeichnis " + target + " kann nicht geschrieben werden."};
  zip::Progress progress = ui.beginStatus(caption, text + " Bitte warten...");
  zip::Result r = zip::extractArchive(archive, staging, {password, zip::ReadOptions{}.cap, false, progress});
  ui.endStatus();
  if (!r) return {false, zip::describe(r)};
  commit.take(target, staging);
  data::CommitOptions options;
  if (closeWindows) options.closeWindows = [&] { return ui.closeDataWindows(); };
  data::CommitResult c = commit.commit(options);
  if (!c) return {false, c.message()};
  return {true, {}};
}

// The archive's drive-letter text for messages ("E:\").
std::string rootOf(char letter) { return std::string(1, letter) + ":\\"; }

// The zip backup and its restore need the .NET Framework; false when it is
// missing (told).
bool frameworkThere(SafetyUi& ui) {
  if (CHECKNETFRAMEWORK()) return true;
  ui.alert("Ohne installiertes .NET Framework 3.5 ist dieser Menüpunkt nicht durchführbar!", "Wichtiger Hinweis");
  return false;
}

// The letter (upper case) of the drive `text` names, when it can hold zip
// backups: not the diskette drive, and ready. Nothing otherwise (told).
std::optional<char> zipBackupDrive(SafetyUi& ui, const std::string& text) {
  const char letter = text.empty() ? 0 : win::asciiUpper(text[0]);
  if (letter == 'A') {
    ui.alert("Sicherungen auf Diskette werden nicht mehr unterstützt!", "Hinweis");
    return std::nullopt;
  }
  if (!ISDRIVEREADY(std::string(1, letter))) {
    ui.alert("Laufwerk " + rootOf(letter) + " nicht gefunden!", "Fehler");
    return std::nullopt;
  }
  return letter;
}

// Beside the slot "<Wochentag>.QXPR": the new slot while it is built, and
// the old one while the new one takes its place.
std::string newSlotName(const std::string& weekday) { return "~" + weekday + ".QXPR.neu"; }
std::string oldSlotName(const std::string& weekday) { return "~" + weekday + ".QXPR.alt"; }

// Puts a new slot in the place of the old one: both exchanged at once where
// the file system can, else the old one moved aside first. A crash at any
// point leaves what settleSlots() turns into the old or the new slot whole.
bool swapSlot(const std::string& program, const std::string& weekday, std::string* detail) {
  const std::string fresh = program + newSlotName(weekday);
  const std::string slot = win::withSlash(win::resolveCase(program + weekday + ".QXPR"));
  const std::string slotPath = slot.substr(0, slot.size() - 1);
  const std::string old = program + oldSlotName(weekday);
  if (!win::isRealFolder(slotPath)) {
    if (win::entryExists(slotPath)) {
      *detail = slotPath + ": not a folder";
      return false;
    }
    if (win::failAt(failpoint::kBackupSwapIn) || ::rename(fresh.c_str(), slotPath.c_str()) != 0) {
      *detail = slotPath + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }
  if (!win::failAt(failpoint::kBackupSwapExchange) &&
      ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, slotPath.c_str(), RENAME_EXCHANGE) == 0) {
    if (!win::failAt(failpoint::kBackupSwapClean)) win::removeTree(fresh);  // now the old slot
    return true;
  }
  if (win::failAt(failpoint::kBackupSwapAside) || ::rename(slotPath.c_str(), old.c_str()) != 0) {
    *detail = slotPath + ": " + std::strerror(errno);
    return false;
  }
  if (win::failAt(failpoint::kBackupSwapIn) || ::rename(fresh.c_str(), slotPath.c_str()) != 0) {
    *detail = slotPath + ": " + std::strerror(errno);
    ::rename(old.c_str(), slotPath.c_str());
    return false;
  }
  if (!win::failAt(failpoint::kBackupSwapClean)) win::removeTree(old);
  return true;
}

// What a backup cut short left in the program folder of a drive: a new slot
// that never took the old one's place is removed; a swap half done is
// finished when the new slot is complete (its marker is written last), else
// undone; the pending archives of earlier versions are removed.
void settleSlots(const std::string& program) {
  if (!win::isRealFolder(program)) return;
  for (int day = 1; day <= 7; ++day) {
    const std::string weekday = weekdayName(day);
    const std::string slot = win::resolveCase(program + weekday + ".QXPR");
    const std::string fresh = program + newSlotName(weekday);
    const std::string old = program + oldSlotName(weekday);
    if (win::isRealFolder(old)) {
      if (!win::entryExists(slot)) {
        const bool complete = win::isRegularFile(win::resolveCase(fresh + "/" + kMarker));
        if (::rename((complete ? fresh : old).c_str(), slot.c_str()) != 0) continue;  // left for the next time
      }
      win::removeTree(old);
    }
    if (win::entryExists(fresh)) win::removeTree(fresh);
    for (const char* part : {"Daten", "Report"}) {
      const std::string folder = win::resolveCase(slot + "/" + part);
      if (!win::isRealFolder(folder)) continue;
      for (const std::string& n : win::plainFiles(folder))
        if (n.size() > 1 && n[0] == '~' &&
            (cp1252::equalNoCase(n.substr(1), kDataArchive) || cp1252::equalNoCase(n.substr(1), kReportArchive)))
          ::unlink((folder + "/" + n).c_str());
    }
  }
}

// The drive of a backup: chosen, known and writable; none when the user
// cancelled or was told why not.
std::optional<char> backupDrive(SafetyUi& ui) {
  std::string drive = ui.pickDrive();
  if (drive.empty()) return std::nullopt;
  const std::optional<char> picked = zipBackupDrive(ui, drive);
  if (!picked) return std::nullopt;
  if (!ISDRIVEWRITABLE(std::string(1, *picked))) {
    ui.alert("Auf Laufwerk " + rootOf(*picked) + " kann nicht geschrieben werden!", "Fehler");
    return std::nullopt;
  }
  return picked;
}

// The new slot of a backup, built whole beside the old one
// ("~<Wochentag>.QXPR.neu"); it takes the old one's place in one step only
// when it is complete. Any failure removes it and tells the user.
class NewSlot {
 public:
  NewSlot(SafetyUi& ui, std::string driveFolder, std::string weekday, std::string root)
      : ui_(ui), driveFolder_(std::move(driveFolder)), weekday_(std::move(weekday)), root_(std::move(root)),
        unchanged_("\r\nDie bisherige Sicherheitskopie auf Laufwerk " + root_ + " ist unverändert.") {}

  // The slot's folder `part` in `out` ("": the slot itself), made with
  // the program's folders as needed.
  bool make(const std::string& part, std::string* out) {
    if (!makeProgramFolder()) return false;
    if (fresh_.empty()) {
      const std::string path = program_ + newSlotName(weekday_);
      win::removeTree(path);
      if (::mkdir(path.c_str(), 0755) != 0) return false;
      fresh_ = win::withSlash(path);
    }
    if (part.empty()) return true;
    const std::string folder = fresh_ + part;
    if (::mkdir(folder.c_str(), 0755) != 0 && !win::isRealFolder(folder)) return false;
    *out = win::withSlash(folder);
    return true;
  }

  // Removes the new slot, shows the text and gives false.
  bool fail(const std::string& text, const char* caption) {
    if (!fresh_.empty()) win::removeTree(fresh_);
    fresh_.clear();
    ui_.alert(text, caption);
    return false;
  }
  bool failUnwritable() { return fail("Auf Laufwerk " + root_ + " kann nicht geschrieben werden!", "Fehler"); }
  // `text` followed by the note that the old backup is unchanged.
  bool failUnchanged(const std::string& text) { return fail(text + unchanged_, "Fehler"); }
  // Another workstation writes the tables (`file` among them).
  bool refuseBusy(const std::string& file) {
    return fail("Die Daten werden gerade an einem anderen Arbeitsplatz geändert (Datei " + file +
                    ").\r\nEs wurde keine Sicherheitskopie angelegt; die bisherige Sicherheitskopie auf Laufwerk " +
                    root_ + " ist unverändert.\r\nBitte versuchen Sie es in einem Augenblick noch einmal.",
                "Hinweis");
  }

  // The marker completes the slot; then it takes the old one's place.
  bool complete(const Stamp& stamp, char letter) {
    std::string ignored;
    if (!make("", &ignored)) return failUnwritable();
    if (win::failAt(failpoint::kBackupMarker) ||
        !win::writeFileAtomically(fresh_ + kMarker, markerBytes(stamp, letter, globalText("QXVERSION"))))
      return failUnchanged("Die Datei " + fresh_ + kMarker + " konnte nicht geschrieben werden.");
    std::string detail;
    if (!swapSlot(program_, weekday_, &detail))
      return failUnchanged("Die Sicherheitskopie konnte nicht angelegt werden:\r\n" + detail);
    return true;
  }

  const std::string& root() const { return root_; }

 private:
  // The program's folders, outermost first; the box once per drive.
  bool makeProgramFolder() {
    if (!program_.empty()) return true;
    std::string top = win::resolveCase(driveFolder_ + kBackupTop);
    if (!win::isFolder(top)) {
      ui_.libraryInfo("Hinweis", "Verzeichnis " + win::asciiUpper(kBackupTop) + " und die notwendigen Unterverzeichnisse werden angelegt!");
    }
    std::string a;
    if (!ensureFolder(driveFolder_, kBackupTop, &a) || !ensureFolder(a, kBackupProgram, &program_)) {
      program_.clear();
      return false;
    }
    return true;
  }

  SafetyUi& ui_;
  const std::string driveFolder_, weekday_, root_, unchanged_;
  std::string program_;
  std::string fresh_;
};

// A folder of the backup and its archive in the new slot.
struct BackupPart {
  std::string folder, sub, archiveName, text, noneText;
  std::string slotPart;
};

// Packs the folder into the slot, the tables only while no one else writes
// them.
bool packPart(SafetyUi& ui, NewSlot& slot, BackupPart& p, bool tables) {
  // (The slot's folder notice may have stood open meanwhile, so the hold is taken anew.)
  std::unique_ptr<FolderReadHold> hold;
  if (tables) {
    hold = std::make_unique<FolderReadHold>(p.folder);
    if (!hold->busy().empty()) return slot.refuseBusy(hold->busy());
  }
  zip::Result r = ZIPPEN(ui, p.folder, p.slotPart + p.archiveName, p.text);
  hold.reset();
  if (!r) return slot.failUnchanged("Die Sicherheitskopie konnte nicht angelegt werden:\r\n" + zip::describe(r));
  return true;
}

// One part of the backup: its archive and its "Stand.txt" in the slot; a
// folder without files is only told.
bool backupPart(SafetyUi& ui, NewSlot& slot, BackupPart& p, bool tables) {
  std::vector<std::string> files = win::plainFiles(p.folder);
  if (files.empty()) {
    ui.info(p.noneText, "Information");
    return true;
  }
  std::uint64_t size = 0;
  for (const std::string& f : files) size += win::fileSize(win::withSlash(p.folder) + f).value_or(0);
  // A first look before any folder is made: a folder busy now leaves the drive untouched.
  if (tables)
    if (FolderReadHold probe(p.folder); !probe.busy().empty()) return slot.refuseBusy(probe.busy());
  if (!slot.make(p.sub, &p.slotPart)) return slot.failUnwritable();
  auto free = win::freeBytes(p.slotPart);
  if (!free || *free < size) return slot.fail("Nicht genügend Platz auf Laufwerk " + slot.root() + " vorhanden!", "Hinweis");
  if (!packPart(ui, slot, p, tables)) return false;
  if (win::failAt(failpoint::kBackupStand) || !win::writeFileAtomically(p.slotPart + kStand, standBytes(stampOf(now()))))
    return slot.failUnchanged("Die Datei " + p.slotPart + kStand + " konnte nicht geschrieben werden.");
  return true;
}

// The backup's date, time and drive in the settings.
void recordBackup(const Stamp& stamp, char letter) {
  INIFILE ini(settingsFile());
  ini.WRITESTRING(kSafetySection, "Datum", stamp.date);
  ini.WRITESTRING(kSafetySection, "Uhrzeit", stamp.time);
  ini.WRITESTRING(kSafetySection, "Laufwerk", std::string(1, letter));
  ini.WRITESTRING(kSafetySection, "Schuljahr", "");
}

}  // namespace

UnzipResult UNZIPPEN(SafetyUi& ui, const std::string& archive, const std::string& folder, const std::string& text) {
  QX_TRACE("WINSHELL:UNZIPPEN");
  return unzipInto(ui, archive, folder, "Sicherheitskopie", text, backupPassword(), true);
}

UnzipResult UNZIPPENEXPORT(SafetyUi& ui, const std::string& archive, const std::string& folder,
                           const std::string& text) {
  QX_TRACE("WINSHELL:UNZIPPENEXPORT");
  // The import folder holds no table of an open window.
  QX_LINE();
  return unzipInto(ui, archive, folder, "Daten importieren", text, exportPassword(), false);
}

std::string safetyCopyFolder() { return globalSettingsFolder() + "Sicherung_vor_Einlesen/"; }

bool BACKUP_ZIP(SafetyUi& ui) {
  QX_TRACE("WINSHELL:BACKUP_ZIP");
  QX_LINE();
  if (!frameworkThere(ui)) return false;
  const std::string dataFolder = globalDataFolder();
  const std::string reportFolder = globalText("CREPPFAD");

  QX_LINE();
  const std::optional<char> picked = backupDrive(ui);
  if (!picked) return false;
  const char letter = *picked;
  const std::string driveFolder = *DRIVEFOLDER(std::string(1, letter));
  const Stamp stamp = stampOf(now());
  NewSlot slot(ui, driveFolder, weekdayName(stamp.isoWeekday), rootOf(letter));
  // What an earlier backup cut short left there is settled first.
  QX_LINE();
  settleBackupSlots(driveFolder);

  BackupPart parts[2] = {
      {dataFolder, "Daten", kDataArchive, "Daten werden gesichert!", "Es sind keine Daten zum Sichern vorhanden!", {}},
      {reportFolder, "Report", kReportArchive, "Reports werden gesichert!",
       "Es sind keine Reports zum Sichern vorhanden!", {}},
  };
  for (BackupPart& p : parts) {
    QX_LINE();
    if (!backupPart(ui, slot, p, &p == &parts[0])) return false;
  }
  QX_LINE();
  if (!slot.complete(stamp, letter)) return false;
  QX_LINE();
  recordBackup(stamp, letter);
  ui.info("Sicherheitskopie wurde angelegt!\r\nLaufwerk " + slot.root(), "Information");
  return true;
}

void settleBackupSlots(const std::string& driveFolder) {
  const std::string top = win::resolveCase(win::withSlash(driveFolder) + kBackupTop);
  if (!win::isRealFolder(top)) return;
  const std::string program = win::resolveCase(top + "/" + kBackupProgram);
  if (win::isRealFolder(program)) settleSlots(win::withSlash(program));
}

void settleRegisteredBackupDrive() {
  const std::string letter = ALLTRIM(INIFILE(settingsFile()).GETSTRING(kSafetySection, "Laufwerk"));
  if (letter.size() != 1 || !win::isAsciiLetter(letter[0]) || !ISDRIVEREADY(letter)) return;
  if (auto folder = DRIVEFOLDER(letter)) settleBackupSlots(*folder);
}

bool RESTORE_ZIP(SafetyUi& ui) {
  QX_TRACE("WINSHELL:RESTORE_ZIP");
  QX_LINE();
  if (!frameworkThere(ui)) return false;
  const std::string dataFolder = win::withSlash(globalDataFolder());
  const std::string reportFolder = win::withSlash(globalText("CREPPFAD"));

  std::string driveText;
  int day = 0;
  QX_LINE();
  if (!ui.restoreDialog(&driveText, &day)) {
    ui.info("Es wird nichts eingelesen.", "Info");
    return false;
  }
  const std::optional<char> picked = zipBackupDrive(ui, driveText);
  if (!picked) return false;
  const char letter = *picked;

  std::string slot;
  if (day >= 1 && day <= 7) {
    // A backup cut short on this drive is settled first: the slot is whole.
    settleBackupSlots(*DRIVEFOLDER(std::string(1, letter)));
    slot = slotFolder(*DRIVEFOLDER(std::string(1, letter)), weekdayName(day));
  } else {
    QX_LINE();
    std::string path = ui.chooseFolder();
    if (path.empty()) return false;
    if (path.rfind("\\\\", 0) == 0 || path.rfind("//", 0) == 0 || path.find("://") != std::string::npos) {
      ui.info("Ausgewählter Pfad:\r\n" + path + "\r\n" + "UNC-Pfade werden nicht unterstützt!" + "\r\n" +
                  "Der Vorgang wird abgebrochen!",
              "Info");
      return false;
    }
    path = ALLTRIM(path);
    if (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    if (!win::isRegularFile(win::resolveCase(path + "/" + kDataArchive))) {
      ui.alert("Im angegebenen Verzeichnis sind keine QX-Projekt-Daten zu finden!", "Info");
      return false;
    }
    slot = win::withSlash(path.substr(0, path.rfind('/') + 1));
  }

  const std::string dataArchive = win::resolveCase(slot + "Daten/" + kDataArchive);
  const std::string reportArchive = win::resolveCase(slot + "Report/" + kReportArchive);
  const std::string nothing = "\r\nEs wurde nichts eingelesen; die bisherigen Daten sind unverändert.";
  if (!win::isRegularFile(dataArchive)) {
    ui.alert("Die Sicherheitskopie " + dataArchive + " wurde nicht gefunden." + nothing, "Fehler");
    return false;
  }

  (void)win::makeFolders(reportFolder);  // without it there is no staging below, which is told
  data::SafeCommit commit(dataFolder);
  std::string dataStaging = commit.stagingFor(dataFolder, "Daten");
  std::string reportStaging = dataStaging.empty() ? std::string() : commit.stagingFor(reportFolder, "Report");
  if (reportStaging.empty()) {
    ui.alert("Im Datenverzeichnis " + dataFolder + " kann nicht geschrieben werden." + nothing, "Fehler");
    return false;
  }
  const std::string password = backupPassword();
  zip::Progress progress = ui.beginStatus("Sicherheitskopie", "Daten werden eingelesen. Bitte warten...");
  QX_LINE();
  zip::Result r = zip::extractArchive(dataArchive, dataStaging, {password, zip::ReadOptions{}.cap, false, progress});
  ui.endStatus();
  if (!r) {
    ui.alert("Die Sicherheitskopie kann nicht gelesen werden:\r\n" + zip::describe(r) + nothing, "Fehler");
    return false;
  }
  std::string tables = tableFolder(dataStaging);
  if (tables.empty()) {
    ui.alert("Die Sicherheitskopie " + dataArchive + " enthält keine Tabellen." + nothing, "Fehler");
    return false;
  }
  commit.take(dataFolder, tables);

  const bool haveReports = win::isRegularFile(reportArchive);
  if (haveReports) {
    progress = ui.beginStatus("Sicherheitskopie", "Reports werden eingelesen. Bitte warten...");
    QX_LINE();
    r = zip::extractArchive(reportArchive, reportStaging, {password, zip::ReadOptions{}.cap, false, progress});
    ui.endStatus();
    if (!r) {
      ui.alert("Die Reports der Sicherheitskopie können nicht gelesen werden:\r\n" + zip::describe(r) + nothing,
               "Fehler");
      return false;
    }
    if (!win::plainFiles(reportStaging).empty()) commit.take(reportFolder, reportStaging);
  }

  QX_LINE();
  data::CommitResult c = commit.commit({[&] { return ui.closeDataWindows(); }, safetyCopyFolder()});
  if (!c) {
    ui.alert(c.message(), "Fehler");
    return false;
  }
  ui.info(haveReports ? std::string("Sicherheitskopie wurde eingelesen.")
                      : std::string("Sicherheitskopie wurde eingelesen.\r\n"
                                    "Die Sicherheitskopie enthielt keine Reports; die Reports bleiben unverändert."),
          "Information");
  QX_LINE();
  ui.fileCheck();
  QX_LINE();
  ui.reorganisation();
  return true;
}

}  // namespace qx::datasafety
