// One B-tree of a .cdx file: a tag, or the tag directory itself.
//
// Contract:
// - Entries are kept in (key, recno) order of the tree's key kind; every
//   key is exactly keyLength bytes. An interior branch holds the highest
//   (key, recno) of its child. Leaves of one level are chained both ways.
// - The root pointer is the u32 at the tree's header offset.
// - All calls must run inside a session of the CdxFile (reads inside a
//   read or write session, changes inside a write session).
// - Walking a damaged tree ends in Corrupt: the descent depth is limited
//   and sibling chains are cut off after as many steps as the file has pages.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/xbase/cdx_file.h"
#include "platform/xbase/cdx_page.h"

namespace qx::xbase {

// A place in the leaf level: entry `index` of leaf page `page`.
struct CdxPos {
  std::uint32_t page = 0;
  int index = 0;
  CdxLeaf leaf;
  bool valid() const { return page != 0 && index >= 0 && index < static_cast<int>(leaf.entries.size()); }
  const CdxEntry& entry() const { return leaf.entries[index]; }
};

class CdxTree {
 public:
  CdxTree(CdxFile& file, std::uint32_t headerOffset, int keyLength, CdxKeyKind kind)
      : file_(file), header_(headerOffset), keyLength_(keyLength), kind_(kind) {}

  int keyLength() const { return keyLength_; }
  CdxKeyKind kind() const { return kind_; }

  // First entry for which before(entry) is false (before must be monotone:
  // true for a prefix of the order). pos is invalid when there is none.
  CdxStatus lowerBound(const std::function<bool(const CdxEntry&)>& before, CdxPos& pos);
  CdxStatus first(CdxPos& pos);
  CdxStatus last(CdxPos& pos);
  CdxStatus next(CdxPos& pos);  // invalid at the end
  CdxStatus prev(CdxPos& pos);  // invalid before the first

  CdxStatus readAll(std::vector<CdxEntry>& out);

  // Adds one entry; with unique set an entry of an equal key keeps it out.
  CdxStatus insert(const CdxEntry& e, bool unique);
  // Removes exactly (key, recno); a missing entry gives NotFound.
  CdxStatus erase(const CdxEntry& e);
  // Writes a new tree of the given entries, already sorted, and points the
  // root at it last; the pages of an old tree are not touched.
  CdxStatus build(const std::vector<CdxEntry>& sorted);
  // The same from flat keys taken in the given order.
  CdxStatus build(const CdxFlatKeys& flat, const std::vector<std::uint32_t>& order);
  // Every page of the tree (Corrupt for a damaged tree).
  CdxStatus pages(std::vector<std::uint32_t>& out);
  // Writes an empty root leaf (for a new header).
  CdxStatus initEmpty();
  // Returns every page of the tree to the free list (a damaged tree keeps
  // its pages) and leaves the tree without a root.
  CdxStatus release();

 private:
  // One interior node on the way down; decoded only when it is changed.
  struct Step {
    std::uint32_t page = 0;
    CdxPage raw{};
    int child = 0;
    bool decoded = false;
    CdxInterior node;
  };
  CdxStatus decode(Step& st) const;
  template <class Source>
  CdxStatus buildFrom(const Source& src);
  CdxStatus rootOffset(std::uint32_t& root);
  CdxStatus setRoot(std::uint32_t root);
  CdxStatus readLeaf(std::uint32_t page, CdxLeaf& leaf);
  CdxStatus readInterior(std::uint32_t page, CdxInterior& node);
  CdxStatus writeLeaf(std::uint32_t page, const CdxLeaf& leaf);
  CdxStatus writeInterior(std::uint32_t page, const CdxInterior& node);
  CdxStatus descend(const std::function<bool(const CdxEntry&)>& before, std::vector<Step>& path,
                    std::uint32_t& leafPage, CdxLeaf& leaf, int& index);
  CdxStatus setSibling(std::uint32_t page, bool leftField, std::uint32_t value);
  CdxStatus fixMax(std::vector<Step>& path, int level, const CdxEntry& max);
  CdxStatus addBranch(std::vector<Step>& path, int level, const CdxEntry& leftMax,
                      std::uint32_t rightPage, const CdxEntry& rightMax);
  // Takes a drained node out of its level's sibling chain and frees it.
  CdxStatus unlink(std::uint32_t page, std::uint32_t left, std::uint32_t right);
  // Removes path[level]'s current branch; an emptied node goes, too.
  CdxStatus removeBranch(std::vector<Step>& path, int level);
  CdxStatus stepRight(CdxPos& pos, int& guard);

  CdxFile& file_;
  std::uint32_t header_;
  int keyLength_;
  CdxKeyKind kind_;
};

}  // namespace qx::xbase
