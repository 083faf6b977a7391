/*
 * Searches and walks one index tree straight from cached page bytes. descend reads the root from
 * the tag header, binary-searches each interior page in place and decodes only the leaf it reaches
 * into a CdxFlatLeaf, whose keys sit side by side in one buffer. lowerBound, first and last start
 * there and then move along the leaf sibling links; next and prev move a CdxFlatPos by one entry.
 * A position is invalid once its leaf page is 0. Each walk carries a hop countdown taken from the
 * file's page limit, so a looping sibling chain ends in Corrupt.
 */
#include "platform/xbase/cdx_read.h"

#include <algorithm>
#include <cstring>

namespace qx::xbase {

namespace {

constexpr int kMaxDepth = 16;

// Header fields of one leaf: count entries, each packed into `bytes` little-endian bytes that hold
// rb bits of record number, then db bits of shared-prefix length, then the trailing-fill count,
// with the masks that cut each one out.
struct LeafLayout {
  int count = 0;
  std::uint32_t recMask = 0;
  int dupMask = 0, trailMask = 0, rb = 0, db = 0, bytes = 0;
};

// The leaf's header fields, checked as cdxDecodeLeaf checks them.
CdxStatus leafLayout(const std::uint8_t* p, int keyLength, LeafLayout& l) {
  const std::uint16_t attr = cdxGet16(p);
  if (!(attr & kCdxAttrLeaf) || attr > 3) return CdxStatus::Corrupt;
  if (keyLength < 1 || keyLength > kCdxMaxKeyLength) return CdxStatus::Corrupt;
  l.count = cdxGet16(p + 2);
  l.recMask = cdxGet32(p + 14);
  l.dupMask = p[18];
  l.trailMask = p[19];
  l.rb = p[20];
  l.db = p[21];
  const int tb = p[22];
  l.bytes = p[23];
  // Every width must fit the packed entry. For example, bytes 3 gives 24 bits, so rb 16, db 4 and
  // tb 4 pass, while rb 17 with the same db and tb makes 25 and is Corrupt.
  if (l.bytes < 1 || l.bytes > 8 || l.rb < 1 || l.db > 8 || tb > 8 || l.rb + l.db + tb > 8 * l.bytes)
    return CdxStatus::Corrupt;
  if (l.recMask != (l.rb >= 32 ? 0xFFFFFFFFu : (1u << l.rb) - 1) || l.dupMask != (1 << l.db) - 1 ||
      l.trailMask != (1 << tb) - 1)
    return CdxStatus::Corrupt;
  if (l.count * l.bytes > kCdxLeafRoom) return CdxStatus::Corrupt;
  return CdxStatus::Ok;
}

// Calls fn(i, recno, dup, trail, at, len) for every packed entry, the
// stored key bytes at p + at; Corrupt when a key does not fit its room.
template <class Fn>
CdxStatus eachEntry(const std::uint8_t* p, int keyLength, const LeafLayout& l, Fn&& fn) {
  // Key bytes are packed from the page end downward while the entry fields grow upward from byte
  // 24, and floor is where the fields end. With count 2, bytes 3 and keyLength 10, floor is 30. A
  // first key of length 10 lies at 502..511, and a second with dup 4 and trail 3 stores 3 bytes at
  // 499..501.
  std::size_t tail = kCdxPageSize;
  const std::size_t floor = 24 + static_cast<std::size_t>(l.count) * l.bytes;
  for (int i = 0; i < l.count; ++i) {
    const std::uint8_t* e = p + 24 + i * l.bytes;
    std::uint64_t v = 0;
    for (int j = 0; j < l.bytes; ++j) v |= static_cast<std::uint64_t>(e[j]) << (8 * j);
    const int dup = static_cast<int>((v >> l.rb) & l.dupMask);
    const int trail = static_cast<int>((v >> (l.rb + l.db)) & l.trailMask);
    const std::size_t len = static_cast<std::size_t>(keyLength - dup - trail);
    // The first entry has no key before it to share bytes with, so a nonzero dup there is damage.
    // The other tests keep len from wrapping below zero and keep each key above the entry fields.
    if (dup + trail > keyLength || (i == 0 && dup != 0) || tail < floor + len) return CdxStatus::Corrupt;
    tail -= len;
    fn(i, static_cast<std::uint32_t>(v & l.recMask), dup, trail, tail, len);
  }
  return CdxStatus::Ok;
}

}  // namespace

CdxStatus cdxDecodeLeafFlat(const CdxPage& page, std::uint32_t offset, int keyLength, CdxKeyKind kind,
                            CdxFlatLeaf& out) {
  const std::uint8_t* p = page.data();
  // page and count are cleared first, so a failed decode leaves a leaf that makes any CdxFlatPos
  // holding it invalid.
  out.page = 0;
  out.count = 0;
  out.keyLength = keyLength;
  LeafLayout l;
  if (CdxStatus s = leafLayout(p, keyLength, l); s != CdxStatus::Ok) return s;
  out.left = cdxGet32(p + 4);
  out.right = cdxGet32(p + 8);
  const char fill = cdxFillByte(kind);
  const auto kl = static_cast<std::size_t>(keyLength);
  out.keys.resize(static_cast<std::size_t>(l.count) * kl);
  out.recnos.resize(static_cast<std::size_t>(l.count));
  char* keys = out.keys.data();
  const CdxStatus s = eachEntry(p, keyLength, l, [&](int i, std::uint32_t recno, int dup, int trail, std::size_t at,
                                                    std::size_t len) {
    char* k = keys + static_cast<std::size_t>(i) * kl;
    // Shared leading bytes come from the previous slot, which is already rebuilt in full.
    // eachEntry refuses a dup on entry 0, so k - kl never lies before the buffer.
    if (dup > 0) std::memcpy(k, k - kl, static_cast<std::size_t>(dup));
    std::memcpy(k + dup, p + at, len);
    if (trail > 0) std::memset(k + dup + len, fill, static_cast<std::size_t>(trail));
    out.recnos[static_cast<std::size_t>(i)] = recno;
  });
  if (s != CdxStatus::Ok) return s;
  out.count = l.count;
  out.page = offset;
  return CdxStatus::Ok;
}

CdxStatus cdxLeafRecnos(const CdxPage& page, int keyLength, std::vector<std::uint32_t>& out) {
  const std::uint8_t* p = page.data();
  LeafLayout l;
  if (CdxStatus s = leafLayout(p, keyLength, l); s != CdxStatus::Ok) return s;
  // The key lengths are still checked against the room they take.
  return eachEntry(p, keyLength, l,
                   [&](int, std::uint32_t recno, int, int, std::size_t, std::size_t) { out.push_back(recno); });
}

int CdxProbe::compare(CdxKeyKind kind, const char* entry, int keyLength, std::uint32_t entryRecno) const {
  // Only the probe's own length is compared. A probe shorter than keyLength therefore matches
  // every entry that starts with it: probe "AB" against entry "ABC  " gives 0 when withRecno is
  // false.
  const std::size_t n = std::min(key.size(), static_cast<std::size_t>(keyLength));
  // Equal leading bytes are passed over without the collation table.
  std::size_t i = 0;
  while (i < n && entry[i] == key[i]) ++i;
  if (i < n) return cdxCompareKeys(kind, std::string_view(entry + i, 1), key.substr(i, 1));
  if (!withRecno) return 0;
  // With a record number, only a full-length probe reaches the recno test. A probe shorter than
  // keyLength sorts before each entry that shares its bytes, and a longer one sorts after it.
  if (static_cast<std::size_t>(keyLength) != key.size()) return static_cast<std::size_t>(keyLength) < key.size() ? -1 : 1;
  if (entryRecno == recno) return 0;
  return entryRecno < recno ? -1 : 1;
}

CdxStatus CdxReader::loadLeaf(std::uint32_t page, CdxFlatLeaf& leaf) {
  const CdxPage* raw = nullptr;
  if (CdxStatus s = file_.pageRef(page, raw); s != CdxStatus::Ok) return s;
  return cdxDecodeLeafFlat(*raw, page, keyLength_, kind_, leaf);
}

CdxStatus CdxReader::descend(const CdxProbe* probe, bool toLast, CdxFlatPos& pos) {
  pos.invalidate();
  pos.index = 0;
  const CdxPage* raw = nullptr;
  if (CdxStatus s = file_.headerRef(header_, raw); s != CdxStatus::Ok) return s;
  std::uint32_t page = cdxGet32(raw->data());
  std::uint32_t path[kMaxDepth + 1];
  const auto kl = static_cast<std::size_t>(keyLength_);
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) return CdxStatus::Corrupt;
    for (int i = 0; i < depth; ++i)
      if (path[i] == page) return CdxStatus::Corrupt;
    path[depth] = page;
    if (CdxStatus s = file_.pageRef(page, raw); s != CdxStatus::Ok) return s;
    const std::uint8_t* p = raw->data();
    if (cdxPageAttr(*raw) & kCdxAttrLeaf) {
      if (CdxStatus s = cdxDecodeLeafFlat(*raw, page, keyLength_, kind_, pos.leaf); s != CdxStatus::Ok) return s;
      const CdxFlatLeaf& leaf = pos.leaf;
      // With toLast, index is left one past the last entry, and last then steps back with prev.
      // Without a probe, index stays 0 for first.
      if (toLast) {
        pos.index = leaf.count;
      } else if (probe) {
        // First entry not before the probe.
        int lo = 0, hi = leaf.count;
        while (lo < hi) {
          const int mid = (lo + hi) / 2;
          if (probe->before(kind_, leaf.key(mid), keyLength_, leaf.recnos[static_cast<std::size_t>(mid)]))
            lo = mid + 1;
          else
            hi = mid;
        }
        pos.index = lo;
      }
      return CdxStatus::Ok;
    }
    // Interior node, searched in its page bytes.
    if (cdxPageAttr(*raw) > 1) return CdxStatus::Corrupt;
    if (keyLength_ < 1 || keyLength_ > kCdxMaxKeyLength) return CdxStatus::Corrupt;
    const int n = cdxGet16(p + 2);
    // Bounding n keeps every branch read below inside the page. With keyLength 10 the limit is 27
    // branches of 18 bytes after the 12-byte header, ending at byte 498.
    if (n < 1 || n > cdxInteriorCapacity(keyLength_)) return CdxStatus::Corrupt;
    const auto entry = [&](int i) { return p + 12 + static_cast<std::size_t>(i) * (kl + 8); };
    int c = 0;
    if (toLast) {
      c = n - 1;
    } else if (probe) {
      // The first branch (of all but the last) whose highest entry is not before the probe.
      int lo = 0, hi = n - 1;
      // The search never tests the last branch, which receives every probe that sorts after all
      // the others. For example, with n 3, a probe higher than branches 0 and 1 ends at lo 2.
      while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const std::uint8_t* e = entry(mid);
        if (probe->before(kind_, reinterpret_cast<const char*>(e), keyLength_, cdxGet32be(e + kl)))
          lo = mid + 1;
        else
          hi = mid;
      }
      c = lo;
    }
    page = cdxGet32be(entry(c) + kl + 4);
  }
}

// Loads right siblings while index is past the current leaf, so empty leaves are skipped. A right
// link of kCdxNone or 0 ends the walk with pos invalid. On a failed status pos is left for the
// caller to invalidate.
CdxStatus CdxReader::stepRight(CdxFlatPos& pos, int& guard) {
  while (pos.index >= pos.leaf.count) {
    const std::uint32_t right = pos.leaf.right;
    if (right == kCdxNone || right == 0) {
      pos.invalidate();
      return CdxStatus::Ok;
    }
    if (--guard < 0 || right == pos.leaf.page) return CdxStatus::Corrupt;
    if (CdxStatus s = loadLeaf(right, pos.leaf); s != CdxStatus::Ok) return s;
    pos.index = 0;
  }
  return CdxStatus::Ok;
}

CdxStatus CdxReader::lowerBound(const CdxProbe& probe, CdxFlatPos& pos) {
  CdxStatus s = descend(&probe, false, pos);
  if (s != CdxStatus::Ok) {
    pos.invalidate();
    return s;
  }
  // A stale upper key in a parent sends us one leaf too far left. One
  // guard for the whole scan: a cycle of sibling links ends in Corrupt.
  int guard = static_cast<int>(file_.pageLimit());
  s = stepRight(pos, guard);
  while (s == CdxStatus::Ok && pos.valid() && probe.before(kind_, pos.leaf.key(pos.index), keyLength_, pos.recno())) {
    ++pos.index;
    s = stepRight(pos, guard);
  }
  if (s != CdxStatus::Ok) pos.invalidate();
  return s;
}

CdxStatus CdxReader::first(CdxFlatPos& pos) {
  CdxStatus s = descend(nullptr, false, pos);
  int guard = static_cast<int>(file_.pageLimit());
  if (s == CdxStatus::Ok) s = stepRight(pos, guard);
  if (s != CdxStatus::Ok) pos.invalidate();
  return s;
}

CdxStatus CdxReader::last(CdxFlatPos& pos) {
  if (CdxStatus s = descend(nullptr, true, pos); s != CdxStatus::Ok) {
    pos.invalidate();
    return s;
  }
  return prev(pos);
}

CdxStatus CdxReader::next(CdxFlatPos& pos) {
  if (!pos.valid()) return CdxStatus::Ok;
  ++pos.index;
  int guard = static_cast<int>(file_.pageLimit());
  CdxStatus s = stepRight(pos, guard);
  if (s != CdxStatus::Ok) pos.invalidate();
  return s;
}

CdxStatus CdxReader::prev(CdxFlatPos& pos) {
  // The test is on the page rather than valid(), so the one-past-end index that last leaves still
  // counts as a leaf to step back into. Each left hop sets index to the new leaf's count, so the
  // final decrement picks its last entry.
  if (pos.leaf.page == 0) return CdxStatus::Ok;
  int guard = static_cast<int>(file_.pageLimit());
  while (pos.index <= 0) {
    const std::uint32_t left = pos.leaf.left;
    if (left == kCdxNone || left == 0) {
      pos.invalidate();
      return CdxStatus::Ok;
    }
    if (--guard < 0 || left == pos.leaf.page) {
      pos.invalidate();
      return CdxStatus::Corrupt;
    }
    if (CdxStatus s = loadLeaf(left, pos.leaf); s != CdxStatus::Ok) {
      pos.invalidate();
      return s;
    }
    pos.index = pos.leaf.count;
  }
  --pos.index;
  return CdxStatus::Ok;
}

CdxStatus CdxReader::recnos(std::vector<std::uint32_t>& out) {
  out.clear();
  CdxFlatPos pos;
  if (CdxStatus s = first(pos); s != CdxStatus::Ok) return s;
  if (!pos.valid()) return CdxStatus::Ok;
  out.insert(out.end(), pos.leaf.recnos.begin() + pos.index, pos.leaf.recnos.begin() + pos.leaf.count);
  int guard = static_cast<int>(file_.pageLimit());
  std::uint32_t page = pos.leaf.page;
  std::uint32_t right = pos.leaf.right;
  // Later leaves are read from their page bytes without rebuilding keys. cdxLeafRecnos appends
  // their numbers and refuses a page without the leaf bit, and the next right link is taken from
  // offset 8 of the same page.
  while (right != kCdxNone && right != 0) {
    if (--guard < 0 || right == page) return CdxStatus::Corrupt;
    const CdxPage* raw = nullptr;
    if (CdxStatus s = file_.pageRef(right, raw); s != CdxStatus::Ok) return s;
    if (CdxStatus s = cdxLeafRecnos(*raw, keyLength_, out); s != CdxStatus::Ok) return s;
    page = right;
    right = cdxGet32(raw->data() + 8);
  }
  return CdxStatus::Ok;
}

}  // namespace qx::xbase
