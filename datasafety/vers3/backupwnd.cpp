/*
 * The diskette backup dialog and its work. `SHOW` prepares a temporary archive name, checks for
 * room beside it, and shows the dialog centred. `DOBACKUP` packs `FOLDER` into `TEMPFILE`, then
 * splits that archive over diskettes under the name `TARGET`. The `SplitPrompts` callbacks do
 * their drive work through the `driveFolder`, `volumeSerial`, `mediumFree` and `mediumWritable`
 * members. The constructor points these at the drive table and `vers3Services`, and they may be
 * replaced before `SHOW`. Every path through `DOBACKUP` clears `busy_` and ends the dialog with a
 * result code.
 */
#include "datasafety/vers3/backupwnd.h"

#include <QDate>

#include <filesystem>

#include "datasafety/vers3/restorevers3.h"
#include "datasafety/vers3/vers3.h"
#include "foundation/drives.h"
#include "foundation/paths.h"
#include "foundation/trace.h"
#include "platform/gui/messagebox.h"
#include "platform/win/drivetable.h"
#include "platform/win/files.h"
#include "platform/zip/archive.h"

namespace qx::datasafety {

namespace fs = std::filesystem;

gui::DialogTemplate BACKUPWND_VO::layoutTable() { return disketteLayout("BackupWnd", "Backup", 63, 44); }

BACKUPWND_VO::BACKUPWND_VO(gui::Window* owner) : DisketteWnd(owner, layoutTable()) {}

BACKUPWND::BACKUPWND(gui::Window* owner) : BACKUPWND_VO(owner) {
  QX_TRACE("BACKUPWND:INIT");
  // Defaults; callers set both.
  TARGET = "QXP_" + QDate::currentDate().toString("yyyyMMdd").toStdString();
  // The first drive of the drive table; an empty table leaves `DRIVE` as it is.
  if (const auto drives = win::driveTable(); !drives.empty()) DRIVE = drives.front().rootText();
  // Only the first character of `DRIVE` is used, so "A:\\" gives the folder of "A". An empty
  // `DRIVE` gives "".
  driveFolder = [this] { return DRIVE.empty() ? std::string() : vers3DriveFolder(DRIVE.substr(0, 1)); };
  volumeSerial = vers3Services().volumeSerial;
  mediumFree = vers3Services().mediumFree;
  mediumWritable = [](const std::string& folder) { return ISDRIVEWRITABLE(folder); };
}

int BACKUPWND::SHOW() {
  QX_TRACE("BACKUPWND:SHOW");
  if (!prepare()) return kBackupNoTempName;
  // The archive goes beside the temporary name, never on the diskette.
  if (tempFree() < plainFilesBytes(FOLDER) + 60000) return kBackupNoTempRoom;
  return showCentred();
}

void BACKUPWND::DOBACKUP() {
  QX_TRACE("BACKUPWND:DOBACKUP");
  beginWork("Komprimierung", 0);
  std::error_code ec;
  // An old archive that cannot be removed stops the backup with its own code instead of packing
  // over it.
  if (win::entryExists(TEMPFILE) && !fs::remove(TEMPFILE, ec)) {
    busy_ = false;
    endDialog(kBackupOldTempStays);
    return;
  }
  zip::WriteOptions options;  // version-3 archives carry no password
  options.fileProgress = [this](zip::FileEvent symEvent, const std::string& cFile, std::uint64_t nValue) {
    // The dialog's progress answer is inverted before it goes back to the zip layer.
    return !ONFABZIPPROGRESS(symEvent, cFile, nValue);
  };
  QX_LINE();
  const zip::Result packed = zip::writeFolder(FOLDER, TEMPFILE, options);
  // `cancel_` is checked as well, so a cancel that came after packing finished still discards the
  // archive.
  if (cancel_ || packed.code == zip::Code::Cancelled) {
    fs::remove(TEMPFILE, ec);
    busy_ = false;
    endDialog(kBackupCancelled);
    return;
  }
  if (!packed) {
    qWarning("version-3 backup: packing failed: %s %s", packed.entry.c_str(), packed.detail.c_str());
    fs::remove(TEMPFILE, ec);
    busy_ = false;
    endDialog(kBackupZipFailed);
    return;
  }

  setWork("Auf Diskette kopieren");
  setFile(TARGET);
  setBar(1, 100, 1);
  SplitPrompts p;
  p.driveRoot = [this] { return driveFolder ? driveFolder() : std::string(); };
  p.serial = [this](const std::string& folder) { return volumeSerial(folder); };
  p.writable = [this](const std::string& folder) { return mediumWritable(folder); };
  p.freeSpace = [this](const std::string& folder) { return mediumFree(folder); };
  p.insertDisk = [this](int volume) { return askForDiskette(volume, "."); };
  // With a way out: Cancel ends the backup.
  p.refuse = [](const std::string& text) { return gui::FABMESSAGEOKCANCEL(text, "Fehler", 1); };
  p.alert = [](const std::string& text) { gui::FABMESSAGEALERT(text, "Fehler"); };
  p.nextDisk = [this](int volume) { tellNextDiskette(volume); };
  p.progress = [this](std::uint32_t percent) { return copied(percent); };
  QX_LINE();
  const SplitOutcome split = splitVolumes(TEMPFILE, TARGET, p);
  busy_ = false;
  // The temporary archive is removed whatever the split returned.
  fs::remove(TEMPFILE, ec);
  if (cancel_ || split.cancelled)
    endDialog(kBackupCancelled);
  else
    endDialog(split.result != 0 ? split.result : kBackupOk);
}

bool BACKUPWND::ONFABZIPPROGRESS(zip::FileEvent symEvent, const std::string& cFile, std::uint64_t nValue) {
  QX_TRACE("BACKUPWND:ONFABZIPPROGRESS");
  // Progress shows only the base name of each packed file.
  return fileProgress(symEvent, FILEBASENAME(cFile), nValue);
}

}  // namespace qx::datasafety
