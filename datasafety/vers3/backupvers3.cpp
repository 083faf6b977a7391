/*
 * Writes the version-3 backups and shows their dates. The diskette backups share `diskBackup`: a
 * volume-serial test on drive A, the `BACKUPWND` dialog, a box for its result, and, on success,
 * the registration in the program folder's ini file. The slot backup makes
 * QX-Backups/QXProjekt/<weekday>.QXPR on the chosen drive and removes the slot's marker. It then
 * copies the plain data files and writes a new marker only after every copy succeeded, then
 * registers. The time comes from the `vers3Services` clock when one is set.
 */
#include "datasafety/vers3/backupvers3.h"

#include <QtGlobal>

#include <filesystem>

#include "datasafety/core/backup.h"
#include "datasafety/vers3/backupwnd.h"
#include "datasafety/vers3/restorevers3.h"
#include "datasafety/vers3/vers3.h"
#include "foundation/drives.h"
#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/trace.h"
#include "platform/gui/messagebox.h"
#include "platform/win/drivetable.h"
#include "platform/win/files.h"
#include "platform/win/text.h"

namespace qx::datasafety {

namespace fs = std::filesystem;

namespace {

std::string programIni() { return CHECKPATH(globalText("CPRGPFAD")) + "QXProjekt.ini"; }

Stamp now() {
  const auto& s = vers3Services();
  // Without a clock in `vers3Services`, the system time is used.
  return stampOf(s.clock ? s.clock() : std::time(nullptr));
}

// "dd.mm.yyyy" -> "yyyymmdd".
std::string compactDate(const std::string& date) { return date.substr(6, 4) + date.substr(3, 2) + date.substr(0, 2); }

// Writes the registration of a complete backup; a failed write goes to the log.
void registerBackup(const Stamp& stamp, const std::string& drive) {
  INIFILE ini(programIni());
  ini.WRITESTRING(kSafetySection, "Datum", stamp.date);
  // Each write's success is folded into `ok`, so a single failed key is enough to log. The drive
  // key is written only when a drive is given; `BACKUP_ALT` passes "".
  bool ok = ini.LASTWRITEOK();
  ini.WRITESTRING(kSafetySection, "Uhrzeit", stamp.time);
  ok = ok && ini.LASTWRITEOK();
  if (!drive.empty()) {
    ini.WRITESTRING(kSafetySection, "Laufwerk", drive);
    ok = ok && ini.LASTWRITEOK();
  }
  if (!ok) qWarning("version-3 backup: registration not written to %s", programIni().c_str());
}

// The diskette backup behind BACKUP_DISK and BACKUP_ALT: the serial test,
// the window, the result box and the registration.
void diskBackup(gui::Window* owner, bool current) {
  const std::string folder = vers3DriveFolder("A");
  // With no folder for drive A or no serial service, `serial` is empty and the backup stops with
  // the diskette box.
  const auto serial = folder.empty() || !vers3Services().volumeSerial ? std::nullopt
                                                                      : vers3Services().volumeSerial(folder);
  // A serial of 0 counts as a diskette without a serial number, which the box says must be
  // formatted.
  if (!serial || *serial == 0) {
    gui::FABMESSAGEALERT(
        "Entweder es ist keine Diskette eingelegt oder die\r\neingelegte Diskette muss zuerst noch formatiert "
        "werden!\r\n\r\nHINWEIS: auch eine eingelegte formatierte Diskette\r\nMUSS formatiert werden, wenn diese "
        "KEINE Serien-\r\nNummer enthält.",
        "Info");
    return;
  }
  // Only the current backup checks readiness again; a drive that is not ready ends it without a
  // box.
  if (current && !ISDRIVEREADY(folder)) return;
  BACKUPWND wnd(owner);
  wnd.FILES = "*.*";
  wnd.FOLDER = CHECKPATH(globalDataFolder());
  wnd.DRIVE = "A:\\";
  // The date "dd.mm.yyyy" becomes "QXP_yyyymmdd".
  wnd.TARGET = "QXP_" + compactDate(now().date);
  const int result = wnd.SHOW();
  // Positive results are successes, and only they register: the current backup with drive "A", the
  // older one with no drive. A result of 0 gets an info box and a negative one a stop box, both
  // with the text from `backupResultText`.
  if (result > 0) {
    gui::FABMESSAGEINFO(current ? "Backup erfolgreich beendet!\r\nLaufwerk A:\\" : backupResultText(result));
    registerBackup(now(), current ? "A" : "");
  } else if (result == 0) {
    gui::FABMESSAGEINFO(backupResultText(result));
  } else {
    gui::FABMESSAGESTOP(backupResultText(result));
  }
}

// The slot's folders, created one level at a time with a box before each;
// "" when one cannot be made.
std::string makeSlot(gui::Window* owner, const std::string& driveFolder, const std::string& slotName) {
  const std::string parts[] = {"QX-Backups", "QXProjekt", slotName};
  const std::string shown[] = {"QX-BACKUPS", "QX-BACKUPS/QXPROJEKT", win::asciiUpper(slotName)};
  std::string at = driveFolder;
  for (int i = 0; i < 3; ++i) {
    // `resolveCase` finds an existing entry whatever its case, so an existing "qx-backups" is
    // reused rather than duplicated.
    const std::string path = win::resolveCase(at + parts[i]);
    if (!win::entryExists(path)) {
      gui::INFOBOX(owner, "Hinweis", "Verzeichnis " + shown[i] + " wird angelegt!");
      std::error_code ec;
      // Any level that cannot be created makes the whole slot "", and the caller reports it.
      if (!fs::create_directory(path, ec)) return {};
    } else if (!win::isRealFolder(path)) {
      return {};  // a file or a link in its place: not ours to follow
    }
    at = path + "/";
  }
  return at;
}

}  // namespace

void BACKUP_VERS3(gui::Window* owner) {
  QX_TRACE("WINSHELL:BACKUP_VERS3");
  SETGLOBAL("ISBACKUP", Value(true));
  QX_LINE();
  // Drive A leads to the diskette backup; any other drive leads to the current backup service.
  onVers3Drive(owner, [owner] { BACKUP_DISK(owner); },
               [owner](const std::string&) {
                 // When `vers3Services` has no `currentBackup`, choosing a drive does nothing.
                 if (const auto& s = vers3Services(); s.currentBackup) s.currentBackup(owner);
               });
}

void BACKUP_DISK(gui::Window* owner) {
  QX_TRACE("WINSHELL:BACKUP_DISK");
  // Read before anything is written, so the box shows the previous registered backup.
  const Registration reg = readRegistration(programIni());
  const Stamp today = now();
  gui::FABMESSAGEINFO("Heute ist der " + today.date + "." + "\r\n" + "\r\n" + "Legen Sie also die " +
                      win::asciiUpper(weekdayName(today.isoWeekday)) + "s-Diskette" + "\r\n" + "ins Disketten-Laufwerk!" +
                      "\r\n" + "\r\n" + "Letzte registrierte Sicherheitskopie:" + "\r\n" + reg.date + "  -  " +
                      reg.time + "\r\n" + "(" + weekdayOfDate(reg.date) + ")" + "\r\n" + "Laufwerk " + reg.drive +
                      ":\\");
  // Nothing but this program's own files is erased on the diskette, so no
  // other program's backup on it can be lost: no question about them.
  QX_LINE();
  diskBackup(owner, true);
}

void BACKUP_ALT(gui::Window* owner) {
  QX_TRACE("WINSHELL:BACKUP_ALT");
  diskBackup(owner, false);
}

void BACKUP_ZIP_VERS3(gui::Window* owner, const std::string& cDrive) {
  QX_TRACE("WINSHELL:BACKUP_ZIP_VERS3");
  // For example, "D" gives "D:\\". The root is used only in box texts, while the folder comes from
  // `vers3DriveFolder`.
  const std::string root = cDrive + ":\\";
  const std::string folder = vers3DriveFolder(cDrive);
  if (folder.empty()) {
    gui::FABMESSAGEALERT("Laufwerk " + root + " nicht gefunden!", "Fehler");
    return;
  }
  if (!ISDRIVEWRITABLE(folder)) {
    gui::FABMESSAGEALERT("Auf Laufwerk " + root + " kann nicht geschrieben werden!", "Fehler");
    return;
  }
  const Stamp stamp = now();
  const std::string slotName = weekdayName(stamp.isoWeekday) + ".QXPR";
  const std::string data = CHECKPATH(globalDataFolder());
  // The file list and their total size are taken from the data folder before the slot is made.
  const std::vector<std::string> files = win::plainFiles(data);
  const std::uint64_t total = plainFilesBytes(data);
  const std::string notSaved = "\r\nEs wurde keine Sicherheitskopie registriert.";
  QX_LINE();
  const std::string slot = makeSlot(owner, folder, slotName);
  if (slot.empty()) {
    gui::FABMESSAGEALERT("Der Ordner QX-BACKUPS/QXPROJEKT/" + win::asciiUpper(slotName) + " kann auf Laufwerk " + root +
                             " nicht angelegt werden." + notSaved,
                         "Fehler");
    return;
  }
  // An unknown free space counts as 0, so the backup stops unless the files total 0 bytes.
  if (win::freeBytes(slot).value_or(0) < total) {
    gui::FABMESSAGEALERT("Nicht genügend Platz auf Laufwerk " + root + " vorhanden!", "Hinweis");
    return;
  }
  // The slot counts as a backup again only once every copy is in place:
  // its marker goes first and comes back last.
  if (const std::string old = vers3MarkerFile(slot); !old.empty() && ::unlink(old.c_str()) != 0) {
    // A marker that cannot be removed stops the backup before any copy, so the slot keeps its old
    // marker with its old files.
    gui::FABMESSAGEALERT("Auf Laufwerk " + root + " kann nicht geschrieben werden!", "Fehler");
    return;
  }
  QX_LINE();
  // A non-empty result names the file that could not be copied. The slot then has no marker and is
  // not registered.
  const std::string failed = copyFilesWithProgress(owner, "Sicherheitskopie anlegen...", files, data, slot);
  if (!failed.empty()) {
    gui::FABMESSAGEALERT("Die Datei " + win::asciiUpper(failed) + " kann nicht auf Laufwerk " + root + " kopiert werden." +
                             notSaved,
                         "Fehler");
    return;
  }
  QX_LINE();
  // The marker holds the stamp and the drive's first letter, or a space when `cDrive` is empty.
  if (!win::writeFileAtomically(slot + kMarker, markerBytes(stamp, cDrive.empty() ? ' ' : cDrive[0], ""))) {
    gui::FABMESSAGEALERT("Auf Laufwerk " + root + " kann nicht geschrieben werden!" + notSaved, "Fehler");
    return;
  }
  QX_LINE();
  // Registration comes only after the marker is in place.
  registerBackup(stamp, win::asciiUpper(cDrive));
  gui::FABMESSAGEINFO("Backup erfolgreich beendet!\r\nLaufwerk " + root);
}

void BACKUPDATUM(gui::Window* owner) {
  QX_TRACE("WINSHELL:BACKUPDATUM");
  QX_LINE();
  onVers3Drive(owner, [owner] { BACKUPDATUM_DISK(owner); },
               [owner](const std::string& letter) { BACKUPDATUM_ZIP(owner, letter); });
}

void BACKUPDATUM_ZIP(gui::Window* owner, const std::string& cDrive) {
  QX_TRACE("WINSHELL:BACKUPDATUM_ZIP");
  const Registration reg = readRegistration(programIni());
  QX_LINE();
  const std::optional<Vers3Slot> picked = pickVers3Slot(owner, cDrive);
  // Without a picked slot, nothing is shown.
  if (!picked) return;
  const Marker& m = picked->marker;
  gui::INFOBOX(owner, "Backup-Info",
               "Diese Sicherheitskopie ist vom:\r\n" + m.date + "  -  " + m.time + "\r\n" + "(" +
                   weekdayOfDate(m.date) + ")" + "\r\n" + "Laufwerk " + m.drive + ":\\" + "\r\n" + "\r\n" +
                   "Letzte registrierte Sicherheitskopie:" + "\r\n" + reg.date + "  -  " + reg.time + "\r\n" + "(" +
                   weekdayOfDate(reg.date) + ")" + "\r\n" + "Laufwerk " + reg.drive + ":\\");
}

void BACKUPDATUM_ALT(gui::Window* owner) {
  QX_TRACE("WINSHELL:BACKUPDATUM_ALT");
  std::error_code ec;
  const std::string here = fs::current_path(ec).string();
  // The ini file is read from the current working directory, not the program folder.
  Registration reg = readRegistration(here + "/QXProjekt.ini");
  QX_LINE();
  volumeDateBox(owner, reg, "Auf der Diskette befindet sich kein Backup von QX-Projekt!", "Info", false);
}

}  // namespace qx::datasafety
