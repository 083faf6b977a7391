// Reading one tree of a .cdx file without a string per key: interior nodes
// are searched in their page bytes, a leaf is decoded once into one flat
// key buffer and searched there.
//
// Contract: the same results and the same damage checks as CdxTree's
// reads (descent depth limited, a page met twice on the way down or a
// sibling chain longer than the file gives Corrupt). Pages come from the
// file's page cache (CdxFile::pageRef); calls run inside a session.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/cdx_file.h"
#include "platform/xbase/cdx_page.h"

namespace qx::xbase {

// A leaf with its keys side by side (entry i at keys[i * keyLength]).
struct CdxFlatLeaf {
  std::uint32_t page = 0;  // 0: none
  std::uint32_t left = kCdxNone;
  std::uint32_t right = kCdxNone;
  int keyLength = 0;
  int count = 0;
  std::string keys;
  std::vector<std::uint32_t> recnos;
  const char* key(int i) const { return keys.data() + static_cast<std::size_t>(i) * keyLength; }
};

CdxStatus cdxDecodeLeafFlat(const CdxPage& page, std::uint32_t offset, int keyLength, CdxKeyKind kind,
                            CdxFlatLeaf& out);
// Only the record numbers of a leaf (the keys are not rebuilt).
CdxStatus cdxLeafRecnos(const CdxPage& page, int keyLength, std::vector<std::uint32_t>& out);

// The target of a search. An entry is "before" the target when its first
// key.size() bytes sort lower (with recno set: when (key, recno) sorts
// lower); with orEqual an entry equal to the target is before it, too.
struct CdxProbe {
  std::string_view key;
  bool withRecno = false;
  std::uint32_t recno = 0;
  bool orEqual = false;
  int compare(CdxKeyKind kind, const char* entry, int keyLength, std::uint32_t entryRecno) const;
  bool before(CdxKeyKind kind, const char* entry, int keyLength, std::uint32_t entryRecno) const {
    const int c = compare(kind, entry, keyLength, entryRecno);
    return c < 0 || (orEqual && c == 0);
  }
};

// Entry `index` of a decoded leaf.
struct CdxFlatPos {
  CdxFlatLeaf leaf;
  int index = 0;
  bool valid() const { return leaf.page != 0 && index >= 0 && index < leaf.count; }
  std::string_view key() const { return {leaf.key(index), static_cast<std::size_t>(leaf.keyLength)}; }
  std::uint32_t recno() const { return leaf.recnos[static_cast<std::size_t>(index)]; }
  void invalidate() { leaf.page = 0; }
};

class CdxReader {
 public:
  CdxReader(CdxFile& file, std::uint32_t headerOffset, int keyLength, CdxKeyKind kind)
      : file_(file), header_(headerOffset), keyLength_(keyLength), kind_(kind) {}

  // First entry not before the probe; pos invalid when there is none.
  CdxStatus lowerBound(const CdxProbe& probe, CdxFlatPos& pos);
  CdxStatus first(CdxFlatPos& pos);
  CdxStatus last(CdxFlatPos& pos);
  CdxStatus next(CdxFlatPos& pos);  // invalid at the end
  CdxStatus prev(CdxFlatPos& pos);  // invalid before the first
  // Record numbers of every entry in stored order.
  CdxStatus recnos(std::vector<std::uint32_t>& out);

 private:
  // Down to the leaf; `toLast` follows the last branch, else the probe.
  CdxStatus descend(const CdxProbe* probe, bool toLast, CdxFlatPos& pos);
  CdxStatus loadLeaf(std::uint32_t page, CdxFlatLeaf& leaf);
  CdxStatus stepRight(CdxFlatPos& pos, int& guard);

  CdxFile& file_;
  std::uint32_t header_;
  int keyLength_;
  CdxKeyKind kind_;
};

}  // namespace qx::xbase
