// The table a report lists and the rows its filters keep; what a run of
// lists shares.
//
// Contract:
// - A ReportTable opens its table shared and read-only once (its index is
//   checked then); reports read through it one after the other. Its
//   records are read once, in large blocks, and read again only after
//   another handle or process changed the index files (every writer of
//   the engine does with every write); a table without an index file is
//   read again each time.
// - rows() gives the visible records, in the controlling order (stored
//   order without one), that pass every field filter and every condition:
//   the rows, in the order, that a walk over the whole table keeps. A
//   field filter keeps a record whose field equals one of its values:
//   texts exactly, trailing blanks and NULs aside; numbers and logical
//   values exactly; other types never.
// - Where an order's key begins with a filter's field (see
//   DBSERVER::keyRange), the records are taken from that order's ranges
//   for the filter's values instead of from the whole order. Rows found
//   through an order other than the controlling one are put in the
//   controlling order by its record numbers, which are read from the index
//   as seldom as the records.
// - A ListRun is what a run of lists (one per class, one per project)
//   shares: each table opened once, each definition file read once.
#pragma once

#include "platform/xbase/expr.h"
#include "platform/xbase/server.h"
#include "platform/xbase/status.h"
#include "platform/xbase/value.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qx::report {

struct Row {
  std::uint32_t recno = 0;
  std::string buffer;
};

struct FieldFilter {
  int field = -1;  // 0-based
  std::vector<xbase::Value> values;
};

class ReportTable {
 public:
  // Opens `path` (shared, read-only); server().USED() tells whether it worked.
  explicit ReportTable(const std::string& path);
  ReportTable(const ReportTable&) = delete;
  ReportTable& operator=(const ReportTable&) = delete;

  xbase::DBSERVER& server() { return server_; }
  xbase::Status rows(const std::vector<FieldFilter>& filters, const std::vector<const xbase::Expression*>& conditions,
                     std::vector<Row>* out);

 private:
  // Reads the records again unless nobody changed the table since.
  xbase::Status refresh();
  // The bytes of record `recno`, from the records read or, past them, from the file.
  xbase::Status record(std::uint32_t recno, std::string* out);
  // Record numbers of the first filter that an order serves, the walk
  // order `walk` (null: stored order) tried first; `inWalkOrder` when they
  // come in it. False (nothing read) when no order serves a filter.
  [[nodiscard]] bool scoped(const std::vector<FieldFilter>& filters, const std::vector<xbase::OrderInfo>& orders,
                            const xbase::OrderInfo* walk, std::vector<std::uint32_t>* recnos, bool* inWalkOrder,
                            xbase::Status* status);
  // Puts record numbers in the walk order, each once; those not in it go.
  xbase::Status toWalkOrder(const xbase::OrderInfo* walk, std::vector<std::uint32_t>* recnos);

  xbase::DBSERVER server_;
  std::string all_;      // every record's bytes, record r at (r - 1) * record length
  bool current_ = false;  // all_ and rank_ hold while the figure stays at seen_
  std::uint64_t seen_ = 0;
  // Position + 1 of each record number in the walk order rankBag_,
  // rankOrder_ (0: not in it).
  std::vector<std::uint32_t> rank_;
  std::string rankBag_, rankOrder_;
};

class ListRun {
 public:
  // The open table of `path` (found without regard to case); a table that
  // does not open is tried again next time.
  std::shared_ptr<ReportTable> table(const std::string& path);
  // The text of a definition file (empty when it cannot be read), read once.
  const std::string& definitionFile(const std::string& path, std::size_t maxBytes);

 private:
  std::map<std::string, std::shared_ptr<ReportTable>> tables_;
  std::map<std::string, std::string> files_;
};

}  // namespace qx::report
