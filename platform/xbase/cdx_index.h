// A compact compound index file (.cdx): the tag directory and its tags.
//
// Contract:
// - open() checks the directory header, every directory entry and every tag
//   header; a file breaking a layout rule gives Corrupt, a valid file using
//   options this engine does not know gives Unsupported. Nothing is guessed.
// - tags() lists the tags in creation order (the order of their headers in
//   the file); names are upper case, found without regard to case.
// - Every public call is one session of the file: it takes the index lock,
//   notices changes made through other handles (re-reading the directory
//   then) and releases the lock before it returns. tagsVersion() grows
//   whenever the tag list was re-read, so callers holding tag numbers can
//   look them up again by name.
// - Keys are handed in already encoded, exactly keyLength bytes. The order
//   of a tag's keys follows its key kind (setKind; Character by default).
// - A descending tag is stored like an ascending one; callers walk it
//   backwards, so equal keys come in descending record number.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/cdx_file.h"
#include "platform/xbase/cdx_page.h"
#include "platform/xbase/cdx_read.h"
#include "platform/xbase/cdx_sort.h"
#include "platform/xbase/cdx_tree.h"

namespace qx::xbase {

struct CdxTagSpec {
  std::string name;  // 1..10 of A-Z 0-9 _ (stored upper case)
  std::string keyExpr;
  std::string forExpr;  // empty: none
  int keyLength = 0;
  bool unique = false;
  bool descending = false;
  CdxKeyKind kind = CdxKeyKind::Character;
};

struct CdxTagInfo : CdxTagSpec {
  std::uint32_t header = 0;  // file offset of the tag header
};

// One key change of one tag, for CdxIndex::apply.
struct CdxChange {
  int tag = 0;
  bool insert = true;
  CdxEntry entry;
};

class CdxIndex {
 public:
  CdxIndex() = default;
  CdxIndex(const CdxIndex&) = delete;
  CdxIndex& operator=(const CdxIndex&) = delete;

  CdxStatus open(const std::string& path, bool readOnly);
  // A new file with an empty tag directory (an existing file is replaced);
  // `kin` as for CdxFile::create.
  CdxStatus create(const std::string& path, const std::optional<win::Sharing>& kin = std::nullopt);
  void close();
  bool isOpen() const { return file_.isOpen(); }
  const std::string& path() const { return file_.path(); }
  CdxFile& file() { return file_; }
  const CdxFile& file() const { return file_; }

  const std::vector<CdxTagInfo>& tags() const { return tags_; }
  int findTag(std::string_view name) const;  // -1 when missing
  std::uint64_t tagsVersion() const { return version_; }
  // Remembered by tag name across re-reads of the directory.
  void setKind(std::string_view name, CdxKeyKind kind);

  // Re-reads the directory when the file changed through another handle.
  CdxStatus refresh();
  // Keeps the file locked across calls (CdxFile::hold), the directory
  // re-read first when another handle changed it.
  CdxStatus hold(bool write);
  void release() { file_.release(); }

  // Builds a tag from unsorted entries; a tag of the same name is replaced
  // in place (it keeps its position in the creation order).
  CdxStatus addTag(const CdxTagSpec& spec, std::vector<CdxEntry> entries);
  // The same from keys side by side in one buffer (no allocation per key);
  // flat is left as it came, and scratch, when given, is working memory
  // kept for the next build.
  CdxStatus addTagFlat(const CdxTagSpec& spec, CdxFlatKeys& flat, CdxSortScratch* scratch = nullptr);
  CdxStatus removeTag(std::string_view name);
  // Key changes of one or more tags in one locked session; an insert into a
  // unique tag is dropped when an equal key is already there. An erase of a
  // missing entry is no error.
  CdxStatus apply(const std::vector<CdxChange>& changes);

  // Reads, in the stored (ascending) order of a tag.
  CdxStatus first(int tag, std::optional<CdxEntry>& out);
  CdxStatus last(int tag, std::optional<CdxEntry>& out);
  // The entry right after (forward) or right before (key, recno); an entry
  // found on the wrong side (keys out of order) gives Corrupt.
  CdxStatus step(int tag, const CdxEntry& from, bool forward, std::optional<CdxEntry>& out);
  // First entry whose first prefix.size() key bytes are >= prefix
  // (> prefix with strict set). A prefix longer than the key is cut.
  CdxStatus lowerBound(int tag, std::string_view prefix, bool strict, std::optional<CdxEntry>& out);
  // Last entry whose key prefix is <= prefix (< with strict).
  CdxStatus upperBound(int tag, std::string_view prefix, bool strict, std::optional<CdxEntry>& out);
  // Record numbers of the entries whose first low.size() key bytes are >=
  // low and whose first high.size() key bytes are <= high, in stored
  // order, in one read session.
  CdxStatus range(int tag, std::string_view low, std::string_view high, std::vector<std::uint32_t>& out);
  CdxStatus readAll(int tag, std::vector<CdxEntry>& out);
  // Only the record numbers, in stored order.
  CdxStatus readRecnos(int tag, std::vector<std::uint32_t>& out);
  // True when (key, recno) is in the tag.
  CdxStatus contains(int tag, const CdxEntry& e, bool& found);

 private:
  CdxStatus load();
  CdxStatus begin(bool write);
  CdxStatus finish(CdxStatus s);
  CdxTree tree(int tag);
  CdxReader reader(int tag);
  CdxStatus writeTagHeader(std::uint32_t offset, const CdxTagSpec& spec);
  bool validTag(int tag) const { return tag >= 0 && tag < static_cast<int>(tags_.size()); }

  // The leaf of the last read, kept while the file's generation holds, so a
  // walk steps along it without descending from the root each time.
  struct Cursor {
    int tag = -1;
    std::uint64_t generation = 0;
    CdxFlatPos pos;
  };
  // The entry at pos becomes out and the cursor (pos is taken over).
  void remember(int tag, CdxFlatPos& pos, std::optional<CdxEntry>& out);
  // A read that places the cursor: `place(reader, pos)` finds the entry of
  // a valid tag in one read session; out is that entry, or empty.
  template <typename Place>
  CdxStatus placed(int tag, std::optional<CdxEntry>& out, Place place);
  bool stepCached(int tag, const CdxEntry& from, bool forward, std::optional<CdxEntry>& out);

  CdxFile file_;
  Cursor cursor_;
  std::vector<CdxTagInfo> tags_;
  std::map<std::string, CdxKeyKind> kinds_;
  std::uint64_t version_ = 0;
};

// Reads and checks one tag header (two pages at offset) of an open session.
CdxStatus cdxReadTagHeader(CdxFile& file, std::uint32_t offset, CdxTagInfo& out);

}  // namespace qx::xbase
