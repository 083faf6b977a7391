// An index file bound to an open table: each tag's key and FOR expression
// parsed against the table's fields, keys computed from record buffers and
// kept up to date when records are added or changed.
//
// Contract:
// - open() refuses (and keeps nothing of) a file the index layer cannot
//   read, a tag whose key or FOR expression is outside the closed evaluator
//   (Code::Unsupported), and a tag whose stored key length differs from the
//   length its expression gives on a blank record (Code::Corrupt).
// - sync() re-binds the tags when another handle changed the tag list.
// - Keys are evaluated on the raw record buffer (deleted records too); a
//   record whose FOR condition is false has no key in that tag.
// - Record numbers in the index are the table's; after a pack the caller
//   rebuilds every tag (rebuildAll).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/cdx_index.h"
#include "platform/xbase/expr.h"
#include "platform/xbase/status.h"
#include "platform/xbase/table.h"

namespace qx::xbase {

struct BagTag {
  std::string name;
  int tag = 0;  // number in the index file
  Expression key;
  Expression condition;  // valid() only when there is a FOR condition
  int keyLength = 0;
  bool unique = false;
  bool descending = false;
  // Inside a bulk run: keys changed so far, and whether the order is left
  // to one rebuild instead.
  std::uint64_t bulkChanges = 0;
  bool stale = false;
};

struct OrderSpec {
  std::string name;
  std::string key;        // expression text (UTF-8)
  std::string condition;  // FOR, empty for none
  bool unique = false;
  bool descending = false;
};

// The engine's status for an index-layer result.
Status cdxToStatus(CdxStatus s, const std::string& path);

class IndexBag {
 public:
  explicit IndexBag(Table& table) : table_(table) {}
  IndexBag(const IndexBag&) = delete;
  IndexBag& operator=(const IndexBag&) = delete;

  Status open(const std::string& path, bool readOnly);
  // A new, empty index file (replacing any file of that name).
  Status create(const std::string& path);
  void close();
  bool isOpen() const { return index_.isOpen(); }
  const std::string& path() const { return path_; }

  Status sync();
  // sync() that keeps the index file locked until release().
  Status hold(bool write);
  void release() { index_.release(); }
  // A read without the lock (CdxFile::peek); false when it cannot be made
  // (the tags must then be bound again, or the file asks for the lock).
  [[nodiscard]] bool peek() { return index_.isOpen() && index_.tagsVersion() == version_ && index_.file().peek(); }
  // Whether what was read stands.
  bool unpeek() { return index_.file().unpeek(); }
  // See CdxFile::outsideChanges.
  std::uint64_t outsideChanges() const { return index_.file().outsideChanges(); }
  const std::vector<BagTag>& tags() const { return tags_; }
  int find(std::string_view name) const;  // -1 when missing
  CdxIndex& index() { return index_; }
  const CdxIndex& index() const { return index_; }

  // Key of `record` in tag t; empty optional when FOR excludes it.
  Status keyOf(const BagTag& t, std::string_view record, std::uint32_t recno,
               std::optional<std::string>* out) const;

  // Builds orders from every record (deleted included), one pass over the
  // table; a tag of the same name is replaced. Nothing is written when an
  // expression fails to parse or evaluate. `step` runs every 100 records.
  Status createOrders(const std::vector<OrderSpec>& specs, const std::function<void()>& step = {});
  Status rebuildAll();

  // A change of table and orders as one unit, inside a write hold: the
  // first beginUnit() sets the file's write-pending mark, rollbackUnit()
  // puts back every index page the unit wrote, clearPending() takes the
  // mark away again (not after a rollback that failed: the mark then stays
  // for the next open to find).
  Status beginUnit();
  void commitUnit() { index_.file().commitUnit(); }
  Status rollbackUnit();
  Status clearPending();
  // Whether this handle set the file's write-pending mark and has not taken it away.
  bool markedHere() const { return marked_; }
  // Writes the pages a batch kept back; a failure keeps the mark.
  Status flush();
  // Forgets the pages a batch kept back, unwritten (and the orders it left
  // to one rebuild); with `keepMark` the write-pending mark stays for the next open.
  void dropWrites(bool keepMark);
  // Whether the file carries a write-pending mark left by a writer.
  Status pending(bool* on);
  // Whether every order holds exactly the keys of the table's records
  // (a unique order: each of its keys matches its record, one per key).
  Status verify(bool* inStep, std::string* detail);

  // A run of changes (a batch) over a table of `records` records: an
  // order whose keys it changes for more than a sixteenth of them (at
  // least 1000; a rebuild by one sort costs about as much as that many
  // changes key by key) is no longer kept key by key but rebuilt from the
  // table, at endBulk() or when it is read before (refreshStale()).
  void beginBulk(std::uint32_t records);
  Status endBulk();
  bool stale(std::string_view name) const;
  Status refreshStale();

  // Index upkeep for one record.
  Status recordAdded(std::uint32_t recno, std::string_view record);
  // `field` is the changed field, -1 for any.
  Status recordChanged(std::uint32_t recno, std::string_view before, std::string_view after,
                       int field);

 private:
  Status bind();
  // Counts a key change of `t` in a bulk run; true when `t` is left to a rebuild.
  bool bulkSkips(BagTag& t);
  Status indexStatus(CdxStatus s) const;
  Status prepare(const OrderSpec& spec, BagTag* out, CdxKeyKind* kind) const;

  Table& table_;
  CdxIndex index_;
  std::string path_;
  std::vector<BagTag> tags_;
  std::uint64_t version_ = 0;
  bool bulk_ = false;
  std::uint64_t bulkLimit_ = 0;
  bool marked_ = false;  // this handle set the write-pending mark
  bool stuck_ = false;   // a rollback failed: the mark stays
};

}  // namespace qx::xbase
