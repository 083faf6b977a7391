// The table server: one open DBF table with its index files, a cursor in
// the controlling order, index upkeep, filter, file lock and notifications.
//
// Contract:
// - Opening adds ".dbf" when the name has no extension, opens the memo file
//   and the production index (<base>.cdx, found without regard to case).
//   No order is controlling afterwards; the cursor stands on the lowest
//   visible record. A production index the engine cannot read or whose
//   expressions fall outside the evaluator is left closed: its orders are
//   missing and every write is refused (Code::ReadOnly) until CREATEORDER
//   rebuilds that file.
// - Visible records: not deleted and accepted by the filter. GOTOP,
//   GOBOTTOM, SKIP and SEEK see only those; GOTO reaches any record;
//   RECCOUNT counts all. Past the end stands the phantom record
//   (RECNO = RECCOUNT + 1, blank fields, writes refused). A move that
//   fails (a read, a lock, the write-back of the record it leaves) leaves
//   the cursor there with EOF_ and BOF both true, so every walk ends.
// - A descending order walks (key, recno) backwards, so equal keys come in
//   descending record number.
// - Every write first checks the table's record count and the index files'
//   change counters, so changes from other handles and processes are seen;
//   the index files stay locked for that one operation. A move or seek
//   reads without the locks from pages cached under them and then checks
//   the change counters and write-pending marks once; it is made again
//   under the locks when they moved (see CdxFile::peek). GOTO reads the
//   record count and the record only.
// - beginBatch/endBatch (counted) take the file lock and the index locks
//   once for a run of operations: inside, nothing is checked again, the
//   current record is trusted, changed index pages are written once at the
//   end, and other processes wait for the index until the batch ends.
//   Inside a batch, APPEND and FIELDPUT (memo fields aside) change only the
//   record buffer; the record goes to the table and the orders as one
//   change (an append: the whole record once) when the cursor leaves it,
//   at COMMIT, or when the batch ends. A failure there is reported by the
//   call that caused it, and that record is neither in the table nor in
//   the orders. Where the batch keeps every other writer out, changed and
//   appended records are kept back like the index pages and written when
//   it ends: the records first, then the record count, then the pages.
// - Every write asks the data folder's write fence first (writegate.h). A
//   write it refuses is not made: a batch then writes nothing more of what
//   it kept back, the write-pending mark stays for the next holder to
//   rebuild the orders, and the handle's writes stop (Code::Fenced) until
//   REOPEN.
// - A field write, append, delete or recall reaches the table and every
//   order, or (on a failed write) neither, and is reported; an index left
//   out of step is found at open and rebuilt (writes refused when it
//   cannot be).
// - Each outermost enter checks, under the locks, that the table's path
//   still names the file this handle holds (not replaced or removed by
//   another workstation), and each write enter that no index file carries
//   a write-pending mark a writer left when it ended mid-change (on a
//   share without locks a read may see the mark of a write under way
//   elsewhere, which is no such evidence). Either stops every write
//   of this handle (Code::Replaced, Code::OutOfStep) until REOPEN; reads
//   go on.
// - Failures are returned as false/empty results; those that are errors
//   go to the engine's error handler (raiseError) and stay in status().
//   Every operation on a closed server fails harmlessly.
// - Clients get events unless notifications are suspended (a counter);
//   RESETNOTIFICATION only counts down, NOTIFY sends explicitly. Close is
//   always sent. A client detaches before it goes away.
// - peekRecord/visibleRecords read without moving the cursor (for views).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/expr.h"
#include "platform/xbase/server_bag.h"
#include "platform/xbase/status.h"
#include "platform/xbase/table.h"
#include "platform/xbase/value.h"

namespace qx::xbase {

class DBSERVER;

enum class ServerEvent { RecordChange, FieldChange, Append, Delete, FileChange, Close };

class ServerClient {
 public:
  virtual ~ServerClient() = default;
  // `field` is the field number (0-based) for FieldChange, else -1.
  virtual void serverNotify(DBSERVER& server, ServerEvent event, int field) = 0;
};

struct OrderInfo {
  std::string name;
  std::string bag;  // path of the index file
  std::string key;
  std::string condition;
  int keyLength = 0;
  bool unique = false;
  bool descending = false;
};

// Entries of an order whose keys lie between two key prefixes (see
// DBSERVER::keyRange).
struct KeyRange {
  std::string bag, order;  // as in OrderInfo
  std::string low, high;   // key bytes
};

class DBSERVER {
 public:
  DBSERVER();
  // Opens at once; USED() tells whether it worked.
  explicit DBSERVER(const std::string& file, bool shared = true, bool readOnly = false,
                    const std::string& driver = "DBFCDX");
  virtual ~DBSERVER();
  DBSERVER(const DBSERVER&) = delete;
  DBSERVER& operator=(const DBSERVER&) = delete;

  bool open(const std::string& file, bool shared = true, bool readOnly = false,
            const std::string& driver = "DBFCDX");
  // Opens read-only without the production index (a foreign or damaged
  // index file is never read); the walk follows the stored record order.
  bool openWithoutIndex(const std::string& file, bool shared = true);
  bool USED() const;
  // False (the error raised) when what a batch kept back could not be
  // written; closed all the same.
  [[nodiscard]] bool CLOSE();
  // Opens the same file again as it was opened (controlling order and
  // record kept where they still exist); clients get FileChange. For a
  // table whose file was replaced under it, or whose index another writer
  // left out of step (writes refused with Code::Replaced / OutOfStep).
  // False when the file does not open again.
  [[nodiscard]] bool REOPEN();
  // Why writes stopped on this handle: Code::Replaced, Code::OutOfStep or Code::Fenced; Ok while they go on.
  const Status& stopped() const { return stopped_; }
  // Closes every table server and table of the process.
  static void CLOSEALL();
  const Status& status() const { return status_; }
  // Why the production index was left closed (ok when it was not).
  const Status& indexStatus() const { return indexStatus_; }
  Table& table() { return table_; }
  const std::string& DRIVER() const { return driver_; }
  static std::string INDEXEXT() { return ".CDX"; }
  static std::string MEMOEXT() { return ".FPT"; }

  // Structure.
  std::vector<FieldDef> DBSTRUCT() const;
  int FCOUNT() const;
  int FIELDPOS(std::string_view name) const;  // 1-based, 0 when unknown
  std::string FIELDNAME(int pos) const;       // 1-based

  // Fields of the current record (positions are 1-based).
  Value FIELDGET(std::string_view name);
  Value FIELDGET(int pos);
  [[nodiscard]] bool FIELDPUT(std::string_view name, const Value& value);
  [[nodiscard]] bool FIELDPUT(int pos, const Value& value);
  // Compare and write: under the locks of the write the record is read
  // again, and `value` is written only when field `pos` still holds the
  // bytes `expected` and the record is not deleted. Otherwise nothing is
  // written, no error is raised, and the record as read becomes current
  // (FIELDGET shows what the file holds now). A table without an index
  // takes its header lock for it.
  enum class PutIf { Written, Changed, Gone, Failed };
  [[nodiscard]] PutIf FIELDPUTIF(int pos, std::string_view expected, const Value& value);

  // Cursor.
  bool GOTOP();
  bool GOBOTTOM();
  bool SKIP(long n = 1);
  bool GOTO(std::uint32_t recno);
  // EOF is a macro of the C library, hence the trailing underscore.
  bool EOF_() const { return eof_; }
  bool BOF() const { return bof_; }
  bool FOUND() const { return found_; }
  bool DELETED() const;
  std::uint32_t RECNO() const { return recno_; }
  std::uint32_t RECCOUNT();
  std::uint32_t LASTREC() { return RECCOUNT(); }

  // Records.
  [[nodiscard]] bool APPEND();
  [[nodiscard]] bool DELETE();
  [[nodiscard]] bool RECALL();
  [[nodiscard]] bool PACK();

  // Orders. Order 0 is the natural record order. False when the index
  // files have no such order (nothing raised) or cannot be read (raised);
  // the controlling order then stays.
  [[nodiscard]] bool SETORDER(std::string_view name);
  [[nodiscard]] bool SETORDER(int number);
  int ORDERNUMBER() const;  // 0 for the natural order
  std::string ORDERNAME(int number = -1) const;  // -1: the controlling order
  int ORDERCOUNT() const;
  std::optional<OrderInfo> ORDERINFO(std::string_view name) const;
  // Every order of the open index files by number (entry i is order i + 1).
  std::vector<OrderInfo> orderList() const;
  bool ORDERISUNIQUE(std::string_view name) const;
  bool ORDERDESCEND(std::string_view name) const;
  // Adds an index file (".cdx" added when the name has no extension);
  // false when it cannot be opened (or has no such order).
  [[nodiscard]] bool SETINDEX(const std::string& bag);
  [[nodiscard]] bool ORDLISTADD(const std::string& bag, std::string_view order = {});
  // FOR condition and direction for the next CREATEORDER only.
  bool SETORDERCONDITION(const std::string& condition, bool descending = false);
  // Builds the order from every record into `bag` (the production index
  // when empty), replacing an order of that name; it becomes controlling.
  // False (the error raised) when it could not be built.
  [[nodiscard]] bool CREATEORDER(const std::string& name, const std::string& bag, const std::string& key,
                   bool unique = false);
  // Soft seek: the first visible key >= value in the walk order; EOF when none.
  bool SEEK(const Value& value, bool soft = false);

  // Filter (hides records that fail it); an empty text clears it. False
  // when the condition is refused: the filter before stays.
  [[nodiscard]] bool SETFILTER(const std::string& condition);
  [[nodiscard]] bool CLEARFILTER() { return SETFILTER(""); }
  std::string FILTER() const { return filter_.valid() ? filter_.text() : std::string(); }

  // Whole-file lock. False (the error raised) when it is refused, or when
  // what was held back could not be written as it goes.
  [[nodiscard]] bool FLOCK();
  [[nodiscard]] bool UNLOCK();

  // A run of operations under one set of locks (see above). False (and
  // nothing held, no error raised) when a lock is refused; every
  // endBatch matches a beginBatch that returned true.
  [[nodiscard]] bool beginBatch();
  // False (and the error raised) when what the batch kept back could not be written.
  [[nodiscard]] bool endBatch();
  // Ends the batch without writing what it kept back (its changes and
  // appends are gone; records it appended without keeping them back stay,
  // their orders rebuilt at the next open).
  void dropBatch();
  bool inBatch() const { return batchDepth_ > 0; }
  // Writes the record buffer of a batch now.
  [[nodiscard]] bool COMMIT();
  // Index pages written through this server's index files since they were opened.
  std::uint64_t pagesWritten() const;
  // How often another handle or process was found to have changed the
  // index files, after their change counters are read now (the cursor
  // stays). Every writer of this engine changes them with each write, so a
  // view that keeps the figure from when it read the rows sees any change
  // since, whatever the file system says of sizes and times. Nothing is
  // waited for: an index lock held by a writer gives Code::LockRefused (ask
  // again later). Without an index file the figure stays 0.
  Status outsideChanges(std::uint64_t* out);

  // Clients and notifications.
  void attach(ServerClient* client);
  // Number of clients left.
  int detach(ServerClient* client);
  int clientCount() const { return static_cast<int>(clients_.size()); }
  void SUSPENDNOTIFICATION() { ++suspended_; }
  void RESETNOTIFICATION() {
    if (suspended_ > 0) --suspended_;
  }
  bool suspended() const { return suspended_ > 0; }
  void NOTIFY(ServerEvent event = ServerEvent::RecordChange, int field = -1);

  // Read-only access for views; the cursor does not move.
  Status peekRecord(std::uint32_t recno, std::string* buffer);
  // Record numbers of the visible records in the controlling order.
  Status visibleRecords(std::vector<std::uint32_t>* out);
  // The same with each record's bytes, back to back in `records` (entry i
  // at i * record length); the table is read in large blocks, once.
  Status visibleRecords(std::vector<std::uint32_t>* out, std::string* records);
  // Every record's bytes in record order (record r at (r - 1) * record
  // length), read in large blocks.
  Status allRecords(std::string* all);
  // Record numbers of the visible records in the controlling order, judged
  // on the bytes of allRecords (records past them are read as above).
  Status visibleRecords(std::vector<std::uint32_t>* out, std::string_view all);
  // Whether `buffer` is visible (not deleted, passes the filter).
  bool visible(std::string_view buffer, std::uint32_t recno) const;
  // The range of order `order` that holds the key of every record whose
  // field `field` (0-based) holds `value`: a text up to trailing blanks and
  // NULs where the order's key is that character field or begins with it,
  // a number where the key is that numeric field. Code::Unsupported for
  // any other order or value, and for an order with a FOR condition or
  // unique keys (records would be missing from it). The range may hold
  // records with other values; the reader checks each.
  Status keyRange(const OrderInfo& order, int field, const Value& value, KeyRange* out) const;
  // Record numbers of a range's entries in its order's walk order, from
  // the index alone (deleted records too).
  Status rangeRecnos(const KeyRange& range, std::vector<std::uint32_t>* out);
  // Record numbers of an order's entries in walk order, from the index
  // alone (deleted records too).
  Status orderRecnos(const OrderInfo& order, std::vector<std::uint32_t>* out);

 private:
  struct Order {
    IndexBag* bag = nullptr;
    std::string name;
  };
  const BagTag* orderTag() const;
  // Runs `read` on an order's index under one hold of its file, the record
  // numbers it gives turned to the walk order.
  Status readOrder(const OrderInfo& order,
                   const std::function<CdxStatus(CdxIndex&, int tag, std::vector<std::uint32_t>&)>& read,
                   std::vector<std::uint32_t>* out);
  // The bag and tag of an order; false when there is none.
  bool findOrder(std::string_view bagPath, std::string_view name, IndexBag** bag, const BagTag** tag) const;
  bool fail(const Status& s, std::string_view operation);
  // After a failed move: the cursor stands past the end and before the start.
  void endWalk();
  bool ensureOpen(std::string_view operation);
  bool ensureWritable(std::string_view operation);
  Status sync();
  // The checks of sync(), the index files then kept locked until leave().
  Status enter(bool write);
  // Ends an enter(); the outermost one writes what a batch kept back and
  // takes the write-pending marks away.
  Status leave();
  // Whether another handle changed an index file since the table's record
  // count was last read (always true without an index).
  bool changedOutside() const;
  Status fieldPut(int pos, const Value& value);
  // Whether APPEND and FIELDPUT may wait in the record buffer: inside a
  // batch that keeps other writers and appenders out.
  bool buffering() const;
  // Writes a buffered record to the table and the orders as one change.
  Status commitRecord();
  // One change of table and orders: either both parts land, or the index
  // pages and (through undoTable) the table are put back; when that fails,
  // too, writes are refused and the write-pending mark stays for the next
  // open.
  Status unit(const std::function<Status()>& tablePart, const std::function<Status()>& indexPart,
              const std::function<Status()>& undoTable);
  Status setDeleted(bool deleted);
  // At open: an index with a write-pending mark, or any index of a small
  // table, is checked against the table; out of step, it is rebuilt, or
  // writes are refused. A rebuild refused because the table is held
  // elsewhere just now blocks nothing: the check is made again at the
  // first write (recheckIndex).
  void checkInStep(IndexBag& bag);
  void recheckIndex();
  Status skip(long n);
  Status seek(const Value& value, bool soft, bool* moved);
  Status load(std::uint32_t recno);  // the record becomes current
  void phantom();
  // The entry to step from: entry_, made from the record when unknown.
  Status currentKey(const CdxEntry** out);
  // Next visible record in walk order from `from` (or the first/last).
  Status walk(const CdxEntry* from, bool forward, std::uint32_t* recno);
  Status naturalWalk(std::uint32_t from, bool forward, std::uint32_t* recno);
  // The first/last visible record, inside a move.
  Status edge(bool top);
  Status goEdge(bool top);
  // A read-only cursor move: without the locks when the index files allow
  // it (CdxFile::peek), else (and when that read does not stand) as
  // enter(false) ... leave().
  Status move(const std::function<Status()>& op);
  bool peek();
  bool unpeek();
  IndexBag* openBag(const std::string& path, Status* status);
  std::string bagPath(const std::string& bag) const;
  void send(ServerEvent event, int field);

  Table table_;
  std::vector<std::unique_ptr<IndexBag>> bags_;
  Order order_;
  Expression filter_;
  std::string driver_ = "DBFCDX";
  std::string productionPath_;
  bool blocked_ = false;  // production index not usable: writes refused
  bool recheck_ = false;  // the check at open was refused by a lock held elsewhere
  bool skipIndex_ = false;  // the next open leaves the production index closed
  Status status_;
  Status indexStatus_;
  Status stopped_;  // writes stopped: file replaced, or index left out of step
  std::string openedFile_;  // as open() was called, for REOPEN
  bool openedShared_ = true;
  bool openedReadOnly_ = false;
  bool reopening_ = false;
  // Under the locks of an outermost enter: the checks described at the top.
  void checkStillValid();
  // Under the locks of every write enter: a write-pending mark left behind.
  void checkLeftMark();
  std::uint32_t recno_ = 0;
  std::optional<CdxEntry> entry_;  // index entry of the current record, when known
  std::optional<CdxEntry> step_;   // entries a walk or seek passes over
  struct Place {
    std::uint32_t recno = 0;
    std::string record;
    std::optional<CdxEntry> entry;
    bool eof = true, bof = true, found = false;
  };
  Place saved_;  // the place before a move without locks
  std::string record_;
  std::string walked_;             // the record a walk just found visible
  std::uint32_t walkedRecno_ = 0;  // its number, 0 when none
  bool eof_ = true;
  bool bof_ = true;
  bool found_ = false;
  std::string pendingCondition_;
  bool pendingDescending_ = false;
  std::vector<ServerClient*> clients_;
  int suspended_ = 0;
  int holdDepth_ = 0;
  // Outermost enters so far; whether the last one found no index file
  // changed by another handle; the enter during or after which record_
  // was read (kUnknown: not known). A record read after the enter before
  // this one, with nothing changed since, is still the one in the file.
  static constexpr std::uint64_t kUnknown = ~std::uint64_t{0};
  std::uint64_t holds_ = 0;
  bool quiet_ = false;
  std::uint64_t loadedAt_ = kUnknown;
  // Each index file with its CdxFile::outsideChanges() when the record
  // count was last read.
  std::vector<std::pair<const IndexBag*, std::uint64_t>> seenChanges_;
  int batchDepth_ = 0;
  std::uint32_t batchCount_ = 0;  // the record count when the batch began
  bool batchFileLock_ = false;
  bool appendPending_ = false;  // record_ is a new record, not yet in the table
  bool recordDirty_ = false;    // record_ differs from clean_, the record in the table
  std::string clean_;
  int dirtyField_ = -1;  // the one changed field, -2 for several
};

}  // namespace qx::xbase
