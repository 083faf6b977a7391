/*
 * Shared table tools: the table list, the conversion between engine field definitions and
 * structure rows, the record copy with read-back verification, file copies through temporary
 * names, a shared-lock holder and a byte comparison. COPYDB pairs fields by name and type letter,
 * appends and fills one target record per source record, and then rereads each copied record.
 * CopyResult counts refusals and mismatches and keeps only the first failing status. copyPairAside
 * builds on copyFileSafe: both files go to temporary names in the target folder and are renamed
 * into place only after both copies succeeded. Fail points checked through win::failAt turn chosen
 * steps into failures.
 */
#include "data/tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "foundation/globals.h"
#include "foundation/trace.h"
#include "platform/win/cp1252.h"
#include "platform/win/failpoint.h"
#include "platform/xbase/files.h"
#include "platform/xbase/heldfiles.h"
#include "platform/xbase/lock.h"
#include "platform/win/files.h"

namespace qx::data {

std::vector<std::pair<std::string, const TableClass*>> tableList(int mode, const std::string& dataFolder) {
  // Only mode 1 gives tables; any other mode gives an empty list.
  if (mode != 1) return {};
  const std::string f = win::withSlash(dataFolder);
  return {{f + kDBSCHUELER.fileName, &kDBSCHUELER}, {f + kDBPROJEKTE.fileName, &kDBPROJEKTE}};
}

std::vector<std::pair<std::string, const TableClass*>> GETFILES(int mode) {
  QX_TRACE("GETFILES");
  return tableList(mode, globalDataFolder());
}

std::string fileBaseName(const std::string& path) {
  // Takes the part after the last '/', or the whole path if there is none, then cuts at the last
  // dot. For example, "x/Schueler.dbf" gives "Schueler", "a.b.dbf" gives "a.b", and a name without
  // a dot stays as it is.
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

Structure DBSTRUCT(const xbase::Table& table) {
  QX_TRACE("DBSTRUCT");
  Structure rows;
  for (const xbase::FieldDef& f : table.structure())
    rows.push_back(StructRow{f.name, std::string(1, f.type), f.len, f.dec, f.name});
  return rows;
}

std::vector<xbase::FieldDef> toFieldDefs(const Structure& s) {
  std::vector<xbase::FieldDef> defs;
  for (const StructRow& r : s)
    defs.push_back(xbase::FieldDef{r.name, r.type.empty() ? 'C' : r.type[0], r.length, r.decimals});
  return defs;
}

namespace {

// Indexes into the source and target field lists. The memo flag makes verification compare decoded
// values instead of stored bytes.
struct FieldPair {
  int source;
  int target;
  bool memo;
};

// For each source field, takes the first target field with the same name and the same type letter.
// A field whose name matches but whose type differs is not copied. The pairs follow the source
// field order.
std::vector<FieldPair> commonFields(const xbase::Table& source, const xbase::Table& target) {
  std::vector<FieldPair> pairs;
  const auto& sf = source.fields();
  const auto& tf = target.fields();
  for (int i = 0; i < static_cast<int>(sf.size()); ++i) {
    for (int j = 0; j < static_cast<int>(tf.size()); ++j) {
      if (tf[j].name == sf[i].name && tf[j].type == sf[i].type) {
        pairs.push_back({i, j, sf[i].type == 'M'});
        break;
      }
    }
  }
  return pairs;
}

// Keeps only the first failure; later failures are still counted by the caller but leave the
// status as it is.
void keepFirst(CopyResult& r, const xbase::Status& s) {
  if (r.status.ok() && !s.ok()) r.status = s;
}

}  // namespace

bool COPYDB(xbase::Table& source, xbase::Table& target, ProgressTarget* progress, CopyResult* out) {
  QX_TRACE("COPYDB");
  CopyResult r;
  if (!source.isOpen() || !target.isOpen()) {
    r.status = xbase::Status(xbase::Code::NotOpen);
    if (out) *out = r;
    return false;
  }
  const std::vector<FieldPair> pairs = commonFields(source, target);
  const std::uint32_t n = source.recCount();
  // The first appended record is expected at the target's record count plus one. For example, a
  // target with 5 records gives firstNew 6, and after 3 copies its count must be 8 (6 - 1 + 3).
  const std::uint32_t firstNew = target.recCount() + 1;
  std::uint32_t i = 0;

  QX_LINE();
  keepFirst(r, source.goTop());
  // Only a failing goTop or skip, or a failed append, ends the loop; a refused field value just
  // moves on to the next field.
  while (r.status.ok() && !source.eof()) {
    ++r.expected;
    std::uint32_t recno = 0;
    QX_LINE();
    xbase::Status s = target.append(&recno);
    // A fail point that fires while the status is Ok turns into an Io status naming the target.
    if (!s.ok() || win::failAt(failpoint::kCopyDbAppend)) {
      keepFirst(r, s.ok() ? xbase::Status(xbase::Code::Io, target.path(), "copydb.append") : s);
      break;
    }
    // A record counts as copied once it is appended, even if some of its fields are refused
    // afterwards.
    ++r.copied;
    for (const FieldPair& p : pairs) {
      xbase::Value v;
      QX_LINE();
      s = source.fieldGet(p.source, &v);
      if (s.ok()) s = target.putField(recno, p.target, v);
      if (s.ok() && win::failAt(failpoint::kCopyDbPut)) s = xbase::Status(xbase::Code::DataWidth, target.path());
      if (!s.ok()) {
        ++r.refused;
        keepFirst(r, s);
      }
    }
    QX_LINE();
    keepFirst(r, source.skip(1));
    // Gives (i+1)*100/n per record; for example, with n = 4, the second record reports 50. Nothing
    // is reported when n is 0.
    if (progress && n > 0) progress->PERCENT((i + 1) * 100.0 / n);
    ++i;
  }

  // Verification: the target holds one record per visible source record,
  // each with the bytes (or memo text) its field makes of the source value.
  if (r.status.ok()) {
    // Runs only after a copy without failure. A record count that differs from the expected one
    // counts as one mismatch.
    if (target.recCount() != firstNew - 1 + r.copied) ++r.mismatched;
    std::uint32_t recno = firstNew;
    QX_LINE();
    // Walks the source again in the same order as the copy, so recno advances in step with the
    // records that were appended.
    xbase::Status s = source.goTop();
    std::string actual;
    while (s.ok() && !source.eof()) {
      // A record that cannot be read back counts as one mismatch and ends the verification.
      s = target.readRecord(recno, &actual);
      if (!s.ok() || win::failAt(failpoint::kCopyDbVerify)) {
        ++r.mismatched;
        break;
      }
      for (const FieldPair& p : pairs) {
        xbase::Value v;
        if (!source.fieldGet(p.source, &v).ok()) {
          ++r.mismatched;
          continue;
        }
        // Memo fields are compared by their decoded value. Other fields are encoded from the
        // source value into a blank record, and the field's bytes are compared with the stored
        // ones, so what the target's width makes of the value counts as a match.
        if (p.memo) {
          xbase::Value got;
          if (!target.getField(actual, p.target, &got).ok() || got != v) ++r.mismatched;
        } else {
          std::string want = target.blankRecord();
          if (!target.encodeField(p.target, v, &want).ok() ||
              target.fieldBytes(want, p.target) != target.fieldBytes(actual, p.target))
            ++r.mismatched;
        }
      }
      ++recno;
      s = source.skip(1);
    }
    keepFirst(r, s);
    // If the second pass walked a different number of records than were copied, that counts as one
    // more mismatch.
    if (recno != firstNew + r.copied) ++r.mismatched;
  }
  if (out) *out = r;
  return r.complete();
}

SharedTableLock::SharedTableLock(const std::string& dbfPath) {
  // openRegular refuses names that are not regular files. The read lock on the open byte fails
  // while someone else holds the table exclusively, and that gives SharingViolation.
  fd_ = xbase::openRegular(dbfPath, O_RDONLY, 0, &status_);
  if (fd_ < 0) return;
  if (!xbase::lockbytes::tryLock(fd_, xbase::lockbytes::kOpenByte, xbase::lockbytes::Mode::Read))
    status_ = xbase::Status(xbase::Code::SharingViolation, dbfPath, "in use");
}

SharedTableLock::~SharedTableLock() {
  xbase::closeHeld(fd_);
}

xbase::Status copyFileSafe(const std::string& from, const std::string& to) {
  // The source as the engine takes it: a FIFO, folder, device or dead link is refused by name.
  xbase::Status s;
  // Opened and closed at once only so that a source that is not a regular file is refused with the
  // engine's status.
  xbase::closeHeld(xbase::openRegular(from, O_RDONLY, 0, &s));
  if (!s) return s;
  // A server share refuses to replace a file that is open; so does this.
  if (xbase::heldOpen(to)) return xbase::Status(xbase::Code::SharingViolation, to, "held open");
  if (win::failAt(failpoint::kCopyRename)) return xbase::Status(xbase::Code::Io, to, "copy");
  // errno is cleared so that a failure without an errno is reported as EIO.
  errno = 0;
  if (!win::copyFileSafely(from, to)) return xbase::Status::fromErrno(errno ? errno : EIO, xbase::Code::Io, to, "copy");
  return s;
}

xbase::Status copyPairAside(const std::string& dbf, const std::string& memo, const std::string& altDbf,
                            const std::string& altFpt, bool* memoFailed) {
  if (memoFailed) *memoFailed = false;
  // The temporary files go into the folder of altDbf, so the later renames stay within that
  // folder.
  const std::string folder = win::folderNoSlash(altDbf);
  std::string tmpDbf, tmpFpt;
  // Removes whichever temporary files still exist and passes the given status on.
  auto drop = [&](xbase::Status s) {
    if (!tmpDbf.empty()) ::unlink(tmpDbf.c_str());
    if (!tmpFpt.empty()) ::unlink(tmpFpt.c_str());
    return s;
  };
  xbase::Status s = xbase::makeTempFile(folder, ".tmp", &tmpDbf);
  if (s.ok()) s = copyFileSafe(dbf, tmpDbf);
  if (!s.ok()) return drop(s);
  if (!memo.empty()) {
    s = xbase::makeTempFile(folder, ".tmp", &tmpFpt);
    if (s.ok()) s = copyFileSafe(memo, tmpFpt);
    if (!s.ok()) {
      if (memoFailed) *memoFailed = true;
      return drop(s);
    }
  }
  const std::string fpt = win::resolveCase(altFpt);
  if (!memo.empty()) {
    if (xbase::Status moved = xbase::renameFile(tmpFpt, fpt); !moved) {
      if (memoFailed) *memoFailed = true;
      return drop(moved);
    }
  }
  // Cleared once the memo copy is in place, so a later drop does not delete it.
  tmpFpt.clear();
  if (memo.empty()) ::unlink(fpt.c_str());  // an older copy does not belong to this one
  // The .dbf is renamed last, after the memo file is in place or removed.
  if (xbase::Status moved = xbase::renameFile(tmpDbf, win::resolveCase(altDbf)); !moved) return drop(moved);
  return xbase::Status();
}

bool sameContent(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  // Compares 32 KiB blocks. A file that cannot be opened gives false, as do blocks of differing
  // length or content. Two files that reach their end together give true, including two empty
  // files.
  std::string ba(1 << 15, '\0'), bb(1 << 15, '\0');
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    const auto na = fa.gcount(), nb = fb.gcount();
    if (na != nb || ba.compare(0, static_cast<std::size_t>(na), bb, 0, static_cast<std::size_t>(nb)) != 0) return false;
    if (na == 0) return true;
  }
}

}  // namespace qx::data
