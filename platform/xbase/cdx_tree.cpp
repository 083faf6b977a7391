/*
 * Keeps one index tree of (key, record number) entries in file pages and changes it in place.
 * descend goes from the root named in the tag header down to a leaf. Along the way it searches
 * interior pages in their bytes and records each one as a Step, holding a copy of the page and the
 * branch taken. insert, erase and their helpers decode those Steps once and rewrite them: they
 * split full nodes, drop drained ones and keep each parent branch equal to its child's highest
 * entry. The reads move a CdxPos along the leaf sibling links, and build writes a whole tree
 * bottom-up, naming the root last.
 */
#include "platform/xbase/cdx_tree.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>

namespace qx::xbase {

namespace {
constexpr int kMaxDepth = 16;

// A node's highest entry is its last branch's key and record number, since each branch holds its
// child's highest entry.
CdxEntry maxOf(const CdxInterior& n) { return {n.entries.back().key, n.entries.back().recno}; }

}  // namespace

CdxStatus CdxTree::rootOffset(std::uint32_t& root) {
  const CdxPage* h = nullptr;
  if (CdxStatus s = file_.headerRef(header_, h); s != CdxStatus::Ok) return s;
  root = cdxGet32(h->data());
  return CdxStatus::Ok;
}

// The root page number is the first four bytes of the tag header. The header page is read afresh,
// changed and written back whole.
CdxStatus CdxTree::setRoot(std::uint32_t root) {
  CdxPage h;
  if (CdxStatus s = file_.readHeaderPage(header_, h); s != CdxStatus::Ok) return s;
  cdxPut32(h.data(), root);
  return file_.writeHeaderPage(header_, h);
}

CdxStatus CdxTree::readLeaf(std::uint32_t page, CdxLeaf& leaf) {
  CdxPage p;
  if (CdxStatus s = file_.readPage(page, p); s != CdxStatus::Ok) return s;
  return cdxDecodeLeaf(p, keyLength_, kind_, leaf);
}

CdxStatus CdxTree::readInterior(std::uint32_t page, CdxInterior& node) {
  CdxPage p;
  if (CdxStatus s = file_.readPage(page, p); s != CdxStatus::Ok) return s;
  return cdxDecodeInterior(p, keyLength_, node);
}

CdxStatus CdxTree::writeLeaf(std::uint32_t page, const CdxLeaf& leaf) {
  CdxPage p;
  if (!cdxEncodeLeaf(leaf, keyLength_, kind_, p)) return CdxStatus::Invalid;
  return file_.writePage(page, p);
}

CdxStatus CdxTree::writeInterior(std::uint32_t page, const CdxInterior& node) {
  CdxPage p;
  if (!cdxEncodeInterior(node, keyLength_, kind_, p)) return CdxStatus::Invalid;
  return file_.writePage(page, p);
}

CdxStatus CdxTree::descend(const std::function<bool(const CdxEntry&)>& before,
                           std::vector<Step>& path, std::uint32_t& leafPage, CdxLeaf& leaf,
                           int& index) {
  path.clear();
  std::uint32_t page = 0;
  if (CdxStatus s = rootOffset(page); s != CdxStatus::Ok) return s;
  CdxEntry probe;
  const std::size_t width = static_cast<std::size_t>(keyLength_) + 8;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) return CdxStatus::Corrupt;
    for (const Step& st : path)
      if (st.page == page) return CdxStatus::Corrupt;
    const CdxPage* raw = nullptr;
    if (CdxStatus s = file_.pageRef(page, raw); s != CdxStatus::Ok) return s;
    if (cdxPageAttr(*raw) & kCdxAttrLeaf) {
      if (CdxStatus s = cdxDecodeLeaf(*raw, keyLength_, kind_, leaf); s != CdxStatus::Ok) return s;
      leafPage = page;
      // before must be true for a leading run of entries and false after it, as it is for a sorted
      // leaf. index is then the first entry where it is false, or the entry count.
      index = static_cast<int>(std::partition_point(leaf.entries.begin(), leaf.entries.end(), before) -
                               leaf.entries.begin());
      return CdxStatus::Ok;
    }
    // The branches are searched in the page bytes (the checks of the decoder first).
    const int n = cdxGet16(raw->data() + 2);
    if (cdxPageAttr(*raw) > 1 || n < 1 || n > cdxInteriorCapacity(keyLength_)) return CdxStatus::Corrupt;
    const std::uint8_t* e0 = raw->data() + 12;
    // Only branches 0..n-2 are tested. When the probe follows all of them, the last branch is
    // taken, since it covers every higher entry.
    int lo = 0, hi = n - 1;  // the first branch not before, the last one at most
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      const std::uint8_t* e = e0 + static_cast<std::size_t>(mid) * width;
      probe.key.assign(reinterpret_cast<const char*>(e), static_cast<std::size_t>(keyLength_));
      probe.recno = cdxGet32be(e + keyLength_);
      if (before(probe))
        lo = mid + 1;
      else
        hi = mid;
    }
    Step& st = path.emplace_back();
    st.page = page;
    // The Step keeps its own copy of the page bytes, which decode turns into a node only when an
    // update needs it.
    st.raw = *raw;
    st.child = lo;
    page = cdxGet32be(e0 + static_cast<std::size_t>(lo) * width + keyLength_ + 4);
  }
}

// Decodes a Step at most once. Later edits go to st.node, so repeated fixMax, addBranch and
// removeBranch calls on the same level build on each other's changes.
CdxStatus CdxTree::decode(Step& st) const {
  if (st.decoded) return CdxStatus::Ok;
  if (CdxStatus s = cdxDecodeInterior(st.raw, keyLength_, st.node); s != CdxStatus::Ok) return s;
  st.decoded = true;
  return CdxStatus::Ok;
}

// Advances to right siblings while index has run past the leaf, skipping empty leaves. A right
// link of kCdxNone or 0 sets pos.page to 0. guard counts hops across one whole operation, and a
// leaf linking to itself is Corrupt.
CdxStatus CdxTree::stepRight(CdxPos& pos, int& guard) {
  while (pos.index >= static_cast<int>(pos.leaf.entries.size())) {
    if (pos.leaf.right == kCdxNone || pos.leaf.right == 0) {
      pos.page = 0;
      return CdxStatus::Ok;
    }
    if (--guard < 0 || pos.leaf.right == pos.page) return CdxStatus::Corrupt;
    const std::uint32_t next = pos.leaf.right;
    if (CdxStatus s = readLeaf(next, pos.leaf); s != CdxStatus::Ok) return s;
    pos.page = next;
    pos.index = 0;
  }
  return CdxStatus::Ok;
}

CdxStatus CdxTree::lowerBound(const std::function<bool(const CdxEntry&)>& before, CdxPos& pos) {
  std::vector<Step> path;
  pos = CdxPos{};
  if (CdxStatus s = descend(before, path, pos.page, pos.leaf, pos.index); s != CdxStatus::Ok) {
    pos.page = 0;
    return s;
  }
  // A stale upper key in a parent sends us one leaf too far left. One
  // guard for the whole scan: a cycle of sibling links ends in Corrupt.
  int guard = static_cast<int>(file_.pageLimit());
  CdxStatus s = stepRight(pos, guard);
  while (s == CdxStatus::Ok && pos.valid() && before(pos.entry())) {
    ++pos.index;
    s = stepRight(pos, guard);
  }
  if (s != CdxStatus::Ok) pos.page = 0;
  return s;
}

CdxStatus CdxTree::first(CdxPos& pos) {
  return lowerBound([](const CdxEntry&) { return false; }, pos);
}

CdxStatus CdxTree::last(CdxPos& pos) {
  std::vector<Step> path;
  pos = CdxPos{};
  // An always-true predicate takes the last branch on every level and leaves index at the leaf's
  // end, so prev lands on the last entry.
  if (CdxStatus s = descend([](const CdxEntry&) { return true; }, path, pos.page, pos.leaf,
                            pos.index);
      s != CdxStatus::Ok) {
    pos.page = 0;
    return s;
  }
  pos.index = static_cast<int>(pos.leaf.entries.size());
  return prev(pos);
}

CdxStatus CdxTree::next(CdxPos& pos) {
  if (!pos.valid()) return CdxStatus::Ok;
  ++pos.index;
  int guard = static_cast<int>(file_.pageLimit());
  CdxStatus s = stepRight(pos, guard);
  if (s != CdxStatus::Ok) pos.page = 0;
  return s;
}

CdxStatus CdxTree::prev(CdxPos& pos) {
  // Page 0 is the invalid position, and prev leaves it alone. Each left hop sets index to the new
  // leaf's size, so the final decrement picks its last entry, or triggers another hop if that leaf
  // is empty.
  if (pos.page == 0) return CdxStatus::Ok;
  int guard = static_cast<int>(file_.pageLimit());
  while (pos.index <= 0) {
    if (pos.leaf.left == kCdxNone || pos.leaf.left == 0) {
      pos.page = 0;
      return CdxStatus::Ok;
    }
    if (--guard < 0 || pos.leaf.left == pos.page) {
      pos.page = 0;
      return CdxStatus::Corrupt;
    }
    const std::uint32_t p = pos.leaf.left;
    if (CdxStatus s = readLeaf(p, pos.leaf); s != CdxStatus::Ok) {
      pos.page = 0;
      return s;
    }
    pos.page = p;
    pos.index = static_cast<int>(pos.leaf.entries.size());
  }
  --pos.index;
  return CdxStatus::Ok;
}

CdxStatus CdxTree::readAll(std::vector<CdxEntry>& out) {
  out.clear();
  CdxPos pos;
  if (CdxStatus s = first(pos); s != CdxStatus::Ok) return s;
  int guard = static_cast<int>(file_.pageLimit());
  while (pos.valid()) {
    out.insert(out.end(), pos.leaf.entries.begin() + pos.index, pos.leaf.entries.end());
    pos.index = static_cast<int>(pos.leaf.entries.size());
    if (CdxStatus s = stepRight(pos, guard); s != CdxStatus::Ok) return s;
  }
  return CdxStatus::Ok;
}

CdxStatus CdxTree::setSibling(std::uint32_t page, bool leftField, std::uint32_t value) {
  CdxPage p;
  if (CdxStatus s = file_.readPage(page, p); s != CdxStatus::Ok) return s;
  cdxPut32(p.data() + (leftField ? 4 : 8), value);
  return file_.writePage(page, p);
}

// Writes max into the branch each Step followed, climbing level by level. It stops once that
// branch is not the node's last, since only a last branch sets the node's own highest entry. For
// example, if a leaf hangs from the last of 5 branches and that parent from branch 1 of 3, exactly
// two interior pages are rewritten.
CdxStatus CdxTree::fixMax(std::vector<Step>& path, int level, const CdxEntry& max) {
  for (int j = level; j >= 0; --j) {
    Step& st = path[j];
    if (CdxStatus s = decode(st); s != CdxStatus::Ok) return s;
    st.node.entries[st.child].key = max.key;
    st.node.entries[st.child].recno = max.recno;
    if (CdxStatus s = writeInterior(st.page, st.node); s != CdxStatus::Ok) return s;
    if (st.child != static_cast<int>(st.node.entries.size()) - 1) break;
  }
  return CdxStatus::Ok;
}

// After a child split, branch st.child takes the left half's highest entry and a new branch for
// rightPage follows it. If the node then overflows, it splits too, and the split climbs to the
// parent, or past the root into a new root.
CdxStatus CdxTree::addBranch(std::vector<Step>& path, int level, const CdxEntry& leftMax,
                             std::uint32_t rightPage, const CdxEntry& rightMax) {
  Step& st = path[level];
  if (CdxStatus s = decode(st); s != CdxStatus::Ok) return s;
  CdxInterior& node = st.node;
  const int idx = st.child;
  node.entries[idx].key = leftMax.key;
  node.entries[idx].recno = leftMax.recno;
  node.entries.insert(node.entries.begin() + idx + 1, CdxBranch{rightMax.key, rightMax.recno, rightPage});
  const int n = static_cast<int>(node.entries.size());
  if (n <= cdxInteriorCapacity(keyLength_)) {
    if (CdxStatus s = writeInterior(st.page, node); s != CdxStatus::Ok) return s;
    // The new branch is this node's last, so the node's highest entry rose and the levels above
    // must be told.
    if (idx + 1 == n - 1 && level > 0) return fixMax(path, level - 1, rightMax);
    return CdxStatus::Ok;
  }
  CdxInterior right;
  // The overflow is a single branch, so halving gives two legal nodes. With keyLength 10 the
  // capacity is 27, and 28 branches become 14 and 14.
  const int k = n / 2;
  right.entries.assign(node.entries.begin() + k, node.entries.end());
  node.entries.resize(k);
  std::uint32_t newPage = 0;
  if (CdxStatus s = file_.allocPage(newPage); s != CdxStatus::Ok) return s;
  const std::uint32_t oldRight = node.right;
  right.left = st.page;
  right.right = oldRight;
  node.right = newPage;
  // Both halves are written as plain index nodes, so a split root loses its root bit; the new root
  // made below takes it.
  node.attr = kCdxAttrIndex;
  right.attr = kCdxAttrIndex;
  if (CdxStatus s = writeInterior(st.page, node); s != CdxStatus::Ok) return s;
  if (CdxStatus s = writeInterior(newPage, right); s != CdxStatus::Ok) return s;
  // The former right neighbour's left link must name the new page, or a walk along left links
  // would pass over it.
  if (oldRight != kCdxNone && oldRight != 0)
    if (CdxStatus s = setSibling(oldRight, true, newPage); s != CdxStatus::Ok) return s;
  if (level == 0) {
    CdxInterior root;
    root.attr = kCdxAttrRoot;
    root.entries.push_back({maxOf(node).key, maxOf(node).recno, st.page});
    root.entries.push_back({maxOf(right).key, maxOf(right).recno, newPage});
    std::uint32_t rootPage = 0;
    if (CdxStatus s = file_.allocPage(rootPage); s != CdxStatus::Ok) return s;
    if (CdxStatus s = writeInterior(rootPage, root); s != CdxStatus::Ok) return s;
    return setRoot(rootPage);
  }
  return addBranch(path, level - 1, maxOf(node), newPage, maxOf(right));
}

CdxStatus CdxTree::insert(const CdxEntry& e, bool unique) {
  if (static_cast<int>(e.key.size()) != keyLength_) return CdxStatus::Invalid;
  if (unique) {
    CdxPos pos;
    // With unique, any stored entry whose key equals e's makes the insert a no-op that reports Ok,
    // whatever its record number.
    if (CdxStatus s = lowerBound([&](const CdxEntry& x) { return cdxCompareKeys(kind_, x.key, e.key) < 0; }, pos);
        s != CdxStatus::Ok)
      return s;
    if (pos.valid() && cdxCompareKeys(kind_, pos.entry().key, e.key) == 0) return CdxStatus::Ok;
  }
  std::vector<Step> path;
  std::uint32_t leafPage = 0;
  CdxLeaf leaf;
  int index = 0;
  if (CdxStatus s = descend([&](const CdxEntry& x) { return cdxCompareEntries(kind_, x, e) < 0; },
                            path, leafPage, leaf, index);
      s != CdxStatus::Ok)
    return s;
  if (index < static_cast<int>(leaf.entries.size()) && leaf.entries[index] == e) return CdxStatus::Ok;
  leaf.entries.insert(leaf.entries.begin() + index, e);
  const int n = static_cast<int>(leaf.entries.size());
  CdxPage page;
  if (cdxEncodeLeaf(leaf, keyLength_, kind_, page)) {
    if (CdxStatus s = file_.writePage(leafPage, page); s != CdxStatus::Ok) return s;
    // An entry placed last in its leaf becomes the leaf's highest entry, so the parent branches
    // are updated.
    if (index == n - 1 && !path.empty()) return fixMax(path, static_cast<int>(path.size()) - 1, e);
    return CdxStatus::Ok;
  }
  // Split: the left half stays in place, the right half moves to a new page.
  int k = n / 2;
  while (k > 1 && cdxLeafBytes(leaf.entries, 0, k, keyLength_, kind_) > kCdxLeafRoom) --k;
  while (k < n - 1 && cdxLeafBytes(leaf.entries, k, n, keyLength_, kind_) > kCdxLeafRoom) ++k;
  // The cut k came from the middle, moved down while the left part was too big for a page and up
  // while the right part was. Keys are prefix- and fill-compressed, so equal counts need not mean
  // equal bytes.
  CdxLeaf right;
  right.entries.assign(leaf.entries.begin() + k, leaf.entries.end());
  leaf.entries.resize(k);
  std::uint32_t newPage = 0;
  if (CdxStatus s = file_.allocPage(newPage); s != CdxStatus::Ok) return s;
  const std::uint32_t oldRight = leaf.right;
  right.left = leafPage;
  right.right = oldRight;
  leaf.right = newPage;
  leaf.attr = kCdxAttrLeaf;
  right.attr = kCdxAttrLeaf;
  if (CdxStatus s = writeLeaf(leafPage, leaf); s != CdxStatus::Ok) return s;
  if (CdxStatus s = writeLeaf(newPage, right); s != CdxStatus::Ok) return s;
  if (oldRight != kCdxNone && oldRight != 0)
    if (CdxStatus s = setSibling(oldRight, true, newPage); s != CdxStatus::Ok) return s;
  // A leaf that was the root gets a new two-branch root above it, while its own page keeps the
  // left half.
  if (path.empty()) {
    CdxInterior root;
    root.attr = kCdxAttrRoot;
    root.entries.push_back({leaf.entries.back().key, leaf.entries.back().recno, leafPage});
    root.entries.push_back({right.entries.back().key, right.entries.back().recno, newPage});
    std::uint32_t rootPage = 0;
    if (CdxStatus s = file_.allocPage(rootPage); s != CdxStatus::Ok) return s;
    if (CdxStatus s = writeInterior(rootPage, root); s != CdxStatus::Ok) return s;
    return setRoot(rootPage);
  }
  return addBranch(path, static_cast<int>(path.size()) - 1, leaf.entries.back(), newPage,
                   right.entries.back());
}

CdxStatus CdxTree::erase(const CdxEntry& e) {
  if (static_cast<int>(e.key.size()) != keyLength_) return CdxStatus::Invalid;
  std::vector<Step> path;
  std::uint32_t leafPage = 0;
  CdxLeaf leaf;
  int index = 0;
  if (CdxStatus s = descend([&](const CdxEntry& x) { return cdxCompareEntries(kind_, x, e) < 0; },
                            path, leafPage, leaf, index);
      s != CdxStatus::Ok)
    return s;
  const int n = static_cast<int>(leaf.entries.size());
  if (index >= n || !(leaf.entries[index] == e)) return CdxStatus::NotFound;
  leaf.entries.erase(leaf.entries.begin() + index);
  // A root leaf (empty path) may be left empty. Any other leaf that loses its last entry is
  // unlinked, freed and dropped from its parent.
  if (leaf.entries.empty() && !path.empty()) {
    // A drained leaf leaves its level; its branch goes from the parent.
    if (CdxStatus s = unlink(leafPage, leaf.left, leaf.right); s != CdxStatus::Ok) return s;
    return removeBranch(path, static_cast<int>(path.size()) - 1);
  }
  if (CdxStatus s = writeLeaf(leafPage, leaf); s != CdxStatus::Ok) return s;
  // Removing the leaf's last entry lowered its highest entry, which the branches above still name.
  if (index == n - 1 && !path.empty())
    return fixMax(path, static_cast<int>(path.size()) - 1, leaf.entries.back());
  return CdxStatus::Ok;
}

// Joins a page's two neighbours to each other, then frees the page. A link of kCdxNone or 0 means
// there is no neighbour on that side.
CdxStatus CdxTree::unlink(std::uint32_t page, std::uint32_t left, std::uint32_t right) {
  if (left != kCdxNone && left != 0)
    if (CdxStatus s = setSibling(left, false, right); s != CdxStatus::Ok) return s;
  if (right != kCdxNone && right != 0)
    if (CdxStatus s = setSibling(right, true, left); s != CdxStatus::Ok) return s;
  return file_.freePage(page);
}

CdxStatus CdxTree::removeBranch(std::vector<Step>& path, int level) {
  Step& st = path[level];
  if (CdxStatus s = decode(st); s != CdxStatus::Ok) return s;
  CdxInterior& node = st.node;
  const bool wasLast = st.child == static_cast<int>(node.entries.size()) - 1;
  node.entries.erase(node.entries.begin() + st.child);
  // An interior node left without branches is unlinked and removed from its parent in turn. At the
  // root this means the whole tree is empty.
  if (node.entries.empty()) {
    if (level == 0) {
      // Nothing left: the root becomes an empty root leaf.
      CdxLeaf empty;
      empty.attr = kCdxAttrRoot | kCdxAttrLeaf;
      return writeLeaf(st.page, empty);
    }
    if (CdxStatus s = unlink(st.page, node.left, node.right); s != CdxStatus::Ok) return s;
    return removeBranch(path, level - 1);
  }
  if (level == 0 && node.entries.size() == 1) {
    // A root with one child hands the root over to it.
    const std::uint32_t child = node.entries.front().child;
    CdxPage p;
    if (CdxStatus s = file_.readPage(child, p); s != CdxStatus::Ok) return s;
    // The root bit is ORed into whatever kind the child is, so a leaf child becomes a root leaf
    // (attr 3). As the only node on its level, it gets no sibling links.
    cdxPut16(p.data(), static_cast<std::uint16_t>(cdxPageAttr(p) | kCdxAttrRoot));
    cdxPut32(p.data() + 4, kCdxNone);
    cdxPut32(p.data() + 8, kCdxNone);
    if (CdxStatus s = file_.writePage(child, p); s != CdxStatus::Ok) return s;
    if (CdxStatus s = setRoot(child); s != CdxStatus::Ok) return s;
    return file_.freePage(st.page);
  }
  if (CdxStatus s = writeInterior(st.page, node); s != CdxStatus::Ok) return s;
  // Only removing the last branch changes this node's highest entry for the levels above.
  if (wasLast && level > 0) return fixMax(path, level - 1, maxOf(node));
  return CdxStatus::Ok;
}

// Lists the tree's pages, root first, by a depth-first walk that reads each page whole. A page
// reached twice, or one more than 16 levels below the root, is Corrupt. Interior nodes are decoded
// only for their child links, and leaves not at all.
CdxStatus CdxTree::pages(std::vector<std::uint32_t>& pages) {
  pages.clear();
  std::uint32_t root = 0;
  if (CdxStatus s = rootOffset(root); s != CdxStatus::Ok) return s;
  std::unordered_set<std::uint32_t> seen;
  std::vector<std::pair<std::uint32_t, int>> todo{{root, 0}};
  while (!todo.empty()) {
    auto [page, depth] = todo.back();
    todo.pop_back();
    if (depth > kMaxDepth || !seen.insert(page).second) return CdxStatus::Corrupt;
    CdxPage raw;
    if (CdxStatus s = file_.readPage(page, raw); s != CdxStatus::Ok) return s;
    pages.push_back(page);
    if (cdxPageAttr(raw) & kCdxAttrLeaf) continue;
    CdxInterior node;
    if (CdxStatus s = cdxDecodeInterior(raw, keyLength_, node); s != CdxStatus::Ok) return s;
    for (const auto& b : node.entries) todo.push_back({b.child, depth + 1});
  }
  return CdxStatus::Ok;
}

CdxStatus CdxTree::release() {
  std::vector<std::uint32_t> pages;
  // A damaged tree's pages are left where they are, never freed on a guess.
  if (this->pages(pages) != CdxStatus::Ok) return CdxStatus::Ok;
  for (std::uint32_t p : pages)
    if (CdxStatus s = file_.freePage(p); s != CdxStatus::Ok) return s;
  // The tree has no pages now; a second release finds nothing to free.
  return setRoot(0);
}

// An empty tree is one page: a leaf with both the root and leaf bits. The header names it only
// after the write and endBuildWrites, the same order buildFrom ends with.
CdxStatus CdxTree::initEmpty() {
  std::uint32_t page = 0;
  if (CdxStatus s = file_.allocPage(page); s != CdxStatus::Ok) return s;
  CdxLeaf leaf;
  leaf.attr = kCdxAttrRoot | kCdxAttrLeaf;
  if (CdxStatus s = writeLeaf(page, leaf); s != CdxStatus::Ok) return s;
  if (CdxStatus s = file_.endBuildWrites(); s != CdxStatus::Ok) return s;
  return setRoot(page);
}

namespace {
struct EntrySource {
  const std::vector<CdxEntry>& v;
  std::size_t size() const { return v.size(); }
  std::string_view key(std::size_t i) const { return v[i].key; }
  std::uint32_t recno(std::size_t i) const { return v[i].recno; }
};
// Presents flat keys in the sequence of order: entry i is flat entry order[i], with its key at
// order[i] * len.
struct FlatSource {
  const CdxFlatKeys& f;
  const std::vector<std::uint32_t>& order;
  std::size_t len;
  std::size_t size() const { return order.size(); }
  std::string_view key(std::size_t i) const { return {f.keys.data() + order[i] * len, len}; }
  std::uint32_t recno(std::size_t i) const { return f.recnos[order[i]]; }
};
}  // namespace

CdxStatus CdxTree::build(const std::vector<CdxEntry>& sorted) {
  for (const auto& e : sorted)
    if (static_cast<int>(e.key.size()) != keyLength_) return CdxStatus::Invalid;
  return buildFrom(EntrySource{sorted});
}

CdxStatus CdxTree::build(const CdxFlatKeys& flat, const std::vector<std::uint32_t>& order) {
  const std::size_t len = static_cast<std::size_t>(keyLength_);
  // The buffer must hold a full key for each record number, and each order index must name one of
  // them. order is taken as already sorted.
  if (flat.keys.size() < flat.recnos.size() * len) return CdxStatus::Invalid;
  for (std::uint32_t i : order)
    if (i >= flat.recnos.size()) return CdxStatus::Invalid;
  return buildFrom(FlatSource{flat, order, len});
}

template <class Source>
CdxStatus CdxTree::buildFrom(const Source& sorted) {
  if (sorted.size() == 0) return initEmpty();

  // One pass: the entries fill a leaf as far as it goes; a full leaf is
  // coded from the keys in place and written when the next one has its
  // page (its right sibling), the last one at the end.
  const char fill = cdxFillByte(kind_);
  const std::size_t n = sorted.size();
  std::vector<CdxBranch> level;
  std::vector<const char*> keys;
  std::vector<std::uint32_t> recnos;
  std::vector<std::uint8_t> dups, trails;  // per entry of the leaf (see CdxLeafKeys)
  CdxPage pending;
  std::uint32_t pendingPage = 0;
  int suffixes = 0;
  std::uint32_t maxRec = 0;
  int prevTrail = keyLength_;
  // fill copied into all eight bytes, so eight trailing fill bytes can be compared as one word.
  const std::uint64_t fillWord = 0x0101010101010101ull * static_cast<unsigned char>(fill);
  // Counts trailing fill bytes, eight at a time and then singly. With keyLength 10, "AB" plus
  // eight blanks gives 8, and a key of fill only gives keyLength.
  auto trailOf = [&](const char* k) {
    int t = 0;
    std::uint64_t w;
    while (t + 8 <= keyLength_ && (std::memcpy(&w, k + keyLength_ - t - 8, 8), w == fillWord)) t += 8;
    while (t < keyLength_ && k[keyLength_ - 1 - t] == fill) ++t;
    return t;
  };
  // Leading bytes a and b share, at most lim.
  auto shared = [](const char* a, const char* b, int lim) {
    int d = 0;
    std::uint64_t x, y;
    while (d + 8 <= lim) {
      std::memcpy(&x, a + d, 8);
      std::memcpy(&y, b + d, 8);
      // When the words are loaded little-endian, the lowest set bit of x ^ y lies in the first
      // differing byte. The min keeps the result within lim.
      if (x != y) return std::min(lim, d + std::countr_zero(x ^ y) / 8);
      d += 8;
    }
    while (d < lim && a[d] == b[d]) ++d;
    return d;
  };
  // Bytes of one entry field for the leaf's highest recno so far; worked
  // out again only when that grows past what the width holds.
  int entryBytes = 0;
  std::uint32_t entryLimit = 0;
  // Codes the leaf gathered so far into `pending` on a new page, after
  // writing the leaf before it with that page as its right sibling.
  auto closeLeaf = [&]() -> CdxStatus {
    std::uint32_t page = 0;
    if (CdxStatus s = file_.allocBuildPage(page); s != CdxStatus::Ok) return s;
    // The first leaf has no predecessor (pendingPage 0). Each later leaf learns its right link
    // only now, so every leaf reaches the file one step behind.
    if (pendingPage) {
      cdxPut32(pending.data() + 8, page);
      if (CdxStatus s = file_.writeBuildPage(pendingPage, pending); s != CdxStatus::Ok) return s;
    }
    CdxLeafKeys leaf;
    leaf.left = pendingPage ? pendingPage : kCdxNone;
    leaf.count = keys.size();
    leaf.keys = keys.data();
    leaf.recnos = recnos.data();
    leaf.dup = dups.data();
    leaf.trail = trails.data();
    if (!cdxEncodeLeafKeys(leaf, keyLength_, pending)) return CdxStatus::Invalid;
    pendingPage = page;
    // Each finished leaf adds a branch with its highest key and record number for the level above.
    // keys holds pointers into the source, so the source must outlive the build.
    level.push_back({std::string(keys.back(), static_cast<std::size_t>(keyLength_)), recnos.back(), page});
    keys.clear();
    recnos.clear();
    dups.clear();
    trails.clear();
    return CdxStatus::Ok;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const char* k = sorted.key(i).data();
    const std::uint32_t r = sorted.recno(i);
    const int trail = trailOf(k);
    int dup = 0;
    if (!keys.empty()) {
      // The shared prefix stops where either key's trailing fill begins, so dup + trail never
      // passes keyLength and the stored suffix is never negative.
      dup = shared(keys.back(), k, std::min(keyLength_ - trail, keyLength_ - prevTrail));
      const int suffix = keyLength_ - dup - trail;
      const std::uint32_t m = std::max(maxRec, r);
      // When the highest recno outgrows what the current width holds, the width and its new limit
      // are worked out again. entryLimit | (entryLimit + 1) sets the lowest zero bit, so from 5
      // the limit climbs 7, 15, 31 and on while the width for entryLimit + 1 stays the same.
      if (m > entryLimit || entryBytes == 0) {
        entryBytes = cdxLeafEntryBytes(keyLength_, m);
        // The highest recno the same width holds.
        entryLimit = m;
        while (entryLimit < 0xFFFFFFFFu && cdxLeafEntryBytes(keyLength_, entryLimit + 1) == entryBytes)
          entryLimit = entryLimit | (entryLimit + 1);
      }
      // Size of the leaf with this entry added: one field per entry plus every stored suffix,
      // measured against the 488 bytes after the header.
      const int bytes = static_cast<int>(keys.size() + 1) * entryBytes + suffixes + suffix;
      if (bytes > kCdxLeafRoom) {
        if (CdxStatus s = closeLeaf(); s != CdxStatus::Ok) return s;
        // The entry opens the next leaf, where it has no predecessor, so its dup is 0 and its
        // whole non-fill part is stored.
        dup = 0;
      }
    }
    if (keys.empty()) {
      suffixes = 0;
      maxRec = 0;
      entryBytes = 0;
    }
    keys.push_back(k);
    recnos.push_back(r);
    dups.push_back(static_cast<std::uint8_t>(dup));
    trails.push_back(static_cast<std::uint8_t>(trail));
    suffixes += keyLength_ - dup - trail;
    maxRec = std::max(maxRec, r);
    prevTrail = trail;
  }
  if (CdxStatus s = closeLeaf(); s != CdxStatus::Ok) return s;
  // The last leaf has no right sibling; a single leaf is the root.
  cdxPut32(pending.data() + 8, kCdxNone);
  if (level.size() == 1) cdxPut16(pending.data(), kCdxAttrRoot | kCdxAttrLeaf);
  if (CdxStatus s = file_.writeBuildPage(pendingPage, pending); s != CdxStatus::Ok) return s;
  const std::size_t cap = static_cast<std::size_t>(cdxInteriorCapacity(keyLength_));
  while (level.size() > 1) {
    // All pages of a level are allocated before any is written, so each node's left and right
    // links are known. The level needs ceil(children / cap) nodes, so with cap 27, 28 children
    // need 2.
    const std::size_t count = (level.size() + cap - 1) / cap;
    std::vector<std::uint32_t> up(count);
    for (auto& p : up)
      if (CdxStatus s = file_.allocBuildPage(p); s != CdxStatus::Ok) return s;
    std::vector<CdxBranch> next;
    for (std::size_t i = 0; i < count; ++i) {
      CdxInterior node;
      node.attr = count == 1 ? kCdxAttrRoot : kCdxAttrIndex;
      node.left = i ? up[i - 1] : kCdxNone;
      node.right = i + 1 < count ? up[i + 1] : kCdxNone;
      // Spread evenly so no node is left with a single child.
      const std::size_t b = i * level.size() / count, e = (i + 1) * level.size() / count;
      node.entries.assign(level.begin() + b, level.begin() + e);
      CdxPage page;
      if (!cdxEncodeInterior(node, keyLength_, kind_, page)) return CdxStatus::Invalid;
      if (CdxStatus s = file_.writeBuildPage(up[i], page); s != CdxStatus::Ok) return s;
      next.push_back({node.entries.back().key, node.entries.back().recno, up[i]});
    }
    level = std::move(next);
  }
  if (CdxStatus s = file_.endBuildWrites(); s != CdxStatus::Ok) return s;
  // The loop ends with one branch, the root's. The header names it only after endBuildWrites.
  return setRoot(level.front().child);
}

}  // namespace qx::xbase
