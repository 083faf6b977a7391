// Table files on disk: name look-up, and replace, erase and rename that
// respect other users.
//
// On Linux a file can be replaced, erased or renamed while another process
// has it open; Windows refuses. These helpers first take the exclusive open
// lock on the table's .dbf (lock.h), so a table in use by another handle or
// process is never touched: the failure is Code::SharingViolation (OSCODE 32),
// as Windows would give it. New content always comes from a file in the
// same folder and is moved into place with rename().
//
// A server share (SMB) refuses to rename or remove a file that is still
// open, so every file is closed before it is renamed or removed (through
// heldfiles.h, which refuses a file this process still holds). While the
// files of a replace move, its journal is held open and locked instead of
// the table: Table::open refuses the table meanwhile, and nobody settles
// the journal of a replace under way. A FIFO, folder, device or any link
// under a table's name is never replaced or erased (Code::NotAFile).
#pragma once

#include <string>
#include <string_view>

#include "platform/xbase/status.h"

namespace qx::xbase {

class Table;

// `path` with `ext` (e.g. ".dbf") added when its file name has no extension.
std::string withDefaultExtension(std::string_view path, std::string_view ext);

// `path` with its extension replaced by `ext` ("a/b.dbf", ".fpt" -> "a/b.fpt").
std::string withExtension(std::string_view path, std::string_view ext);

// The companion file of a table (".fpt", ".cdx") as found on disk
// (case-insensitive); empty when there is none.
std::string findCompanion(std::string_view tablePath, std::string_view ext);

// Creates an empty file "~qx<hex><ext>" with a unique name in `folder`
// (win::makeUniqueFile); `path` receives its name. The caller removes it.
Status makeTempFile(const std::string& folder, std::string_view ext, std::string* path);

enum TableFiles : unsigned { kDbf = 1, kFpt = 2, kCdx = 4, kAllFiles = 7 };

// Replaces the files of `tablePath` with those of `newTablePath` (same
// folder; its .fpt replaces the memo file when `which` includes kFpt, and
// an old .fpt is removed when the new table has none). Old files are kept
// under backup names until every rename has worked, and put back on failure.
// Each new file gets the permission bits and group of the file it replaces;
// one that replaces none is shared as the old table, or, for a new table,
// as its folder wants (win::share).
//
// Until every rename is done the old files keep a second name, and a
// journal in the folder ("~qx*.jnl", synced before the first rename) names
// them; it gets "commit" once every new file is in place.
// finishInterruptedReplaces() completes or rolls back what a process that
// died mid-way left, so the folder always ends with the old or the new set.
Status replaceTableFiles(const std::string& tablePath, const std::string& newTablePath,
                         unsigned which = kDbf | kFpt);
// The same for the holder of an exclusive open of the table: its lock is
// kept until the journal holds the replace, so what it checked stays true;
// the table is then closed (before the first rename) and stays closed.
Status replaceTableFiles(Table& table, const std::string& newTablePath, unsigned which = kDbf | kFpt);

// Finds the journals of interrupted replaces in `folder`: a committed one is
// completed, any other rolled back to the old files; a journal cut short
// (no file had moved) is dropped. Returns how many were found. Call it
// before anything opens the folder's tables.
// A journal held by a replace under way, or whose table someone has open,
// is left alone; so is one that names a file outside its own folder (it was
// not written by a replace), which is kept for inspection.
int finishInterruptedReplaces(const std::string& folder);
// The same for the journals of one table only (Table::open calls it, so no
// reader ever sees half of an interrupted replace). True when a replace of
// this table is under way (its journal held): the table must not be opened.
bool settleReplacesOf(const std::string& dbfPath);
// Whether a replace is under way in `folder` (a journal held by its writer):
// its backup and temporary files ("~qx*") must stay.
bool replaceUnderWay(const std::string& folder);

// Erases the chosen files of a table nobody has open. Missing files are fine;
// one that is not a regular file is refused (Code::NotAFile).
Status eraseTableFiles(const std::string& tablePath, unsigned which = kAllFiles);

// Renames the .dbf, .fpt and .cdx of a table nobody has open; the target must not exist.
Status renameTable(const std::string& from, const std::string& to);

// The same for the holder of an exclusive open: `table` must be open
// exclusively and keeps its lock; only the companion files (kFpt, kCdx)
// may be erased this way.
Status eraseCompanionFiles(Table& table, unsigned which);

// Fail points of create, pack, replace and rename (see platform/win/failpoint.h);
// a step that is made to fail returns Code::Io with the step's name as detail.
namespace failpoint {
inline constexpr char kCreateWrite[] = "create.write";    // writing the new table under its temporary name
inline constexpr char kCreateSync[] = "create.sync";      // flushing it to the disk
inline constexpr char kCreateRename[] = "create.rename";  // giving it its name
inline constexpr char kPackTemp[] = "pack.temp";          // creating the packed copy
inline constexpr char kPackWrite[] = "pack.write";        // writing the packed copy
inline constexpr char kPackSync[] = "pack.sync";          // flushing the packed copy
inline constexpr char kPackVerify[] = "pack.verify";      // reading the packed copy back
inline constexpr char kPackRename[] = "pack.rename";      // putting the packed copy in place
inline constexpr char kPackReopen[] = "pack.reopen";      // opening the packed table again
inline constexpr char kReplaceLock[] = "replace.lock";    // taking the replace lock
inline constexpr char kReplaceBackupDbf[] = "replace.backup.dbf";  // keeping the old .dbf aside
inline constexpr char kReplaceBackupFpt[] = "replace.backup.fpt";  // keeping the old .fpt aside
inline constexpr char kReplaceBackupCdx[] = "replace.backup.cdx";  // keeping the old .cdx aside
inline constexpr char kReplaceJournal[] = "replace.journal";       // writing the replace journal
inline constexpr char kReplaceFpt[] = "replace.fpt";      // moving the new .fpt in
inline constexpr char kReplaceCdx[] = "replace.cdx";      // moving the new .cdx in
inline constexpr char kReplaceDbf[] = "replace.dbf";      // moving the new .dbf in
inline constexpr char kReplaceCommit[] = "replace.commit";    // marking the journal done
inline constexpr char kReplaceCleanup[] = "replace.cleanup";  // removing the kept files (stops the tidying)
inline constexpr char kRenameCompanion[] = "rename.companion";  // renaming a .fpt or .cdx
inline constexpr char kRenameDbf[] = "rename.dbf";              // renaming the .dbf
inline constexpr char kReadCount[] = "read.count";      // a shared table reading its record count
inline constexpr char kReadRecords[] = "read.records";  // DBSERVER::allRecords reading the table
inline constexpr char kReadVisible[] = "read.visible";  // DBSERVER::visibleRecords listing the visible records
inline constexpr char kReadRange[] = "read.range";      // DBSERVER::rangeRecnos reading an order's range
inline constexpr char kIndexFlush[] = "index.flush";    // the index pages a server writes when it lets the index go
inline constexpr char kReadRecord[] = "read.record";    // reading one record of a table
inline constexpr char kIndexRead[] = "index.read";      // reading an index file's change counter (every lock of it)
// Told (win::atStep) on the waiting thread when a wait begins for an index
// lock held elsewhere (held at the first try, the wait limit not zero).
inline constexpr char kIndexLockWait[] = "index.lock.wait";
}  // namespace failpoint

}  // namespace qx::xbase
