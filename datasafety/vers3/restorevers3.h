// The menu command "Sicherung aus Version 3" (`WINSHELL:RESTORE_VERS3`):
// drive A means the diskette volume set (its stand-in folder), any other
// drive a weekday slot of plain copies. Both restores build the new files
// in a staging folder and hand them to the data folder in one step (never
// the marker), then check and reorganise the tables.
#pragma once

#include <functional>
#include <string>

#include "datasafety/vers3/restorewnd.h"

namespace qx::gui {
class Window;
}

namespace qx::datasafety {

// The folder that keeps the copy of the files a restore replaced:
// settings folder + "Sicherung_Restore/".
std::string restoreSafetyFolder();

// Unpacks a version-3 archive (no password, every entry by its plain file
// name) into the commit's staging and commits it into `target`; see Unpacker.
int unpackVers3Archive(const std::string& archive, const std::string& target,
                       const std::function<bool(double fraction)>& progress, bool* cancelled, gui::Window* owner);

// What the restore takes from the backup part of the program.
struct Vers3Services {
  // `GETKOPIERZIEL`: a drive letter, "" when none was chosen.
  std::function<std::string(gui::Window* owner)> pickDrive;
  // The folder a drive letter stands for, "" when it is not ready.
  std::function<std::string(const std::string& letter)> driveRoot;
  // The structure check and the reorganisation.
  std::function<void(gui::Window* owner)> fileCheck;
  std::function<void(gui::Window* owner)> reorganisation;
};
Vers3Services& vers3Services();

void RESTORE_VERS3(gui::Window* owner);
void RESTORE_ZIP_VERS3(gui::Window* owner, const std::string& drive);
void RESTORE_DISK(gui::Window* owner);
void BACKUPDATUM_DISK(gui::Window* owner);

}  // namespace qx::datasafety
