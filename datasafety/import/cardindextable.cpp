/*
 * Checks the card-index table and converts it into a new pupils table. checkCardIndexTable reads
 * the raw header through its own file descriptor, so damage can be named before the engine opens
 * the file. buildPupilsTable opens the source read-only and checks its code page and the DATEI
 * field. It then creates an empty pupils table, builds every kept record in memory, and writes
 * them behind the engine's header in one atomic file write. Finally it reopens the table to
 * compare the record count and builds the index. Every failure after the target is created goes
 * through removeTarget, so no partial target is left.
 */
#include "datasafety/import/cardindextable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "data/dbcheck.h"
#include "data/reorganisation.h"
#include "data/schema.h"
#include "data/tablecheck.h"
#include "datasafety/import/codepage.h"
#include "datasafety/import/mydbserver.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "platform/xbase/fileio.h"
#include "platform/xbase/files.h"
#include "platform/xbase/table.h"

namespace qx::datasafety {

namespace {

using xbase::Code;
using xbase::Status;
using xbase::Table;
using xbase::Value;

CardIndexStage fail(CardIndexStage::Kind kind, std::string detail) {
  CardIndexStage r;
  r.kind = kind;
  r.detail = std::move(detail);
  return r;
}

CardIndexStage fail(CardIndexStage::Kind kind, Status why) {
  CardIndexStage r = fail(kind, why.toString());
  r.why = std::move(why);
  return r;
}

// `n` bytes at `at`; false when the file ends before.
bool readAt(int fd, std::string* bytes, std::size_t n, off_t at) {
  // The buffer is sized first so readAll fills it in place; on a short file its contents do not
  // count.
  bytes->assign(n, '\0');
  return xbase::readAll(fd, bytes->data(), n, at);
}

// Puts the records behind the header of the empty table at `path`.
Status writeRecords(const std::string& path, std::uint32_t headerLength, std::uint32_t count,
                    const std::string& records) {
  auto bytes = win::readFile(path);
  if (!bytes || bytes->size() < headerLength) return Status(Code::Io, path, "read new table");
  std::string file = bytes->substr(0, headerLength);
  // The record count sits in bytes 4..7, low byte first; e.g. 300 = 0x012C gives 2C 01 00 00.
  for (int i = 0; i < 4; ++i) file[4 + static_cast<std::size_t>(i)] = static_cast<char>((count >> (8 * i)) & 0xFF);
  file += records;
  // The end-of-file byte 0x1A follows the last record, as in the dBase format.
  file += '\x1A';
  if (win::failAt(failpoint::kCardIndexWrite)) return Status(Code::Io, path, "write new table");
  // errno is cleared so that a failure which sets no errno is reported as EIO, not as some earlier
  // error.
  errno = 0;
  if (!win::writeFileAtomically(path, file))
    return Status::fromErrno(errno ? errno : EIO, Code::Io, path, "write new table");
  return Status();
}

struct Mapping {
  int source;
  int target;
};

}  // namespace

bool isCurrentPupil(std::string_view datei) { return !datei.empty() && datei[0] == '2'; }

CardIndexStage checkCardIndexTable(const std::string& bestand) {
  const int fd = win::openRegularFile(bestand);
  // A file that cannot be opened counts as Ok here; the copy reports the problem.
  if (fd < 0) return {};  // judged by the copy that follows
  struct stat st{};
  std::string first, header, tail;
  xbase::DbfHeader h;
  CardIndexStage r;
  if (::fstat(fd, &st) != 0 || !readAt(fd, &first, 32, 0)) {
    r = fail(CardIndexStage::Unreadable, bestand + ": header too short");
  } else {
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    // Header length from bytes 8..9, low byte first; e.g. 0x41 0x03 gives 833.
    const std::size_t length = static_cast<unsigned char>(first[8]) | static_cast<unsigned char>(first[9]) << 8;
    // At least 32 bytes and at most the file size are read, so a header length beyond the end of
    // the file is read only as far as the file goes, and parseHeader judges it.
    Status s = readAt(fd, &header, std::max<std::size_t>(32, std::min<std::uint64_t>(length, size)), 0)
                   ? Table::parseHeader(header, size, &h)
                   : Status(Code::Corrupt, bestand, "header unreadable");
    if (!s) {
      r = fail(CardIndexStage::Unreadable, bestand + ": " + s.toString());
    } else {
      // Expected end of the records; e.g. header 833 with 100 records of 200 bytes gives 20833.
      const std::uint64_t end = h.headerLength + std::uint64_t(h.recordCount) * h.recordLength;
      // At most one record plus one byte past that end is read, enough for checkFileSize to see
      // what follows without reading a large file; if it cannot be read, it counts as empty.
      if (size > end && !readAt(fd, &tail, std::min<std::uint64_t>(size - end, h.recordLength + 1), static_cast<off_t>(end)))
        tail.clear();
      if (s = Table::checkFileSize(h, size, tail); !s) {
        // A file shorter than the header promises is Truncated; any other mismatch is Damaged.
        r = fail(size < end ? CardIndexStage::Truncated : CardIndexStage::Damaged, s.description());
        r.damage = data::damageText({bestand, Status(s.code(), bestand, s.description()), {}});
      }
    }
  }
  ::close(fd);
  return r;
}

CardIndexStage buildPupilsTable(const std::string& bestand, const std::string& target) {
  Table src;
  if (Status s = src.open(bestand, {.exclusive = false, .readOnly = true}); !s) {
    // If the engine cannot open the table, the raw check may name the damage; only when it finds
    // nothing is the result Unreadable with the engine's status.
    CardIndexStage checked = checkCardIndexTable(bestand);
    if (checked.kind != CardIndexStage::Ok) return checked;
    return fail(CardIndexStage::Unreadable, s.toString());
  }
  CardIndexStage result;
  const auto mark = codePageMark(src.path());
  result.mark = mark.value_or(0);
  // With no readable mark, cp stays empty and the result is UnknownCodePage with mark 0.
  const auto cp = mark ? codePageOfMark(*mark) : std::nullopt;
  if (!cp) {
    CardIndexStage r = fail(CardIndexStage::UnknownCodePage, "code-page mark " + markText(result.mark));
    r.mark = result.mark;
    return r;
  }
  const int datei = src.fieldIndex("DATEI");
  if (datei < 0 || src.fields()[static_cast<std::size_t>(datei)].type != 'C')
    return fail(CardIndexStage::NoDatei, "no character field DATEI");

  auto removeTarget = [&] { (void)xbase::eraseTableFiles(target, xbase::kAllFiles); };
  if (Status s = data::createTable(target, data::kDBSCHUELER); !s) return fail(CardIndexStage::WriteFailed, s);
  Table out;
  if (Status s = out.open(target, {.exclusive = true}); !s) {
    removeTarget();
    return fail(CardIndexStage::WriteFailed, s);
  }
  // The pupils fields the card-index table has under the same name, whatever
  // their type letter there: each value is converted as the medium import
  // converts it (a field with a damaged type letter is read as text).
  std::vector<Mapping> map;
  // Pupils fields that the source lacks get no mapping and stay blank.
  for (int t = 0; t < out.fieldCount(); ++t)
    if (const int s = src.fieldIndex(out.fields()[static_cast<std::size_t>(t)].name); s >= 0) map.push_back({s, t});
  auto abandon = [&](CardIndexStage::Kind kind, const Status& why) {
    (void)out.close();  // removed below
    removeTarget();
    return fail(kind, why);
  };

  // The new file is ours and nobody else's yet: its records are built in
  // memory and written behind the header the engine made.
  std::string records;
  // A failed move ends the walk; it is checked after the loop as well.
  Status moved = src.goTop();
  for (; moved && !src.eof(); moved = src.skip()) {
    ++result.read;
    const std::string& r = src.record();
    // Each live record counts as read; only those whose DATEI begins with "2" are kept.
    if (src.isNull(r, datei) || !isCurrentPupil(src.fieldBytes(r, datei))) continue;
    std::string rec = out.blankRecord();
    bool replaced = false;
    for (const Mapping& m : map) {
      // A value that cannot be read is never left out: the pupils would lose it.
      Value v;
      if (Status got = src.getField(r, m.source, &v); !got) {
        // Only Corrupt and MemoMissing count as damage in the table; any other failure, such as a
        // lost connection, is ReadFailed.
        if (got.code() != Code::Corrupt && got.code() != Code::MemoMissing)
          return abandon(CardIndexStage::ReadFailed, got);
        CardIndexStage damaged = abandon(CardIndexStage::Damaged, got);
        damaged.damage = "Das Feld \u201E" + src.fields()[static_cast<std::size_t>(m.source)].name +
                         "\u201C im Datensatz " + std::to_string(src.recNo()) + " lässt sich nicht lesen.";
        return damaged;
      }
      bool zeroed = false, lost = false;
      v = carryValue(v, *cp, out.fields()[static_cast<std::size_t>(m.target)], &zeroed, &lost);
      if (zeroed) ++result.zeroed;
      if (lost) replaced = true;
      // An empty value leaves the field as it is in the blank record.
      if (std::holds_alternative<std::monostate>(v)) continue;
      if (Status put = out.encodeField(m.target, v, &rec); !put) return abandon(CardIndexStage::WriteFailed, put);
    }
    records += rec;
    ++result.kept;
    if (replaced) ++result.replaced;
  }
  if (!moved) return abandon(CardIndexStage::ReadFailed, moved);
  const std::string path = out.path();
  const std::uint32_t headerLength = out.headerLength();
  // The engine's file is closed first so that writeRecords reads a complete header.
  Status written = out.close();
  if (written) written = writeRecords(path, headerLength, result.kept, records);
  // Reopening lets the record count check what actually reached the disk.
  if (written) written = out.open(path, {.exclusive = true});
  if (written && out.recCount() != result.kept) written = Status(Code::Io, path, "record count differs");
  if (!written) return abandon(CardIndexStage::WriteFailed, written);
  (void)src.close();  // only read
  const bool indexed = data::CREATEINDEX(out, &data::kDBSCHUELER);
  // Failure of either the index or the close removes the target.
  if (Status closed = out.close(); !indexed || !closed) {
    removeTarget();
    return indexed ? fail(CardIndexStage::WriteFailed, closed) : fail(CardIndexStage::WriteFailed, "index " + target);
  }
  return result;
}

}  // namespace qx::datasafety
