#include "platform/xbase/server.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/win/cp1252.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "platform/win/text.h"
#include "platform/xbase/files.h"
#include "platform/xbase/writegate.h"

namespace qx::xbase {

namespace {

std::string trimmed(std::string_view s) { return std::string(win::trimBlanks(s)); }

std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}

std::set<DBSERVER*>& registry() {
  static std::set<DBSERVER*> r;
  return r;
}

}  // namespace

DBSERVER::DBSERVER() {
  std::lock_guard<std::mutex> g(registryMutex());
  registry().insert(this);
}

DBSERVER::DBSERVER(const std::string& file, bool shared, bool readOnly, const std::string& driver)
    : DBSERVER() {
  open(file, shared, readOnly, driver);
}

DBSERVER::~DBSERVER() {
  (void)CLOSE();  // a failure is raised there; no caller is left
  std::lock_guard<std::mutex> g(registryMutex());
  registry().erase(this);
}

void DBSERVER::CLOSEALL() {
  std::vector<DBSERVER*> all;
  {
    std::lock_guard<std::mutex> g(registryMutex());
    all.assign(registry().begin(), registry().end());
  }
  for (DBSERVER* s : all) (void)s->CLOSE();  // each failure raised there
  Table::closeAll();
}

bool DBSERVER::fail(const Status& s, std::string_view operation) {
  status_ = s;
  raiseError(s, operation);
  return false;
}

bool DBSERVER::USED() const { return table_.isOpen(); }

bool DBSERVER::ensureOpen(std::string_view) {
  if (table_.isOpen()) return true;
  status_ = Status(Code::NotOpen);
  return false;
}

bool DBSERVER::ensureWritable(std::string_view operation) {
  if (!ensureOpen(operation)) return false;
  if (table_.readOnly()) return fail(Status(Code::ReadOnly, table_.path()), operation);
  recheckIndex();
  if (!stopped_.ok()) return fail(stopped_, operation);
  if (blocked_)
    return fail(Status(Code::ReadOnly, productionPath_,
                       "index file not usable; writes refused until it is rebuilt"),
                operation);
  return true;
}

void DBSERVER::recheckIndex() {
  if (!recheck_) return;
  recheck_ = false;
  for (auto& b : bags_)
    if (b->path() == productionPath_) checkInStep(*b);
}

bool DBSERVER::open(const std::string& file, bool shared, bool readOnly, const std::string& driver) {
  (void)CLOSE();  // a failure of the table before is raised there; this one opens all the same
  status_ = Status();
  indexStatus_ = Status();
  stopped_ = Status();
  openedFile_ = file;
  openedShared_ = shared;
  openedReadOnly_ = readOnly;
  const std::string path = win::inDefaultFolder(withDefaultExtension(file, ".dbf"));
  for (;;) {
    OpenOptions o;
    o.exclusive = !shared;
    o.readOnly = readOnly;
    Status s = table_.open(path, o);
    if (s) break;
    status_ = s;
    if (raiseError(s, "OPEN", true) != ErrorAnswer::Retry) return false;
  }
  driver_ = driver;
  const std::string cdx = findCompanion(table_.path(), ".cdx");
  productionPath_ = cdx.empty() ? withExtension(table_.path(), ".cdx") : cdx;
  if (!cdx.empty() && !skipIndex_) {
    auto bag = std::make_unique<IndexBag>(table_);
    Status s = bag->open(cdx, table_.readOnly());
    if (s) {
      bags_.push_back(std::move(bag));
      checkInStep(*bags_.back());
    } else {
      blocked_ = true;
      indexStatus_ = s;
    }
  }
  // The table is open; a first record that cannot be read leaves the
  // cursor at the end and is reported like any failed move.
  if (Status g = goEdge(true); !g) {
    phantom();
    fail(g, "OPEN");
  }
  return true;
}

bool DBSERVER::openWithoutIndex(const std::string& file, bool shared) {
  skipIndex_ = true;
  const bool ok = open(file, shared, true);
  skipIndex_ = false;
  return ok;
}

bool DBSERVER::REOPEN() {
  if (openedFile_.empty()) return false;
  const std::string file = openedFile_, order = ORDERNAME(), driver = driver_;
  const bool shared = openedShared_, readOnly = openedReadOnly_;
  const std::uint32_t recno = eof_ ? 0 : recno_;
  ++suspended_;  // one FileChange at the end instead of Close and moves
  reopening_ = true;
  const bool ok = open(file, shared, readOnly, driver);
  reopening_ = false;
  if (ok && !order.empty()) (void)SETORDER(order);  // kept where it still exists
  if (ok && recno != 0 && recno <= table_.recCount()) GOTO(recno);
  --suspended_;
  send(ServerEvent::FileChange, -1);
  return ok;
}

bool DBSERVER::CLOSE() {
  if (!table_.isOpen() && bags_.empty()) return true;
  send(ServerEvent::Close, -1);
  // What a batch kept back is written now; a failure is raised and returned.
  bool written = true;
  if (Status s = commitRecord(); !s) written = fail(s, "CLOSE");
  if (batchDepth_ > 0) {
    batchDepth_ = 1;
    written = endBatch() && written;
  }
  if (batchFileLock_)
    if (Status u = table_.unlockFile(); !u) written = fail(u, "CLOSE");
  holdDepth_ = 0;
  batchDepth_ = 0;
  batchFileLock_ = false;
  recheck_ = false;
  for (auto& b : bags_) b->close();
  bags_.clear();
  order_ = Order{};
  filter_ = Expression();
  if (Status c = table_.close(); !c) written = fail(c, "CLOSE");
  blocked_ = false;
  recno_ = 0;
  record_.clear();
  appendPending_ = recordDirty_ = false;
  clean_.clear();
  dirtyField_ = -1;
  eof_ = bof_ = true;
  found_ = false;
  pendingCondition_.clear();
  pendingDescending_ = false;
  return written;
}

// --- structure -------------------------------------------------------------

std::vector<FieldDef> DBSERVER::DBSTRUCT() const {
  return table_.isOpen() ? table_.structure() : std::vector<FieldDef>{};
}

int DBSERVER::FCOUNT() const { return table_.isOpen() ? table_.fieldCount() : 0; }

int DBSERVER::FIELDPOS(std::string_view name) const {
  return table_.isOpen() ? table_.fieldIndex(trimmed(name)) + 1 : 0;
}

std::string DBSERVER::FIELDNAME(int pos) const {
  if (!table_.isOpen() || pos < 1 || pos > table_.fieldCount()) return {};
  return table_.fields()[pos - 1].name;
}

Value DBSERVER::FIELDGET(std::string_view name) {
  const int pos = FIELDPOS(name);
  if (pos == 0 && table_.isOpen()) {
    fail(Status(Code::Argument, table_.path(), "no field " + std::string(name)), "FIELDGET");
    return {};
  }
  return FIELDGET(pos);
}

Value DBSERVER::FIELDGET(int pos) {
  if (!ensureOpen("FIELDGET")) return {};
  if (pos < 1 || pos > table_.fieldCount()) {
    fail(Status(Code::Argument, table_.path(), "field number"), "FIELDGET");
    return {};
  }
  Value v;
  if (Status s = table_.getField(record_, pos - 1, &v); !s) {
    fail(s, "FIELDGET");
    return {};
  }
  return v;
}

bool DBSERVER::FIELDPUT(std::string_view name, const Value& value) {
  const int pos = FIELDPOS(name);
  if (pos == 0 && table_.isOpen())
    return fail(Status(Code::Argument, table_.path(), "no field " + std::string(name)), "FIELDPUT");
  return FIELDPUT(pos, value);
}

bool DBSERVER::FIELDPUT(int pos, const Value& value) {
  if (!ensureWritable("FIELDPUT")) return false;
  if (pos < 1 || pos > table_.fieldCount())
    return fail(Status(Code::Argument, table_.path(), "field number"), "FIELDPUT");
  if (eof_) return fail(Status(Code::AtEof, table_.path()), "FIELDPUT");
  const char type = table_.fields()[static_cast<std::size_t>(pos - 1)].type;
  if (buffering() && type != 'M' && record_.size() == table_.recordLength()) {
    if (!appendPending_ && !recordDirty_) clean_ = record_;
    // encodeField changes the buffer only when the value fits.
    if (Status s = table_.encodeField(pos - 1, value, &record_); !s) return fail(s, "FIELDPUT");
    recordDirty_ = true;
    dirtyField_ = dirtyField_ == -1 || dirtyField_ == pos - 1 ? pos - 1 : -2;
    send(ServerEvent::FieldChange, pos - 1);
    return true;
  }
  if (Status s = commitRecord(); !s) return fail(s, "FIELDPUT");
  if (Status s = enter(true); !s) return fail(s, "FIELDPUT");
  const Status s = fieldPut(pos, value);
  // The index pages are written here: a failed flush fails the write.
  const Status flushed = leave();
  if (!s) return fail(s, "FIELDPUT");
  if (!flushed) return fail(flushed, "FIELDPUT");
  send(ServerEvent::FieldChange, pos - 1);
  return true;
}

DBSERVER::PutIf DBSERVER::FIELDPUTIF(int pos, std::string_view expected, const Value& value) {
  if (!ensureWritable("FIELDPUT")) return PutIf::Failed;
  if (pos < 1 || pos > table_.fieldCount()) {
    fail(Status(Code::Argument, table_.path(), "field number"), "FIELDPUT");
    return PutIf::Failed;
  }
  if (eof_) {
    fail(Status(Code::AtEof, table_.path()), "FIELDPUT");
    return PutIf::Failed;
  }
  // Inside a batch no other writer gets in: the buffer is what the file holds.
  if (batchDepth_ > 0) {
    if (Table::deletedIn(record_)) return PutIf::Gone;
    if (table_.fieldBytes(record_, pos - 1) != expected) return PutIf::Changed;
    return FIELDPUT(pos, value) ? PutIf::Written : PutIf::Failed;
  }
  if (Status s = commitRecord(); !s) {
    fail(s, "FIELDPUT");
    return PutIf::Failed;
  }
  if (Status s = enter(true); !s) {
    fail(s, "FIELDPUT");
    return PutIf::Failed;
  }
  const bool headerLock = bags_.empty() && !table_.exclusive();
  if (headerLock)
    if (Status s = table_.lockHeader(); !s) {
      (void)leave();  // nothing written yet; the refused lock is what is reported
      fail(s, "FIELDPUT");
      return PutIf::Failed;
    }
  const auto done = [&] {
    if (headerLock) table_.unlockHeader();
    return leave();
  };
  std::string now;
  if (Status s = table_.readRecord(recno_, &now); !s) {
    (void)done();  // nothing written; the failed read is what is reported
    fail(s, "FIELDPUT");
    return PutIf::Failed;
  }
  entry_.reset();
  walkedRecno_ = 0;
  record_ = now;
  loadedAt_ = holds_;
  if (Table::deletedIn(now) || table_.fieldBytes(now, pos - 1) != expected) {
    if (Status l = done(); !l) {
      fail(l, "FIELDPUT");
      return PutIf::Failed;
    }
    return Table::deletedIn(now) ? PutIf::Gone : PutIf::Changed;
  }
  Status s = fieldPut(pos, value);
  // A failed flush of the index pages fails the write.
  if (Status l = done(); s && !l) s = l;
  if (!s) {
    fail(s, "FIELDPUT");
    return PutIf::Failed;
  }
  send(ServerEvent::FieldChange, pos - 1);
  return PutIf::Written;
}

Status DBSERVER::fieldPut(int pos, const Value& value) {
  std::string before, after;
  // Inside a batch no other writer gets in, and a record read since the
  // enter before this one is good while nobody changed the index files
  // (every writer that keeps them does): no second read.
  const bool current = batchDepth_ > 0 || (quiet_ && loadedAt_ != kUnknown && loadedAt_ + 1 >= holds_);
  if (current && !eof_ && record_.size() == table_.recordLength())
    before = record_;
  else if (Status s = table_.readRecord(recno_, &before); !s)
    return s;
  const Status s = unit(
      [&] {
        if (Status w = table_.putField(recno_, pos - 1, value); !w) return w;
        // A fixed-width field lands in the record exactly as encoded; a memo
        // field's block number is read back.
        after = before;
        if (!table_.encodeField(pos - 1, value, &after)) return table_.readRecord(recno_, &after);
        return Status();
      },
      [&] {
        for (auto& b : bags_)
          if (Status w = b->recordChanged(recno_, before, after, pos - 1); !w) return w;
        return Status();
      },
      [&] { return table_.restoreField(recno_, pos - 1, before); });
  entry_.reset();
  record_ = s ? after : before;
  loadedAt_ = holds_;
  return s;
}

bool DBSERVER::buffering() const {
  return batchDepth_ > 0 && !blocked_ && !table_.readOnly() && (table_.exclusive() || table_.fileLocked());
}

Status DBSERVER::commitRecord() {
  if (!appendPending_ && !recordDirty_) return Status();
  const bool append = appendPending_;
  const int field = dirtyField_ >= 0 ? dirtyField_ : -1;
  appendPending_ = recordDirty_ = false;
  dirtyField_ = -1;
  Status s = enter(true);
  if (s) {
    if (append) {
      std::uint32_t r = 0;
      s = unit([&] { return table_.append(record_, &r); },
               [&] {
                 for (auto& b : bags_)
                   if (Status w = b->recordAdded(r, record_); !w) return w;
                 return Status();
               },
               [&] { return table_.undoAppend(r); });
      if (s) recno_ = r;
    } else {
      s = unit([&] { return table_.writeChanged(recno_, clean_, record_); },
               [&] {
                 for (auto& b : bags_)
                   if (Status w = b->recordChanged(recno_, clean_, record_, field); !w) return w;
                 return Status();
               },
               [&] { return table_.writeChanged(recno_, record_, clean_); });
    }
    if (Status l = leave(); s && !l) s = l;
  }
  entry_.reset();
  walkedRecno_ = 0;
  if (!s) {
    if (append) {
      phantom();
    } else {
      record_ = clean_;
      loadedAt_ = kUnknown;
    }
  }
  clean_.clear();
  return s;
}

bool DBSERVER::COMMIT() {
  if (!ensureOpen("COMMIT")) return false;
  if (Status s = commitRecord(); !s) return fail(s, "COMMIT");
  return true;
}

Status DBSERVER::unit(const std::function<Status()>& tablePart, const std::function<Status()>& indexPart,
                      const std::function<Status()>& undoTable) {
  std::size_t begun = 0;
  Status s;
  for (; begun < bags_.size(); ++begun)
    if (s = bags_[begun]->beginUnit(); !s) break;
  const bool tried = static_cast<bool>(s);
  if (s) s = tablePart();
  if (s) s = indexPart();
  if (s) {
    for (auto& b : bags_) b->commitUnit();
    return s;
  }
  bool clean = true;
  for (std::size_t i = 0; i < begun; ++i)
    if (!bags_[i]->rollbackUnit()) clean = false;
  if (tried && !undoTable()) clean = false;
  if (s.code() == Code::Fenced || s.code() == Code::Replaced) {
    // Nothing more is written: the write-pending mark stays for the next holder to rebuild.
    stopped_ = s;
  } else if (!clean) {
    blocked_ = true;
    indexStatus_ = Status(Code::Corrupt, productionPath_,
                          "a write failed and could not be taken back; index and table may be out of step "
                          "until the index is rebuilt");
  }
  return s;
}

// --- cursor ----------------------------------------------------------------

Status DBSERVER::sync() {
  if (holdDepth_ > 0) return Status();
  if (Status s = table_.refresh(); !s) return s;
  for (auto& b : bags_)
    if (Status s = b->sync(); !s) return s;
  return Status();
}

bool DBSERVER::changedOutside() const {
  if (bags_.empty() || seenChanges_.size() != bags_.size()) return true;
  for (std::size_t i = 0; i < bags_.size(); ++i)
    if (seenChanges_[i].first != bags_[i].get() || seenChanges_[i].second != bags_[i]->outsideChanges()) return true;
  return false;
}

Status DBSERVER::enter(bool write) {
  walkedRecno_ = 0;
  const bool w = write && !table_.readOnly();
  if (w && holdDepth_ == 0 && !writeGateOpen(table_.path()))
    return Status(Code::LockRefused, table_.path(), "the data folder is held by another workstation");
  for (std::size_t i = 0; i < bags_.size(); ++i)
    if (Status s = bags_[i]->hold(w); !s) {
      for (std::size_t j = 0; j < i; ++j) bags_[j]->release();
      return s;
    }
  ++holdDepth_;
  // Every writer that keeps the index changes its change counter, under
  // the lock we now hold: while no index file changed outside, the record
  // count read last still holds.
  if (holdDepth_ == 1) {
    ++holds_;
    quiet_ = !changedOutside();
    checkStillValid();
  }
  if (w) checkLeftMark();
  if (write && !stopped_.ok()) {
    (void)leave();  // nothing written under these locks yet
    return stopped_;
  }
  if (holdDepth_ == 1 && !quiet_) {
    if (Status s = table_.refresh(); !s) {
      (void)leave();  // nothing written under these locks yet; the failed read is returned
      return s;
    }
    seenChanges_.clear();
    for (const auto& b : bags_) seenChanges_.emplace_back(b.get(), b->outsideChanges());
  }
  // An order a batch left to one rebuild is rebuilt before it is read.
  if (!write && order_.bag && order_.bag->stale(order_.name))
    if (Status s = order_.bag->refreshStale(); !s) {
      (void)leave();  // the failed rebuild is returned and blocks writes either way
      blocked_ = true;
      indexStatus_ = Status(Code::Corrupt, order_.bag->path(),
                            "the index could not be written; writes refused until it is rebuilt");
      return s;
    }
  return Status();
}

void DBSERVER::checkStillValid() {
  if (!stopped_.ok()) return;
  Status s = table_.checkStillNamed();
  for (std::size_t i = 0; s.code() != Code::Replaced && i < bags_.size(); ++i)
    s = bags_[i]->index().file().stillNamed();
  if (s.code() == Code::Replaced) stopped_ = s;
}

void DBSERVER::checkLeftMark() {
  if (!stopped_.ok()) return;
  // Seen under a lock for a write, which no other writer holds now (or, on
  // a share without locks, under the data folder's lease): a mark set then
  // was left by one that ended between its table and index writes (killed,
  // or cut off). Under a read hold on such a share it may be a write under
  // way elsewhere, so only a write hold judges it.
  for (const auto& b : bags_)
    if (b->index().file().markAtLock() && !b->markedHere()) {
      stopped_ = Status(Code::OutOfStep, b->path(),
                        "write-pending mark left by a writer that ended mid-change; writes refused until the table "
                        "is opened again");
      return;
    }
}

Status DBSERVER::leave() {
  if (holdDepth_ == 0) return Status();
  Status result;
  if (--holdDepth_ == 0)
    for (auto& b : bags_) {
      // The pages first, then the mark: a process ended in between leaves it set.
      if (Status s = b->flush(); !s) {
        result = s;
        if (s.code() == Code::Fenced || s.code() == Code::Replaced) {
          stopped_ = s;  // the pages dropped, the mark left for the next holder
          continue;
        }
        blocked_ = true;
        indexStatus_ = Status(Code::Corrupt, b->path(),
                              "the index could not be written; writes refused until it is rebuilt");
        continue;
      }
      (void)b->clearPending();  // a mark left behind only costs a check at open
    }
  for (auto& b : bags_) b->release();
  return result;
}

const BagTag* DBSERVER::orderTag() const {
  if (!order_.bag) return nullptr;
  const int i = order_.bag->find(order_.name);
  return i < 0 ? nullptr : &order_.bag->tags()[i];
}

bool DBSERVER::visible(std::string_view buffer, std::uint32_t recno) const {
  if (Table::deletedIn(buffer)) return false;
  if (!filter_.valid()) return true;
  Result r;
  if (!filter_.evaluate(buffer, &r, recno, &table_)) return false;
  return r.type == Type::Logical && r.logical;
}

Status DBSERVER::load(std::uint32_t recno) {
  if (walkedRecno_ != 0 && walkedRecno_ == recno) {
    // The walk that found it has just read it.
    record_.swap(walked_);
    walkedRecno_ = 0;
  } else {
    walkedRecno_ = 0;
    std::string buf;
    if (Status s = table_.readRecord(recno, &buf); !s) return s;
    record_ = std::move(buf);
  }
  if (entry_ && entry_->recno != recno) entry_.reset();
  recno_ = recno;
  eof_ = false;
  loadedAt_ = holds_;
  return Status();
}

void DBSERVER::phantom() {
  walkedRecno_ = 0;
  entry_.reset();
  recno_ = table_.recCount() + 1;
  record_ = table_.blankRecord();
  eof_ = true;
}

Status DBSERVER::currentKey(const CdxEntry** out) {
  const BagTag* t = orderTag();
  if (!t) return Status(Code::Argument, table_.path(), "no controlling order");
  // The entry we stand on, when the index brought us here: a key changed
  // behind the index's back cannot send a walk in circles.
  if (entry_ && entry_->recno == recno_ && entry_->key.size() == static_cast<std::size_t>(t->keyLength)) {
    *out = &*entry_;
    return Status();
  }
  CdxEntry& e = entry_.emplace();
  e.recno = recno_;
  *out = &e;
  return t->key.key(record_, t->keyLength, &e.key, recno_, &table_);
}

Status DBSERVER::walk(const CdxEntry* from, bool forward, std::uint32_t* recno) {
  *recno = 0;
  const BagTag* t = orderTag();
  if (!t) {
    entry_.reset();
    return Status(Code::Argument, table_.path(), "no controlling order");
  }
  CdxIndex& idx = order_.bag->index();
  const bool storageForward = forward != t->descending;
  // `from` may be entry_ itself; the entries found go to step_, which
  // changes places with entry_ at the end (no key copied on the way).
  std::optional<CdxEntry>& e = step_;
  CdxStatus cs;
  if (from)
    cs = idx.step(t->tag, *from, storageForward, e);
  else
    cs = storageForward ? idx.first(t->tag, e) : idx.last(t->tag, e);
  walkedRecno_ = 0;
  std::string& buf = walked_;
  while (cs == CdxStatus::Ok && e) {
    if (Status s = table_.readRecord(e->recno, &buf); !s) {
      entry_.reset();
      return s;
    }
    if (visible(buf, e->recno)) {
      *recno = e->recno;
      walkedRecno_ = e->recno;
      entry_.swap(e);
      return Status();
    }
    cs = idx.step(t->tag, *e, storageForward, e);
  }
  entry_.reset();
  return cdxToStatus(cs, order_.bag->path());
}

Status DBSERVER::naturalWalk(std::uint32_t from, bool forward, std::uint32_t* recno) {
  *recno = 0;
  const std::uint32_t count = table_.recCount();
  std::int64_t r = from == 0 ? (forward ? 1 : count) : (forward ? std::int64_t(from) + 1 : std::int64_t(from) - 1);
  if (!forward && r > count) r = count;
  walkedRecno_ = 0;
  std::string& buf = walked_;
  for (; r >= 1 && r <= count; r += forward ? 1 : -1) {
    if (Status s = table_.readRecord(static_cast<std::uint32_t>(r), &buf); !s) return s;
    if (visible(buf, static_cast<std::uint32_t>(r))) {
      *recno = static_cast<std::uint32_t>(r);
      walkedRecno_ = *recno;
      return Status();
    }
  }
  return Status();
}

Status DBSERVER::edge(bool top) {
  std::uint32_t r = 0;
  Status s = orderTag() ? walk(nullptr, top, &r) : naturalWalk(0, top, &r);
  if (s && r) s = load(r);
  if (!s || !r) {
    phantom();
    bof_ = true;
    return s;
  }
  bof_ = false;
  return Status();
}

Status DBSERVER::goEdge(bool top) {
  return move([&] { return edge(top); });
}

bool DBSERVER::peek() {
  for (std::size_t i = 0; i < bags_.size(); ++i)
    if (!bags_[i]->peek()) {
      for (std::size_t j = 0; j < i; ++j) bags_[j]->unpeek();
      return false;
    }
  return true;
}

bool DBSERVER::unpeek() {
  bool stands = true;
  for (auto& b : bags_) stands = b->unpeek() && stands;
  return stands;
}

Status DBSERVER::move(const std::function<Status()>& op) {
  if (holdDepth_ == 0 && !bags_.empty() && peek()) {
    // Without the locks first (see CdxFile::peek); the place is put back
    // and the move made again under them when the read does not stand.
    saved_.recno = recno_;
    saved_.record.assign(record_);
    saved_.entry = entry_;
    saved_.eof = eof_;
    saved_.bof = bof_;
    saved_.found = found_;
    walkedRecno_ = 0;
    const Status s = op();
    if (unpeek()) return s;
    recno_ = saved_.recno;
    record_.assign(saved_.record);
    loadedAt_ = kUnknown;
    entry_ = saved_.entry;
    eof_ = saved_.eof;
    bof_ = saved_.bof;
    found_ = saved_.found;
  }
  if (Status s = enter(false); !s) return s;
  const Status s = op();
  // A stale order rebuilt on the way is written here.
  if (Status l = leave(); s && !l) return l;
  return s;
}

void DBSERVER::endWalk() {
  // Whatever the loop tests, it ends here: no walk goes on over reads that fail.
  phantom();
  bof_ = true;
  found_ = false;
}

bool DBSERVER::GOTOP() {
  if (!ensureOpen("GOTOP")) return false;
  Status s = commitRecord();
  found_ = false;
  if (s) s = goEdge(true);
  if (!s) endWalk();
  send(ServerEvent::RecordChange, -1);
  return s ? true : fail(s, "GOTOP");
}

bool DBSERVER::GOBOTTOM() {
  if (!ensureOpen("GOBOTTOM")) return false;
  Status s = commitRecord();
  found_ = false;
  if (s) s = goEdge(false);
  if (!s) endWalk();
  send(ServerEvent::RecordChange, -1);
  return s ? true : fail(s, "GOBOTTOM");
}

bool DBSERVER::SKIP(long n) {
  if (!ensureOpen("SKIP")) return false;
  Status s = commitRecord();
  found_ = false;
  if (s) s = move([&] { return skip(n); });
  if (!s) endWalk();
  send(ServerEvent::RecordChange, -1);
  return s ? true : fail(s, "SKIP");
}

Status DBSERVER::skip(long n) {
  Status s;
  if (n == 0) {
    if (!eof_) s = load(recno_);
  }
  const bool forward = n > 0;
  for (long i = 0; s && i < (forward ? n : -n); ++i) {
    std::uint32_t r = 0;
    if (forward) {
      if (eof_) break;
      if (orderTag()) {
        const CdxEntry* from = nullptr;
        s = currentKey(&from);
        if (s) s = walk(from, true, &r);
      } else {
        s = naturalWalk(recno_, true, &r);
      }
      if (!s) break;
      if (r) {
        s = load(r);
        bof_ = false;
      } else {
        phantom();
        bof_ = false;
        break;
      }
    } else {
      if (eof_) {
        s = orderTag() ? walk(nullptr, false, &r) : naturalWalk(0, false, &r);
      } else if (orderTag()) {
        const CdxEntry* from = nullptr;
        s = currentKey(&from);
        if (s) s = walk(from, false, &r);
      } else {
        s = naturalWalk(recno_, false, &r);
      }
      if (!s) break;
      if (r) {
        s = load(r);
        bof_ = false;
      } else {
        // Before the first: stay on the first visible record.
        const bool wasEof = eof_;
        if (wasEof || !visible(record_, recno_)) s = edge(true);
        bof_ = true;
        break;
      }
    }
  }
  if (!s) {
    // A damaged index ends the walk at both ends, so no loop goes on forever.
    phantom();
    bof_ = true;
  }
  return s;
}

bool DBSERVER::GOTO(std::uint32_t recno) {
  if (!ensureOpen("GOTO")) return false;
  if (Status s = commitRecord(); !s) {
    endWalk();
    send(ServerEvent::RecordChange, -1);
    return fail(s, "GOTO");
  }
  found_ = false;
  // No order is read: only the record count is checked.
  walkedRecno_ = 0;
  // Records only go away in exclusive use, or when another handle takes
  // back an append it could not finish (the read then finds it gone): the
  // count is read again only for a number past the one known.
  std::uint32_t count = table_.knownCount();
  if (recno > count || count == 0) count = table_.recCount();
  Status s;
  entry_.reset();
  if (recno >= 1 && recno <= count && (s = load(recno)).code() != Code::AtEof) {
    bof_ = false;
  } else {
    s = Status();
    count = table_.knownCount();
    phantom();
    bof_ = count == 0;
  }
  if (!s) endWalk();
  send(ServerEvent::RecordChange, -1);
  return s ? true : fail(s, "GOTO");
}

bool DBSERVER::DELETED() const { return !eof_ && Table::deletedIn(record_); }

std::uint32_t DBSERVER::RECCOUNT() {
  if (!table_.isOpen()) return 0;
  if (Status s = commitRecord(); !s) fail(s, "RECCOUNT");
  return table_.recCount();
}

// --- records ---------------------------------------------------------------

bool DBSERVER::APPEND() {
  if (!ensureWritable("APPEND")) return false;
  if (Status s = commitRecord(); !s) return fail(s, "APPEND");
  if (buffering()) {
    // The batch holds the header lock: the next number stays ours. The
    // record is written with its fields when the cursor leaves it.
    appendPending_ = true;
    recno_ = table_.recCount() + 1;
    record_ = table_.blankRecord();
    entry_.reset();
    walkedRecno_ = 0;
    eof_ = bof_ = found_ = false;
    send(ServerEvent::Append, -1);
    return true;
  }
  // The header lock before the index locks, in the order of a batch.
  if (Status s = table_.lockHeader(); !s) {
    if (s.code() == Code::LockRefused) s = Status(Code::AppendLockRefused, table_.path(), "append lock");
    return fail(s, "APPEND");
  }
  if (Status s = enter(true); !s) {
    table_.unlockHeader();
    return fail(s, "APPEND");
  }
  std::uint32_t r = 0;
  const std::string blank = table_.blankRecord();
  Status s = unit([&] { return table_.append(&r); },
                  [&] {
                    for (auto& b : bags_)
                      if (Status w = b->recordAdded(r, blank); !w) return w;
                    return Status();
                  },
                  [&] { return table_.undoAppend(r); });
  const Status flushed = leave();
  table_.unlockHeader();
  if (!s) return fail(s, "APPEND");
  entry_.reset();
  if (Status l = load(r); !l) return fail(l, "APPEND");
  // The record stands in the table, its index pages could not be written:
  // the append is reported failed (writes stay refused until a rebuild).
  if (!flushed) return fail(flushed, "APPEND");
  bof_ = false;
  found_ = false;
  send(ServerEvent::Append, -1);
  return true;
}

Status DBSERVER::setDeleted(bool deleted) {
  if (Status s = enter(true); !s) return s;
  std::string before, after;
  Status s = table_.readRecord(recno_, &before);
  if (s) {
    after = before;
    after[0] = deleted ? '*' : ' ';
    s = unit([&] { return table_.setDeleted(recno_, deleted); },
             [&] {
               for (auto& b : bags_)
                 if (Status w = b->recordChanged(recno_, before, after, -1); !w) return w;
               return Status();
             },
             [&] { return table_.setDeleted(recno_, Table::deletedIn(before)); });
  }
  const Status flushed = leave();
  if (s) s = load(recno_);
  // A failed flush of the index pages fails the change.
  if (s && !flushed) s = flushed;
  return s;
}

bool DBSERVER::DELETE() {
  if (!ensureWritable("DELETE")) return false;
  if (Status s = commitRecord(); !s) return fail(s, "DELETE");
  if (eof_) return fail(Status(Code::AtEof, table_.path()), "DELETE");
  if (Status s = setDeleted(true); !s) return fail(s, "DELETE");
  send(ServerEvent::Delete, -1);
  return true;
}

bool DBSERVER::RECALL() {
  if (!ensureWritable("RECALL")) return false;
  if (Status s = commitRecord(); !s) return fail(s, "RECALL");
  if (eof_) return fail(Status(Code::AtEof, table_.path()), "RECALL");
  if (Status s = setDeleted(false); !s) return fail(s, "RECALL");
  send(ServerEvent::RecordChange, -1);
  return true;
}

bool DBSERVER::PACK() {
  if (!ensureWritable("PACK")) return false;
  if (Status s = commitRecord(); !s) return fail(s, "PACK");
  // Every index file carries the write-pending mark from before the pack
  // until its orders name the new record numbers: a process ended in
  // between leaves it, and the next open rebuilds them whatever the size.
  auto mark = [&](bool on) {
    for (auto& b : bags_) {
      if (Status s = b->hold(true); !s) return s;
      const Status s = cdxToStatus(b->index().file().setPending(on), b->path());
      b->release();
      if (!s) return s;
    }
    return Status();
  };
  if (Status s = mark(true); !s) return fail(s, "PACK");
  if (Status s = table_.pack(); !s) {
    // Still open, the table is as it was and so are the orders; closed, it
    // may be the packed one: the mark stays for the next open.
    if (table_.isOpen()) (void)mark(false);
    return fail(s, "PACK");
  }
  for (auto& b : bags_)
    if (Status s = b->rebuildAll(); !s) return fail(s, "PACK");
  if (Status s = mark(false); !s) return fail(s, "PACK");
  Status s = goEdge(true);
  send(ServerEvent::FileChange, -1);
  return s ? true : fail(s, "PACK");
}

void DBSERVER::checkInStep(IndexBag& bag) {
  // Small tables are checked at every open; a large one when a writer left
  // its mark.
  constexpr std::uint32_t kCheckedAlways = 20000;
  bool pending = false;
  if (Status s = bag.pending(&pending); !s) return;
  if (!pending && table_.recCount() > kCheckedAlways) return;
  bool inStep = true;
  std::string detail;
  Status s = bag.verify(&inStep, &detail);
  if (s && inStep) {
    if (pending && !table_.readOnly()) {
      if (Status h = bag.hold(true); h) {
        (void)bag.index().file().setPending(false);
        bag.release();
      } else if (h.code() == Code::LockRefused) {
        recheck_ = true;  // held elsewhere just now: the mark is looked at again at the first write
      }
    }
    return;
  }
  // A damaged file is refused where it is read, as always; only when our
  // own writer was cut off in it is it rebuilt.
  if (!s && !pending) return;
  if (!s) detail = s.description();
  if (!table_.readOnly()) {
    const bool lock = !table_.exclusive() && !table_.fileLocked();
    Status r = lock ? table_.lockFile() : Status();
    // Pages an interrupted writer left may be named by the free list.
    bag.index().file().setRepair(true);
    if (r) r = bag.rebuildAll();
    bag.index().file().setRepair(false);
    if (r && bag.hold(true)) {
      r = cdxToStatus(bag.index().file().setPending(false), bag.path());
      bag.release();
    }
    if (lock)
      if (Status u = table_.unlockFile(); !u && r) r = u;
    if (r) return;
    // Refused because another handle or workstation holds the table just
    // now (its write under way may be what was read): looked at again at
    // this handle's first write, under that write's locks.
    if (r.code() == Code::LockRefused || r.code() == Code::AppendLockRefused) {
      recheck_ = true;
      return;
    }
  }
  blocked_ = true;
  indexStatus_ = Status(Code::Corrupt, bag.path(), "index out of step with the table (" + detail +
                                                       "); writes refused until it is rebuilt");
}

// --- orders ----------------------------------------------------------------

int DBSERVER::ORDERCOUNT() const {
  int n = 0;
  for (const auto& b : bags_) n += static_cast<int>(b->tags().size());
  return n;
}

int DBSERVER::ORDERNUMBER() const {
  const BagTag* t = orderTag();
  if (!t) return 0;
  int n = 0;
  for (const auto& b : bags_) {
    if (b.get() == order_.bag) return n + order_.bag->find(order_.name) + 1;
    n += static_cast<int>(b->tags().size());
  }
  return 0;
}

std::string DBSERVER::ORDERNAME(int number) const {
  if (number < 0) {
    const BagTag* t = orderTag();
    return t ? t->name : std::string();
  }
  int n = number;
  for (const auto& b : bags_) {
    if (n >= 1 && n <= static_cast<int>(b->tags().size())) return b->tags()[n - 1].name;
    n -= static_cast<int>(b->tags().size());
  }
  return {};
}

bool DBSERVER::SETORDER(std::string_view name) {
  if (!ensureOpen("SETORDER")) return false;
  if (Status s = sync(); !s) return fail(s, "SETORDER");
  const std::string n = trimmed(name);
  if (n.empty()) {
    order_ = Order{};
    entry_.reset();
    return true;
  }
  for (auto& b : bags_) {
    const int i = b->find(n);
    if (i >= 0) {
      order_ = Order{b.get(), win::asciiUpper(b->tags()[i].name)};
      entry_.reset();
      return true;
    }
  }
  return false;
}

bool DBSERVER::SETORDER(int number) {
  if (!ensureOpen("SETORDER")) return false;
  if (Status s = sync(); !s) return fail(s, "SETORDER");
  if (number == 0) {
    order_ = Order{};
    entry_.reset();
    return true;
  }
  const std::string name = ORDERNAME(number);
  return !name.empty() && SETORDER(name);
}

namespace {

OrderInfo infoOf(const IndexBag& b, const BagTag& t) {
  OrderInfo info;
  info.name = t.name;
  info.bag = b.path();
  info.key = t.key.text();
  info.condition = t.condition.valid() ? t.condition.text() : std::string();
  info.keyLength = t.keyLength;
  info.unique = t.unique;
  info.descending = t.descending;
  return info;
}

}  // namespace

std::optional<OrderInfo> DBSERVER::ORDERINFO(std::string_view name) const {
  const std::string n = trimmed(name);
  for (const auto& b : bags_) {
    const int i = b->find(n);
    if (i >= 0) return infoOf(*b, b->tags()[static_cast<std::size_t>(i)]);
  }
  return std::nullopt;
}

std::vector<OrderInfo> DBSERVER::orderList() const {
  std::vector<OrderInfo> out;
  for (const auto& b : bags_)
    for (const BagTag& t : b->tags()) out.push_back(infoOf(*b, t));
  return out;
}

bool DBSERVER::ORDERISUNIQUE(std::string_view name) const {
  auto i = ORDERINFO(name);
  return i && i->unique;
}

bool DBSERVER::ORDERDESCEND(std::string_view name) const {
  auto i = ORDERINFO(name);
  return i && i->descending;
}

std::string DBSERVER::bagPath(const std::string& bag) const {
  if (trimmed(bag).empty()) return productionPath_;
  std::string p = withDefaultExtension(trimmed(bag), ".cdx");
  if (p.find('/') == std::string::npos) {
    const std::string& t = table_.path();
    const auto slash = t.rfind('/');
    if (slash != std::string::npos) p = t.substr(0, slash + 1) + p;
  }
  return win::resolveCase(p);
}

IndexBag* DBSERVER::openBag(const std::string& path, Status* status) {
  for (auto& b : bags_)
    if (b->path() == path) return b.get();
  auto bag = std::make_unique<IndexBag>(table_);
  *status = bag->open(path, table_.readOnly());
  if (!*status) return nullptr;
  bags_.push_back(std::move(bag));
  return bags_.back().get();
}

bool DBSERVER::SETINDEX(const std::string& bag) {
  if (!ensureOpen("SETINDEX")) return false;
  if (Status s = commitRecord(); !s) return fail(s, "SETINDEX");
  const std::string path = bagPath(bag);
  Status s;
  if (!openBag(path, &s)) return fail(s, "SETINDEX");
  return true;
}

bool DBSERVER::ORDLISTADD(const std::string& bag, std::string_view order) {
  if (!SETINDEX(bag)) return false;
  return trimmed(order).empty() || SETORDER(order);
}

bool DBSERVER::SETORDERCONDITION(const std::string& condition, bool descending) {
  pendingCondition_ = trimmed(condition);
  pendingDescending_ = descending;
  return true;
}

bool DBSERVER::CREATEORDER(const std::string& name, const std::string& bag, const std::string& key,
                           bool unique) {
  const std::string condition = pendingCondition_;
  const bool descending = pendingDescending_;
  pendingCondition_.clear();
  pendingDescending_ = false;
  if (!ensureOpen("CREATEORDER")) return false;
  if (Status s = commitRecord(); !s) return fail(s, "CREATEORDER");
  if (table_.readOnly()) return fail(Status(Code::ReadOnly, table_.path()), "CREATEORDER");
  if (Status s = table_.refresh(); !s) return fail(s, "CREATEORDER");
  const std::string path = bagPath(bag);
  IndexBag* target = nullptr;
  for (auto& b : bags_)
    if (b->path() == path) target = b.get();
  if (!target) {
    auto fresh = std::make_unique<IndexBag>(table_);
    Status s;
    if (win::isRegularFile(path)) s = fresh->open(path, false);
    // A missing or unusable file is made anew; nothing of it is kept.
    if (!win::isRegularFile(path) || !s) s = fresh->create(path);
    if (!s) return fail(s, "CREATEORDER");
    const bool production = path == productionPath_;
    target = fresh.get();
    if (production)
      bags_.insert(bags_.begin(), std::move(fresh));
    else
      bags_.push_back(std::move(fresh));
    if (production) {
      blocked_ = false;
      indexStatus_ = Status();
    }
  }
  const bool lock = !table_.exclusive() && !table_.fileLocked();
  if (lock)
    if (Status s = table_.lockFile(); !s) return fail(s, "CREATEORDER");
  Status s = target->createOrders({OrderSpec{trimmed(name), key, condition, unique, descending}});
  if (lock)
    if (Status u = table_.unlockFile(); !u && s) s = u;
  if (!s) return fail(s, "CREATEORDER");
  // The table's header names its production index for other programs.
  Status flag;
  if (path == productionPath_ && !(table_.flags() & Table::kFlagStructuralIndex))
    flag = table_.setFlags(table_.flags() | Table::kFlagStructuralIndex);
  order_ = Order{target, win::asciiUpper(trimmed(name))};
  entry_.reset();
  const Status g = goEdge(true);
  send(ServerEvent::FileChange, -1);
  if (!flag) return fail(flag, "CREATEORDER");
  return g ? true : fail(g, "CREATEORDER");
}

bool DBSERVER::SEEK(const Value& value, bool soft) {
  if (!ensureOpen("SEEK")) return false;
  Status s = commitRecord();
  found_ = false;
  bool moved = false;
  if (s)
    s = move([&] {
      moved = false;
      return seek(value, soft, &moved);
    });
  // A value that does not fit the order moves nothing; a failed read ends the walk.
  const bool unfit = !moved && (s.code() == Code::DataType || s.code() == Code::Argument);
  if (unfit) return fail(s, "SEEK");
  if (!s) endWalk();
  send(ServerEvent::RecordChange, -1);
  if (!s) return fail(s, "SEEK");
  return found_;
}

Status DBSERVER::seek(const Value& value, bool soft, bool* moved) {
  const BagTag* t = orderTag();
  if (!t) return Status(Code::Argument, table_.path(), "no controlling order");
  std::string prefix;
  const Type type = t->key.type();
  if (isText(value) && type == Type::Character) {
    prefix = cp1252::fromUtf8(std::get<std::string>(value));
  } else if (isNumber(value) && type == Type::Numeric) {
    prefix = encodeNumberKey(std::get<double>(value));
  } else if (isDate(value) && type == Type::Date) {
    prefix = encodeNumberKey(std::get<Date>(value).julian);
  } else if (isLogical(value) && type == Type::Logical) {
    prefix = std::get<bool>(value) ? "T" : "F";
  } else {
    return Status(Code::DataType, table_.path(), "seek value does not fit the order");
  }
  *moved = true;
  if (prefix.size() > static_cast<std::size_t>(t->keyLength)) prefix.resize(t->keyLength);
  CdxIndex& idx = order_.bag->index();
  const CdxKeyKind kind = type == Type::Character ? CdxKeyKind::Character : CdxKeyKind::Binary;
  std::optional<CdxEntry>& e = step_;
  CdxStatus cs = t->descending ? idx.upperBound(t->tag, prefix, false, e)
                               : idx.lowerBound(t->tag, prefix, false, e);
  // The record read here is the one load() takes.
  walkedRecno_ = 0;
  std::string& buf = walked_;
  Status s;
  while (cs == CdxStatus::Ok && e) {
    s = table_.readRecord(e->recno, &buf);
    if (!s || visible(buf, e->recno)) break;
    cs = idx.step(t->tag, *e, !t->descending, e);
  }
  if (s && cs != CdxStatus::Ok) s = cdxToStatus(cs, order_.bag->path());
  if (!s) {
    phantom();
    bof_ = true;
  } else if (e) {
    found_ = cdxCompareKeys(kind, std::string_view(e->key).substr(0, prefix.size()), prefix) == 0;
    if (found_ || soft) {
      walkedRecno_ = e->recno;
      entry_.swap(e);
      s = load(entry_->recno);
      bof_ = false;
    } else {
      phantom();
      bof_ = false;
    }
  } else {
    phantom();
    bof_ = false;
  }
  return s;
}

// --- filter and lock -------------------------------------------------------

bool DBSERVER::SETFILTER(const std::string& condition) {
  if (!ensureOpen("SETFILTER")) return false;
  if (trimmed(condition).empty()) {
    filter_ = Expression();
    return true;
  }
  Expression e;
  if (Status s = Expression::parse(condition, table_.fields(), &e); !s) return fail(s, "SETFILTER");
  if (e.type() != Type::Logical)
    return fail(Status(Code::DataType, table_.path(), "filter is not logical"), "SETFILTER");
  filter_ = std::move(e);
  return true;
}

bool DBSERVER::FLOCK() {
  if (!ensureOpen("FLOCK")) return false;
  if (Status s = table_.lockFile(); !s) return fail(s, "FLOCK");
  return true;
}

bool DBSERVER::UNLOCK() {
  if (!table_.isOpen() || batchFileLock_) return true;
  if (Status s = table_.unlockFile(); !s) return fail(s, "UNLOCK");
  return true;
}

bool DBSERVER::beginBatch() {
  if (!ensureOpen("BATCH")) return false;
  if (batchDepth_ > 0) {
    ++batchDepth_;
    return true;
  }
  if (!table_.readOnly()) recheckIndex();
  const bool lock = !table_.readOnly() && !table_.exclusive() && !table_.fileLocked();
  // A refusal is no error: the operations then lock one by one.
  if (lock)
    if (Status s = table_.lockFile(); !s) {
      status_ = s;
      return false;
    }
  if (Status s = enter(!table_.readOnly() && !blocked_); !s) {
    // The table's record buffer is unused here: nothing to write back.
    if (lock) (void)table_.unlockFile();
    // Writes stopped on this handle: said like any refused write.
    if (s.code() == Code::Replaced || s.code() == Code::OutOfStep) return fail(s, "BEGINBATCH");
    status_ = s;
    return false;
  }
  batchFileLock_ = lock;
  batchDepth_ = 1;
  batchCount_ = table_.recCount();
  // No other handle writes the table while the batch holds its locks (every
  // writer needs the index lock): records read stay good until it ends.
  // The changed records are kept back, too, and written with the pages when it ends.
  if (table_.exclusive() || (table_.fileLocked() && !bags_.empty())) {
    table_.holdRecords(true);
    table_.deferWrites(!blocked_);
  }
  // Index pages are written once each when the batch ends.
  if (!table_.readOnly() && !blocked_)
    for (auto& b : bags_) {
      b->index().file().deferWrites();
      b->beginBulk(table_.recCount());
    }
  return true;
}

std::uint64_t DBSERVER::pagesWritten() const {
  std::uint64_t n = 0;
  for (const auto& b : bags_) n += b->index().file().pagesWritten();
  return n;
}

Status DBSERVER::outsideChanges(std::uint64_t* out) {
  *out = 0;
  if (!table_.isOpen()) return Status(Code::NotOpen);
  // Inside an enter of this handle the counters were read when it began.
  if (holdDepth_ == 0)
    for (auto& b : bags_) {
      CdxFile& f = b->index().file();
      const int wait = f.lockTimeout();
      f.setLockTimeout(0);
      const Status s = b->sync();
      f.setLockTimeout(wait);
      if (!s) return s;
    }
  for (const auto& b : bags_) *out += b->outsideChanges();
  return Status();
}

bool DBSERVER::endBatch() {
  if (batchDepth_ == 0) return true;
  if (batchDepth_ > 1) {
    --batchDepth_;
    return true;
  }
  Status c = commitRecord();
  // Where the right to write lapsed, nothing the batch kept back is written.
  const bool lapsed = stopped_.code() == Code::Fenced || stopped_.code() == Code::Replaced;
  for (auto& b : bags_)
    if (Status e = lapsed ? Status() : b->endBulk(); !e) {
      blocked_ = true;
      indexStatus_ = Status(Code::Corrupt, b->path(), "the index could not be written; writes refused until it is rebuilt");
      if (c) c = e;
    }
  batchDepth_ = 0;
  // The records first, then the index pages (as the hold ends). A failure
  // drops what is left of both; the write-pending mark stays, and the next
  // open rebuilds the orders.
  const Status w = lapsed ? stopped_ : table_.writeDeferred();
  if (!w) {
    table_.dropDeferred();
    for (auto& b : bags_) b->dropWrites(true);
    if (w.code() == Code::Fenced || w.code() == Code::Replaced) {
      stopped_ = w;
    } else {
      blocked_ = true;
      indexStatus_ = Status(Code::Corrupt, productionPath_,
                            "the batch could not be written; writes refused until the index is rebuilt");
    }
    if (c) c = w;
    // The records it appended are gone with it.
    if (!eof_ && recno_ > table_.recCount()) phantom();
  }
  table_.deferWrites(false);
  table_.holdRecords(false);
  Status s = leave();
  if (batchFileLock_)
    if (Status u = table_.unlockFile(); !u && s) s = u;
  batchFileLock_ = false;
  if (!c) return fail(c, "BATCH");
  if (!s) return fail(s, "BATCH");
  return true;
}

void DBSERVER::dropBatch() {
  if (batchDepth_ == 0) return;
  // What the record buffer and the batch kept back is forgotten.
  appendPending_ = recordDirty_ = false;
  dirtyField_ = -1;
  clean_.clear();
  batchDepth_ = 0;
  table_.dropDeferred();
  table_.deferWrites(false);
  table_.holdRecords(false);
  // Records appended meanwhile without being kept back are in the table
  // already: their index pages are dropped, so the write-pending mark stays
  // for the next open to rebuild.
  const bool appended = table_.recCount() != batchCount_;
  for (auto& b : bags_) b->dropWrites(appended);
  (void)leave();  // nothing is written but the mark taken away (or left)
  if (batchFileLock_) (void)table_.unlockFile();  // nothing of the batch is left to write
  batchFileLock_ = false;
  entry_.reset();
  walkedRecno_ = 0;
  if (Status s = load(recno_); !s || appended) phantom();
}

// --- clients ---------------------------------------------------------------

void DBSERVER::attach(ServerClient* client) {
  if (client && std::find(clients_.begin(), clients_.end(), client) == clients_.end())
    clients_.push_back(client);
}

int DBSERVER::detach(ServerClient* client) {
  clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
  return static_cast<int>(clients_.size());
}

void DBSERVER::send(ServerEvent event, int field) {
  if (suspended_ > 0 && (event != ServerEvent::Close || reopening_)) return;
  const std::vector<ServerClient*> now = clients_;
  for (ServerClient* c : now)
    if (std::find(clients_.begin(), clients_.end(), c) != clients_.end()) c->serverNotify(*this, event, field);
}

void DBSERVER::NOTIFY(ServerEvent event, int field) { send(event, field); }

// --- views -----------------------------------------------------------------

Status DBSERVER::peekRecord(std::uint32_t recno, std::string* buffer) {
  if (!table_.isOpen()) return Status(Code::NotOpen);
  if (Status s = commitRecord(); !s) return s;
  return table_.readRecord(recno, buffer);
}

Status DBSERVER::visibleRecords(std::vector<std::uint32_t>* out) { return visibleRecords(out, nullptr); }

Status DBSERVER::allRecords(std::string* all) {
  all->clear();
  if (!table_.isOpen()) return Status(Code::NotOpen);
  if (Status s = commitRecord(); !s) return s;
  if (Status s = sync(); !s) return s;
  if (win::failAt(failpoint::kReadRecords)) return Status(Code::Io, table_.path(), "read.records").setGenCode(gen::kRead);
  const std::uint32_t count = table_.recCount();
  const std::size_t len = table_.recordLength();
  all->reserve(static_cast<std::size_t>(count) * len);
  const std::uint32_t perBlock = static_cast<std::uint32_t>(std::max<std::size_t>(1, (512u << 10) / std::max<std::size_t>(len, 1)));
  std::string block;
  for (std::uint32_t first = 1; first <= count; first += perBlock) {
    const std::uint32_t n = std::min(perBlock, count - first + 1);
    if (Status s = table_.readRecords(first, n, &block); !s) return s;
    *all += block;
    if (first > count - n) break;
  }
  return Status();
}

Status DBSERVER::visibleRecords(std::vector<std::uint32_t>* out, std::string_view all) {
  out->clear();
  if (!table_.isOpen()) return Status(Code::NotOpen);
  if (Status s = sync(); !s) return s;
  if (win::failAt(failpoint::kReadVisible)) return Status(Code::Io, table_.path(), "read.visible").setGenCode(gen::kRead);
  const std::size_t len = std::max<std::size_t>(table_.recordLength(), 1);
  const auto count = static_cast<std::uint32_t>(all.size() / len);
  const auto take = [&](std::uint32_t r) -> Status {
    if (r < 1 || r > count) {
      std::string buf;
      return table_.readRecord(r, &buf);
    }
    if (visible(all.substr(static_cast<std::size_t>(r - 1) * len, len), r)) out->push_back(r);
    return Status();
  };
  const BagTag* t = orderTag();
  if (!t) {
    for (std::uint32_t r = 1; r <= count; ++r)
      if (Status s = take(r); !s) return s;
    return Status();
  }
  std::vector<std::uint32_t> recnos;
  if (Status s = cdxToStatus(order_.bag->index().readRecnos(t->tag, recnos), order_.bag->path()); !s) return s;
  if (t->descending) std::reverse(recnos.begin(), recnos.end());
  for (std::uint32_t r : recnos)
    if (Status s = take(r); !s) return s;
  return Status();
}

Status DBSERVER::visibleRecords(std::vector<std::uint32_t>* out, std::string* records) {
  out->clear();
  if (records) records->clear();
  std::string all;
  if (Status s = allRecords(&all); !s) return s;
  const Status s = visibleRecords(out, std::string_view(all));
  if (records) {
    const std::size_t len = table_.recordLength();
    records->reserve(out->size() * len);
    for (std::uint32_t r : *out) records->append(all, static_cast<std::size_t>(r - 1) * len, len);
  }
  return s;
}

bool DBSERVER::findOrder(std::string_view bagPath, std::string_view name, IndexBag** bag, const BagTag** tag) const {
  const std::string n = trimmed(name);
  for (const auto& b : bags_) {
    if (b->path() != bagPath) continue;
    const int i = b->find(n);
    if (i < 0) continue;
    *bag = b.get();
    *tag = &b->tags()[static_cast<std::size_t>(i)];
    return true;
  }
  return false;
}

Status DBSERVER::keyRange(const OrderInfo& order, int field, const Value& value, KeyRange* out) const {
  *out = KeyRange{};
  if (!table_.isOpen()) return Status(Code::NotOpen);
  IndexBag* bag = nullptr;
  const BagTag* t = nullptr;
  if (!findOrder(order.bag, order.name, &bag, &t)) return Status(Code::Argument, table_.path(), "unknown order");
  const auto unsupported = [&](const char* why) { return Status(Code::Unsupported, bag->path(), why); };
  if (t->condition.valid() || t->unique) return unsupported("order with a FOR condition or unique keys");
  if (field < 0 || field >= table_.fieldCount() || t->key.leadingField() != field)
    return unsupported("key does not begin with the field");
  const Field& f = table_.fields()[static_cast<std::size_t>(field)];
  if (f.type == 'C' && t->key.type() == Type::Character && isText(value)) {
    // The field holds the text, then blanks or NULs (both sort below every
    // other byte); its bytes begin the key, cut to the key's length.
    std::string_view want = std::get<std::string>(value);
    while (!want.empty() && (want.back() == ' ' || want.back() == '\0')) want.remove_suffix(1);
    bool lossless = true;
    std::string bytes = cp1252::fromUtf8(want, '?', &lossless);
    if (!lossless) return unsupported("text outside the code page");
    const std::size_t m = std::min(static_cast<std::size_t>(f.len), static_cast<std::size_t>(t->keyLength));
    out->low = bytes.substr(0, m);
    if (bytes.size() < static_cast<std::size_t>(f.len)) bytes.resize(static_cast<std::size_t>(f.len), ' ');
    out->high = bytes.substr(0, m);
  } else if ((f.type == 'N' || f.type == 'F') && t->key.type() == Type::Numeric && isNumber(value)) {
    out->low = out->high = encodeNumberKey(std::get<double>(value));
  } else {
    return unsupported("value does not fit the order");
  }
  out->bag = bag->path();
  out->order = t->name;
  return Status();
}

Status DBSERVER::readOrder(const OrderInfo& order,
                           const std::function<CdxStatus(CdxIndex&, int tag, std::vector<std::uint32_t>&)>& read,
                           std::vector<std::uint32_t>* out) {
  out->clear();
  if (!table_.isOpen()) return Status(Code::NotOpen);
  IndexBag* bag = nullptr;
  const BagTag* t = nullptr;
  if (!findOrder(order.bag, order.name, &bag, &t)) return Status(Code::Argument, table_.path(), "unknown order");
  // One lock and one look at the file's counter; the tags are bound again
  // when another handle changed them.
  if (Status s = bag->hold(false); !s) return s;
  Status s;
  if (!findOrder(order.bag, order.name, &bag, &t))
    s = Status(Code::Argument, table_.path(), "unknown order");
  else
    s = cdxToStatus(read(bag->index(), t->tag, *out), bag->path());
  const bool descending = s && t->descending;
  bag->release();
  if (!s) out->clear();
  if (descending) std::reverse(out->begin(), out->end());
  return s;
}

Status DBSERVER::rangeRecnos(const KeyRange& range, std::vector<std::uint32_t>* out) {
  out->clear();
  if (win::failAt(failpoint::kReadRange)) return Status(Code::Io, table_.path(), "read.range").setGenCode(gen::kRead);
  OrderInfo order;
  order.name = range.order;
  order.bag = range.bag;
  return readOrder(
      order,
      [&](CdxIndex& index, int tag, std::vector<std::uint32_t>& recnos) {
        return index.range(tag, range.low, range.high, recnos);
      },
      out);
}

Status DBSERVER::orderRecnos(const OrderInfo& order, std::vector<std::uint32_t>* out) {
  return readOrder(
      order, [](CdxIndex& index, int tag, std::vector<std::uint32_t>& recnos) { return index.readRecnos(tag, recnos); },
      out);
}

}  // namespace qx::xbase
