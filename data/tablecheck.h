// Damaged tables: the check that tells whether a table can be trusted, the
// plain German text that says what is wrong, and the recovery of the
// records that can still be read into a new table.
//
// A table is damaged when its header does not fit its file (the engine
// refuses to open it), its memo file is missing or damaged, or a record
// does not hold what a writer stores. A damaged table is never written; the
// recovery leaves the damaged files untouched under the names
// "Defekt_<date>_<name>" and puts a new, checked table in their place.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "data/schema.h"
#include "platform/xbase/heldfiles.h"
#include "platform/xbase/status.h"
#include "platform/xbase/table.h"

namespace qx::data {

// What the check of one table found.
struct TableCheck {
  std::string file;
  xbase::Status status;                   // Ok, or the first thing found wrong
  std::vector<std::uint32_t> badRecords;  // records that fail the record check
  // The table cannot be trusted: it does not open as a table, or a record is damaged.
  bool damaged() const;
};

// A table file (.dbf, .fpt or .cdx, found without regard to case) whose name
// holds something other than a regular file: a FIFO, a folder, a device, a
// link whose target is missing (an unmounted share) or a link to a file
// elsewhere (a replace would put a copy in the link's place and part the
// table from that file). Such a table is neither opened, created,
// converted, reorganised nor replaced.
struct SpecialFile {
  std::string path;
  xbase::FileKind kind = xbase::FileKind::Other;
  std::string target;  // where a link points, as it is written
};
std::vector<SpecialFile> specialFilesOf(const std::string& tableFile);
// Plain German: which names hold what, that nothing was changed, what the user can do.
std::string specialFilesText(const std::vector<SpecialFile>& found);

// Opens the table shared and read-only and checks every record.
// `file` must exist; another user's exclusive hold is no damage (status SharingViolation).
TableCheck checkTable(const std::string& file);

// The records of an open table that fail the record check (first failure in `first`).
std::vector<std::uint32_t> damagedRecords(xbase::Table& table, xbase::Status* first = nullptr);

// Plain German: what is wrong with the table ("Die Zahl der Datensätze ...").
std::string damageText(const TableCheck& check);

// The box of a table that an operation refuses to use: its name, what is
// wrong, and that nothing was changed.
std::string refusalText(const TableCheck& check);

// "Defekt_20261214_Schueler.dbf" for the table file on that day.
std::string defectName(const std::string& tableFile, const std::tm& day);

// What a recovery did.
struct Recovery {
  xbase::Status status;
  std::uint32_t found = 0;      // complete records in the damaged file
  std::uint32_t recovered = 0;  // readable ones, now in the new table
  std::uint32_t memosLost = 0;  // memo texts of those that could not be read, left empty
  std::string keptAs;           // the damaged .dbf under its new name
};

// How many records a recovery would carry over (nothing is written).
Recovery planRecovery(const std::string& tableFile, const TableClass& cls);

// Keeps the damaged files as "Defekt_<date>_<name>" (.dbf, .fpt, .cdx) and
// puts a new table with the readable records, checked and indexed, in the
// place of the damaged one. A record whose own fields read is readable: a
// memo text it names that cannot be read (memo file missing or damaged)
// leaves that memo field empty. On any failure the damaged files stay as they
// were and no "Defekt_" file remains.
Recovery recoverTable(const std::string& tableFile, const TableClass& cls, const std::tm& day);

// Temporary files ("~qx*", and the hidden ones of win::copyFileSafely and
// the atomic writes) that an interrupted pack, conversion, copy or replace
// left in the data folder (journals of replaces are settled first).
struct Leftovers {
  std::vector<std::string> files;  // names found
  bool removed = false;            // every table whole and free: they went
  std::string keptBecause;         // the table missing or damaged that they may belong to
};

// Removes the leftovers when every table of the list is whole and nobody
// has one open; keeps them (and says why) when a table is missing or
// damaged, since they may hold the only good copy.
Leftovers tidyLeftovers(const std::string& dataFolder,
                        const std::vector<std::pair<std::string, const TableClass*>>& tables);

// The box text for kept leftovers.
std::string leftoversText(const Leftovers& l);

}  // namespace qx::data
