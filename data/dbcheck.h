// Single-table check and repair (`DBCHECK`, `CHANGEDBSTRUCTURE`,
// `CREATEDB`) and its older variants (`DBCHECKALT`, `CREATEINDEX_ALT`,
// `PROGRESS`).
//
// A conversion builds the new table under a unique name in the table's own
// folder, copies and verifies every record, keeps the old files as "Alt_"
// copies in the settings folder and only then swaps data and memo file
// together; on any failure the original stays in place. A missing table is
// created once per check, only under the path the caller named.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "data/fielddesc.h"
#include "data/schema.h"
#include "data/services.h"
#include "data/systemcause.h"
#include "platform/xbase/table.h"

namespace qx::data {

// Record counts above which the check shows its own progress window.
inline constexpr std::uint32_t kRebuildWindowAbove = 1000;
inline constexpr std::uint32_t kConversionWindowAbove = 100;

// The texts of the check.
std::string structureAlertText(const std::string& tableFile);  // caption "ACHTUNG"
std::string renameFailedText(const std::string& tableFile);     // caption "Datenbankstruktur ändern"
std::string createFailedText(const std::string& tempPath);      // caption "Datenbankstruktur ändern"
// In their place when the system gave the reason (a full disk, ...); same caption.
std::string conversionRefusedText(const std::string& tableFile, const SystemCause& cause);

std::string indexFailedText(const std::string& tableFile);      // caption "Datenbank überprüfen"

// `DBCHECK`: nothing when the file is blank or the class name names no class.
// True when the table ends with the declared structure and every declared
// order; false otherwise (a failure to convert or to build the orders told
// in a box, a table held elsewhere not).
[[nodiscard]] bool DBCHECK(const std::string& tableFile, std::string_view className, MaintenanceUi& ui,
                           ProgressTarget* progress = nullptr);

// With the program's boxes (maintenanceUi()).
[[nodiscard]] bool DBCHECK(const std::string& tableFile, std::string_view className,
                           ProgressTarget* progress = nullptr);

// `DBCHECKALT`: the same with the older differences; hands back the table
// it holds last (open after a normal end), or nullptr.
std::unique_ptr<xbase::Table> DBCHECKALT(const std::string& tableFile, std::string_view className,
                                         MaintenanceUi& ui, ProgressTarget* progress = nullptr);

// `CHANGEDBSTRUCTURE`: converts the open `table` of class `cls` to
// `declared`; the table object is closed in every case. False when the
// conversion failed (the table as it was) or the converted table did not
// get every order (told in a box). `backupFolder`
// receives the "Alt_" copies (the settings folder; the table's own folder
// when empty).
[[nodiscard]] bool CHANGEDBSTRUCTURE(xbase::Table& table, const TableClass& cls, const Structure& declared,
                                     MaintenanceUi& ui, ProgressTarget* progress, bool withResultInfo = true,
                                     const std::string& backupFolder = {});

// `CREATEDB`: a new, empty table of the class's structure at `tableFile`.
[[nodiscard]] bool CREATEDB(const std::string& tableFile, const TableClass& cls);
// The same with the engine's Status of a failure.
[[nodiscard]] xbase::Status createTable(const std::string& tableFile, const TableClass& cls);

// Whether the table's orders differ from the first index file of the class's list.
bool ordersDiffer(xbase::Table& table, const TableClass& cls);

// `CREATEINDEX_ALT`: every order of the class's index list, advancing `progress`.
bool CREATEINDEX_ALT(xbase::Table& table, const TableClass& cls, ProgressTarget* progress);

// `PROGRESS`: counts one evaluation and sets the window's percentage to
// count * 100 / expected; with no expected count the percentage stays. Always true.
bool PROGRESS(ProgressTarget* progress, std::uint32_t expected);
// The evaluation counter shared by the two routines above.
std::uint32_t& progressCounter();
// Orders times records, divided by 100.
std::uint32_t expectedEvaluations(std::size_t orders, std::uint32_t records);

// Fail points of the structure change (see platform/win/failpoint.h).
namespace failpoint {
inline constexpr char kChangeCreate[] = "change.create";    // creating the table of the new structure
inline constexpr char kChangeLock[] = "change.lock";        // opening the old table exclusively
inline constexpr char kChangeCopy[] = "change.copy";        // copying the records over
inline constexpr char kChangeBackup[] = "change.backup";    // keeping the old files aside ("Alt_")
inline constexpr char kChangeReplace[] = "change.replace";  // putting the new files in place
inline constexpr char kCreateDb[] = "createdb";             // creating a missing table
}  // namespace failpoint

}  // namespace qx::data
