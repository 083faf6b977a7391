#include "datasafety/import/cardindextable.h"

#include <sys/stat.h>


#include "data/dbcheck.h"
#include "data/reorganisation.h"
#include "data/schema.h"
#include "datasafety/import/codepage.h"
#include "datasafety/import/mydbserver.h"
#include "platform/win/cp1252.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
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

// Records the header counts against the bytes the file holds.
bool truncated(const std::string& path, std::string* detail) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  unsigned char h[12] = {};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  const bool ok = std::fread(h, 1, sizeof h, f) == sizeof h;
  std::fclose(f);
  if (!ok) return false;
  const std::uint64_t count = h[4] | (h[5] << 8) | (h[6] << 16) | (std::uint64_t(h[7]) << 24);
  const std::uint64_t header = h[8] | (h[9] << 8), length = h[10] | (h[11] << 8);
  // A header that does not fit the file is garbage, not a cut-off table.
  if (length == 0 || header > static_cast<std::uint64_t>(st.st_size)) return false;
  const std::uint64_t need = header + count * length;
  if (need <= static_cast<std::uint64_t>(st.st_size)) return false;
  *detail = "header counts " + std::to_string(count) + " records, file holds " +
            std::to_string(length ? (static_cast<std::uint64_t>(st.st_size) - std::min<std::uint64_t>(header, st.st_size)) / length : 0);
  return true;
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

CardIndexStage buildPupilsTable(const std::string& bestand, const std::string& target) {
  Table src;
  if (Status s = src.open(bestand, {.exclusive = false, .readOnly = true}); !s) {
    std::string detail;
    if (truncated(bestand, &detail)) return fail(CardIndexStage::Truncated, detail + " (" + s.toString() + ")");
    return fail(CardIndexStage::Unreadable, s.toString());
  }
  {
    std::string detail;
    if (truncated(src.path(), &detail)) return fail(CardIndexStage::Truncated, detail);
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
  for (Status s = src.goTop(); !src.eof(); s = src.skip()) {
    if (!s) {
      out.close();
      removeTarget();
      return fail(CardIndexStage::Unreadable, s.toString());
    }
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
  const std::string path = out.path();
  const std::uint32_t headerLength = out.headerLength();
  out.close();
  Status written = writeRecords(path, headerLength, result.kept, records);
  if (written) written = out.open(path, {.exclusive = true});
  if (written && out.recCount() != result.kept) written = Status(Code::Io, path, "record count differs");
  if (!written) {
    out.close();
    removeTarget();
    return fail(CardIndexStage::WriteFailed, written.toString());
  }
  src.close();
  if (!data::CREATEINDEX(out, &data::kDBSCHUELER)) {
    out.close();
    removeTarget();
    return fail(CardIndexStage::WriteFailed, "index " + target);
  }
  out.close();
  return result;
}

}  // namespace qx::datasafety
