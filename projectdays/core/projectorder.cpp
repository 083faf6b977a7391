/*
 * Keeps the stored order of the projects table in step with NR and supplies what a pupil's typed
 * project number is checked against. sortProjectsByNumber opens the table exclusively and collects
 * the live records with their NR. When they are out of order, it erases the index file, packs the
 * table in NR order and builds the index again. visibleProjectCount opens the table read-only to
 * count the visible records. projectNumberProblem turns a typed value and that count into the text
 * of a box, which is empty when the value is acceptable.
 */
#include "projectdays/core/projectorder.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "data/reorganisation.h"
#include "data/schema.h"
#include "platform/xbase/files.h"
#include "platform/xbase/server.h"
#include "platform/xbase/table.h"
#include "platform/win/files.h"

namespace qx::projectdays {

namespace xb = qx::xbase;

ProjectOrder sortProjectsByNumber(const std::string& dataFolder, std::uint32_t* follow) {
  const std::string file = win::resolveCase(dataFolder + "Projekte.dbf");
  xb::Table table;
  // A sharing violation means another holder has the file open; it is reported as InUse, apart
  // from every other failure to open.
  if (xb::Status s = table.open(file, {.exclusive = true}); !s)
    return s.code() == xb::Code::SharingViolation ? ProjectOrder::InUse : ProjectOrder::Failed;
  const int nr = table.fieldIndex("NR");
  if (nr < 0) return ProjectOrder::Failed;
  const std::uint32_t count = table.recCount();
  std::vector<std::pair<double, std::uint32_t>> live;
  std::string buf;
  for (std::uint32_t r = 1; r <= count; ++r) {
    if (!table.readRecord(r, &buf)) return ProjectOrder::Failed;
    // Deleted records are left out of the order, so the pack drops them.
    if (xb::Table::deletedIn(buf)) continue;
    xb::Value v;
    // A blank, non-numeric or non-finite NR sorts as 0, ahead of every positive number.
    double number = 0;
    if (table.getField(buf, nr, &v))
      if (const double* d = std::get_if<double>(&v); d && std::isfinite(*d)) number = *d;
    live.emplace_back(number, r);
  }
  const auto byNumber = [](const auto& a, const auto& b) { return a.first < b.first; };
  // Already in order: nothing is written and the index stays as it is.
  if (std::is_sorted(live.begin(), live.end(), byNumber)) return ProjectOrder::InOrder;
  // stable_sort keeps equal numbers in stored order; e.g. NR 2, 1, 2 in records 1, 2, 3 gives the
  // order 2, 1, 3.
  std::stable_sort(live.begin(), live.end(), byNumber);
  std::vector<std::uint32_t> order;
  for (const auto& [number, recno] : live) order.push_back(recno);
  // The old index goes first, so none can outlive the record numbers it points to.
  if (!xb::eraseCompanionFiles(table, xb::kCdx)) return ProjectOrder::Failed;
  xb::PackResult moved;
  const bool packed = static_cast<bool>(table.pack(&moved, &order));
  // follow is a 1-based old record number and newRecno is indexed from 0, so old record 3 reads
  // newRecno[2]; it is mapped only after a successful pack.
  if (packed && follow && *follow >= 1 && *follow <= moved.newRecno.size()) *follow = moved.newRecno[*follow - 1];
  // A refused pack leaves the records as they were; they get their orders all the same.
  const bool indexed = data::CREATEINDEX(table, &data::kDBPROJEKTE);
  const bool closed = table.close().ok();
  // Sorted requires all three steps to succeed: the pack, the index build and the close.
  return packed && indexed && closed ? ProjectOrder::Sorted : ProjectOrder::Failed;
}

long visibleProjectCount(const std::string& dataFolder) {
  xb::DBSERVER projects(dataFolder + "Projekte.dbf", true, true);
  if (!projects.USED()) return -1;
  std::vector<std::uint32_t> recnos;
  const bool ok = static_cast<bool>(projects.visibleRecords(&recnos));
  (void)projects.CLOSE();  // opened read-only: nothing held back
  return ok ? static_cast<long>(recnos.size()) : -1;
}

std::string projectNumberProblem(const xb::Value& value, long n) {
  const double* d = std::get_if<double>(&value);
  // A non-number value or 0 is always accepted, even when the projects cannot be read.
  if (!d || *d == 0) return {};  // blank or 0: no project
  // Whole numbers below 1e9 in size are shown without decimals (3.0 as "3"); any other number is
  // shown through to_string, e.g. 2.5 as "2.500000".
  const std::string typed = std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 1e9
                                ? std::to_string(static_cast<long>(*d))
                                : std::to_string(*d);
  if (n < 0)
    return "Die Projekte können gerade nicht gelesen werden; ein Projekt kann jetzt nicht zugeteilt werden.";
  if (n == 0) return "Es sind noch keine Projekte angelegt!\r\nProjekt " + typed + " kann nicht zugeteilt werden.";
  // Example with n = 5: 1 to 5 pass, while 2.5 and 6 fall through to the range text.
  if (*d >= 1 && *d <= n && std::trunc(*d) == *d) return {};
  return "Ein Projekt mit der Nummer " + typed + " gibt es nicht.\r\nBitte geben Sie eine Nummer von 1 bis " +
         std::to_string(n) + " ein (0 = kein Projekt).";
}

}  // namespace qx::projectdays
