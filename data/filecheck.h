// Structure check and upgrade at start (`DBCHECK2`, `WINSHELL:FILECHECK`).
//
// Every table of the list is compared with its class: a missing table is
// created, a differing one converted through "Alt_" and "Neu_" copies in
// the settings folder. A converted table replaces the data table only when
// the copy is complete and verified, the data table has not changed since
// it was copied aside, and no one else has it open; data and memo file are
// replaced together or not at all. Each failure ends the check with its
// code and a line in the protocol.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "data/services.h"
#include "data/tablecheck.h"

namespace qx::data {

struct MaintenanceFolders {
  std::string data;      // `CDATPFAD`
  std::string settings;  // `CINIPFAD`
};
// The folders of the named values.
MaintenanceFolders currentFolders();

// Result codes of `DBCHECK2`.
enum CheckCode : int {
  kCheckOk = 0,
  kCheckOthersActive = 1,  // a table differs while other workstations work: nothing converted
  kCheckCreateFailed = 2,  // a missing table cannot be created
  kCheckAltDbf = 3,        // the table cannot be copied aside
  kCheckAltFpt = 4,        // its memo file cannot be copied aside
  kCheckNeuCreate = 5,     // the "Neu_" table cannot be created
  kCheckCopyFailed = 6,    // the records cannot be copied completely and verified
  kCheckCopyBack = 7,      // a converted table cannot replace the data table
  kCheckDamaged = 8,       // a table is damaged: named in the protocol, left as it is
  kCheckInUse = 9,         // a table is held exclusively elsewhere: not checked, left as it is
  kCheckReadOnly = 10,     // the data folder or a table file is write-protected: nothing checked
  kCheckNotAFile = 11,     // a table's name holds a FIFO, folder, device or link: left as it is
};

int dbCheck2(const MaintenanceFolders& folders, MaintenanceUi& ui, int mode, const std::tm& when);
// The same; a damaged table is neither converted nor written, named in the
// protocol and handed back in `damaged`.
// A table another workstation holds exclusively (a pack, a conversion) is
// not judged: named in the protocol and in `inUse`.
// A table whose file names hold something other than a regular file is
// neither created nor touched: named in the protocol and in `special`.
// The Status of a failure that ended the check, when known, goes to the
// protocol and to `why`.
int dbCheck2(const MaintenanceFolders& folders, MaintenanceUi& ui, int mode, const std::tm& when,
             std::vector<TableCheck>* damaged, std::vector<std::string>* inUse = nullptr,
             std::vector<SpecialFile>* special = nullptr, xbase::Status* why = nullptr);
// With the folders of the named values and the time now.
int DBCHECK2(MaintenanceUi& ui, int mode);
int DBCHECK2(int mode);

// What a run of the start-up check did.
struct FileCheckResult {
  int checkCode = 0;
  bool reorganised = false;  // every table packed and indexed
  std::vector<std::string> damaged;  // tables found damaged
  int recovered = 0;                 // of them, recovered on the user's yes
  std::vector<std::string> inUse;    // tables held exclusively elsewhere, not checked
  std::vector<SpecialFile> special;  // table files that are no regular files, left as they are
};

// `WINSHELL:FILECHECK`: the status box, the check, the reorganisation.
// A failed check is told to the user in a box; the reorganisation runs all
// the same. A damaged table is named in a box that says what is wrong,
// that nothing was changed and where the protocol is, and offers the
// recovery of its readable records; that start reorganises nothing. So
// does a start that finds a table held exclusively elsewhere, which is told
// in one box. A write-protected data folder (or table file) is told in one
// box and nothing is checked or written. A FIFO, folder, device, dead
// link or link to a file elsewhere under a table file's name is named in
// one box; that table is not created anew, and the start reorganises
// nothing (a pack would put a copy in the link's place).
FileCheckResult fileCheck(const MaintenanceFolders& folders, MaintenanceUi& ui, const std::tm& when);
FileCheckResult FILECHECK(MaintenanceUi& ui);
FileCheckResult FILECHECK();

// Fail points of the file check (see platform/win/failpoint.h).
namespace failpoint {
inline constexpr char kCheckAltDbf[] = "check.alt.dbf";        // copying the .dbf aside
inline constexpr char kCheckAltFpt[] = "check.alt.fpt";        // copying the .fpt aside
inline constexpr char kCheckNeuCreate[] = "check.neu.create";  // creating the rebuilt table
inline constexpr char kCheckOpen[] = "check.open";             // opening the copy exclusively
inline constexpr char kCheckCopyback[] = "check.copyback";     // copying the rebuilt table back
inline constexpr char kCheckCreate[] = "check.create";         // creating a missing table
}  // namespace failpoint

}  // namespace qx::data
