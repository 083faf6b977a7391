#include "datasafety/import/cardindextable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "data/dbcheck.h"
#include "data/reorganisation.h"
#include "data/schema.h"
#include "data/tablecheck.h"
#include "datasafety/import/codepage.h"
#include "datasafety/import/mydbserver.h"
#include "platform/win/cp1252.h"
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

// `n` bytes at `at`; false when the file ends before.
bool readAt(int fd, std::string* bytes, std::size_t n, off_t at) {
  bytes->assign(n, '\0');
  return xbase::readAll(fd, bytes->data(), n, at);
}

// Puts the records behind the header of the empty table at `path`.
Status writeRecords(const std::string& path, std::uint32_t headerLength, std::uint32_t count,
                    const std::string& records) {
  auto bytes = win::readFile(path);
  if (!bytes || bytes->size() < headerLength) return Status(Code::Io, path, "read new table");
  std::string file = bytes->substr(0, headerLength);
  for (int i = 0; i < 4; ++i) file[4 + static_cast<std::size_t>(i)] = static_cast<char>((count >> (8 * i)) & 0xFF);
  file += records;
  file += '\x1A';
  if (win::failAt(failpoint::kCardIndexWrite) || !win::writeFileAtomically(path, file))
    return Status(Code::Io, path, "write new table");
  return Status();
}

struct Mapping {
  int source;
  int target;
  char type;
};

}  // namespace

bool isCurrentPupil(std::string_view datei) { return !datei.empty() && datei[0] == '2'; }

CardIndexStage checkCardIndexTable(const std::string& bestand) {
  const int fd = win::openRegularFile(bestand);
  if (fd < 0) return {};  // judged by the copy that follows
  struct stat st{};
  std::string first, header, tail;
  xbase::DbfHeader h;
  CardIndexStage r;
  if (::fstat(fd, &st) != 0 || !readAt(fd, &first, 32, 0)) {
    r = fail(CardIndexStage::Unreadable, bestand + ": header too short");
  } else {
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::size_t length = static_cast<unsigned char>(first[8]) | static_cast<unsigned char>(first[9]) << 8;
    Status s = readAt(fd, &header, std::max<std::size_t>(32, std::min<std::uint64_t>(length, size)), 0)
                   ? Table::parseHeader(header, size, &h)
                   : Status(Code::Corrupt, bestand, "header unreadable");
    if (!s) {
      r = fail(CardIndexStage::Unreadable, bestand + ": " + s.toString());
    } else {
      const std::uint64_t end = h.headerLength + std::uint64_t(h.recordCount) * h.recordLength;
      if (size > end && !readAt(fd, &tail, std::min<std::uint64_t>(size - end, h.recordLength + 1), static_cast<off_t>(end)))
        tail.clear();
      if (s = Table::checkFileSize(h, size, tail); !s) {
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
    CardIndexStage checked = checkCardIndexTable(bestand);
    if (checked.kind != CardIndexStage::Ok) return checked;
    return fail(CardIndexStage::Unreadable, s.toString());
  }
  CardIndexStage result;
  const auto mark = codePageMark(src.path());
  result.mark = mark.value_or(0);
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
  if (!data::CREATEDB(target, data::kDBSCHUELER)) return fail(CardIndexStage::WriteFailed, "create " + target);
  Table out;
  if (Status s = out.open(target, {.exclusive = true}); !s) {
    removeTarget();
    return fail(CardIndexStage::WriteFailed, s.toString());
  }
  // The pupils fields the card-index table has under the same name and type letter.
  std::vector<Mapping> map;
  for (int t = 0; t < out.fieldCount(); ++t) {
    const xbase::Field& tf = out.fields()[static_cast<std::size_t>(t)];
    const int s = src.fieldIndex(tf.name);
    if (s >= 0 && src.fields()[static_cast<std::size_t>(s)].type == tf.type) map.push_back({s, t, tf.type});
  }

  // The new file is ours and nobody else's yet: its records are built in
  // memory and written behind the header the engine made.
  std::string records;
  // A failed move ends the walk; it is checked after the loop as well.
  Status moved = src.goTop();
  for (; moved && !src.eof(); moved = src.skip()) {
    ++result.read;
    const std::string& r = src.record();
    if (src.isNull(r, datei) || !isCurrentPupil(src.fieldBytes(r, datei))) continue;
    std::string rec = out.blankRecord();
    bool replaced = false;
    for (const Mapping& m : map) {
      if (src.isNull(r, m.source)) continue;
      const xbase::Field& tf = out.fields()[static_cast<std::size_t>(m.target)];
      if (m.type == 'C') {
        // The text in Windows-1252, cut or padded to the pupils field; only
        // what the field keeps counts as replaced.
        const std::string text = decode(src.fieldBytes(r, m.source), *cp);
        std::string bytes = cp1252::fromUtf8(text, '?');
        if (!storedFitsTables(text, static_cast<std::size_t>(tf.len))) replaced = true;
        bytes.resize(static_cast<std::size_t>(tf.len), ' ');
        rec.replace(tf.offset, bytes.size(), bytes);
        continue;
      }
      Value v;
      if (!src.getField(r, m.source, &v)) continue;
      bool zeroed = false;
      v = convertForField(v, tf, &zeroed);
      if (zeroed) ++result.zeroed;
      if (!std::holds_alternative<std::monostate>(v)) (void)out.encodeField(m.target, v, &rec);
    }
    records += rec;
    ++result.kept;
    if (replaced) ++result.replaced;
  }
  if (!moved) {
    (void)out.close();  // removed below
    removeTarget();
    return fail(CardIndexStage::ReadFailed, moved.toString());
  }
  const std::string path = out.path();
  const std::uint32_t headerLength = out.headerLength();
  Status written = out.close();
  if (written) written = writeRecords(path, headerLength, result.kept, records);
  if (written) written = out.open(path, {.exclusive = true});
  if (written && out.recCount() != result.kept) written = Status(Code::Io, path, "record count differs");
  if (!written) {
    (void)out.close();  // removed below
    removeTarget();
    return fail(CardIndexStage::WriteFailed, written.toString());
  }
  (void)src.close();  // only read
  const bool indexed = data::CREATEINDEX(out, &data::kDBSCHUELER);
  if (Status closed = out.close(); !indexed || !closed) {
    removeTarget();
    return fail(CardIndexStage::WriteFailed, indexed ? closed.toString() : "index " + target);
  }
  return result;
}

}  // namespace qx::datasafety
