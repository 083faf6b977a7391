/*
 * Reads a report's table through one shared, read-only DBSERVER handle and keeps every record's
 * bytes in memory, reading them again only when the index files' change counter moves. rows()
 * refreshes first, then takes record numbers either from one order's key ranges for a filter
 * (scoped) or from all visible records. It puts numbers found out of order into the controlling
 * order through a cached rank table, and tests each record against every field filter and
 * condition. ListRun keeps one ReportTable and one definition text per path for a whole run of
 * lists.
 */
#include "platform/report/reporttable.h"

#include "platform/win/files.h"

#include <algorithm>

namespace qx::report {

namespace {

using xbase::Status;

// Only trailing blanks and NULs go; leading blanks still count, so " a" and "a" differ.
std::string_view rtrim(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// A filter value of another type than the field's never matches, nor does any field type other
// than text, number or logical.
bool sameValue(const xbase::Value& field, const xbase::Value& want) {
  if (const auto* s = std::get_if<std::string>(&field)) {
    const auto* w = std::get_if<std::string>(&want);
    return w && rtrim(*s) == rtrim(*w);
  }
  if (const auto* d = std::get_if<double>(&field)) {
    const auto* w = std::get_if<double>(&want);
    return w && *d == *w;
  }
  if (const auto* b = std::get_if<bool>(&field)) {
    const auto* w = std::get_if<bool>(&want);
    return w && *b == *w;
  }
  return false;
}

bool sameOrder(const xbase::OrderInfo* a, const xbase::OrderInfo* b) {
  return a && b && a->bag == b->bag && a->name == b->name;
}

}  // namespace

ReportTable::ReportTable(const std::string& path) { server_.open(path, true, true); }

Status ReportTable::refresh() {
  // Every writer of the engine changes the index files' counters; without
  // an index file nothing tells a change.
  std::uint64_t figure = 0;
  // Without an order, or when the counter cannot be read, counted is false; current_ then stays
  // false, so the next call reads everything again.
  const bool counted = !server_.orderList().empty() && server_.outsideChanges(&figure).ok();
  if (current_ && counted && figure == seen_) return Status();
  current_ = false;
  rank_.clear();
  // On failure all_ is emptied, so record() reads each record from the file instead.
  if (Status s = server_.allRecords(&all_); !s) {
    all_.clear();
    return s;
  }
  current_ = counted;
  seen_ = figure;
  return Status();
}

// Example: with record length 100 and 1000 bytes read, record 10 is taken from offset 900; record
// 0 or 11 goes to the file.
Status ReportTable::record(std::uint32_t recno, std::string* out) {
  const std::size_t len = server_.table().recordLength();
  if (len > 0 && recno >= 1 && std::size_t{recno} * len <= all_.size()) {
    out->assign(all_, (std::size_t{recno} - 1) * len, len);
    return Status();
  }
  return server_.peekRecord(recno, out);
}

Status ReportTable::rows(const std::vector<FieldFilter>& filters, const std::vector<const xbase::Expression*>& conditions,
                         std::vector<Row>* out) {
  out->clear();
  if (Status s = refresh(); !s) return s;
  const xbase::Table& table = server_.table();
  const std::vector<xbase::OrderInfo> orders = server_.orderList();
  const int number = server_.ORDERNUMBER();
  // ORDERNUMBER counts from 1; 0 or a number past the list means stored order, so walk stays null.
  const xbase::OrderInfo* walk =
      number > 0 && static_cast<std::size_t>(number) <= orders.size() ? &orders[static_cast<std::size_t>(number) - 1]
                                                                       : nullptr;
  std::vector<std::uint32_t> recnos;
  bool inWalkOrder = true;
  Status s;
  // scoped reports a read failure through s while still returning true, so s is checked before
  // recnos is used.
  const bool scope = scoped(filters, orders, walk, &recnos, &inWalkOrder, &s);
  if (scope) {
    if (!s) return s;
    // Numbers from another order, or from several ranges, must be sorted into the walk order and
    // made unique.
    if (!inWalkOrder)
      if (s = toWalkOrder(walk, &recnos); !s) return s;
  } else if (s = server_.visibleRecords(&recnos, std::string_view(all_)); !s) {
    return s;
  }
  // The count of records read; max keeps a zero record length from dividing by zero.
  const std::size_t records = all_.size() / std::max<std::size_t>(table.recordLength(), 1);
  std::string buffer;
  for (std::uint32_t recno : recnos) {
    if (Status r = record(recno, &buffer); !r) return r;
    // A record added since the records were read is left out, as in a walk over them.
    if (recno > records || !server_.visible(buffer, recno)) continue;
    bool keep = true;
    // Every filter is tested here, the one a key range served too, since scoped narrows by one
    // filter only.
    for (const FieldFilter& f : filters) {
      xbase::Value v;
      keep = table.getField(buffer, f.field, &v) &&
             std::any_of(f.values.begin(), f.values.end(), [&](const xbase::Value& w) { return sameValue(v, w); });
      if (!keep) break;
    }
    // Conditions run only for records every filter kept; an evaluation that fails drops the
    // record.
    for (const xbase::Expression* e : conditions) {
      if (!keep) break;
      xbase::Result res;
      keep = e->evaluate(buffer, &res, recno, &table) && res.logical;
    }
    if (keep) out->push_back({recno, buffer});
  }
  return Status();
}

bool ReportTable::scoped(const std::vector<FieldFilter>& filters, const std::vector<xbase::OrderInfo>& orders,
                         const xbase::OrderInfo* walk, std::vector<std::uint32_t>* recnos, bool* inWalkOrder,
                         Status* status) {
  std::vector<const xbase::OrderInfo*> tries;
  // The walk order is tried first so its ranges need no sorting; every other order follows once.
  if (walk) tries.push_back(walk);
  for (const xbase::OrderInfo& o : orders)
    if (!sameOrder(&o, walk)) tries.push_back(&o);
  // The first filter that any order serves decides the scope; later filters are not tried.
  for (const FieldFilter& f : filters)
    for (const xbase::OrderInfo* o : tries) {
      std::vector<xbase::KeyRange> ranges;
      for (const xbase::Value& v : f.values) {
        xbase::KeyRange r;
        // One value the order cannot range over rules the order out: the size check below skips
        // it.
        if (!server_.keyRange(*o, f.field, v, &r)) break;
        ranges.push_back(std::move(r));
      }
      if (ranges.size() != f.values.size()) continue;
      recnos->clear();
      std::vector<std::uint32_t> part;
      for (const xbase::KeyRange& r : ranges) {
        // True with a failed status, so the caller returns the error instead of scanning the whole
        // table.
        if (*status = server_.rangeRecnos(r, &part); !*status) return true;
        recnos->insert(recnos->end(), part.begin(), part.end());
      }
      *inWalkOrder = ranges.size() <= 1 && sameOrder(o, walk);
      return true;
    }
  return false;
}

Status ReportTable::toWalkOrder(const xbase::OrderInfo* walk, std::vector<std::uint32_t>* recnos) {
  if (!walk) {
    // Stored order is ascending record number, each number once.
    std::sort(recnos->begin(), recnos->end());
    recnos->erase(std::unique(recnos->begin(), recnos->end()), recnos->end());
    return Status();
  }
  // The rank table is rebuilt only when empty or for another order; refresh empties it whenever
  // the records are read again.
  if (rank_.empty() || rankBag_ != walk->bag || rankOrder_ != walk->name) {
    std::vector<std::uint32_t> order;
    if (Status s = server_.orderRecnos(*walk, &order); !s) return s;
    // Numbers past the records read (a damaged index, a record added since) rank nowhere.
    rank_.assign(all_.size() / std::max<std::size_t>(server_.table().recordLength(), 1) + 1, 0);
    // Walked backwards so a number listed twice keeps its first position: order [7, 3, 7] gives
    // rank 1 for 7 and 2 for 3.
    for (std::size_t i = order.size(); i-- > 0;)
      if (order[i] < rank_.size()) rank_[order[i]] = static_cast<std::uint32_t>(i + 1);
    rankBag_ = walk->bag;
    rankOrder_ = walk->name;
  }
  const auto rank = [&](std::uint32_t r) { return r < rank_.size() ? rank_[r] : 0u; };
  recnos->erase(std::remove_if(recnos->begin(), recnos->end(), [&](std::uint32_t r) { return rank(r) == 0; }),
                recnos->end());
  // Distinct numbers have distinct ranks, so duplicates end up next to each other and unique
  // removes them.
  std::sort(recnos->begin(), recnos->end(), [&](std::uint32_t a, std::uint32_t b) { return rank(a) < rank(b); });
  recnos->erase(std::unique(recnos->begin(), recnos->end()), recnos->end());
  return Status();
}

std::shared_ptr<ReportTable> ListRun::table(const std::string& path) {
  // A path seen the first time gets an empty slot, which the next line fills.
  std::shared_ptr<ReportTable>& t = tables_[path];
  // A table that did not open, or whose handle is no longer in use, is opened again; the map keeps
  // the path as given, case and all.
  if (!t || !t->server().USED()) t = std::make_shared<ReportTable>(win::resolveCase(path));
  return t;
}

// A file that cannot be read is kept as empty text and not tried again; maxBytes counts only on
// the first read.
const std::string& ListRun::definitionFile(const std::string& path, std::size_t maxBytes) {
  auto it = files_.find(path);
  if (it != files_.end()) return it->second;
  std::string text;
  if (auto bytes = win::readFile(win::resolveCase(path), maxBytes)) text = std::move(*bytes);
  return files_[path] = std::move(text);
}

}  // namespace qx::report
