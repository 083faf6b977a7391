// Zip backups per weekday and their restore, without windows: the slot
// tree, marker and "Stand.txt", the drive lists and the picker's
// preselection, the slot list of the restore dialog, and the two commands
// BACKUP_ZIP and RESTORE_ZIP, which talk to the user through SafetyUi.
//
// Slot tree on a drive's folder:
//   QX-Backups/QX-Projekt/<Wochentag>.QXPR/__BACKUP.QXPR
//                                         /Daten/QXProjekt_Daten.zip, Stand.txt
//                                         /Report/QXProjekt_Report.zip, Stand.txt
// A backup builds the whole new slot beside the old one
// ("~<Wochentag>.QXPR.neu": archives, Stand.txt files, the marker last);
// only then does it take the old slot's place as one unit, followed by
// the [Sicherheitskopie] keys. A failed or cancelled backup leaves the slot
// as it was; what a crash left is settled at the next backup, restore or
// start (settleBackupSlots), so a slot is always wholly old or wholly new.
// A restore unpacks both archives into a staging folder and replaces the
// data and report files through the safe commit (safecommit.h).
#pragma once

#include <array>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/zip/archive.h"

namespace qx::datasafety {

inline constexpr const char* kBackupTop = "QX-Backups";
inline constexpr const char* kBackupProgram = "QX-Projekt";
inline constexpr const char* kMarker = "__BACKUP.QXPR";
inline constexpr const char* kStand = "Stand.txt";
inline constexpr const char* kDataArchive = "QXProjekt_Daten.zip";
inline constexpr const char* kReportArchive = "QXProjekt_Report.zip";
inline constexpr const char* kSafetySection = "Sicherheitskopie";

// "Montag" ... "Sonntag" for 1 (Monday) ... 7 (Sunday); "" otherwise.
std::string weekdayName(int isoWeekday);

// Date and time as the backup writes them: "dd.mm.yyyy", "hh:mm:ss".
struct Stamp {
  std::string date;
  std::string time;
  int isoWeekday = 0;
};
Stamp stampOf(std::time_t t);  // local time

// The marker's bytes: date + time + drive letter (upper case) + version
// with blanks trimmed; no separators, no line end.
std::string markerBytes(const Stamp& s, char drive, const std::string& version);
// "dd.mm.yyyy_hh:mm:ss", no line end.
std::string standBytes(const Stamp& s);

// The slot folder of a weekday below a drive's folder (ends with "/");
// existing folders are found without regard to case.
std::string slotFolder(const std::string& driveFolder, const std::string& weekday);

// Drive roots ("E:\") of removable drives / of all drives, in letter order.
std::vector<std::string> GETREMOVABLEDISKS();
std::vector<std::string> GETALLDISKS();

// The drive picker's list and selection when it opens (POSTINIT).
struct PickerState {
  std::vector<std::string> list;
  int selected = -1;  // -1: nothing selected
};
PickerState preselect(std::vector<std::string> list, bool isBackup, const std::string& storedDrive,
                      const std::function<std::vector<std::string>()>& allDisks);

// The restore dialog's line for one weekday slot of a drive.
struct SlotLine {
  std::string text;  // "dd.mm.yyyy  /  hh:mm:ss" or "--  /  --"
  bool enabled = false;
};
std::array<SlotLine, 7> TAGEINFOS(const std::string& driveText);

// What the two commands need from the windows.
class SafetyUi {
 public:
  virtual ~SafetyUi() = default;
  virtual void alert(const std::string& text, const std::string& caption) = 0;  // warning box
  virtual void info(const std::string& text, const std::string& caption) = 0;   // information box
  // The GUI library's information box (caption first).
  virtual void libraryInfo(const std::string& caption, const std::string& text) = 0;
  // The drive picker (GETKOPIERZIEL): a letter or "".
  virtual std::string pickDrive() = 0;
  // The restore dialog: false after cancel; else its drive text and day (1-8).
  [[nodiscard]] virtual bool restoreDialog(std::string* drive, int* day) = 0;
  // The folder chooser; "" when cancelled.
  virtual std::string chooseFolder() = 0;
  // The status box with the wait cursor; the callback keeps the display
  // alive and returns false once the user cancelled.
  virtual zip::Progress beginStatus(const std::string& caption, const std::string& text) = 0;
  virtual void endStatus() = 0;
  // Closes this program's data windows; false when one stays open.
  [[nodiscard]] virtual bool closeDataWindows() = 0;
  virtual void fileCheck() = 0;       // WINSHELL:FILECHECK
  virtual void reorganisation() = 0;  // WINSHELL:REORGANISATION
};


// CHECKNETFRAMEWORK: the registry store's .NET 3.5 "Install" value is 1.
bool CHECKNETFRAMEWORK();

// Packs a folder into an archive with the backup password (status box
// "Sicherheitskopie", text + " Bitte warten...").
zip::Result ZIPPEN(SafetyUi& ui, const std::string& folder, const std::string& archive, const std::string& text);

// Unpacks an archive into a folder through the safe commit (backup
// password, resp. the export password and the caption "Daten importieren";
// only UNZIPPEN closes the data windows first). A failure is reported by
// the caller; nothing was changed then.
struct UnzipResult {
  bool ok = false;
  std::string message;  // plain German, when not ok
};
UnzipResult UNZIPPEN(SafetyUi& ui, const std::string& archive, const std::string& folder, const std::string& text);
UnzipResult UNZIPPENEXPORT(SafetyUi& ui, const std::string& archive, const std::string& folder,
                           const std::string& text);

// The commands. True when a backup was written / data were restored.
[[nodiscard]] bool BACKUP_ZIP(SafetyUi& ui);
[[nodiscard]] bool RESTORE_ZIP(SafetyUi& ui);

// Finishes or undoes what a backup cut short left on a drive (see above)
// and removes half-written archives; the start does it for the drive of
// the last registered backup when it is ready.
void settleBackupSlots(const std::string& driveFolder);
void settleRegisteredBackupDrive();

// Fail points of a backup (see platform/win/failpoint.h).
namespace failpoint {
inline constexpr char kBackupStand[] = "backup.stand";    // writing "Stand.txt" of a part
inline constexpr char kBackupMarker[] = "backup.marker";  // writing the slot's marker file
inline constexpr char kBackupSwapExchange[] = "backup.swap.exchange";  // exchanging old and new slot in one step
                                                                       // (true: as if the file system could not)
inline constexpr char kBackupSwapAside[] = "backup.swap.aside";  // moving the old slot aside
inline constexpr char kBackupSwapIn[] = "backup.swap.in";        // moving the new slot in
inline constexpr char kBackupSwapClean[] = "backup.swap.clean";  // removing the old slot (true: it stays)
}  // namespace failpoint

// The folder that keeps the files a restore replaced (one generation).
std::string safetyCopyFolder();

}  // namespace qx::datasafety
