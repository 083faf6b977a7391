// The menu command "Sicherung aus Version 3" (`WINSHELL:RESTORE_VERS3`):
// drive A means the diskette volume set (its stand-in folder), any other
// drive a weekday slot of plain copies. Both restores build the new files
// in a staging folder and hand them to the data folder in one step (never
// the marker), then check and reorganise the tables.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "datasafety/vers3/restorewnd.h"
#include "datasafety/vers3/vers3.h"

namespace qx::gui {
class Window;
}

namespace qx::datasafety {

// The folder that keeps the copy of the files a restore replaced:
// settings folder + "Sicherung_Restore/".
std::string restoreSafetyFolder();

// Unpacks a version-3 archive (no password, every entry by its plain file
// name) into the commit's staging and commits it into `target`; see Unpacker.
// A failure of the zip layer goes to `message` (when set) with its code and text.
int unpackVers3Archive(const std::string& archive, const std::string& target, const ZipProgress& progress,
                       bool* cancelled, gui::Window* owner,
                       const std::function<void(int code, const std::string& text)>& message = {});

// What the restore takes from the backup part of the program.
struct Vers3Services {
  // `GETKOPIERZIEL`: a drive letter, "" when none was chosen.
  std::function<std::string(gui::Window* owner)> pickDrive;
  // The folder a drive letter stands for, "" when it is not ready.
  std::function<std::string(const std::string& letter)> driveRoot;
  // The structure check and the reorganisation.
  std::function<void(gui::Window* owner)> fileCheck;
  std::function<void(gui::Window* owner)> reorganisation;
  // The medium in a drive's folder: its serial number (nullopt when it
  // cannot be read) and its free bytes.
  std::function<std::optional<std::uint32_t>(const std::string& folder)> volumeSerial;
  std::function<std::uint64_t(const std::string& folder)> mediumFree;
  // The current zip backup (for every drive but A).
  std::function<void(gui::Window* owner)> currentBackup;
  // The clock of the backups.
  std::function<std::time_t()> clock;
};
Vers3Services& vers3Services();

void RESTORE_VERS3(gui::Window* owner);
void RESTORE_ZIP_VERS3(gui::Window* owner, const std::string& drive);
void RESTORE_DISK(gui::Window* owner);
// The diskette restore without the volume-date box before it.
void RESTORE_ALT(gui::Window* owner);
void BACKUPDATUM_DISK(gui::Window* owner);

// The folder of a drive letter through the services ("" when not ready), ending with "/".
std::string vers3DriveFolder(const std::string& letter);

// The start of the version-3 commands: the drive picker (services); drive
// A goes to `onDisk`, any other to `onDrive` with its letter as picked.
// Nothing when no drive was chosen.
void onVers3Drive(gui::Window* owner, const std::function<void()>& onDisk,
                  const std::function<void(const std::string& letter)>& onDrive);

// A weekday slot of plain copies and its marker (blanks where the marker
// cannot be read).
struct Vers3Slot {
  std::string markerFile;
  Marker marker;
};

// The weekday loop of the slot restore and the slot date box on drive
// `cDrive`: the picker until a weekday whose slot has a marker. Nothing
// when the drive is not found (told) or no day was picked.
std::optional<Vers3Slot> pickVers3Slot(gui::Window* owner, const std::string& cDrive);

// Copies the files `names` of folder `from` into folder `to` under the
// progress box with `caption` (no cancel), each copy whole or not at all,
// onto a target found without regard to case. Returns the first name that
// could not be copied; "" when all were.
std::string copyFilesWithProgress(gui::Window* owner, const std::string& caption,
                                  const std::vector<std::string>& names, const std::string& from,
                                  const std::string& to);

// The volume-date box of drive A: the registration `reg`, the text when the
// drive holds no volume, the box's caption, and whether it ends with the
// registered drive.
void volumeDateBox(gui::Window* owner, const Registration& reg, const std::string& noBackupText,
                   const std::string& caption, bool withDrive);

}  // namespace qx::datasafety
