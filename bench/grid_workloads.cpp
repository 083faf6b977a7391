// Grid workloads: a browse grid over 100,000 records ("Grid100k.dbf", every
// tenth record deleted, an order on the name), opened, scrolled page by page
// and walked record by record. Each line notes the records the grid read per
// paint; painting reads only the rows it shows.
#ifdef QX_BENCH_GRID

#include <QApplication>
#include <QScrollBar>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/bench.h"
#include "platform/grid/bbrowser.h"
#include "platform/gui/app.h"
#include "platform/xbase/server.h"
#include "platform/xbase/table.h"

namespace {

using namespace qx::xbase;
using qx::bench::Outcome;
using Clock = std::chrono::steady_clock;

// Record count of the table and number of scroll or skip steps per workload.
constexpr std::uint32_t kRecords = 100000;
constexpr int kSteps = 200;

std::string tablePath(const std::string& folder) { return folder + "/Grid100k.dbf"; }

// An Outcome carrying only an error, with a zero count.
Outcome failed(const std::string& what) {
  Outcome o;
  o.error = what;
  return o;
}

// The offscreen platform is set only if none is given, and before the application exists, so the
// grid can paint without a display.
void ensureApp() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qx::gui::ensureQtApplication();
}

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// All four numbers are always passed; a format using fewer ignores the rest. Output is cut at 255
// characters.
std::string fmt(const char* f, double a, double b = 0, double c = 0, double d = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, f, a, b, c, d);
  return buf;
}

// Writes the 100,000-record table and an order on NAME; the other grid workloads open this file
// from the same folder, so it must exist first.
Outcome makeTable(const std::string& folder) {
  const std::string path = tablePath(folder);
  if (Status s = Table::create(path, {{"NAME", 'C', 20, 0}, {"KLASSE", 'C', 14, 0}, {"SEX", 'N', 1, 0},
                                      {"PROJEKT", 'N', 2, 0}, {"AKTIV", 'L', 1, 0}});
      !s)
    return failed(s.toString());
  {
    // t goes out of scope before DBSERVER opens the same file below.
    Table t;
    if (Status s = t.open(path, OpenOptions{true, false}); !s) return failed(s.toString());
    for (std::uint32_t i = 0; i < kRecords; ++i) {
      if (Status s = t.appendBlank(); !s) return failed(s.toString());
      // Names in a scrambled order, so the order on NAME differs from the record order.
      const std::uint32_t k = (i * 7919u) % kRecords;
      if (Status s = t.fieldPut(0, Value("Name " + std::to_string(100000 + k))); !s) return failed(s.toString());
      // Classes cycle through "5a" to "10a".
      if (Status s = t.fieldPut(1, Value(std::to_string(5 + i % 6) + "a")); !s) return failed(s.toString());
      if (Status s = t.fieldPut(2, Value(double(i % 2))); !s) return failed(s.toString());
      if (Status s = t.fieldPut(3, Value(double(i % 40))); !s) return failed(s.toString());
      if (Status s = t.fieldPut(4, Value(i % 3 == 0)); !s) return failed(s.toString());
      // Records 10, 20, 30 and so on are deleted, 10,000 in all.
      if (i % 10 == 9)
        if (Status s = t.deleteRecord(); !s) return failed(s.toString());
    }
  }
  // The order is built after the records, so it covers every record, the deleted ones included.
  DBSERVER s(path, false);
  if (!s.USED() || !s.CREATEORDER("NAME", "", "NAME")) return failed("index: " + s.status().toString());
  // The count is every record written, deleted ones included.
  return {kRecords, "every tenth record deleted; order NAME", {}};
}

// The grid is declared after the server, so it is destroyed first while the server it uses still
// exists.
struct Bench {
  std::shared_ptr<DBSERVER> server;
  std::unique_ptr<qx::grid::BBROWSER> grid;
  double openMs = 0;
};

// Opens the table, binds a shown 800 x 600 grid with row colours and paints it once.
bool openGrid(const std::string& folder, const std::string& order, Bench* b, std::string* error) {
  ensureApp();
  // The time covers opening the table, setting the order, building the grid, the first paint and
  // the pending events.
  const auto t0 = Clock::now();
  b->server = std::make_shared<DBSERVER>(tablePath(folder));
  if (!b->server->USED()) {
    *error = "open: " + b->server->status().toString();
    return false;
  }
  // An empty order keeps record order.
  if (!order.empty() && !b->server->SETORDER(order)) {
    *error = "order " + order;
    return false;
  }
  // The table is placed at its top before the grid binds to it.
  b->server->GOTOP();
  b->grid = std::make_unique<qx::grid::BBROWSER>();
  b->grid->resize(800, 600);
  b->grid->COLORCONDITION().Add(qx::grid::BCOLORCONDITION("sex=1", b->server.get(), std::nullopt, QBrush(Qt::green)));
  b->grid->GRID().BACKGROUNDLIST().Add(QBrush(QColor(197, 240, 255)));
  b->grid->GRID().BACKGROUNDLIST().Add(QBrush(Qt::white));
  b->grid->ENABLESELECTOR(true);
  b->grid->VIEWLOGICAS(qx::grid::LogicView::CHECKBOX);
  b->grid->USE(b->server);
  b->grid->show();
  // repaint paints synchronously; processEvents then handles what showing the grid queued.
  b->grid->viewport()->repaint();
  QApplication::processEvents();
  b->openMs = msSince(t0);
  return true;
}

Outcome openWorkload(const std::string& folder, const std::string& order) {
  Bench b;
  std::string error;
  if (!openGrid(folder, order, &b, &error)) return failed(error);
  // The count is the number of rows the grid lists.
  const std::uint64_t rows = b.grid->rowCount();
  return {rows,
          fmt("open+first paint %.1f ms; rows listed once (%.0f record reads); first paint read %.0f records", b.openMs,
              double(b.server->RECCOUNT()), double(b.grid->recordsRead())),
          {}};
}

// Scrolls page by page (the current record stays) and repaints each time.
Outcome scrollWorkload(const std::string& folder, const std::string& order) {
  Bench b;
  std::string error;
  if (!openGrid(folder, order, &b, &error)) return failed(error);
  // Scrolling must leave the current record where it is; this is checked after the loop.
  const std::uint32_t recno = b.server->RECNO();
  const std::uint64_t listings = b.grid->rowListings();
  QScrollBar* bar = b.grid->verticalScrollBar();
  // Counting starts after the first paint, so only reads made while scrolling count.
  b.grid->resetRecordsRead();
  std::uint64_t maxReads = 0;
  const auto t0 = Clock::now();
  for (int i = 0; i < kSteps; ++i) {
    const std::uint64_t before = b.grid->recordsRead();
    // Forward through the first half, then jumps across the whole table.
    bar->setValue(i < kSteps / 2 ? bar->value() + bar->pageStep() : int(double(bar->maximum()) * (i % 17) / 16));
    b.grid->viewport()->repaint();
    // Tracks the largest number of reads any single paint needed.
    maxReads = std::max(maxReads, b.grid->recordsRead() - before);
  }
  const double ms = msSince(t0);
  if (b.server->RECNO() != recno) return failed("scrolling moved the table's record");
  // The listing counter must not grow while scrolling, or scrolling has listed the rows again.
  if (b.grid->rowListings() != listings) return failed("scrolling listed the rows again");
  return {kSteps,
          fmt("%.2f ms per scroll+paint; %.1f records read per paint (max %.0f of %.0f rows)", ms / kSteps,
              double(b.grid->recordsRead()) / kSteps, double(maxReads), double(b.grid->rowCount())),
          {}};
}

// Moves the table record by record; the grid follows and repaints.
Outcome skipWorkload(const std::string& folder, const std::string& order) {
  Bench b;
  std::string error;
  if (!openGrid(folder, order, &b, &error)) return failed(error);
  // Reads and listings are measured from here, after the first paint.
  b.grid->resetRecordsRead();
  const std::uint64_t listings = b.grid->rowListings();
  const auto t0 = Clock::now();
  for (int i = 0; i < kSteps; ++i) {
    // Each step moves the table itself, in the active order; the grid must follow.
    b.server->SKIP(1);
    b.grid->viewport()->repaint();
  }
  const double ms = msSince(t0);
  // After 200 skips, the grid's current row must show the table's current record.
  if (b.grid->recnoAt(b.grid->currentRow()) != b.server->RECNO()) return failed("the grid lost the current record");
  return {kSteps,
          fmt("%.2f ms per skip+paint; %.1f records read per step; rows listed again %.0f times", ms / kSteps,
              double(b.grid->recordsRead()) / kSteps, double(b.grid->rowListings() - listings)),
          {}};
}

// The lambdas below only open tablePath(f), so grid_table must have run in the same folder.
const qx::bench::Registration r0(500, "grid_table", "100,000-record table for the grid workloads", makeTable);
const qx::bench::Registration r1(510, "grid_open", "grid on 100,000 records: open and first paint",
                                 [](const std::string& f) { return openWorkload(f, ""); });
const qx::bench::Registration r2(511, "grid_open_ordered", "the same in the order NAME",
                                 [](const std::string& f) { return openWorkload(f, "NAME"); });
const qx::bench::Registration r3(520, "grid_scroll", "200 scrolls with a paint each",
                                 [](const std::string& f) { return scrollWorkload(f, ""); });
const qx::bench::Registration r4(521, "grid_scroll_ordered", "the same in the order NAME",
                                 [](const std::string& f) { return scrollWorkload(f, "NAME"); });
const qx::bench::Registration r5(530, "grid_skip", "200 record moves through the table, the grid following",
                                 [](const std::string& f) { return skipWorkload(f, ""); });
const qx::bench::Registration r6(531, "grid_skip_ordered", "the same in the order NAME",
                                 [](const std::string& f) { return skipWorkload(f, "NAME"); });

}  // namespace

#endif  // QX_BENCH_GRID
