// The writers of the version-3 backups and the boxes that show a backup's
// date. No menu item leads to them; they write what the version-3 restore
// (restorevers3.h) reads back:
//   BACKUP_VERS3       drive picker; drive A: diskette backup, other drives: the current zip backup
//   BACKUP_DISK        diskette volume set of the data folder, with the weekday reminder
//   BACKUP_ALT         the older diskette backup (no reminder, registers date and time only)
//   BACKUP_ZIP_VERS3   plain copies of the data folder in a weekday slot of a drive
//   BACKUPDATUM        drive picker; drive A: BACKUPDATUM_DISK, other drives: BACKUPDATUM_ZIP
//   BACKUPDATUM_ZIP    the marker of a weekday slot
//   BACKUPDATUM_ALT    the older volume-date box
// The diskette backups and the slot register in [Sicherheitskopie] of
// "QXProjekt.ini" in the program folder, only after a complete backup.
// The older diskette restore, RESTORE_ALT, is in restorevers3.h.
#pragma once

#include <string>

namespace qx::gui {
class Window;
}

namespace qx::datasafety {

void BACKUP_VERS3(gui::Window* owner);
void BACKUP_DISK(gui::Window* owner);
void BACKUP_ALT(gui::Window* owner);
void BACKUP_ZIP_VERS3(gui::Window* owner, const std::string& drive);
void BACKUPDATUM(gui::Window* owner);
void BACKUPDATUM_ZIP(gui::Window* owner, const std::string& drive);
void BACKUPDATUM_ALT(gui::Window* owner);

}  // namespace qx::datasafety
