/*
 * Turns index pages into bytes and back, and orders keys. Leaf pages pack each entry into a small
 * bit field holding the record number, how many leading bytes it shares with the previous key and
 * how many trailing fill bytes it has; only the bytes left over are stored, packed downward from
 * the end of the page. Interior pages store full keys, each followed by a big-endian record number
 * and child offset. Character keys compare by the collation rank of each byte, Binary keys by raw
 * bytes. The rank table is built once, on first use, and shared by the compare and mapping
 * functions.
 */
#include "platform/xbase/cdx_page.h"

#include <algorithm>
#include <cstring>

#include "platform/xbase/collate.h"
#include "platform/xbase/writegate.h"

namespace qx::xbase {

namespace {

// All 256 byte values are sorted by collateWeight; rank[b] is the position of byte b in that order
// and byte[] maps a position back to its byte. Each byte gets its own position, so the two tables
// are inverse permutations even where weights tie.
struct RankTable {
  std::array<std::uint8_t, 256> rank{};
  std::array<std::uint8_t, 256> byte{};  // the inverse of rank
  RankTable() {
    std::array<int, 256> order{};
    for (int i = 0; i < 256; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [](int a, int b) {
      return collateWeight(static_cast<unsigned char>(a)) <
             collateWeight(static_cast<unsigned char>(b));
    });
    for (int i = 0; i < 256; ++i) {
      rank[order[i]] = static_cast<std::uint8_t>(i);
      byte[i] = static_cast<std::uint8_t>(order[i]);
    }
  }
};

// A function-local static, so the table is built on the first call and that initialisation is
// thread-safe under C++11 rules.
const RankTable& ranks() {
  static const RankTable t;
  return t;
}

// The number of significant bits: 0 gives 0, 5 gives 3, 255 gives 8.
int bitsFor(std::uint32_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

struct LeafBits {
  int rb = 0, db = 0, tb = 0, bytes = 0;
};

// The dup and trail fields each hold a count from 0 to keyLength, and the record number gets every
// bit left after rounding up to whole bytes. Example: keyLength 10 gives db = tb = 4; maxRecno
// 1000 needs 10 bits, so need is 18, total is 24, bytes is 3 and rb is 16.
LeafBits leafBits(int keyLength, std::uint32_t maxRecno) {
  LeafBits b;
  b.db = b.tb = bitsFor(static_cast<std::uint32_t>(keyLength));
  const int need = std::max(bitsFor(maxRecno), 1) + b.db + b.tb;
  const int total = (need + 7) / 8 * 8;
  b.bytes = total / 8;
  b.rb = total - b.db - b.tb;
  return b;
}

// The first 24 bytes of a leaf but the free-room count (bytes 12-13).
void putLeafHeader(std::uint8_t* p, std::uint16_t attr, std::size_t count, std::uint32_t left, std::uint32_t right,
                   const LeafBits& b) {
  // Layout: attribute at 0, entry count at 2, left and right neighbours at 4 and 8, then the three
  // masks at 14, 18 and 19, the three widths at 20 to 22 and the entry width at 23. cdxDecodeLeaf
  // rejects a page whose masks and widths disagree.
  cdxPut16(p, attr);
  cdxPut16(p + 2, static_cast<std::uint16_t>(count));
  cdxPut32(p + 4, left);
  cdxPut32(p + 8, right);
  // A shift of 1u by 32 or more is undefined, so a full-width record field takes the all-ones mask
  // directly.
  cdxPut32(p + 14, b.rb >= 32 ? 0xFFFFFFFFu : (1u << b.rb) - 1);
  p[18] = static_cast<std::uint8_t>((1u << b.db) - 1);
  p[19] = static_cast<std::uint8_t>((1u << b.tb) - 1);
  p[20] = static_cast<std::uint8_t>(b.rb);
  p[21] = static_cast<std::uint8_t>(b.db);
  p[22] = static_cast<std::uint8_t>(b.tb);
  p[23] = static_cast<std::uint8_t>(b.bytes);
}

// Counts the fill bytes at the end of the first keyLength bytes; a key made only of fill gives
// keyLength. The key must be at least keyLength long.
int trailOf(const std::string& key, int keyLength, char fill) {
  int t = 0;
  while (t < keyLength && key[keyLength - 1 - t] == fill) ++t;
  return t;
}

}  // namespace

// Only the fixed per-entry field; it does not include the stored key bytes.
int cdxLeafEntryBytes(int keyLength, std::uint32_t maxRecno) {
  return leafBits(keyLength, maxRecno).bytes;
}

// The closing "?" covers a value outside the listed enumerators.
const char* cdxStatusText(CdxStatus s) {
  switch (s) {
    case CdxStatus::Ok: return "ok";
    case CdxStatus::NotFound: return "not found";
    case CdxStatus::IoError: return "index file input/output error";
    case CdxStatus::Corrupt: return "index file corrupt";
    case CdxStatus::Unsupported: return "index file format not supported";
    case CdxStatus::Locked: return "index file locked";
    case CdxStatus::ReadOnly: return "index file read-only";
    case CdxStatus::Invalid: return "invalid index argument";
    case CdxStatus::NotAFile: return "not a regular file";
    case CdxStatus::Fenced: return kFencedText;
    case CdxStatus::Replaced: return "index file replaced by another workstation while open; not written";
  }
  return "?";
}

// On an equal common prefix the shorter key sorts first, so "AB" gives -1 against "ABC". The n
// check keeps memcmp away from an empty view.
int cdxCompareKeys(CdxKeyKind kind, std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (kind == CdxKeyKind::Binary) {
    const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c) return c < 0 ? -1 : 1;
  } else {
    const auto& r = ranks().rank;
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] == b[i]) continue;
      return r[static_cast<unsigned char>(a[i])] < r[static_cast<unsigned char>(b[i])] ? -1 : 1;
    }
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Replacing each byte with its rank makes plain unsigned byte comparison of the results agree with
// cdxCompareKeys for Character keys. Binary keys are copied unchanged.
std::string cdxSortBytes(CdxKeyKind kind, std::string_view key) {
  std::string out(key);
  if (kind == CdxKeyKind::Character) {
    const auto& r = ranks().rank;
    for (auto& c : out) c = static_cast<char>(r[static_cast<unsigned char>(c)]);
  }
  return out;
}

// In-place form of cdxSortBytes; cdxUnmapSortBytes below undoes it through the inverse table.
void cdxMapSortBytes(CdxKeyKind kind, char* bytes, std::size_t n) {
  if (kind != CdxKeyKind::Character) return;
  const auto& r = ranks().rank;
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(r[static_cast<unsigned char>(bytes[i])]);
}

void cdxUnmapSortBytes(CdxKeyKind kind, char* bytes, std::size_t n) {
  if (kind != CdxKeyKind::Character) return;
  const auto& b = ranks().byte;
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(b[static_cast<unsigned char>(bytes[i])]);
}

// Equal keys are ordered by ascending record number.
int cdxCompareEntries(CdxKeyKind kind, const CdxEntry& a, const CdxEntry& b) {
  const int c = cdxCompareKeys(kind, a.key, b.key);
  if (c) return c;
  if (a.recno == b.recno) return 0;
  return a.recno < b.recno ? -1 : 1;
}

std::uint16_t cdxPageAttr(const CdxPage& page) { return cdxGet16(page.data()); }

// Predicts the space entries [begin, end) would take in a leaf after the 24-byte header, using the
// same prefix and trail rule as cdxEncodeLeaf. Example with keyLength 5 and space fill: "ABC  "
// after "ABD  " has trail 2, lim 3 and dup 2, so only "C" is stored.
int cdxLeafBytes(const std::vector<CdxEntry>& entries, std::size_t begin, std::size_t end,
                 int keyLength, CdxKeyKind kind) {
  if (begin >= end) return 0;
  const char fill = cdxFillByte(kind);
  std::uint32_t maxRecno = 0;
  int suffixes = 0;
  int prevTrail = keyLength;
  for (std::size_t i = begin; i < end; ++i) {
    const std::string& k = entries[i].key;
    maxRecno = std::max(maxRecno, entries[i].recno);
    const int trail = trailOf(k, keyLength, fill);
    int dup = 0;
    if (i > begin) {
      const std::string& p = entries[i - 1].key;
      // The shared prefix stops where either key's trailing fill begins, so the stored bytes and
      // the fill never overlap.
      const int lim = std::min(keyLength - trail, keyLength - prevTrail);
      while (dup < lim && p[dup] == k[dup]) ++dup;
    }
    suffixes += keyLength - dup - trail;
    prevTrail = trail;
  }
  const LeafBits b = leafBits(keyLength, maxRecno);
  return static_cast<int>(end - begin) * b.bytes + suffixes;
}

// Returns false when the entries do not fit, leaving the page partly written. Entry fields grow
// upward from byte 24, key bytes grow downward from the page end, and the gap between them is
// recorded at byte 12.
bool cdxEncodeLeaf(const CdxLeaf& leaf, int keyLength, CdxKeyKind kind, CdxPage& page) {
  page.fill(0);
  std::uint32_t maxRecno = 0;
  for (const auto& e : leaf.entries) maxRecno = std::max(maxRecno, e.recno);
  const LeafBits b = leafBits(keyLength, maxRecno);
  if (b.bytes < 1) return false;
  // One pass: the room check comes with the last key written.
  const std::size_t floor = 24 + leaf.entries.size() * static_cast<std::size_t>(b.bytes);
  if (floor > kCdxPageSize) return false;
  const char fill = cdxFillByte(kind);
  std::uint8_t* p = page.data();
  putLeafHeader(p, leaf.attr, leaf.entries.size(), leaf.left, leaf.right, b);
  std::size_t tail = kCdxPageSize;
  int prevTrail = keyLength;
  for (std::size_t i = 0; i < leaf.entries.size(); ++i) {
    const std::string& k = leaf.entries[i].key;
    const int trail = trailOf(k, keyLength, fill);
    int dup = 0;
    if (i > 0) {
      const std::string& pk = leaf.entries[i - 1].key;
      const int lim = std::min(keyLength - trail, keyLength - prevTrail);
      while (dup < lim && pk[dup] == k[dup]) ++dup;
    }
    prevTrail = trail;
    // Record number in the low rb bits, dup in the next db bits and trail in the top tb bits,
    // stored little-endian over b.bytes bytes. rb is at least bitsFor(maxRecno), so no record
    // number is cut.
    const std::uint64_t v = static_cast<std::uint64_t>(leaf.entries[i].recno) |
                            (static_cast<std::uint64_t>(dup) << b.rb) |
                            (static_cast<std::uint64_t>(trail) << (b.rb + b.db));
    std::uint8_t* e = p + 24 + i * b.bytes;
    for (int j = 0; j < b.bytes; ++j) e[j] = static_cast<std::uint8_t>(v >> (8 * j));
    const int len = keyLength - dup - trail;
    // Checked before copying, so the key bytes never run into the entry fields.
    if (tail < floor + static_cast<std::size_t>(len)) return false;
    tail -= len;
    std::memcpy(p + tail, k.data() + dup, len);
  }
  cdxPut16(p + 12, static_cast<std::uint16_t>(tail - floor));
  return true;
}

// The same layout built from counts the caller already worked out, with the first entry's dup
// forced to 0. Only the header is cleared first; every other byte is then written as an entry
// field, a key byte or the zeroed gap.
bool cdxEncodeLeafKeys(const CdxLeafKeys& leaf, int keyLength, CdxPage& page) {
  std::uint32_t maxRecno = 0;
  for (std::size_t i = 0; i < leaf.count; ++i) maxRecno = std::max(maxRecno, leaf.recnos[i]);
  const LeafBits b = leafBits(keyLength, maxRecno);
  const std::size_t floor = 24 + leaf.count * static_cast<std::size_t>(b.bytes);
  if (b.bytes < 1 || floor > kCdxPageSize) return false;
  std::uint8_t* p = page.data();
  std::memset(p, 0, 24);
  putLeafHeader(p, leaf.attr, leaf.count, leaf.left, leaf.right, b);
  std::size_t tail = kCdxPageSize;
  for (std::size_t i = 0; i < leaf.count; ++i) {
    const int dup = i ? leaf.dup[i] : 0, trail = leaf.trail[i];
    const int len = keyLength - dup - trail;
    // len is negative when dup plus trail exceeds keyLength.
    if (len < 0 || tail < floor + static_cast<std::size_t>(len)) return false;
    const std::uint64_t v = static_cast<std::uint64_t>(leaf.recnos[i]) | (static_cast<std::uint64_t>(dup) << b.rb) |
                            (static_cast<std::uint64_t>(trail) << (b.rb + b.db));
    std::uint8_t* e = p + 24 + i * b.bytes;
    for (int j = 0; j < b.bytes; ++j) e[j] = static_cast<std::uint8_t>(v >> (8 * j));
    tail -= static_cast<std::size_t>(len);
    std::memcpy(p + tail, leaf.keys[i] + dup, static_cast<std::size_t>(len));
  }
  // The free room between the entry fields and the keys stays zero.
  std::memset(p + floor, 0, tail - floor);
  cdxPut16(p + 12, static_cast<std::uint16_t>(tail - floor));
  return true;
}

// Checks the header, then rebuilds each key from the previous key's first dup bytes, its own
// stored bytes and trail fill bytes. On Corrupt found inside an entry, out.entries keeps only the
// entries decoded before it.
CdxStatus cdxDecodeLeaf(const CdxPage& page, int keyLength, CdxKeyKind kind, CdxLeaf& out) {
  const std::uint8_t* p = page.data();
  out.attr = cdxGet16(p);
  out.left = cdxGet32(p + 4);
  out.right = cdxGet32(p + 8);
  out.entries.clear();
  if (!(out.attr & kCdxAttrLeaf) || out.attr > 3) return CdxStatus::Corrupt;
  if (keyLength < 1 || keyLength > kCdxMaxKeyLength) return CdxStatus::Corrupt;
  const int count = cdxGet16(p + 2);
  const std::uint32_t recMask = cdxGet32(p + 14);
  const int dupMask = p[18], trailMask = p[19];
  const int rb = p[20], db = p[21], tb = p[22], bytes = p[23];
  // The entry must fit in 8 bytes so it can be read into one uint64, and the three widths must fit
  // in it.
  if (bytes < 1 || bytes > 8 || rb < 1 || db > 8 || tb > 8 || rb + db + tb > 8 * bytes)
    return CdxStatus::Corrupt;
  // The masks must equal the ones putLeafHeader derives from the widths.
  if (recMask != (rb >= 32 ? 0xFFFFFFFFu : (1u << rb) - 1) || dupMask != (1 << db) - 1 ||
      trailMask != (1 << tb) - 1)
    return CdxStatus::Corrupt;
  if (count * bytes > kCdxLeafRoom) return CdxStatus::Corrupt;
  const char fill = cdxFillByte(kind);
  std::size_t tail = kCdxPageSize;
  const std::size_t floor = 24 + static_cast<std::size_t>(count) * bytes;
  // Keys are filled in place, so a reused leaf keeps its strings' memory.
  out.entries.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* e = p + 24 + i * bytes;
    std::uint64_t v = 0;
    for (int j = 0; j < bytes; ++j) v |= static_cast<std::uint64_t>(e[j]) << (8 * j);
    const std::uint32_t recno = static_cast<std::uint32_t>(v & recMask);
    const int dup = static_cast<int>((v >> rb) & dupMask);
    const int trail = static_cast<int>((v >> (rb + db)) & trailMask);
    const std::size_t len = static_cast<std::size_t>(keyLength - dup - trail);
    // The first entry has no previous key to share a prefix with, and key bytes may not reach down
    // into the entry fields.
    if (dup + trail > keyLength || (i == 0 && dup != 0) || tail < floor + len) {
      out.entries.resize(static_cast<std::size_t>(i));
      return CdxStatus::Corrupt;
    }
    tail -= len;
    CdxEntry& entry = out.entries[static_cast<std::size_t>(i)];
    entry.recno = recno;
    std::string& key = entry.key;
    key.resize(static_cast<std::size_t>(keyLength));
    if (dup > 0) std::memcpy(key.data(), out.entries[static_cast<std::size_t>(i) - 1].key.data(), dup);
    std::memcpy(key.data() + dup, p + tail, len);
    if (trail > 0) std::memset(key.data() + dup + len, fill, static_cast<std::size_t>(trail));
  }
  return CdxStatus::Ok;
}

// Entries begin at byte 12, each keyLength key bytes plus a 4-byte record number and a 4-byte
// child offset, both big-endian. The attribute must be 0 or 1, and there must be at least one
// entry and no more than capacity.
CdxStatus cdxDecodeInterior(const CdxPage& page, int keyLength, CdxInterior& out) {
  const std::uint8_t* p = page.data();
  out.attr = cdxGet16(p);
  out.left = cdxGet32(p + 4);
  out.right = cdxGet32(p + 8);
  out.entries.clear();
  if (out.attr > 1) return CdxStatus::Corrupt;
  if (keyLength < 1 || keyLength > kCdxMaxKeyLength) return CdxStatus::Corrupt;
  const int count = cdxGet16(p + 2);
  if (count < 1 || count > cdxInteriorCapacity(keyLength)) return CdxStatus::Corrupt;
  out.entries.resize(count);
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* e = p + 12 + i * (keyLength + 8);
    out.entries[i].key.assign(reinterpret_cast<const char*>(e), keyLength);
    out.entries[i].recno = cdxGet32be(e + keyLength);
    out.entries[i].child = cdxGet32be(e + keyLength + 4);
  }
  return CdxStatus::Ok;
}

// The page is zeroed first, so unused room stays zero. A shorter key is padded with the fill byte
// and a longer one is cut to keyLength; more entries than capacity returns false.
bool cdxEncodeInterior(const CdxInterior& node, int keyLength, CdxKeyKind kind, CdxPage& page) {
  page.fill(0);
  if (static_cast<int>(node.entries.size()) > cdxInteriorCapacity(keyLength)) return false;
  std::uint8_t* p = page.data();
  cdxPut16(p, node.attr);
  cdxPut16(p + 2, static_cast<std::uint16_t>(node.entries.size()));
  cdxPut32(p + 4, node.left);
  cdxPut32(p + 8, node.right);
  const char fill = cdxFillByte(kind);
  for (std::size_t i = 0; i < node.entries.size(); ++i) {
    std::uint8_t* e = p + 12 + i * (keyLength + 8);
    const std::string& k = node.entries[i].key;
    const std::size_t n = std::min<std::size_t>(k.size(), keyLength);
    std::memcpy(e, k.data(), n);
    std::memset(e + n, fill, keyLength - n);
    cdxPut32be(e + keyLength, node.entries[i].recno);
    cdxPut32be(e + keyLength + 4, node.entries[i].child);
  }
  return true;
}

}  // namespace qx::xbase
