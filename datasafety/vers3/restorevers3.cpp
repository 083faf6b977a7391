/*
 * Restores version-3 backups. RESTORE_VERS3 asks for a drive through onVers3Drive. Drive A goes
 * through the volume-date box to RESTORE_ALT, whose RESTOREWND unpacks with unpackVers3Archive.
 * Any other drive goes to RESTORE_ZIP_VERS3, which picks a weekday slot and copies every file of
 * it except the marker. Both paths write into a SafeCommit staging folder and hand it over only
 * after every step has worked, so an earlier failure leaves the data folder as it was. Only after
 * a successful commit do the file check and the reorganisation run, through the services.
 */
#include "datasafety/vers3/restorevers3.h"

#include <QtGlobal>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "data/filecheck.h"
#include "data/reorganisation.h"
#include "data/ui/qtui.h"
#include "datasafety/commands.h"
#include "datasafety/dlgkopierziel.h"
#include "datasafety/import/services.h"
#include "datasafety/vers3/dlgtag.h"
#include "datasafety/vers3/vers3.h"
#include "foundation/drives.h"
#include "foundation/globals.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/trace.h"
#include "foundation/ui/progress.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/shell.h"
#include "platform/win/drivetable.h"
#include "platform/win/files.h"
#include "platform/win/text.h"
#include "platform/zip/archive.h"

namespace qx::datasafety {

namespace fs = std::filesystem;

Vers3Services& vers3Services() {
  // The services are built once, on the first call. The reference is not const, so callers may
  // replace a hook for every later call.
  static Vers3Services services = [] {
    Vers3Services s;
    s.pickDrive = [](gui::Window*) { return GETKOPIERZIEL(); };
    s.driveRoot = [](const std::string& letter) { return readyDriveFolder(letter); };
    s.fileCheck = [](gui::Window* owner) {
      data::QtMaintenanceUi ui(owner);
      data::FILECHECK(ui);
    };
    s.reorganisation = [](gui::Window* owner) {
      data::QtMaintenanceUi ui(owner);
      data::REORGANISATION(ui);
    };
    s.volumeSerial = [](const std::string& folder) -> std::optional<std::uint32_t> {
      std::uint32_t serial = 0;
      if (!GETVOLUMESERIAL(folder, serial)) return std::nullopt;
      return serial;
    };
    s.mediumFree = [](const std::string& folder) { return win::freeBytes(folder).value_or(0); };
    s.currentBackup = [](gui::Window* owner) { WINSHELL_BACKUP_ZIP(dynamic_cast<gui::ShellWindow*>(owner)); };
    s.clock = [] { return std::time(nullptr); };
    return s;
  }();
  return services;
}

namespace {

const char* const kNothingRestored = "Es wurde nichts eingelesen, die Daten sind unverändert.";

// A restore needs the data folder: without one (an empty setting is never the root) it says so.
bool dataFolderKnown(const std::string& data) {
  if (!data.empty()) return true;
  gui::FABMESSAGEALERT(std::string("Es ist kein Datenverzeichnis eingestellt.\r\n") + kNothingRestored +
                           "\r\nBitte stellen Sie das Datenverzeichnis unter \u201EWeiteres\u201C > \u201EExtras\u201C > "
                           "\u201ENetzwerk\u201C ein.",
                       "Fehler");
  return false;
}

}  // namespace

std::string vers3DriveFolder(const std::string& letter) {
  const auto& s = vers3Services();
  // An unset driveRoot hook is treated like a drive that is not ready.
  return win::withSlash(s.driveRoot ? s.driveRoot(letter) : std::string());
}

std::string restoreSafetyFolder() { return CHECKPATH(globalSettingsFolder()) + "Sicherung_Restore/"; }

int unpackVers3Archive(const std::string& archive, const std::string& target, const ZipProgress& progress,
                       bool* cancelled, gui::Window* owner,
                       const std::function<void(int code, const std::string& text)>& message) {
  *cancelled = false;
  data::SafeCommit commit(target);
  const std::string stage = commit.stagingFor(target, "Daten");
  // If no staging folder can be made, the result is 0 and no message is sent.
  if (stage.empty()) return 0;
  zip::ReadOptions options;
  options.flatten = true;  // the old kit stored full paths; the files are the data folder's
  options.fileProgress = [&](zip::FileEvent symEvent, const std::string& cFile, std::uint64_t nValue) {
    // progress returns true to ask for a stop, so the result is inverted: the callback gives false
    // exactly then, and true when no progress is set.
    return !progress || !progress(symEvent, cFile, nValue);
  };
  std::vector<std::string> files;
  const zip::Result r = zip::extractArchive(archive, stage, options, &files);
  // A stop by the user is checked before other failures, so it sends no message.
  if (r.code == zip::Code::Cancelled) {
    *cancelled = true;
    return 0;
  }
  // An archive that unpacks without error but holds no files also gives 0. No message is sent
  // then, because r reports success.
  if (!r || files.empty()) {
    qWarning("version-3 archive: %s %s", r.entry.c_str(), r.detail.c_str());
    if (message && !r) message(static_cast<int>(r.code), zip::describe(r));
    return 0;
  }
  commit.take(target, stage);
  // The files were unpacked, but the hand-over failed: the result is kRestoreNotPlaced instead of
  // a count.
  if (!commitWithBox(commit, owner, restoreSafetyFolder(), "Fehler")) return static_cast<int>(kRestoreNotPlaced);
  // On success the result is the number of unpacked files, for example 12.
  return static_cast<int>(files.size());
}

void onVers3Drive(gui::Window* owner, const std::function<void()>& onDisk,
                  const std::function<void(const std::string& letter)>& onDrive) {
  const auto& s = vers3Services();
  const std::string drive = s.pickDrive ? s.pickDrive(owner) : std::string();
  if (drive.empty()) return;
  // Only the first character is compared, uppercased, so "a:\" also leads to onDisk. Other letters
  // are passed on in their original case.
  if (win::asciiUpper(drive.substr(0, 1)) == "A")
    onDisk();
  else
    onDrive(drive.substr(0, 1));
}

std::optional<Vers3Slot> pickVers3Slot(gui::Window* owner, const std::string& cDrive) {
  const std::string driveFolder = vers3DriveFolder(cDrive);
  if (driveFolder.empty()) {
    gui::FABMESSAGEALERT("Laufwerk " + cDrive + " nicht gefunden!", "Fehler");
    return std::nullopt;
  }
  for (;;) {
    // A new picker each round starts with result_ at 0.
    DLGTAG tag(owner);
    tag.Caption("Backup-Info");
    tag.ANZEIGE("Bitte gewünschter Tag auswählen:");
    const int day = tag.Show();
    // Abbruch or the close box gives 0, which ends the loop without a slot.
    if (day < 1 || day > 7) return std::nullopt;
    const std::string weekday = weekdayName(day);
    const std::string marker = vers3MarkerFile(vers3SlotFolder(driveFolder, weekday));
    if (!marker.empty())
      return Vers3Slot{marker, readMarker(marker).value_or(Marker{std::string(10, ' '), std::string(8, ' '), " "})};
    gui::FABMESSAGEALERT("Kein " + weekday + "-Backup von QX-PROJEKT" + "\r\n" + "auf Laufwerk " + cDrive +
                             " vorhanden!",
                         "Hinweis");
  }
}

std::string copyFilesWithProgress(gui::Window* owner, const std::string& caption,
                                  const std::vector<std::string>& names, const std::string& from,
                                  const std::string& to) {
  ui::DLGPROGRESS box(owner);
  box.CAPTION(caption);
  box.CANCEL(false);
  box.COUNT(static_cast<unsigned>(names.size()));
  box.SHOW();
  unsigned i = 0;
  std::string failed;
  for (const std::string& f : names) {
    // The counter is raised before the update, so the box shows 1 to n.
    box.UPDATE(++i, win::asciiUpper(f));
    // The loop stops at the first failed copy. The box is closed in either case, and the failed
    // name is returned.
    if (!win::copyFileSafely(from + f, win::resolveCase(to + f))) {
      failed = f;
      break;
    }
  }
  box.ENDDIALOG();
  return failed;
}

void RESTORE_VERS3(gui::Window* owner) {
  QX_TRACE("WINSHELL:RESTORE_VERS3");
  SETGLOBAL("ISBACKUP", Value(true));
  QX_LINE();
  onVers3Drive(owner, [owner] { RESTORE_DISK(owner); },
               [owner](const std::string& letter) { RESTORE_ZIP_VERS3(owner, letter); });
}

void RESTORE_ZIP_VERS3(gui::Window* owner, const std::string& cDrive) {
  QX_TRACE("WINSHELL:RESTORE_ZIP_VERS3");
  const auto& services = vers3Services();
  const std::string settings = CHECKPATH(globalSettingsFolder());
  const std::string data = CHECKPATH(globalDataFolder());
  if (!dataFolderKnown(data)) return;
  const Registration reg = readRegistration(settings + "QXProjekt.ini");
  QX_LINE();
  const std::optional<Vers3Slot> picked = pickVers3Slot(owner, cDrive);
  if (!picked) return;
  // The slot folder is the marker file's folder plus "/".
  const std::string slot = fs::path(picked->markerFile).parent_path().string() + "/";
  // Answering no ends the restore before anything is copied.
  if (!gui::FABMESSAGEYESNO(slotQuestion(picked->marker, reg), "Abfrage", 2)) return;

  // The marker belongs to the slot, not to the data.
  std::vector<std::string> files;
  const std::string markerName = fs::path(picked->markerFile).filename().string();
  for (const std::string& f : win::plainFiles(slot))
    if (f != markerName) files.push_back(f);
  // Here the slot held nothing but its marker.
  if (files.empty()) {
    gui::FABMESSAGEALERT(std::string("In dieser Sicherheitskopie befinden sich keine Dateien.\r\n") + kNothingRestored,
                         "Hinweis");
    return;
  }
  data::SafeCommit commit(data);
  const std::string stage = commit.stagingFor(data, "Daten");
  if (stage.empty()) {
    gui::FABMESSAGEALERT(std::string("Im Datenverzeichnis kann nicht geschrieben werden.\r\n") + kNothingRestored,
                         "Fehler");
    return;
  }
  QX_LINE();
  // The files go only into the staging folder. A failure returns before commit.take, so the data
  // folder is untouched.
  if (const std::string failed = copyFilesWithProgress(owner, "Sicherheitskopie zurücklesen...", files, slot, stage);
      !failed.empty()) {
    gui::FABMESSAGEALERT("Die Datei " + win::asciiUpper(failed) + " der Sicherheitskopie kann nicht gelesen werden.\r\n" +
                             kNothingRestored,
                         "Fehler");
    return;
  }
  commit.take(data, stage);
  QX_LINE();
  if (!commitWithBox(commit, owner, restoreSafetyFolder(), "Fehler")) return;
  gui::FABMESSAGEINFO("Restore erfolgreich beendet!");
  QX_LINE();
  if (services.fileCheck) services.fileCheck(owner);
  QX_LINE();
  if (services.reorganisation) services.reorganisation(owner);
}

void volumeDateBox(gui::Window* owner, const Registration& reg, const std::string& noBackupText,
                   const std::string& caption, bool withDrive) {
  std::string root;
  // There are up to three tries. The alert appears after each failed try, including the third,
  // just before the function returns.
  for (int i = 0; i < 3 && root.empty(); ++i) {
    root = vers3DriveFolder("A");
    if (root.empty()) gui::FABMESSAGEALERT("Bitte Sicherheitsdiskette in Laufwerk A einlegen!", "Hinweis");
  }
  if (root.empty()) return;
  const std::string first = firstVolumeFile(root);
  if (first.empty()) {
    gui::FABMESSAGEALERT(noBackupText, "Hinweis");
    return;
  }
  struct stat st;
  // The placeholders match the width of the formatted text: "dd.mm.yyyy" is 10 characters and
  // "hh:mm:ss" is 8. They stay when stat fails.
  std::string date = "  .  .    ", time = "  :  :  ";
  if (::stat(first.c_str(), &st) == 0) {
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    char d[16], t[16];
    std::strftime(d, sizeof d, "%d.%m.%Y", &tm);
    std::strftime(t, sizeof t, "%H:%M:%S", &tm);
    date = d;
    time = t;
  }
  std::string text = volumeDateText(date, time, reg);
  // If "\r\nLaufwerk " is missing, rfind gives npos and substr keeps the whole text.
  if (!withDrive) text = text.substr(0, text.rfind("\r\nLaufwerk "));
  gui::INFOBOX(owner, caption, text);
}

void BACKUPDATUM_DISK(gui::Window* owner) {
  QX_TRACE("WINSHELL:BACKUPDATUM_DISK");
  // The registration here is read from the folder named by the global text CPRGPFAD, not from the
  // settings folder.
  volumeDateBox(owner, readRegistration(CHECKPATH(globalText("CPRGPFAD")) + "QXProjekt.ini"),
                "Auf der Diskette befindet sich kein Backup von QX-PROJEKT!", "Backup-Info", true);
}

void RESTORE_DISK(gui::Window* owner) {
  QX_TRACE("WINSHELL:RESTORE_DISK");
  QX_LINE();
  BACKUPDATUM_DISK(owner);
  QX_LINE();
  RESTORE_ALT(owner);
}

void RESTORE_ALT(gui::Window* owner) {
  QX_TRACE("WINSHELL:RESTORE_ALT");
  const auto& services = vers3Services();
  const std::string data = CHECKPATH(globalDataFolder());
  if (!dataFolderKnown(data)) return;
  RESTOREWND wnd(owner);
  wnd.TARGET = data;
  wnd.DRIVE = "A:\\";
  wnd.driveFolder = [] { return vers3DriveFolder("A"); };
  wnd.unpacker = [owner](const std::string& archive, const std::string& target, const ZipProgress& progress,
                         bool* cancelled, const ZipMessage& message) {
    return unpackVers3Archive(archive, target, progress, cancelled, owner, message);
  };
  QX_LINE();
  const int result = wnd.SHOW();
  // A result of 0, such as a cancel, is shown as information; only negative results get the stop
  // box.
  if (result >= 0)
    gui::FABMESSAGEINFO(restoreResultText(result));
  else
    gui::FABMESSAGESTOP(restoreResultText(result));
  // A failed restore changed nothing (it was staged): only a restore is
  // checked and reorganised, whose tables may have an older structure.
  QX_LINE();
  if (result > 0 && services.fileCheck) services.fileCheck(owner);
  QX_LINE();
  if (result > 0 && services.reorganisation) services.reorganisation(owner);
}

}  // namespace qx::datasafety
