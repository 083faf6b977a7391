// DBF table (FoxPro 2.x) with its FPT memo file. Format: DBF.md beside this file.
//
// Contract:
// - Field values (Value) are UTF-8 texts, numbers, logicals and dates; a
//   record buffer (readRecord, record()) holds the raw file bytes: byte 0 is
//   the deletion mark (' ' or '*'), field i starts at fields()[i].offset and
//   character data is Windows-1252.
// - Opening: ".dbf" is added when the name has no extension; every path
//   component that does not exist as written is looked up without regard to
//   case. Shared and exclusive opens conflict like Windows share modes, also
//   between two Table objects of one process (see lock.h). A header that says
//   memo with no memo file gives Code::MemoMissing (SUBCODE 2035).
// - Every header, field descriptor and memo pointer is checked; a damaged file
//   is an error status, never a crash or a read outside the file.
// - Writes touch only the bytes they change, so writers of other fields or
//   records in other processes are not undone. Writes by record number go
//   through at once. The cursor keeps a record buffer: fieldPut changes it,
//   and the changed fields are written (neighbours in one write) when the
//   cursor leaves the record, at flush(), unlockFile() or close(), or
//   before any other access of this table to its file. appendBlank holds
//   the header lock until then and writes the new record once, with its
//   fields, then the count; a process ended before leaves no record.
//   A failed write-back drops the buffered changes and is returned by the
//   call that caused it.
// - Deleted records are hidden from natural-order walks (goTop, goBottom,
//   skip) and counted by recCount(); goTo reaches them. Past the last record
//   stands the phantom record (recno = count + 1): blank, eof() true, writes
//   refused with Code::AtEof. A move that fails leaves the cursor there
//   with eof() and bof() both true, so every walk ends.
// - In shared mode the record count is re-read from the header before every
//   move, append and recCount(), and the record is re-read on every move.
// - Every write to the file asks the folder's write fence first
//   (writegate.h); a refused one is not made and gives Code::Fenced. After
//   the gate epoch moved, it also makes sure the path still names the file
//   (its replace mark); one replaced meanwhile gives Code::Replaced.
// - The engine never calls the error handler; it returns Status values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/status.h"
#include "platform/xbase/value.h"

namespace qx::xbase {

class MemoFile;

// A structure row as callers declare it: name, type letter, length, decimals.
struct FieldDef {
  std::string name;
  char type = 'C';
  int len = 0;
  int dec = 0;
  bool operator==(const FieldDef&) const = default;
};

// A field of an open table; offset is its first byte in the record buffer.
struct Field {
  std::string name;  // upper case, as stored
  char type = 'C';
  int len = 0;
  int dec = 0;
  std::uint32_t offset = 0;
  std::uint8_t flags = 0;  // Visual FoxPro: 0x01 system, 0x02 may be null, 0x04 binary
  int nullBit = -1;        // its bit in _NullFlags when it may be null
};

struct OpenOptions {
  bool exclusive = false;
  bool readOnly = false;
};

// What pack did: newRecno[old - 1] is the new number of old record `old`,
// 0 when it was removed. Indexes must be rebuilt after a pack.
struct PackResult {
  std::uint32_t before = 0;
  std::uint32_t after = 0;
  std::vector<std::uint32_t> newRecno;
};

// Parsed DBF header (also used by the fuzz target and the damaged-file tests).
struct DbfHeader {
  std::uint8_t version = 0;
  std::uint32_t recordCount = 0;  // as stored; checkFileSize compares it with the file
  std::uint32_t headerLength = 0;
  std::uint32_t recordLength = 0;
  std::uint8_t flags = 0;
  std::uint8_t codePage = 0;
  bool memo = false;       // version or a field says memo
  bool dbtMemo = false;    // dBASE memo file (.dbt): required, never read
  bool readOnly = false;   // version or a field type we only read
  int nullFlagsField = -1; // Visual FoxPro's _NullFlags field
  std::vector<Field> fields;
};

class Table {
 public:
  static constexpr std::uint8_t kVersionPlain = 0x03;
  static constexpr std::uint8_t kVersionMemo = 0xF5;
  static constexpr std::uint8_t kCodePage1252 = 0x03;
  static constexpr std::uint8_t kFlagStructuralIndex = 0x01;

  Table();
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Creates the table (and its .fpt when a field is M) from structure rows.
  // Names are upper-cased; types C N F L D M. Written under a temporary name
  // in the same folder and renamed into place; an existing table is only
  // replaced when no one has it open (else Code::SharingViolation).
  static Status create(const std::string& path, const std::vector<FieldDef>& fields);

  // Checks the bytes of a header (at least the first 32 + descriptors): version,
  // field list, header length and record length against the field list.
  static Status parseHeader(std::string_view bytes, std::uint64_t fileSize, DbfHeader* out);
  // The record count against the file size: header + count records, then
  // nothing but an optional end-of-file byte (0x1A), or one blank record left
  // by an append that stopped before it counted it. `tail` holds the bytes
  // after the counted records (up to a record and one byte). Corrupt with
  // what was found otherwise.
  static Status checkFileSize(const DbfHeader& header, std::uint64_t fileSize, std::string_view tail);

  Status open(const std::string& path, const OpenOptions& options = {});
  // Writes the record buffer back and closes (idempotent); a failed
  // write-back is returned, the table is closed all the same.
  Status close();
  // Closes every Table of the process (used before tables are created).
  static void closeAll();

  bool isOpen() const;
  // Whether the table's path (and its memo file's) still names the file
  // this handle holds: the same file number, and, after the gate epoch
  // moved, the same replace mark (writegate.h); Code::Replaced when the file
  // was replaced or removed since the open, Code::Io when the mark cannot
  // be read just now. Every write asks the marks first, too.
  Status checkStillNamed() const;
  bool exclusive() const;
  bool readOnly() const;
  const std::string& path() const;      // the .dbf as found on disk
  const std::string& memoPath() const;  // empty without memo file
  std::uint8_t version() const;
  std::uint8_t flags() const;
  Status setFlags(std::uint8_t flags);  // header byte 28 (structural index flag)

  const std::vector<Field>& fields() const;
  int fieldCount() const;
  int fieldIndex(std::string_view name) const;  // ignores case; -1 when unknown
  std::vector<FieldDef> structure() const;
  std::uint32_t recordLength() const;
  std::uint32_t headerLength() const;

  // Record count including deleted records (re-read in shared mode).
  std::uint32_t recCount();
  // While no other handle can write the table (exclusive use, or every
  // writer kept out by locks the caller holds): records read are kept in
  // memory and read again only after a write other than writeChanged.
  void holdRecords(bool on);
  // The count as last read or written by this handle, without a read.
  std::uint32_t knownCount() const;
  // Re-reads the header; `changed` tells whether the count moved since the last read.
  Status refresh(bool* changed = nullptr);

  // --- Access by record number, no cursor move ---
  // Records 1..count; any other number gives the blank record and Code::AtEof.
  Status readRecord(std::uint32_t recno, std::string* buffer);
  // Records first..first+n-1 back to back in one read; all must lie within
  // the record count (else Code::AtEof and an empty buffer).
  Status readRecords(std::uint32_t first, std::uint32_t n, std::string* buffer);
  std::string blankRecord() const;
  static bool deletedIn(std::string_view buffer) { return !buffer.empty() && buffer[0] == '*'; }
  // Raw bytes of field `i` inside `buffer` (empty view on a bad index or short buffer).
  std::string_view fieldBytes(std::string_view buffer, int i) const;
  // Decodes field `i` of `buffer`: C/M -> UTF-8 text (C keeps its trailing
  // blanks), N/F -> number, L -> logical, D -> date, a null (Visual FoxPro)
  // -> nothing. Memos are read from the FPT; other types give their raw bytes.
  Status getField(std::string_view buffer, int i, Value* out) const;
  // Whether field `i` holds null in `buffer` (its bit in _NullFlags is set).
  bool isNull(std::string_view buffer, int i) const;
  // Whether a record holds what a table writer stores: deletion mark ' ' or
  // '*', numbers, dates and logicals in their forms, memo pointers to memos
  // inside the memo file (character fields hold any bytes). Corrupt naming
  // the field otherwise.
  Status checkRecord(std::string_view buffer) const;
  // Memo bytes (Windows-1252) of M field `i` in `buffer`; only the first
  // maxBytes of them when the memo is longer.
  Status readMemoBytes(std::string_view buffer, int i, std::string* bytes, std::uint64_t maxBytes = UINT64_MAX) const;
  // The block a memo field's bytes name (0: none, blanks or zero); false
  // when they are no block number (damage in the record itself).
  [[nodiscard]] static bool memoBlock(std::string_view fieldBytes, std::uint32_t* block);
  // Encodes `value` and writes only that field of record `recno`.
  // Wrong kind -> DataType; does not fit -> DataWidth; text too long -> cut;
  // in every error case nothing is written.
  Status putField(std::uint32_t recno, int i, const Value& value);
  // Encodes `value` into field `i` of a buffer (no file access; memo fields refused).
  Status encodeField(int i, const Value& value, std::string* buffer) const;
  Status setDeleted(std::uint32_t recno, bool deleted);
  // Writes into record `recno` the deletion mark and the fields in which
  // `after` differs from `before` (neighbours in one write); a failed
  // write puts back what this call wrote before it.
  Status writeChanged(std::uint32_t recno, std::string_view before, std::string_view after);
  // Puts back the bytes field `i` has in `before` (a record buffer), to undo
  // a field write whose index part failed.
  Status restoreField(std::uint32_t recno, int i, std::string_view before);
  // Takes back the record `recno` that append() just added, when it is
  // still the last one; no-op otherwise.
  Status undoAppend(std::uint32_t recno);
  // Adds a blank record under the header lock; `recno` gets its number.
  // Refused lock -> Code::AppendLockRefused and nothing added. Kept back
  // while writes are deferred (see deferWrites).
  Status append(std::uint32_t* recno);
  // The same with the record's bytes (deletion mark and fields) written at once.
  Status append(std::string_view record, std::uint32_t* recno);
  // Exclusive only. Copies the live records to a new file in the same folder,
  // checks it and renames it over the table (with the table's permission
  // bits and group); the memo file is kept as it is. The original stays
  // untouched until the rename. With `order`, the live
  // records are written in that order of record numbers; it must name
  // every live record once and nothing else (else Code::Argument).
  Status pack(PackResult* result = nullptr, const std::vector<std::uint32_t>* order = nullptr);

  // --- Cursor in natural order (deleted records hidden) ---
  Status goTop();
  Status goBottom();
  Status goTo(std::uint32_t recno);  // also on deleted records; outside 1..count -> phantom
  Status skip(long n = 1);
  bool eof() const;
  bool bof() const;
  std::uint32_t recNo() const;
  const std::string& record() const;  // current buffer; blank on the phantom record
  bool deleted() const;
  Status fieldGet(int i, Value* out) const;
  Status fieldPut(int i, const Value& value);  // on the phantom record: AtEof
  Status appendBlank();                        // append and go to the new record; failure -> phantom
  // Writes the cursor's record buffer back now.
  Status flush();
  Status deleteRecord();
  Status recall();

  // --- File lock (FLOCK): keeps out other file locks and other handles' appends ---
  Status lockFile();
  // Writes the record buffer back and lets the lock go; a failed
  // write-back is returned, the lock goes all the same.
  Status unlockFile();
  bool fileLocked() const;

  // --- Changes kept back (a batch that keeps every other writer out) ---
  // While on, writeChanged, setDeleted, restoreField and putField change
  // whole records in memory (a memo's text still goes to its file, its new
  // block named only by the record kept back); reads of this handle see
  // them. Appends are kept back too: numbered after the last record (under
  // the header lock), counted and read by this handle, taken back by
  // undoAppend. writeDeferred() writes the changed records, neighbouring
  // ones in one write, then the appended ones behind the last record with
  // the end mark, then the count; it forgets them all (also when a write
  // fails, and then counts none of the appended ones). dropDeferred()
  // forgets them unwritten.
  void deferWrites(bool on);
  bool deferring() const;
  Status writeDeferred();
  void dropDeferred();
  // Records (or parts of records) this handle has written to the file.
  std::uint64_t recordsWritten() const;

  // The append/header lock, for callers that must serialise with appends.
  Status lockHeader();
  void unlockHeader();

  const MemoFile* memo() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace qx::xbase
