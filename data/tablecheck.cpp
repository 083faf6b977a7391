/*
 * Checks xbase tables record by record, puts their damage into words for the user, and rescues the
 * readable records of a damaged table. A rescue runs in stages. buildCandidate writes every
 * complete record under a usable header into a temporary table, copies the memo file, finds the
 * damaged records and repairs those whose only fault is an unreadable memo. finishCandidate
 * rewrites that table with the good records, checks it and indexes it; recoverTable then keeps the
 * damaged files under a Defekt_ name and swaps the new ones in. tidyLeftovers removes temporary
 * files only when every table is present, intact and held exclusively.
 */
#include "data/tablecheck.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

#include "data/reorganisation.h"
#include "data/tools.h"
#include "platform/xbase/files.h"
#include "platform/xbase/memo.h"
#include "platform/win/files.h"

namespace qx::data {

namespace {

using xbase::Code;
using xbase::Status;

// Tables and memo files are read whole, however long (as before the
// check; a FIFO or device in their place is refused at once).
std::optional<std::string> readWhole(const std::string& path) {
  return win::readFile(path, std::numeric_limits<std::size_t>::max());
}

Status writeNew(const std::string& path, const std::string& bytes) {
  // Without O_CREAT the file must already exist, as the reserved temporary name or the file
  // copyMemo creates; O_TRUNC empties it and O_NOFOLLOW refuses a symbolic link at that path.
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Status::fromErrno(errno, Code::Io, path, "create");
  bool ok = win::writeAll(fd, bytes);
  const int err = errno;
  // Success needs both the full write and a successful fsync, so the bytes are on the disk before
  // the file is used; the saved errno is replaced by EIO when it is zero.
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  return ok ? Status() : Status::fromErrno(err ? err : EIO, Code::Io, path, "write");
}

// Little-endian, as the table header stores its numbers: put16 of 0x0123 writes 0x23, then 0x01.
void put16(std::string& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Header bytes of the damaged file with its own field list when that can be
// read (header and record length taken from the fields), else those of the
// class's structure.
bool layoutOf(const std::string& bytes, const std::string& folder, const TableClass& cls, std::string* header) {
  // Field descriptors are 32 bytes each from offset 32; the scan stops at the 0x0D terminator
  // after at most 255 descriptors. A terminator in the first slot means there are no fields, and
  // the class's structure is used instead.
  for (std::size_t at = 32; at < bytes.size() && at <= 32 + 32 * 255; at += 32) {
    if (static_cast<unsigned char>(bytes[at]) != 0x0D) continue;
    if (at == 32) break;
    // A stored header length with a backlink or padding byte after the terminator is kept.
    const std::size_t stored = static_cast<unsigned char>(bytes[8]) | (static_cast<unsigned char>(bytes[9]) << 8);
    // With two fields the terminator sits at 96: a stored length of 98 or 360 that lies within the
    // file is kept, and anything else gives 97, the terminator included.
    const std::size_t length = (stored == at + 2 || stored == at + 264) && stored <= bytes.size() ? stored : at + 1;
    std::string h = bytes.substr(0, length);
    // Starts at 1 for the deletion-flag byte that begins each record, then adds the length byte at
    // offset 16 of each descriptor; a type M at offset 11 marks a memo table.
    std::uint32_t recLen = 1;
    bool memo = false;
    for (std::size_t f = 32; f + 32 <= at; f += 32) {
      recLen += static_cast<unsigned char>(h[f + 16]);
      memo = memo || h[f + 11] == 'M';
    }
    // The version, a zero record count and the computed header and record lengths replace the
    // damaged values, so only the field list comes from the file; the header is used only when
    // parseHeader accepts it.
    h[0] = static_cast<char>(memo ? xbase::Table::kVersionMemo : xbase::Table::kVersionPlain);
    put32(h, 4, 0);
    put16(h, 8, static_cast<std::uint32_t>(h.size()));
    put16(h, 10, recLen);
    xbase::DbfHeader parsed;
    if (recLen <= 0xFFFF && xbase::Table::parseHeader(h, h.size(), &parsed).ok()) {
      *header = h;
      return true;
    }
    break;
  }
  // Fallback: a table of the class's structure is created under a temporary name and its header is
  // read back.
  std::string tmp;
  if (!xbase::makeTempFile(folder, ".dbf", &tmp).ok()) return false;
  ::unlink(tmp.c_str());
  const bool made = xbase::Table::create(tmp, toFieldDefs(DBSTRUCTFROMSERVERCLASS(cls))).ok();
  const std::optional<std::string> created = made ? readWhole(tmp) : std::nullopt;
  // A temporary table left behind is tidied at the next start.
  (void)xbase::eraseTableFiles(tmp, xbase::kAllFiles);
  // At least the 32-byte header start plus the end byte must be there; the last byte is dropped so
  // that records can follow the header.
  if (!created || created->size() < 33) return false;
  *header = created->substr(0, created->size() - 1);  // without the end byte
  return true;
}

// The memo file for the new table: a copy of the old one (its next free
// block put behind its end when the header says otherwise), or an empty one.
Status copyMemo(const std::string& tableFile, const std::string& target) {
  // A missing companion memo file, an unreadable one or one shorter than a memo header gives a new
  // empty memo file instead.
  const std::string old = xbase::findCompanion(tableFile, ".fpt");
  std::optional<std::string> read = old.empty() ? std::nullopt : readWhole(old);
  if (!read || read->size() < xbase::MemoFile::kHeaderSize) return xbase::MemoFile::create(target);
  std::string bytes = std::move(*read);
  std::uint32_t next = 0, bs = 0;
  if (!xbase::MemoFile::parseHeader(bytes, bytes.size(), &next, &bs).ok()) {
    // When the header does not parse, the block size is taken big-endian from bytes 6 and 7, and
    // the next free block in bytes 0 to 3 is set to the first block past the end: 1000 bytes in
    // 64-byte blocks give 16.
    bs = (static_cast<unsigned char>(bytes[6]) << 8) | static_cast<unsigned char>(bytes[7]);
    if (bs == 0) return xbase::MemoFile::create(target);
    const std::uint64_t end = (bytes.size() + bs - 1) / bs;
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((end >> (24 - 8 * i)) & 0xFF);
  }
  // O_EXCL makes the copy fail when the target already exists; the empty file then lets writeNew,
  // which does not create files, fill it.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Status::fromErrno(errno, Code::Io, target, "create");
  ::close(fd);
  return writeNew(target, bytes);
}

// Builds the candidate table (every complete record of the damaged file) at
// `tmp` and finds its readable records.
struct Candidate {
  // Header bytes the new table is written with; its bytes 10 and 11 give recordLength.
  std::string header;
  // Every complete record of the damaged file, back to back; repaired records are patched in here.
  std::string records;
  std::uint32_t recordLength = 0;
  // 1-based numbers of the records kept, in ascending order.
  std::vector<std::uint32_t> good;
  // Number of complete records after the header; a partial tail is not counted.
  std::uint32_t found = 0;
  // Memo fields emptied because their text could not be read.
  std::uint32_t memosLost = 0;
};

// Empties the memo fields of `record` whose text cannot be read (a block
// number the memo file does not hold readably) and counts them in `lost`.
// False, and `record` as it was, when that does not make the record whole:
// a memo pointer that is no number, or another field, is damage of the record.
bool withoutUnreadableMemos(const xbase::Table& t, std::string* record, std::uint32_t* lost) {
  // Works on a copy, so a failure leaves the caller's record untouched.
  std::string repaired = *record;
  std::uint32_t emptied = 0;
  for (int i = 0; i < t.fieldCount(); ++i) {
    const xbase::Field& f = t.fields()[static_cast<std::size_t>(i)];
    if (f.type != 'M') continue;
    std::uint32_t block = 0;
    // A pointer that does not parse as a block number is damage to the record itself.
    if (!xbase::Table::memoBlock(t.fieldBytes(repaired, i), &block)) return false;
    std::string text;
    if (block == 0 || t.readMemoBytes(repaired, i, &text).ok()) continue;
    // A 4-byte memo field holds a binary block number and is zeroed; wider ones are blanked with
    // spaces.
    repaired.replace(f.offset, static_cast<std::size_t>(f.len), static_cast<std::size_t>(f.len), f.len == 4 ? '\0' : ' ');
    ++emptied;
  }
  // No emptied field means the damage lies elsewhere; the repaired record must also pass
  // checkRecord to count.
  if (emptied == 0 || !t.checkRecord(repaired).ok()) return false;
  *record = std::move(repaired);
  *lost += emptied;
  return true;
}

Status buildCandidate(const std::string& tableFile, const TableClass& cls, const std::string& tmp, Candidate* c) {
  const std::optional<std::string> read = readWhole(tableFile);
  if (!read) return Status::fromErrno(errno, Code::Io, tableFile, "read");
  const std::string& bytes = *read;
  // The layout may come from the damaged file's own fields or from the class, so recordLength is
  // read from the chosen header.
  if (!layoutOf(bytes, win::folderOf(tmp), cls, &c->header)) return Status(Code::Io, tableFile, "no layout");
  const std::size_t hdr = c->header.size();
  c->recordLength = static_cast<unsigned char>(c->header[10]) | (static_cast<unsigned char>(c->header[11]) << 8);
  // Only whole records count: a 97-byte header, 30-byte records and a 400-byte file give 10
  // records, and the last 3 bytes are dropped.
  c->found = bytes.size() > hdr ? static_cast<std::uint32_t>((bytes.size() - hdr) / c->recordLength) : 0;
  c->records = c->found ? bytes.substr(hdr, std::size_t(c->found) * c->recordLength) : std::string();
  std::string file = c->header;
  put32(file, 4, c->found);
  file += c->records;
  file += '\x1A';
  // The temporary table carries every complete record, so the engine's own record check can judge
  // each one.
  if (Status s = writeNew(tmp, file); !s) return s;
  // A memo file is made only when the header's version byte marks a memo table.
  if (c->header[0] == static_cast<char>(xbase::Table::kVersionMemo))
    if (Status s = copyMemo(tableFile, xbase::withExtension(tmp, ".fpt")); !s) return s;
  xbase::Table t;
  if (Status s = t.open(tmp, {.exclusive = true}); !s) return s;
  // damagedRecords lists numbers in ascending order, so `b` walks it in step with `r`; a damaged
  // record is kept only once emptying its unreadable memos has made it whole.
  const std::vector<std::uint32_t> bad = damagedRecords(t);
  std::size_t b = 0;
  for (std::uint32_t r = 1; r <= c->found; ++r) {
    if (b < bad.size() && bad[b] == r) {
      ++b;
      std::string record = c->records.substr(std::size_t(r - 1) * c->recordLength, c->recordLength);
      if (!withoutUnreadableMemos(t, &record, &c->memosLost)) continue;
      c->records.replace(std::size_t(r - 1) * c->recordLength, c->recordLength, record);
    }
    c->good.push_back(r);
  }
  (void)t.close();  // only read
  return Status();
}

// The readable records only, then checked and indexed.
Status finishCandidate(const std::string& tmp, const TableClass& cls, const Candidate& c) {
  std::string file = c.header;
  // The record count becomes the number of kept records, which are written in their old order.
  put32(file, 4, static_cast<std::uint32_t>(c.good.size()));
  for (std::uint32_t r : c.good) file += c.records.substr(std::size_t(r - 1) * c.recordLength, c.recordLength);
  file += '\x1A';
  if (Status s = writeNew(tmp, file); !s) return s;
  xbase::Table t;
  if (Status s = t.open(tmp, {.exclusive = true}); !s) return s;
  Status first;
  // The table is reopened and checked again: the count must match and no record may fail,
  // otherwise the first failure is carried in the status.
  if (t.recCount() != c.good.size() || !damagedRecords(t, &first).empty())
    return Status(Code::Corrupt, tmp, "recovered table fails its check " + first.toString());
  if (!CREATEINDEX(t, &cls)) return Status(Code::Io, tmp, "index");
  return Status();
}

std::string listOfRecords(const std::vector<std::uint32_t>& bad) {
  std::string s;
  // At most ten numbers, and " und " joins the last only when all are shown: 3, 7, 9 give "3, 7
  // und 9", while twelve numbers give ten, then " und 2 weitere".
  const std::size_t shown = std::min<std::size_t>(bad.size(), 10);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) s += i + 1 == shown && shown == bad.size() ? " und " : ", ";
    s += std::to_string(bad[i]);
  }
  if (shown < bad.size()) s += " und " + std::to_string(bad.size() - shown) + " weitere";
  return s;
}

std::string baseOf(const std::string& path) {
  // The part after the last slash, or the whole path when there is none.
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool TableCheck::damaged() const {
  // Bad records, or a status of corruption, a missing memo file or an unsupported format, count as
  // damage; other failures, such as a sharing violation or an I/O error, do not.
  if (!badRecords.empty()) return true;
  switch (status.code()) {
    case Code::Corrupt: case Code::MemoMissing: case Code::Unsupported: return true;
    default: return false;
  }
}

std::vector<std::uint32_t> damagedRecords(xbase::Table& table, Status* first) {
  std::vector<std::uint32_t> bad;
  const std::uint32_t n = table.recCount();
  // Blocks span 256 KiB, so 100-byte records give 2621 per block, and a record longer than 256 KiB
  // gives one.
  const std::size_t length = table.recordLength();
  // Read in blocks; a block that does not read whole is read record by record.
  const std::uint32_t perBlock =
      static_cast<std::uint32_t>(std::max<std::size_t>(1, (256u << 10) / std::max<std::size_t>(length, 1)));
  std::string block, buffer;
  for (std::uint32_t from = 1; from <= n; from += perBlock) {
    const std::uint32_t count = std::min(perBlock, n - from + 1);
    // When the block read fails, each record is read and checked alone, so only the unreadable
    // ones are listed.
    const bool whole = table.readRecords(from, count, &block).ok();
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint32_t r = from + k;
      Status s;
      if (whole)
        s = table.checkRecord(std::string_view(block).substr(static_cast<std::size_t>(k) * length, length));
      else if (s = table.readRecord(r, &buffer); s)
        s = table.checkRecord(buffer);
      if (s) continue;
      // Only the first bad record fills `first`, prefixed with its number.
      if (first && bad.empty())
        *first = Status(s.code(), s.fileName(), "record " + std::to_string(r) + ": " + s.description());
      bad.push_back(r);
    }
    // Leaves after the last block, which is exactly when from > n - count, so `from += perBlock`
    // cannot wrap past the largest count.
    if (from > n - count) break;
  }
  return bad;
}

TableCheck checkTable(const std::string& file) {
  TableCheck c;
  // The path is resolved to its actual letter case; a failed open is returned as the status with
  // no bad records.
  c.file = win::resolveCase(file);
  xbase::Table t;
  c.status = t.open(c.file, {.readOnly = true});
  if (!c.status) return c;
  // The status of a successful open stays as it is unless a record fails, and then it becomes that
  // first record's failure.
  c.badRecords = damagedRecords(t, &c.status);
  return c;
}

std::string damageText(const TableCheck& c) {
  const Status& s = c.status;
  const std::string& d = s.description();
  const std::string memo = baseOf(xbase::withExtension(c.file, ".fpt"));
  // Bad records come first; after them the status is matched by code and by the leading words of
  // the engine's English description, falling back to the damaged-header text.
  if (!c.badRecords.empty())
    return c.badRecords.size() == 1 ? "Der Datensatz " + listOfRecords(c.badRecords) + " ist unlesbar."
                                    : "Die Datensätze " + listOfRecords(c.badRecords) + " sind unlesbar.";
  if (s.code() == Code::MemoMissing) return "Die Memodatei \u201E" + memo + "\u201C fehlt.";
  if (d.rfind("memo", 0) == 0) return "Die Memodatei \u201E" + memo + "\u201C ist beschädigt.";
  unsigned count = 0;
  unsigned long long size = 0, held = 0;
  // Parses the engine's count message: "record count 50 in the header, the file of 1000 bytes
  // holds 40 records" gives 50 and 40, plus the note that the file is too short.
  if (std::sscanf(d.c_str(), "record count %u in the header, the file of %llu bytes holds %llu records", &count, &size,
                  &held) == 3)
    return "Im Kopf der Datei stehen " + std::to_string(count) + " Datensätze, die Datei enthält aber " +
           std::to_string(held) + (held < count ? " (sie ist zu kurz)." : ".");
  if (d.rfind("record length", 0) == 0 || d.rfind("field past the end", 0) == 0)
    return "Die Satzlänge im Kopf der Datei passt nicht zu ihren Feldern.";
  if (d.rfind("header", 0) == 0 || d.rfind("file shorter", 0) == 0)
    return "Der Kopf der Datei ist unvollständig oder hat die falsche Länge.";
  if (s.code() == Code::Io) return "Die Datei kann nicht gelesen werden.";
  return "Der Kopf der Datei ist beschädigt; sie ist keine lesbare Tabelle mehr.";
}

std::vector<SpecialFile> specialFilesOf(const std::string& tableFile) {
  std::vector<SpecialFile> found;
  const std::string dbf = win::resolveCase(xbase::withDefaultExtension(tableFile, ".dbf"));
  for (const char* ext : {".dbf", ".fpt", ".cdx"}) {
    // The table file itself is always looked at; memo and index files only when a companion
    // exists.
    const std::string f = std::string(ext) == ".dbf" ? dbf : xbase::findCompanion(dbf, ext);
    if (f.empty()) continue;
    if (const xbase::FileKind kind = xbase::fileKind(f); xbase::isSpecial(kind)) {
      std::string target(4096, '\0');
      // readlink fills the target only for links; for any other kind it fails and the target stays
      // empty, and targets longer than 4096 bytes are cut.
      const ssize_t n = ::readlink(f.c_str(), target.data(), target.size());
      target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      found.push_back({f, kind, target});
    }
  }
  return found;
}

std::string specialFilesText(const std::vector<SpecialFile>& found) {
  std::string lines;
  bool linked = false;
  for (const SpecialFile& f : found) {
    lines += "\r\n    \u201E" + f.path + "\u201C ist " + xbase::fileKindText(f.kind);
    // Only links get the note about the file elsewhere; other kinds get the advice to check the
    // data folder.
    if (f.kind == xbase::FileKind::Link) {
      linked = true;
      lines += " (\u201E" + f.target + "\u201C)";
    }
    lines += ".";
  }
  // Following the link would work on that file until the next reorganisation put a copy in its place.
  const std::string link =
      linked ? "\r\n\r\nDie Datei an anderer Stelle wurde nicht benutzt: sonst könnten die Änderungen unbemerkt "
               "teils dort und teils in einer Kopie im Datenordner landen. Bitte lassen Sie die Datei an anderer Stelle "
               "anstelle der Verknüpfung in den Datenordner verschieben (nicht kopieren) oder den Ordner, in dem sie "
               "liegt, als Datenordner eintragen (Eintrag "
               "\u201EDatenverzeichnis\u201C in \u201EQXProjekt.ini\u201C), und starten Sie das Programm dann neu."
             : std::string();
  return std::string(found.size() == 1 ? "Im Datenordner ist unter dem Namen einer Tabellendatei keine gewöhnliche Datei:"
                                       : "Im Datenordner sind unter den Namen von Tabellendateien keine gewöhnlichen "
                                         "Dateien:") +
         lines +
         "\r\n\r\nDiese Tabelle wurde weder geöffnet noch neu angelegt, umgewandelt oder reorganisiert; es wurde "
         "nichts verändert." +
         (!link.empty() ? link
                        : "\r\n\r\nBitte lassen Sie prüfen, ob der Datenordner richtig eingerichtet ist (zum "
                          "Beispiel ob ein Netzlaufwerk verbunden ist), und starten Sie das Programm dann neu.");
}

std::string refusalText(const TableCheck& c) {
  // A sharing violation is not damage and gets its own text; every other status is put into words
  // by damageText.
  if (c.status.code() == Code::SharingViolation)
    return "Die Tabelle \u201E" + baseOf(c.file) +
           "\u201C wird gerade an einem anderen Arbeitsplatz bearbeitet.\r\nEs wurde nichts verändert. Bitte "
           "versuchen Sie es später noch einmal.";
  return "Die Tabelle \u201E" + baseOf(c.file) + "\u201C ist beschädigt oder nicht lesbar.\r\n" + damageText(c) +
         "\r\nEs wurde nichts verändert. Beim nächsten Programmstart wird die Tabelle geprüft und die Rettung der "
         "lesbaren Datensätze angeboten.";
}

std::string defectName(const std::string& tableFile, const std::tm& day) {
  char date[48];
  // Year with four digits, month and day with two each, all taken from `day`.
  std::snprintf(date, sizeof date, "%04d%02d%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
  return win::folderOf(tableFile) + "Defekt_" + date + "_" + baseOf(tableFile);
}

// Only counts: the candidate is built and its temporary table and memo file are removed, leaving
// the table untouched; no index is made here, so there is no index file to remove.
Recovery planRecovery(const std::string& tableFile, const TableClass& cls) {
  Recovery r;
  const std::string table = win::resolveCase(tableFile);
  std::string tmp;
  if (r.status = xbase::makeTempFile(win::folderNoSlash(table), ".dbf", &tmp); !r.status)
    return r;
  Candidate c;
  // On failure the status is returned together with whatever counts buildCandidate reached.
  r.status = buildCandidate(table, cls, tmp, &c);
  r.found = c.found;
  r.recovered = static_cast<std::uint32_t>(c.good.size());
  r.memosLost = c.memosLost;
  ::unlink(tmp.c_str());
  ::unlink(xbase::withExtension(tmp, ".fpt").c_str());
  return r;
}

Recovery recoverTable(const std::string& tableFile, const TableClass& cls, const std::tm& day) {
  Recovery r;
  const std::string table = win::resolveCase(tableFile);
  const std::string folder = win::folderNoSlash(table);
  std::string tmp;
  if (r.status = xbase::makeTempFile(folder, ".dbf", &tmp); !r.status) return r;
  // Removes every file of the temporary table, on each failure path after the temporary name
  // exists.
  auto dropTemp = [&] {
    for (const char* ext : {".dbf", ".fpt", ".cdx"}) ::unlink(xbase::withExtension(tmp, ext).c_str());
  };
  Candidate c;
  r.status = buildCandidate(table, cls, tmp, &c);
  r.found = c.found;
  r.recovered = static_cast<std::uint32_t>(c.good.size());
  r.memosLost = c.memosLost;
  if (r.status) r.status = finishCandidate(tmp, cls, c);
  if (!r.status) {
    dropTemp();
    return r;
  }
  // The damaged files under their new names: links, so the bytes stay as they are.
  const std::string first = defectName(table, day);
  std::string kept = first;
  // Only the .dbf name is tested; while it exists, _2, _3 and so on go before the extension, as in
  // Defekt_…_Schueler_2.dbf.
  for (int n = 2; win::pathExists(kept); ++n)
    kept = first.substr(0, first.rfind('.')) + "_" + std::to_string(n) + first.substr(first.rfind('.'));
  std::vector<std::string> made;
  for (const char* ext : {".dbf", ".fpt", ".cdx"}) {
    const std::string from = std::string(ext) == ".dbf" ? table : xbase::findCompanion(table, ext);
    if (from.empty()) continue;
    const std::string to = xbase::withExtension(kept, ext);
    Status s;
    // A hard link keeps the damaged bytes without copying; an existing target is refused rather
    // than overwritten, and only a link that fails for another reason falls back to copyFileSafe.
    if (::link(from.c_str(), to.c_str()) != 0) {
      if (errno == EEXIST) s = Status(Code::Io, to, "exists");
      else if (win::pathExists(to)) s = Status(Code::Io, to, "exists");
      else s = copyFileSafe(from, to);
    }
    if (!s) {
      // Failure removes the names made so far and the temporary files, so the table is left as it
      // was found.
      for (const std::string& m : made) ::unlink(m.c_str());
      dropTemp();
      r.status = s;
      return r;
    }
    made.push_back(to);
  }
  // Only now are the table's files replaced by the temporary ones; on failure the kept names are
  // undone as well.
  r.status = xbase::replaceTableFiles(table, tmp, xbase::kAllFiles);
  if (!r.status) {
    for (const std::string& m : made) ::unlink(m.c_str());
    dropTemp();
    return r;
  }
  // keptAs is set only when every step has succeeded.
  r.keptAs = kept;
  return r;
}

Leftovers tidyLeftovers(const std::string& dataFolder,
                        const std::vector<std::pair<std::string, const TableClass*>>& tables) {
  Leftovers l;
  const std::string folder = win::withSlash(dataFolder);
  // Interrupted replaces are completed before the folder is listed.
  xbase::finishInterruptedReplaces(folder);
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      // Leftovers are names that start with ~qx and are longer than that prefix, or sibling
      // temporary names.
      if ((name.rfind("~qx", 0) == 0 && name.size() > 3) || win::isSiblingTemp(name)) l.files.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(l.files.begin(), l.files.end());
  // A replace under way holds its journal; its files are not left over.
  if (l.files.empty() || xbase::replaceUnderWay(folder)) return l;
  for (const auto& [file, cls] : tables) {
    // A missing or damaged table keeps every leftover and records the reason, since the leftovers
    // may hold its only good copy.
    if (!win::isRegularFileNoCase(file)) l.keptBecause = baseOf(file) + " fehlt";
    else if (checkTable(file).damaged()) l.keptBecause = baseOf(win::resolveCase(file)) + " ist beschädigt";
    if (!l.keptBecause.empty()) return l;
  }
  // Held exclusively: no other workstation is in the middle of a pack or conversion.
  std::vector<std::unique_ptr<xbase::Table>> held;
  for (const auto& [file, cls] : tables) {
    held.push_back(std::make_unique<xbase::Table>());
    // A table that cannot be opened exclusively ends the tidy with nothing removed and no reason
    // given.
    if (!held.back()->open(file, {.exclusive = true}).ok()) return l;
  }
  // A leftover may be a second name of a table held here (a backup link a
  // rename could not take back): it goes once the tables are let go.
  std::vector<std::string> secondNames;
  for (const std::string& name : l.files) {
    // Only regular files are removed.
    if (xbase::fileKind(folder + name) != xbase::FileKind::Regular) continue;
    if (xbase::heldOpen(folder + name)) secondNames.push_back(name);
    else (void)xbase::removeFile(folder + name);
  }
  // Closing the held tables first lets their second names be removed last.
  held.clear();
  for (const std::string& name : secondNames) (void)xbase::removeFile(folder + name);
  // Set even when a removal fails, since those results are ignored.
  l.removed = true;
  return l;
}

std::string leftoversText(const Leftovers& l) {
  std::string names;
  // Lists at most five names and adds an ellipsis line when there are more.
  for (std::size_t i = 0; i < l.files.size() && i < 5; ++i) names += "\r\n    " + l.files[i];
  if (l.files.size() > 5) names += "\r\n    ...";
  return "Im Datenordner liegen " + std::to_string(l.files.size()) +
         " Zwischendateien einer unterbrochenen Arbeit:" + names + "\r\n\r\nSie wurden nicht gelöscht, weil die Tabelle " +
         l.keptBecause +
         ". Vielleicht enthalten sie die einzige gute Kopie der Daten. Bitte löschen Sie sie nicht und spielen Sie "
         "im Zweifel eine Sicherheitskopie zurück.";
}

}  // namespace qx::data
