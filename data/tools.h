// Shared tools of the structure check, the reorganisation and the
// single-table check: the table list, the record copy with its
// verification, and the copy of a table's files aside.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "data/fielddesc.h"
#include "data/schema.h"
#include "data/services.h"
#include "platform/xbase/status.h"
#include "platform/xbase/table.h"

namespace qx::data {

// Pairs of table file (full path) and table class; mode 1 gives the pupils
// and the projects table of `dataFolder`, any other mode nothing.
std::vector<std::pair<std::string, const TableClass*>> tableList(int mode, const std::string& dataFolder);
// The same for the data folder of the named value `CDATPFAD`.
std::vector<std::pair<std::string, const TableClass*>> GETFILES(int mode);

// File name without folder and extension.
std::string fileBaseName(const std::string& path);

// The open table's structure as rows {name, type, len, dec, name} (`DBSTRUCT`).
Structure DBSTRUCT(const xbase::Table& table);
// Engine structure rows of a structure array.
std::vector<xbase::FieldDef> toFieldDefs(const Structure& s);

// What a record copy did.
struct CopyResult {
  std::uint32_t expected = 0;   // visible records of the source
  std::uint32_t copied = 0;     // records appended to the target
  std::uint32_t refused = 0;    // values the target refused
  std::uint32_t mismatched = 0; // values that read back otherwise than written
  xbase::Status status;         // first failure
  bool complete() const { return status.ok() && refused == 0 && mismatched == 0 && copied == expected; }
};

// `COPYDB`: appends every visible record of `source` to `target`, for the
// fields both have with the same name and the same type letter, the
// source read in natural order. `progress`, when given, gets the
// percentage per record. Afterwards every copied value is read back from
// the target and compared with what the target's field can hold of the
// source value. True only when the copy is complete and verified.
[[nodiscard]] bool COPYDB(xbase::Table& source, xbase::Table& target, ProgressTarget* progress = nullptr,
                          CopyResult* result = nullptr);

// Copies the file `from` to `to` (replacing it) through win::copyFileSafely
// (a temporary file beside the target, flushed, renamed into place, the
// folder flushed), with the engine's Status: a source that is no regular
// file gives NotAFile, a target this process holds open SharingViolation
// (as on a server share), any other failure Io naming the target.
xbase::Status copyFileSafe(const std::string& from, const std::string& to);

// Copies a table (`memo` may be empty) to `altDbf` and `altFpt` through
// temporary names: an earlier pair there is replaced only by a complete new
// pair (without a memo file, an old `altFpt` goes). `memoFailed` tells
// which copy failed.
xbase::Status copyPairAside(const std::string& dbf, const std::string& memo, const std::string& altDbf,
                            const std::string& altFpt, bool* memoFailed = nullptr);

// Holds the shared open lock of a table file while alive.
class SharedTableLock {
 public:
  explicit SharedTableLock(const std::string& dbfPath);
  ~SharedTableLock();
  SharedTableLock(const SharedTableLock&) = delete;
  SharedTableLock& operator=(const SharedTableLock&) = delete;
  const xbase::Status& status() const { return status_; }

 private:
  int fd_ = -1;
  xbase::Status status_;
};

// Whether two files hold the same bytes.
bool sameContent(const std::string& a, const std::string& b);

// Fail points of table copies (see platform/win/failpoint.h).
namespace failpoint {
inline constexpr char kCopyDbAppend[] = "copydb.append";  // appending a record to the copy (per record)
inline constexpr char kCopyDbPut[] = "copydb.put";        // putting a field into the copy (per field)
inline constexpr char kCopyDbVerify[] = "copydb.verify";  // reading a copied record back (per record)
inline constexpr char kCopyRename[] = "copy.rename";      // putting a copied file in place
}  // namespace failpoint

}  // namespace qx::data
