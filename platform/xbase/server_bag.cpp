/*
 * Binds the tags of an index file to parsed key and FOR expressions over the table, keeps the tags
 * in step as records are added or changed, and builds, rebuilds or checks them over the whole
 * table. open, sync and hold re-run bind whenever the file's tag version has moved, and bind
 * rebuilds tags_ from the file's tag list. keyOf computes one record's key; recordAdded and
 * recordChanged turn those keys into change lists, while createOrders and verify walk every record
 * in blocks. In bulk mode an order may fall behind once it passes a change limit and is then
 * rebuilt at the end. marked_ and stuck_ decide when the file's pending flag may be cleared.
 */
#include "platform/xbase/server_bag.h"

#include <algorithm>
#include <optional>

#include "platform/win/cp1252.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "platform/xbase/files.h"

namespace qx::xbase {

// Each index status becomes a Status that carries the path and the status text; Ok becomes a
// default, successful Status.
Status cdxToStatus(CdxStatus s, const std::string& path) {
  switch (s) {
    case CdxStatus::Ok: return Status();
    case CdxStatus::NotFound: return Status(Code::FileNotFound, path, cdxStatusText(s));
    case CdxStatus::IoError: return Status(Code::Io, path, cdxStatusText(s));
    case CdxStatus::Corrupt: return Status(Code::Corrupt, path, cdxStatusText(s));
    case CdxStatus::Unsupported: return Status(Code::Unsupported, path, cdxStatusText(s));
    case CdxStatus::Locked: return Status(Code::LockRefused, path, cdxStatusText(s));
    case CdxStatus::ReadOnly: return Status(Code::ReadOnly, path, cdxStatusText(s));
    case CdxStatus::Invalid: return Status(Code::Argument, path, cdxStatusText(s));
    case CdxStatus::NotAFile: return Status(Code::NotAFile, path, cdxStatusText(s));
    case CdxStatus::Fenced: return Status(Code::Fenced, path, cdxStatusText(s));
    case CdxStatus::Replaced: return Status(Code::Replaced, path, cdxStatusText(s));
  }
  // Only reached for a value outside the listed enumerators, which is reported as corrupt with no
  // text.
  return Status(Code::Corrupt, path);
}

// Any open file is closed first, and a failed open or bind closes again, so the bag is not left
// with a file open but tags unbound.
Status IndexBag::open(const std::string& path, bool readOnly) {
  close();
  path_ = path;
  if (Status s = cdxToStatus(index_.open(path, readOnly), path); !s) {
    close();
    return s;
  }
  if (Status s = bind(); !s) {
    close();
    return s;
  }
  return Status();
}

// The sharing mode comes from the table's file. There are no tags to bind yet; only the tag
// version is recorded, so a later sync notices tags added by others.
Status IndexBag::create(const std::string& path) {
  close();
  path_ = path;
  if (Status s = cdxToStatus(index_.create(path, win::sharingOf(table_.path())), path); !s) {
    close();
    return s;
  }
  version_ = index_.tagsVersion();
  return Status();
}

void IndexBag::close() {
  index_.close();
  tags_.clear();
}

// Returns a position in tags_, not the file's tag number; -1 when the file lacks the name or the
// tag is not bound.
int IndexBag::find(std::string_view name) const {
  const int t = index_.findTag(name);
  if (t < 0) return -1;
  for (std::size_t i = 0; i < tags_.size(); ++i)
    if (tags_[i].tag == t) return static_cast<int>(i);
  return -1;
}

// The key length is measured on a blank record. The condition is reset first, so an empty FOR
// leaves an invalid expression, which keyOf and collect read as "every record".
Status IndexBag::prepare(const OrderSpec& spec, BagTag* out, CdxKeyKind* kind) const {
  out->name = spec.name;
  out->unique = spec.unique;
  out->descending = spec.descending;
  if (Status s = Expression::parse(spec.key, table_.fields(), &out->key); !s) return s;
  const std::string blank = table_.blankRecord();
  if (Status s = out->key.keyLength(blank, &out->keyLength); !s) return s;
  *kind = out->key.type() == Type::Character ? CdxKeyKind::Character : CdxKeyKind::Binary;
  out->condition = Expression();
  if (!spec.condition.empty()) {
    if (Status s = Expression::parse(spec.condition, table_.fields(), &out->condition); !s) return s;
    if (out->condition.type() != Type::Logical)
      return Status(Code::DataType, path_, "FOR condition is not logical");
  }
  return Status();
}

// Tags are built into a local list and swapped in only when all bind. A failure clears tags_ and
// maps any parse error other than Corrupt to Unsupported, prefixed with the order name.
Status IndexBag::bind() {
  const auto& infos = index_.tags();
  std::vector<BagTag> bound;
  for (std::size_t i = 0; i < infos.size(); ++i) {
    const CdxTagInfo& info = infos[i];
    OrderSpec spec{info.name, cp1252::toUtf8(info.keyExpr), cp1252::toUtf8(info.forExpr), info.unique,
                   info.descending};
    BagTag t;
    CdxKeyKind kind;
    if (Status s = prepare(spec, &t, &kind); !s) {
      tags_.clear();
      return Status(s.code() == Code::Corrupt ? Code::Corrupt : Code::Unsupported, path_,
                    "order " + info.name + ": " + s.description());
    }
    if (t.keyLength != info.keyLength) {
      tags_.clear();
      return Status(Code::Corrupt, path_, "order " + info.name + ": key length differs");
    }
    // Tells the index whether to compare this tag's keys as text or as bytes.
    index_.setKind(info.name, kind);
    // The tag number is the position in the file's tag list.
    t.tag = static_cast<int>(i);
    // A bulk run goes on over a new binding.
    for (const BagTag& old : tags_)
      if (old.name == t.name) {
        t.bulkChanges = old.bulkChanges;
        t.stale = old.stale;
      }
    bound.push_back(std::move(t));
  }
  tags_ = std::move(bound);
  version_ = index_.tagsVersion();
  return Status();
}

// Re-reads the file and rebinds only when its tag version differs from the one last bound.
Status IndexBag::sync() {
  if (!index_.isOpen()) return Status(Code::NotOpen, path_);
  if (Status s = cdxToStatus(index_.refresh(), path_); !s) return s;
  if (index_.tagsVersion() != version_) return bind();
  return Status();
}

// On success the caller owns the hold and must release it; if rebinding fails, the hold is
// released here so no failure leaves it taken.
Status IndexBag::hold(bool write) {
  if (!index_.isOpen()) return Status(Code::NotOpen, path_);
  if (Status s = cdxToStatus(index_.hold(write), path_); !s) return s;
  if (index_.tagsVersion() != version_)
    if (Status s = bind(); !s) {
      index_.release();
      return s;
    }
  return Status();
}

// out stays empty when the FOR result is false or not logical, so such records have no key. A
// negative key length is clamped to an empty key.
Status IndexBag::keyOf(const BagTag& t, std::string_view record, std::uint32_t recno,
                       std::optional<std::string>* out) const {
  out->reset();
  if (t.condition.valid()) {
    Result r;
    if (Status s = t.condition.evaluate(record, &r, recno, &table_); !s) return s;
    if (r.type != Type::Logical || !r.logical) return Status();
  }
  std::string key(static_cast<std::size_t>(std::max(t.keyLength, 0)), '\0');
  if (Status s = t.key.keyInto(record, t.keyLength, key.data(), recno, &table_); !s) return s;
  *out = std::move(key);
  return Status();
}

Status IndexBag::createOrders(const std::vector<OrderSpec>& specs, const std::function<void()>& step) {
  if (!index_.isOpen()) return Status(Code::NotOpen, path_);
  // Unsupported and Corrupt are let through, so orders can still be written when the existing tags
  // cannot be bound.
  if (Status s = sync(); !s && s.code() != Code::Unsupported && s.code() != Code::Corrupt) return s;
  std::vector<BagTag> prepared(specs.size());
  std::vector<CdxKeyKind> kinds(specs.size());
  // All specs are parsed before any lock is taken, so a bad expression fails with the file
  // untouched.
  for (std::size_t i = 0; i < specs.size(); ++i)
    if (Status s = prepare(specs[i], &prepared[i], &kinds[i]); !s) return s;
  // Every key is computed before anything is written, so an expression
  // that fails to evaluate leaves the file as it was.
  const std::uint32_t count = table_.recCount();
  const std::size_t length = table_.recordLength();
  // About 256 KiB of records per read, at least one. Example: records of 1000 bytes give 262144 /
  // 1000 = 262 records per block; a length of 0 is treated as 1.
  const std::uint32_t perBlock =
      static_cast<std::uint32_t>(std::max<std::size_t>(1, (256u << 10) / std::max<std::size_t>(length, 1)));
  std::string block;
  // One order at a time: its keys side by side in one buffer, the table
  // read again in blocks for each (cheap beside the keys themselves).
  const auto collect = [&](std::size_t i, CdxFlatKeys* flat, bool stepping) -> Status {
    const BagTag& t = prepared[i];
    const std::size_t len = static_cast<std::size_t>(t.keyLength);
    // The buffer only grows (bytes past the keys are left alone), so the
    // orders after the longest one write into it without filling it first.
    flat->recnos.clear();
    // Without a FOR every record yields a key, so the buffer is sized to count × key length up
    // front.
    if (!t.condition.valid()) {
      if (flat->keys.size() < static_cast<std::size_t>(count) * len) flat->keys.resize(static_cast<std::size_t>(count) * len);
      flat->recnos.reserve(count);
    }
    for (std::uint32_t first = 1; first <= count; first += perBlock) {
      // Example: 600 records at 262 per block read 1–262, 263–524, then 525–600 with n = 76.
      const std::uint32_t n = std::min(perBlock, count - first + 1);
      if (Status s = table_.readRecords(first, n, &block); !s) return s;
      for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t r = first + k;
        const std::string_view record(block.data() + k * length, length);
        if (t.condition.valid()) {
          Result c;
          if (Status s = t.condition.evaluate(record, &c, r, &table_); !s) return s;
          if (c.type != Type::Logical || !c.logical) continue;
        }
        const std::size_t at = flat->recnos.size() * len;
        // Grows to at least 1.5 times its size, so filtered orders do not resize on every key.
        if (flat->keys.size() < at + len) flat->keys.resize(std::max(at + len, flat->keys.size() * 3 / 2));
        if (Status s = t.key.keyInto(record, t.keyLength, flat->keys.data() + at, r, &table_); !s) return s;
        flat->recnos.push_back(r);
        // Progress is only reported while collecting the first order, on each keyed record whose
        // number is a multiple of 100.
        if (stepping && step && r % 100 == 0) step();
      }
      // Stops after the block that reaches the last record, before first += perBlock could wrap
      // past the uint32 maximum.
      if (first > count - n) break;
    }
    return Status();
  };
  // All orders are one unit: an expression that fails on some record puts
  // back every page written for the orders before it.
  if (Status s = indexStatus(index_.hold(true)); !s) return s;
  index_.file().beginUnit();
  // Key buffer and sort memory serve every order in turn.
  CdxFlatKeys flat;
  CdxSortScratch scratch;
  Status s;
  // The buffer and sort memory are reused for each order, and the loop stops at the first failure.
  for (std::size_t i = 0; s && i < specs.size(); ++i) {
    s = collect(i, &flat, i == 0);
    if (!s) break;
    CdxTagSpec t;
    t.name = specs[i].name;
    t.keyExpr = cp1252::fromUtf8(specs[i].key);
    t.forExpr = cp1252::fromUtf8(specs[i].condition);
    t.keyLength = prepared[i].keyLength;
    t.unique = specs[i].unique;
    t.descending = specs[i].descending;
    t.kind = kinds[i];
    s = indexStatus(index_.addTagFlat(t, flat, &scratch));
  }
  // The rollback's own status is dropped; the error returned is the one that stopped the loop.
  if (s) {
    index_.file().commitUnit();
  } else {
    (void)index_.file().rollbackUnit();
  }
  // The write hold is released before rebinding, and bind then picks up the new tags.
  index_.release();
  if (!s) return s;
  return bind();
}

// Rebuilds every tag from the key and FOR text stored in the file; an index without tags succeeds
// at once.
Status IndexBag::rebuildAll() {
  std::vector<OrderSpec> specs;
  for (const auto& info : index_.tags())
    specs.push_back({info.name, cp1252::toUtf8(info.keyExpr), cp1252::toUtf8(info.forExpr), info.unique,
                     info.descending});
  if (specs.empty()) return Status();
  return createOrders(specs);
}

// Outside bulk mode nothing is skipped. Example with a limit of 1000: the 1001st change marks the
// tag stale and is itself skipped, as is every later one.
bool IndexBag::bulkSkips(BagTag& t) {
  if (!bulk_) return false;
  if (!t.stale && ++t.bulkChanges > bulkLimit_) t.stale = true;
  return t.stale;
}

// Keys for all tags still current go into one apply call. bulkSkips is only consulted when the
// record has a key, so records outside a FOR do not count toward the limit.
Status IndexBag::recordAdded(std::uint32_t recno, std::string_view record) {
  std::vector<CdxChange> changes;
  std::optional<std::string> key;
  for (auto& t : tags_) {
    if (bulk_ && t.stale) continue;
    if (Status s = keyOf(t, record, recno, &key); !s) return s;
    if (key && !bulkSkips(t)) changes.push_back({t.tag, true, {std::move(*key), recno}});
  }
  if (changes.empty()) return Status();
  return indexStatus(index_.apply(changes));
}

// field ≥ 0 names the single field that changed; tags whose key and FOR do not read it are skipped
// unevaluated.
Status IndexBag::recordChanged(std::uint32_t recno, std::string_view before, std::string_view after,
                               int field) {
  std::vector<CdxChange> changes;
  std::optional<std::string> oldKey, newKey;
  for (auto& t : tags_) {
    if (field >= 0 && !t.key.usesField(field) && !(t.condition.valid() && t.condition.usesField(field)))
      continue;
    if (bulk_ && t.stale) continue;
    if (Status s = keyOf(t, before, recno, &oldKey); !s) return s;
    if (Status s = keyOf(t, after, recno, &newKey); !s) return s;
    // An unchanged key, including "no key" both times, adds no change and is not counted.
    if (oldKey == newKey || bulkSkips(t)) continue;
    // The removal of the old entry is queued before the insertion of the new one.
    if (oldKey) changes.push_back({t.tag, false, {std::move(*oldKey), recno}});
    if (newKey) changes.push_back({t.tag, true, {std::move(*newKey), recno}});
  }
  if (changes.empty()) return Status();
  return indexStatus(index_.apply(changes));
}

// The limit is the larger of 1000 and a sixteenth of the record count; 64000 records give 4000
// changes per tag.
void IndexBag::beginBulk(std::uint32_t records) {
  bulk_ = true;
  bulkLimit_ = std::max<std::uint64_t>(1000, records / 16);
  for (auto& t : tags_) {
    t.bulkChanges = 0;
    t.stale = false;
  }
}

// Outside bulk mode no order reports stale.
bool IndexBag::stale(std::string_view name) const {
  const int i = find(name);
  return bulk_ && i >= 0 && tags_[static_cast<std::size_t>(i)].stale;
}

// Collects the stale tags in file order and rebuilds only those with one createOrders call.
Status IndexBag::refreshStale() {
  if (!bulk_) return Status();
  std::vector<OrderSpec> specs;
  for (const auto& info : index_.tags())
    for (const auto& t : tags_)
      if (t.stale && t.name == info.name)
        specs.push_back({info.name, cp1252::toUtf8(info.keyExpr), cp1252::toUtf8(info.forExpr), info.unique,
                         info.descending});
  if (specs.empty()) return Status();
  const Status s = createOrders(specs);
  if (!s) {
    // The orders stay behind the table: the mark stays for the next open.
    stuck_ = true;
    return s;
  }
  // On success every tag's mark and count are reset, including those that never went stale.
  for (auto& t : tags_) {
    t.stale = false;
    t.bulkChanges = 0;
  }
  return s;
}

// Bulk mode ends even when the refresh fails; the refresh status is what is returned.
Status IndexBag::endBulk() {
  const Status s = refreshStale();
  bulk_ = false;
  for (auto& t : tags_) {
    t.stale = false;
    t.bulkChanges = 0;
  }
  return s;
}

// For an I/O error, the OS error code recorded by the file is preferred over the generic text.
Status IndexBag::indexStatus(CdxStatus s) const {
  if (s == CdxStatus::IoError && index_.isOpen() && index_.file().lastError() != 0)
    return Status::fromErrno(index_.file().lastError(), Code::Io, path_, "index write");
  return cdxToStatus(s, path_);
}

// Only the first unit sets the file's pending flag; marked_ stops later units from writing it
// again.
Status IndexBag::beginUnit() {
  if (!index_.isOpen()) return Status(Code::NotOpen, path_);
  if (!marked_) {
    if (Status s = indexStatus(index_.file().setPending(true)); !s) return s;
    marked_ = true;
  }
  index_.file().beginUnit();
  return Status();
}

// A failed rollback leaves the file unlike both states, so stuck_ keeps the pending flag in place.
Status IndexBag::rollbackUnit() {
  const Status s = indexStatus(index_.file().rollbackUnit());
  if (!s) stuck_ = true;
  return s;
}

// The failpoint turns a flush into an I/O error with the write code, so failure paths can be
// exercised. A closed file flushes as success.
Status IndexBag::flush() {
  if (!index_.isOpen()) return Status();
  const Status s = win::failAt(failpoint::kIndexFlush) ? Status(Code::Io, path_, "index.flush").setGenCode(gen::kWrite)
                                         : indexStatus(index_.file().flush());
  if (!s) stuck_ = true;
  return s;
}

// Bulk state is cleared even when no file is open. keepMark sets stuck_ so the pending flag
// survives.
void IndexBag::dropWrites(bool keepMark) {
  bulk_ = false;
  for (auto& t : tags_) {
    t.stale = false;
    t.bulkChanges = 0;
  }
  if (!index_.isOpen()) return;
  index_.file().dropWrites();
  if (keepMark) stuck_ = true;
}

// The flag stays set while stuck_ is set, so a file whose writes failed keeps its pending mark for
// the next open.
Status IndexBag::clearPending() {
  if (!marked_ || stuck_ || !index_.isOpen()) return Status();
  if (Status s = indexStatus(index_.file().setPending(false)); !s) return s;
  marked_ = false;
  return Status();
}

// on stays false unless the read succeeds; the read hold is released whatever the read returns.
Status IndexBag::pending(bool* on) {
  *on = false;
  if (!index_.isOpen()) return Status(Code::NotOpen, path_);
  if (Status s = hold(false); !s) return s;
  const Status s = indexStatus(index_.file().pending(*on));
  release();
  return s;
}

// A returned error means the check could not run. A mismatch returns success with inStep false and
// a detail naming the order.
Status IndexBag::verify(bool* inStep, std::string* detail) {
  *inStep = true;
  detail->clear();
  if (Status s = hold(false); !s) return s;
  // Releases the read hold on every return path below.
  struct Release {
    IndexBag* b;
    ~Release() { b->release(); }
  } release{this};
  const std::uint32_t count = table_.recCount();
  const std::size_t length = table_.recordLength();
  // Keys by record number, one flat buffer per order ("" for none).
  std::vector<std::vector<std::string>> keys(tags_.size(), std::vector<std::string>(count + 1));
  const std::uint32_t perBlock =
      static_cast<std::uint32_t>(std::max<std::size_t>(1, (256u << 10) / std::max<std::size_t>(length, 1)));
  std::string block;
  std::optional<std::string> key;
  for (std::uint32_t first = 1; first <= count; first += perBlock) {
    const std::uint32_t n = std::min(perBlock, count - first + 1);
    if (Status s = table_.readRecords(first, n, &block); !s) return s;
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::string_view record(block.data() + k * length, length);
      for (std::size_t i = 0; i < tags_.size(); ++i) {
        if (Status s = keyOf(tags_[i], record, first + k, &key); !s) return s;
        if (key) keys[i][first + k] = std::move(*key);
      }
    }
    // Same wrap guard as in createOrders.
    if (first > count - n) break;
  }
  std::vector<CdxEntry> stored;
  for (std::size_t i = 0; i < tags_.size(); ++i) {
    const BagTag& t = tags_[i];
    if (Status s = indexStatus(index_.readAll(t.tag, stored)); !s) {
      *inStep = false;
      *detail = "order " + t.name + ": " + s.description();
      return s;
    }
    const CdxKeyKind kind = index_.tags()[static_cast<std::size_t>(t.tag)].kind;
    std::size_t expected = 0, distinct = 0;
    const std::string* last = nullptr;
    std::vector<const std::string*> sorted;
    for (std::uint32_t r = 1; r <= count; ++r)
      if (!keys[i][r].empty()) sorted.push_back(&keys[i][r]);
    expected = sorted.size();
    // For unique orders the expected count is the number of distinct keys under the tag's
    // comparison: keys A, A, B expect 2 entries.
    if (t.unique) {
      std::sort(sorted.begin(), sorted.end(),
                [&](const std::string* a, const std::string* b) { return cdxCompareKeys(kind, *a, *b) < 0; });
      for (const std::string* k : sorted)
        if (!last || cdxCompareKeys(kind, *last, *k) != 0) {
          ++distinct;
          last = k;
        }
      expected = distinct;
    }
    bool ok = stored.size() == expected;
    for (std::size_t j = 0; ok && j < stored.size(); ++j) {
      const CdxEntry& e = stored[j];
      // Each key matches its record; a record stands once (unique: a key once).
      ok = e.recno >= 1 && e.recno <= count && keys[i][e.recno] == e.key;
      if (ok && j > 0) {
        // Strictly ascending order rules out repeats: of keys in unique orders, of whole entries
        // otherwise.
        const int c = t.unique ? cdxCompareKeys(kind, stored[j - 1].key, e.key)
                               : cdxCompareEntries(kind, stored[j - 1], e);
        ok = c < 0;
      }
    }
    if (!ok) {
      *inStep = false;
      *detail = "order " + t.name + " does not match the table";
      return Status();
    }
  }
  return Status();
}

}  // namespace qx::xbase
