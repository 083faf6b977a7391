// Pages of a compact compound index file (.cdx): key order and node coding.
//
// Contract: decoders never read outside the 512 bytes they are given and
// refuse any node whose counts, masks or lengths do not add up
// (CdxStatus::Corrupt). Encoders report whether the entries fit one page.
// Keys are always exactly keyLength bytes. See CDX.md for the byte layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx::xbase {

inline constexpr std::size_t kCdxPageSize = 512;
inline constexpr int kCdxMaxKeyLength = 240;
inline constexpr std::uint32_t kCdxNone = 0xFFFFFFFFu;  // no sibling / empty list

using CdxPage = std::array<std::uint8_t, kCdxPageSize>;

enum class CdxStatus {
  Ok,
  NotFound,     // no such file or tag
  IoError,      // read, write or open failed
  Corrupt,      // a page or header breaks the layout rules
  Unsupported,  // a valid file using options this engine does not handle
  Locked,       // the index lock could not be taken in time
  ReadOnly,     // a write on an index opened for reading only
  Invalid,      // a bad argument (key length, name, ...)
  NotAFile,     // the name holds a FIFO, folder, device or a link
  Fenced,       // a write the folder's fence refused (writegate.h); not made
  Replaced,     // the file's name no longer names the file held (writegate.h); not written
};

const char* cdxStatusText(CdxStatus s);

// How the bytes of a key are ordered and padded.
//   Character: German order of collate.h, trailing blanks compressed.
//   Binary: plain byte order (numeric, date, logical keys), trailing NULs.
enum class CdxKeyKind { Character, Binary };

inline char cdxFillByte(CdxKeyKind k) { return k == CdxKeyKind::Character ? ' ' : '\0'; }

// Total order of keys of one kind; a proper prefix sorts first.
int cdxCompareKeys(CdxKeyKind kind, std::string_view a, std::string_view b);

// Bytes mapped so that plain byte order equals the order of cdxCompareKeys.
std::string cdxSortBytes(CdxKeyKind kind, std::string_view key);
// The same mapping, in place over n bytes.
void cdxMapSortBytes(CdxKeyKind kind, char* bytes, std::size_t n);
// Its inverse: the stored bytes back from mapped ones.
void cdxUnmapSortBytes(CdxKeyKind kind, char* bytes, std::size_t n);

// Keys of one order side by side, each keyLength bytes, with their record
// numbers (entry i: keys[i*keyLength ..], recnos[i]). keys may be longer
// than recnos.size() keys; the bytes past them are not used.
struct CdxFlatKeys {
  std::string keys;
  std::vector<std::uint32_t> recnos;
};

struct CdxEntry {
  std::string key;
  std::uint32_t recno = 0;
  bool operator==(const CdxEntry&) const = default;
};

// (key, recno) order of one kind.
int cdxCompareEntries(CdxKeyKind kind, const CdxEntry& a, const CdxEntry& b);

enum : std::uint16_t { kCdxAttrIndex = 0, kCdxAttrRoot = 1, kCdxAttrLeaf = 2 };

struct CdxLeaf {
  std::uint16_t attr = kCdxAttrLeaf;
  std::uint32_t left = kCdxNone;
  std::uint32_t right = kCdxNone;
  std::vector<CdxEntry> entries;
};

struct CdxBranch {
  std::string key;  // highest key of the child
  std::uint32_t recno = 0;
  std::uint32_t child = 0;
};

struct CdxInterior {
  std::uint16_t attr = kCdxAttrIndex;
  std::uint32_t left = kCdxNone;
  std::uint32_t right = kCdxNone;
  std::vector<CdxBranch> entries;
};

// Attribute word of a page (both node kinds start with it).
std::uint16_t cdxPageAttr(const CdxPage& page);

CdxStatus cdxDecodeLeaf(const CdxPage& page, int keyLength, CdxKeyKind kind, CdxLeaf& out);
// False when the entries do not fit one page.
[[nodiscard]] bool cdxEncodeLeaf(const CdxLeaf& leaf, int keyLength, CdxKeyKind kind, CdxPage& page);
// A leaf of a build: count entries whose keys lie elsewhere, with the
// leading bytes each shares with the one before (dup, 0 for the first) and
// its trailing fill bytes (trail) already counted. False when they do not
// fit one page.
struct CdxLeafKeys {
  std::uint16_t attr = kCdxAttrLeaf;
  std::uint32_t left = kCdxNone;
  std::uint32_t right = kCdxNone;
  std::size_t count = 0;
  const char* const* keys = nullptr;
  const std::uint32_t* recnos = nullptr;
  const std::uint8_t* dup = nullptr;
  const std::uint8_t* trail = nullptr;
};
[[nodiscard]] bool cdxEncodeLeafKeys(const CdxLeafKeys& leaf, int keyLength, CdxPage& page);
// Bytes the entries take in a leaf (entry fields plus key suffixes), or -1
// when a record number does not fit 32 bits.
int cdxLeafBytes(const std::vector<CdxEntry>& entries, std::size_t begin, std::size_t end,
                 int keyLength, CdxKeyKind kind);
inline constexpr int kCdxLeafRoom = 512 - 24;
// Bytes of one packed entry field in a leaf whose highest recno is maxRecno.
int cdxLeafEntryBytes(int keyLength, std::uint32_t maxRecno);

CdxStatus cdxDecodeInterior(const CdxPage& page, int keyLength, CdxInterior& out);
[[nodiscard]] bool cdxEncodeInterior(const CdxInterior& node, int keyLength, CdxKeyKind kind, CdxPage& page);
inline int cdxInteriorCapacity(int keyLength) { return (512 - 12) / (keyLength + 8); }

// Little- and big-endian helpers for page and header fields.
inline std::uint16_t cdxGet16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t cdxGet32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint32_t cdxGet32be(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
inline void cdxPut16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void cdxPut32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void cdxPut32be(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

}  // namespace qx::xbase
