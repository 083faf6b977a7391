/*
 * Implements a compound index on top of a CdxFile. A directory tree rooted at header 0 maps tag
 * names, padded to 10 bytes, to tag header offsets. Each tag has a header page, an expression pool
 * page in the next 512 bytes, and its own key tree. Every public operation runs between begin and
 * finish; begin reloads tags_ through load() when the file reports a change by another handle.
 * Reads leave their place in cursor_, which lets step walk to a neighbour in the same leaf while
 * the file generation stays unchanged.
 */
#include "platform/xbase/cdx_index.h"
#include "platform/win/text.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace qx::xbase {

namespace {

// Key length of the directory tree: tag names are stored upper-cased and space-padded to this many
// bytes.
constexpr int kNameLength = 10;
constexpr std::uint8_t kOptUnique = 0x01;
constexpr std::uint8_t kOptFor = 0x08;
constexpr std::uint8_t kOptCompact = 0x20;
constexpr std::uint8_t kOptCompound = 0x40;
constexpr std::uint8_t kOptStructural = 0x80;
// A header with any bit outside this set is rejected as Unsupported, both for tag headers and for
// the directory header.
constexpr std::uint8_t kOptKnown = kOptUnique | kOptFor | kOptCompact | kOptCompound | kOptStructural;

// Drops trailing spaces and NULs only, e.g. "CUST  \0" gives "CUST"; leading blanks stay.
std::string trimName(std::string_view s) {
  std::size_t n = s.size();
  while (n && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return std::string(s.substr(0, n));
}

// Accepts 1 to 10 ASCII letters, digits or underscores; every other character, including a space,
// fails.
bool validName(std::string_view s) {
  if (s.empty() || s.size() > static_cast<std::size_t>(kNameLength)) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// Directory key for a tag name, e.g. "cust" gives "CUST" plus six spaces; resize would cut a
// longer name, but validName keeps names at 10 or fewer.
std::string nameKey(std::string_view name) {
  std::string k = win::asciiUpper(name);
  k.resize(kNameLength, ' ');
  return k;
}

// At most the first n bytes, so a prefix longer than a tag's key length is cut to fit.
std::string_view cut(std::string_view s, std::size_t n) { return s.substr(0, std::min(s.size(), n)); }

}  // namespace

// The range check comes before any read: offset 1536 in a 2048-byte file fails because 1536 + 1024
// > 2048, while 1024 passes because 2048 is not greater than 2048.
CdxStatus cdxReadTagHeader(CdxFile& file, std::uint32_t offset, CdxTagInfo& out) {
  if (offset % kCdxPageSize || offset < 2 * kCdxPageSize ||
      static_cast<std::uint64_t>(offset) + 2 * kCdxPageSize > file.fileSize())
    return CdxStatus::Corrupt;
  CdxPage h, pool;
  if (CdxStatus s = file.readHeaderPage(offset, h); s != CdxStatus::Ok) return s;
  if (CdxStatus s = file.readHeaderPage(offset + kCdxPageSize, pool); s != CdxStatus::Ok) return s;
  const std::uint8_t* p = h.data();
  const int keyLength = cdxGet16(p + 12);
  const std::uint8_t opt = p[14];
  if (keyLength < 1 || keyLength > kCdxMaxKeyLength) return CdxStatus::Corrupt;
  // The compact bit is required; a header without it is Unsupported even when no unknown bits are
  // set.
  if ((opt & ~kOptKnown) || !(opt & kOptCompact)) return CdxStatus::Unsupported;
  const int order = cdxGet16(p + 502);
  // Only 0 (ascending) and 1 (descending) are read; a larger order value is Unsupported.
  if (order > 1) return CdxStatus::Unsupported;
  const int keyPos = cdxGet16(p + 508), keyLen = cdxGet16(p + 510);
  int forPos = cdxGet16(p + 504);
  const int forLen = cdxGet16(p + 506);
  // A zero for-position means the for expression follows directly after the key expression, at
  // keyLen.
  if (forPos == 0) forPos = keyLen;
  // keyLen counts the terminating NUL, so a key expression needs at least one character plus that
  // NUL.
  if (keyLen < 2 || keyPos + keyLen > 512 || forPos + forLen > 512) return CdxStatus::Corrupt;
  auto text = [&](int pos, int len) {
    const char* b = reinterpret_cast<const char*>(pool.data() + pos);
    // Stops at the first NUL inside the field, so a field without a NUL yields at most len bytes.
    return std::string(b, strnlen(b, static_cast<std::size_t>(len)));
  };
  out.keyExpr = text(keyPos, keyLen);
  // A length of 1 holds only the terminator, so it gives no for expression.
  out.forExpr = forLen > 1 ? text(forPos, forLen) : std::string();
  if (out.keyExpr.empty()) return CdxStatus::Corrupt;
  // The for bit set with an empty expression is inconsistent and counts as Corrupt.
  if ((opt & kOptFor) && out.forExpr.empty()) return CdxStatus::Corrupt;
  out.keyLength = keyLength;
  out.unique = opt & kOptUnique;
  out.descending = order == 1;
  out.header = offset;
  return CdxStatus::Ok;
}

// Lays out the pages that cdxReadTagHeader reads back. For key "NAME" and no for expression,
// keyLen = 5 and forLen = 1, the key is at pool offset 0 and the for expression at 5. Each
// terminator comes from the zero-initialised pool page.
CdxStatus CdxIndex::writeTagHeader(std::uint32_t offset, const CdxTagSpec& spec) {
  CdxPage h{}, pool{};
  std::uint8_t* p = h.data();
  CdxPage old;
  // Keep the root pointer; a new header gets its tree right after.
  if (file_.readHeaderPage(offset, old) == CdxStatus::Ok) cdxPut32(p, cdxGet32(old.data()));
  cdxPut32(p + 4, kCdxNone);
  cdxPut16(p + 12, static_cast<std::uint16_t>(spec.keyLength));
  p[14] = kOptCompact | kOptCompound | (spec.unique ? kOptUnique : 0) |
          (spec.forExpr.empty() ? 0 : kOptFor);
  p[15] = 1;
  const auto keyLen = static_cast<std::uint16_t>(spec.keyExpr.size() + 1);
  const auto forLen = static_cast<std::uint16_t>(spec.forExpr.size() + 1);
  cdxPut16(p + 502, spec.descending ? 1 : 0);
  cdxPut16(p + 504, keyLen);
  cdxPut16(p + 506, forLen);
  cdxPut16(p + 508, 0);
  cdxPut16(p + 510, keyLen);
  std::memcpy(pool.data(), spec.keyExpr.data(), spec.keyExpr.size());
  std::memcpy(pool.data() + keyLen, spec.forExpr.data(), spec.forExpr.size());
  if (CdxStatus s = file_.writeHeaderPage(offset, h); s != CdxStatus::Ok) return s;
  return file_.writeHeaderPage(offset + kCdxPageSize, pool);
}

// A directory that fails the first read session closes the file again, so isOpen() reports false
// after any failure.
CdxStatus CdxIndex::open(const std::string& path, bool readOnly) {
  close();
  if (CdxStatus s = file_.open(path, readOnly); s != CdxStatus::Ok) return s;
  CdxStatus s = finish(begin(false));
  if (s != CdxStatus::Ok) close();
  return s;
}

// Writes an empty directory: header page 0 with the 10-byte name key length, a zeroed pool page at
// 512, and an empty tree for header 0. The session's end status counts only when every write
// succeeded.
CdxStatus CdxIndex::create(const std::string& path, const std::optional<win::Sharing>& kin) {
  close();
  if (CdxStatus s = file_.create(path, kin); s != CdxStatus::Ok) return s;
  CdxStatus s = file_.beginWrite();
  if (s == CdxStatus::Ok) {
    CdxPage h{}, pool{};
    std::uint8_t* p = h.data();
    cdxPut32(p + 4, kCdxNone);
    cdxPut16(p + 12, kNameLength);
    p[14] = kOptCompact | kOptCompound | kOptStructural;
    p[15] = 1;
    s = file_.writeHeaderPage(0, h);
    if (s == CdxStatus::Ok) s = file_.writeHeaderPage(kCdxPageSize, pool);
    if (s == CdxStatus::Ok) s = CdxTree(file_, 0, kNameLength, CdxKeyKind::Character).initEmpty();
    const CdxStatus e = file_.end();
    if (s == CdxStatus::Ok) s = e;
  }
  if (s == CdxStatus::Ok) s = finish(begin(false));
  if (s != CdxStatus::Ok) close();
  return s;
}

void CdxIndex::close() {
  file_.close();
  tags_.clear();
  ++version_;
}

// ASCII case-insensitive, ignoring trailing spaces and NULs in the argument; returns a position in
// tags_ or -1.
int CdxIndex::findTag(std::string_view name) const {
  // Compared in place: the server looks its order up on every move.
  std::size_t n = name.size();
  while (n && (name[n - 1] == ' ' || name[n - 1] == '\0')) --n;
  const std::string_view want = name.substr(0, n);
  for (std::size_t i = 0; i < tags_.size(); ++i) {
    const std::string& have = tags_[i].name;
    if (have.size() != want.size()) continue;
    std::size_t k = 0;
    while (k < want.size() && win::asciiUpper(have[k]) == win::asciiUpper(want[k])) ++k;
    if (k == want.size()) return static_cast<int>(i);
  }
  return -1;
}

// Stored under the upper-cased trimmed name, so later load() calls give the tag this kind again
// after a reload.
void CdxIndex::setKind(std::string_view name, CdxKeyKind kind) {
  const std::string n = win::asciiUpper(trimName(name));
  kinds_[n] = kind;
  for (auto& t : tags_)
    if (win::asciiUpper(t.name) == n) t.kind = kind;
}

// Rebuilds tags_ from the directory tree. Any bad entry clears tags_ before returning, so a
// failure never leaves a partial list.
CdxStatus CdxIndex::load() {
  tags_.clear();
  ++version_;
  CdxPage h;
  if (CdxStatus s = file_.readHeaderPage(0, h); s != CdxStatus::Ok) return s;
  // Fewer than three pages cannot hold the two directory header pages and any tree page.
  if (file_.fileSize() < 3 * kCdxPageSize) return CdxStatus::Corrupt;
  const std::uint8_t opt = h[14];
  if (cdxGet16(h.data() + 12) != kNameLength) return CdxStatus::Corrupt;
  // Both compact and compound must be set in the directory header.
  if ((opt & ~kOptKnown) || (opt & (kOptCompact | kOptCompound)) != (kOptCompact | kOptCompound))
    return CdxStatus::Unsupported;
  std::vector<CdxEntry> dir;
  if (CdxStatus s = CdxTree(file_, 0, kNameLength, CdxKeyKind::Character).readAll(dir);
      s != CdxStatus::Ok)
    return s;
  std::set<std::string> names;
  std::set<std::uint32_t> headers;
  for (const auto& e : dir) {
    CdxTagInfo t;
    if (CdxStatus s = cdxReadTagHeader(file_, e.recno, t); s != CdxStatus::Ok) {
      tags_.clear();
      return s;
    }
    t.name = trimName(e.key);
    // A second tag with the same name in any case, or two names pointing to one header, makes the
    // directory Corrupt.
    if (t.name.empty() || !names.insert(win::asciiUpper(t.name)).second || !headers.insert(e.recno).second) {
      tags_.clear();
      return CdxStatus::Corrupt;
    }
    auto k = kinds_.find(win::asciiUpper(t.name));
    t.kind = k == kinds_.end() ? CdxKeyKind::Character : k->second;
    tags_.push_back(std::move(t));
  }
  // Tag numbers are positions in this list ordered by header offset, so they can shift after any
  // load.
  std::sort(tags_.begin(), tags_.end(),
            [](const CdxTagInfo& a, const CdxTagInfo& b) { return a.header < b.header; });
  return CdxStatus::Ok;
}

// When reloading fails, the session is ended here, which leaves finish() only the error to return.
CdxStatus CdxIndex::begin(bool write) {
  if (!file_.isOpen()) return CdxStatus::IoError;
  CdxStatus s = write ? file_.beginWrite() : file_.beginRead();
  if (s != CdxStatus::Ok) return s;
  if (file_.changedOutside()) {
    s = load();
    if (s != CdxStatus::Ok) file_.end();
  }
  return s;
}

// Ends an open session. The first error wins over the status of end().
CdxStatus CdxIndex::finish(CdxStatus s) {
  if (!file_.inSession()) return s;
  const CdxStatus e = file_.end();
  return s == CdxStatus::Ok ? e : s;
}

CdxStatus CdxIndex::refresh() { return finish(begin(false)); }

// After a hold that found an outside change, the tags are reloaded in a read session inside the
// hold. On any failure the hold is released, so the caller is left holding nothing.
CdxStatus CdxIndex::hold(bool write) {
  if (!file_.isOpen()) return CdxStatus::IoError;
  CdxStatus s = file_.hold(write);
  if (s != CdxStatus::Ok || !file_.changedOutside()) return s;
  s = file_.beginRead();
  if (s == CdxStatus::Ok) {
    s = load();
    const CdxStatus e = file_.end();
    if (s == CdxStatus::Ok) s = e;
  }
  if (s != CdxStatus::Ok) file_.release();
  return s;
}

// The tag is not checked here; callers test validTag first.
CdxTree CdxIndex::tree(int tag) {
  const CdxTagInfo& t = tags_[tag];
  return CdxTree(file_, t.header, t.keyLength, t.kind);
}

// Every key must be exactly spec.keyLength bytes (a negative length counts as 0). The entries are
// packed into one flat buffer and freed before the build.
CdxStatus CdxIndex::addTag(const CdxTagSpec& spec, std::vector<CdxEntry> entries) {
  const std::size_t n = entries.size(), len = static_cast<std::size_t>(std::max(spec.keyLength, 0));
  for (const auto& e : entries)
    if (e.key.size() != len) return CdxStatus::Invalid;
  CdxFlatKeys flat;
  flat.keys.resize(n * len);
  flat.recnos.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::memcpy(flat.keys.data() + i * len, entries[i].key.data(), len);
    flat.recnos[i] = entries[i].recno;
  }
  entries.clear();
  entries.shrink_to_fit();
  return addTagFlat(spec, flat);
}

// The two expressions plus their terminators must fit in one 512-byte pool page, e.g. 300 + 210 +
// 2 = 512 passes and 300 + 211 + 2 fails. An embedded NUL would cut the text when it is read back.
CdxStatus CdxIndex::addTagFlat(const CdxTagSpec& spec, CdxFlatKeys& flat, CdxSortScratch* scratch) {
  if (!validName(spec.name) || spec.keyLength < 1 || spec.keyLength > kCdxMaxKeyLength ||
      spec.keyExpr.empty() || spec.keyExpr.size() + spec.forExpr.size() + 2 > kCdxPageSize ||
      spec.keyExpr.find('\0') != std::string::npos || spec.forExpr.find('\0') != std::string::npos)
    return CdxStatus::Invalid;
  const std::size_t n = flat.recnos.size(), len = static_cast<std::size_t>(spec.keyLength);
  // Keys beyond n * len bytes are ignored.
  if (flat.keys.size() < n * len) return CdxStatus::Invalid;
  // Sort by (mapped key bytes, recno): the mapped keys sit side by side in
  // one buffer and only entry numbers move; then the bytes are mapped back.
  CdxSortScratch own;
  std::vector<std::uint32_t>& order = scratch ? scratch->order : own.order;
  {
    // Sorting happens before begin(true), so it runs outside the file lock.
    cdxMapSortBytes(spec.kind, flat.keys.data(), n * len);
    const char* base = flat.keys.data();
    cdxSortEntries(base, len, flat.recnos.data(), n, order, scratch ? scratch : &own);
    // Entries are sorted by (key, recno), so each run of equal keys keeps its lowest recno. For
    // example, A/5, A/2, B/1 sorts to A/2, A/5, B/1 and keeps A/2 and B/1.
    if (spec.unique && n > 1) {
      std::size_t kept = 1;
      for (std::size_t i = 1; i < n; ++i)
        if (std::memcmp(base + order[i] * len, base + order[kept - 1] * len, len) != 0) order[kept++] = order[i];
      order.resize(kept);
    }
    // Restores the caller's key bytes; order only holds entry numbers into them.
    cdxUnmapSortBytes(spec.kind, flat.keys.data(), n * len);
  }
  std::string name = win::asciiUpper(spec.name);
  // Recorded before the write session, so the kind stays recorded even if the build later fails.
  kinds_[name] = spec.kind;
  CdxStatus s = begin(true);
  if (s != CdxStatus::Ok) return s;
  CdxTagSpec stored = spec;
  stored.name = name;
  // A tag that already has this name is rebuilt at its existing header instead of getting a new
  // one.
  const int existing = findTag(name);
  std::uint32_t header = 0;
  std::vector<std::uint32_t> old;
  if (existing >= 0) {
    header = tags_[existing].header;
    // A damaged old tree keeps its pages, never freed on a guess.
    if (tree(existing).pages(old) != CdxStatus::Ok) old.clear();
  } else {
    s = file_.allocHeaderAtEnd(header);
  }
  if (s == CdxStatus::Ok) s = writeTagHeader(header, stored);
  // The new tree is written completely before the root moves to it; only
  // then are the old pages given back.
  // The new tree's pages go out in large writes, all before the root moves.
  if (s == CdxStatus::Ok) {
    file_.beginBuildWrites();
    s = CdxTree(file_, header, spec.keyLength, spec.kind).build(flat, order);
    const CdxStatus e = file_.endBuildWrites();
    if (s == CdxStatus::Ok) s = e;
  }
  // Old pages are freed only after the new tree and its header are in place.
  for (std::size_t i = 0; s == CdxStatus::Ok && i < old.size(); ++i) s = file_.freePage(old[i]);
  // Only a new tag needs a directory entry; a rebuilt one keeps its name and header.
  if (s == CdxStatus::Ok && existing < 0)
    s = CdxTree(file_, 0, kNameLength, CdxKeyKind::Character).insert({nameKey(name), header}, false);
  // Reloads so that tags_ shows the new or rebuilt tag in header order.
  if (s == CdxStatus::Ok) s = load();
  return finish(s);
}

// Releases the tag's tree pages, erases its directory entry, frees its two header pages, and then
// reloads; the first failure stops the sequence.
CdxStatus CdxIndex::removeTag(std::string_view name) {
  CdxStatus s = begin(true);
  if (s != CdxStatus::Ok) return s;
  const int t = findTag(name);
  if (t < 0) return finish(CdxStatus::NotFound);
  const std::uint32_t header = tags_[t].header;
  s = tree(t).release();
  if (s == CdxStatus::Ok)
    s = CdxTree(file_, 0, kNameLength, CdxKeyKind::Character).erase({nameKey(tags_[t].name), header});
  if (s == CdxStatus::Ok) s = file_.freePage(header);
  if (s == CdxStatus::Ok) s = file_.freePage(header + kCdxPageSize);
  if (s == CdxStatus::Ok) s = load();
  return finish(s);
}

// Applies all changes in one write session and stops at the first failure; changes made before it
// are not undone here. Erasing an entry that is missing counts as success.
CdxStatus CdxIndex::apply(const std::vector<CdxChange>& changes) {
  CdxStatus s = begin(true);
  if (s != CdxStatus::Ok) return s;
  for (const auto& c : changes) {
    if (!validTag(c.tag) || static_cast<int>(c.entry.key.size()) != tags_[c.tag].keyLength) {
      s = CdxStatus::Invalid;
      break;
    }
    CdxTree t = tree(c.tag);
    s = c.insert ? t.insert(c.entry, tags_[c.tag].unique) : t.erase(c.entry);
    if (s == CdxStatus::NotFound && !c.insert) s = CdxStatus::Ok;
    if (s != CdxStatus::Ok) break;
  }
  return finish(s);
}

// Shared by first, last and the bounds. cursor_.tag is reset before placing, so a failed placement
// leaves no cursor that stepCached would trust.
template <typename Place>
CdxStatus CdxIndex::placed(int tag, std::optional<CdxEntry>& out, Place place) {
  out.reset();
  CdxStatus s = begin(false);
  if (s != CdxStatus::Ok) return s;
  if (!validTag(tag)) return finish(CdxStatus::Invalid);
  CdxReader r = reader(tag);
  CdxFlatPos& pos = cursor_.pos;
  cursor_.tag = -1;
  s = place(r, pos);
  if (s == CdxStatus::Ok) remember(tag, pos, out);
  return finish(s);
}

CdxStatus CdxIndex::first(int tag, std::optional<CdxEntry>& out) {
  return placed(tag, out, [](CdxReader& r, CdxFlatPos& pos) { return r.first(pos); });
}

CdxStatus CdxIndex::last(int tag, std::optional<CdxEntry>& out) {
  return placed(tag, out, [](CdxReader& r, CdxFlatPos& pos) { return r.last(pos); });
}

CdxReader CdxIndex::reader(int tag) {
  const CdxTagInfo& t = tags_[tag];
  return CdxReader(file_, t.header, t.keyLength, t.kind);
}

// A position past either end clears the cursor and leaves out as it was. The generation taken here
// lets stepCached reuse the leaf only until pages may change.
void CdxIndex::remember(int tag, CdxFlatPos& pos, std::optional<CdxEntry>& out) {
  // pos is the cursor's own place: nothing is copied but the entry.
  if (!pos.valid()) {
    cursor_.tag = -1;
    return;
  }
  cursor_.tag = tag;
  cursor_.generation = file_.generation();
  if (!out) out.emplace();
  out->key.assign(pos.key());
  out->recno = pos.recno();
}

namespace {
// Entry i of the cursor's leaf matches e in recno, key length and key bytes.
bool sameEntry(const CdxFlatPos& pos, int i, const CdxEntry& e) {
  return pos.leaf.recnos[static_cast<std::size_t>(i)] == e.recno &&
         e.key.size() == static_cast<std::size_t>(pos.leaf.keyLength) &&
         std::memcmp(pos.leaf.key(i), e.key.data(), e.key.size()) == 0;
}
}  // namespace

// Fast path for step. It needs the same tag and generation, finds from at the cursor index or by
// scanning the leaf, and returns false to send the caller to a full search. For example, with leaf
// count 4 and index 3, stepping forward gives j = 4, which follows the sibling link.
bool CdxIndex::stepCached(int tag, const CdxEntry& from, bool forward, std::optional<CdxEntry>& out) {
  if (cursor_.tag != tag || cursor_.generation != file_.generation() || !cursor_.pos.valid()) return false;
  CdxFlatPos& pos = cursor_.pos;
  const int n = pos.leaf.count;
  int i = pos.index;
  if (!sameEntry(pos, i, from)) {
    i = 0;
    while (i < n && !sameEntry(pos, i, from)) ++i;
    if (i == n) return false;
  }
  const int j = forward ? i + 1 : i - 1;
  if (j < 0 || j >= n) {
    // Over the edge of the leaf: along the sibling link.
    pos.index = i;
    CdxReader r = reader(tag);
    if ((forward ? r.next(pos) : r.prev(pos)) != CdxStatus::Ok || !pos.valid()) {
      cursor_.tag = -1;
      return false;
    }
  } else {
    pos.index = j;
  }
  // Keys out of order: the full path decides.
  const CdxProbe probe{from.key, true, from.recno, false};
  const int c = probe.compare(tags_[tag].kind, pos.leaf.key(pos.index), pos.leaf.keyLength, pos.recno());
  // The reached entry must lie strictly after from when going forward, or strictly before it when
  // going back.
  if (forward ? c <= 0 : c >= 0) {
    cursor_.tag = -1;
    return false;
  }
  remember(tag, pos, out);
  return true;
}

// Moves to the entry after from, or the one before it. Going back, the first entry not less than
// from is found first, then the previous one; if no entry is found, the last entry of the tag is
// taken.
CdxStatus CdxIndex::step(int tag, const CdxEntry& from, bool forward, std::optional<CdxEntry>& out) {
  CdxStatus s = begin(false);
  if (s != CdxStatus::Ok) {
    out.reset();
    return s;
  }
  if (!validTag(tag)) {
    out.reset();
    return finish(CdxStatus::Invalid);
  }
  if (stepCached(tag, from, forward, out)) return finish(CdxStatus::Ok);
  // from may be out itself: the probe keeps its own copy.
  const CdxEntry target = from;
  out.reset();
  CdxReader r = reader(tag);
  const CdxKeyKind kind = tags_[tag].kind;
  CdxFlatPos& pos = cursor_.pos;
  cursor_.tag = -1;
  if (forward) {
    s = r.lowerBound(CdxProbe{target.key, true, target.recno, true}, pos);
  } else {
    s = r.lowerBound(CdxProbe{target.key, true, target.recno, false}, pos);
    if (s == CdxStatus::Ok) s = pos.valid() ? r.prev(pos) : r.last(pos);
  }
  if (s == CdxStatus::Ok && pos.valid()) {
    // Keys out of order would let a walk turn back on itself.
    const int c = CdxProbe{target.key, true, target.recno, false}.compare(kind, pos.leaf.key(pos.index),
                                                                          pos.leaf.keyLength, pos.recno());
    // Gives Corrupt instead of returning an entry that would let a caller's walk repeat.
    if (forward ? c <= 0 : c >= 0) return finish(CdxStatus::Corrupt);
    remember(tag, pos, out);
  }
  return finish(s);
}

// Probe without recno; the prefix is cut to the tag's key length, and strict is passed through.
CdxStatus CdxIndex::lowerBound(int tag, std::string_view prefix, bool strict,
                               std::optional<CdxEntry>& out) {
  return placed(tag, out, [&](CdxReader& r, CdxFlatPos& pos) {
    const std::string_view p = cut(prefix, static_cast<std::size_t>(tags_[tag].keyLength));
    return r.lowerBound(CdxProbe{p, false, 0, strict}, pos);
  });
}

// Searches with the strictness inverted, then steps back one entry; when the search runs past the
// end, the last entry is taken instead.
CdxStatus CdxIndex::upperBound(int tag, std::string_view prefix, bool strict,
                               std::optional<CdxEntry>& out) {
  return placed(tag, out, [&](CdxReader& r, CdxFlatPos& pos) {
    const std::string_view p = cut(prefix, static_cast<std::size_t>(tags_[tag].keyLength));
    CdxStatus s = r.lowerBound(CdxProbe{p, false, 0, !strict}, pos);
    if (s == CdxStatus::Ok) s = pos.valid() ? r.prev(pos) : r.last(pos);
    return s;
  });
}

// Collects recnos from the first key not less than low, while a key's first hi.size() bytes
// compare no greater than hi. Because of this, high "AB" still takes "ABZZ".
CdxStatus CdxIndex::range(int tag, std::string_view low, std::string_view high, std::vector<std::uint32_t>& out) {
  out.clear();
  CdxStatus s = begin(false);
  if (s != CdxStatus::Ok) return s;
  if (!validTag(tag)) return finish(CdxStatus::Invalid);
  const std::size_t len = static_cast<std::size_t>(tags_[tag].keyLength);
  const std::string_view hi = cut(high, len);
  const CdxKeyKind kind = tags_[tag].kind;
  CdxReader r = reader(tag);
  CdxFlatPos pos;
  s = r.lowerBound(CdxProbe{cut(low, len), false, 0, false}, pos);
  // Sibling links that run in a circle end the read.
  std::uint64_t leaves = 0;
  std::uint32_t page = pos.leaf.page;
  while (s == CdxStatus::Ok && pos.valid() && cdxCompareKeys(kind, pos.key().substr(0, hi.size()), hi) <= 0) {
    out.push_back(pos.recno());
    s = r.next(pos);
    // More leaf changes than the file has pages can only come from sibling links that repeat.
    if (pos.leaf.page != page && ++leaves > file_.pageLimit()) s = CdxStatus::Corrupt;
    page = pos.leaf.page;
  }
  return finish(s);
}

// Decodes all entries of the tag's tree within one read session.
CdxStatus CdxIndex::readAll(int tag, std::vector<CdxEntry>& out) {
  out.clear();
  CdxStatus s = begin(false);
  if (s != CdxStatus::Ok) return s;
  if (!validTag(tag)) return finish(CdxStatus::Invalid);
  s = tree(tag).readAll(out);
  return finish(s);
}

// Collects only the record numbers of the tag, in one read session.
CdxStatus CdxIndex::readRecnos(int tag, std::vector<std::uint32_t>& out) {
  out.clear();
  CdxStatus s = begin(false);
  if (s != CdxStatus::Ok) return s;
  if (!validTag(tag)) return finish(CdxStatus::Invalid);
  s = reader(tag).recnos(out);
  return finish(s);
}

// Finds the first entry not less than e; found is set only when that entry equals e in both key
// and recno.
CdxStatus CdxIndex::contains(int tag, const CdxEntry& e, bool& found) {
  found = false;
  CdxStatus s = begin(false);
  if (s != CdxStatus::Ok) return s;
  if (!validTag(tag)) return finish(CdxStatus::Invalid);
  CdxTree t = tree(tag);
  const CdxKeyKind kind = t.kind();
  CdxPos pos;
  s = t.lowerBound([&](const CdxEntry& x) { return cdxCompareEntries(kind, x, e) < 0; }, pos);
  if (s == CdxStatus::Ok && pos.valid()) found = pos.entry() == e;
  return finish(s);
}

}  // namespace qx::xbase
