// The automatic assignment on a school of 10,000 and of 100,000 pupils
// with 99 project records. The assigned tables stay in
// <folder>/assign_<pupils>/ for other tools to inspect.
//
// assign_entered_3000: 3,000 pupils in a data folder entered as the
// program's start enters it (the register, and the writer lease where the
// folder has no locks between workstations, as on an sshfs mount); beside
// the time it prints how many times the assignment opened, read or statted
// a file of the tables and of the register folder, and the longest stretch
// in which it did not call its progress box (whose calls let the windows
// repaint).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "bench/bench.h"
#include "bench/filecount.h"
#include "data/userregister.h"
#include "datasafety/datafolder/netzwerk.h"
#include "data/orders.h"
#include "data/schema.h"
#include "data/tableclasses.h"
#include "data/tools.h"
#include "platform/xbase/table.h"
#include "projectdays/core/assignment.h"

namespace {

using qx::bench::Outcome;
namespace xb = qx::xbase;
namespace data = qx::data;

// Project records written by makeProjects. Every 20th is deleted (20, 40, 60, 80), so 95 stay
// visible. The numbers 96 to 99 then exist only as deleted records, and makePupils draws its
// out-of-range wishes from them.
constexpr int kProjectRecords = 99;

// A surname of 3 to 10 letters, some of them umlauts or ß.
std::string surname(std::mt19937& rng) {
  static const char* const first[] = {"B", "D", "F", "G", "H", "K", "L", "M", "N", "P", "R", "S", "T", "W", "Z",
                                      "Ä", "Ö", "Ü", "Sch", "Kr"};
  static const char* const vowel[] = {"a", "e", "i", "o", "u", "ä", "ö", "ü", "ei", "au"};
  static const char* const cons[] = {"b", "d", "g", "l", "m", "n", "r", "s", "t", "ß", "ck", "tz", "nn", "ll"};
  // The moduli 20, 10 and 14 below must equal the sizes of the three arrays. One syllable with
  // "B", "ei" and "n" gives "Bein"; three syllables give the longest names.
  std::string s = first[rng() % 20];
  const int syllables = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < syllables; ++i) {
    s += vowel[rng() % 10];
    s += cons[rng() % 14];
  }
  return s;
}

// Creates the table from the class's field structure and opens it exclusively into `t`, returning
// the first failing status. The orders are built later by indexAll, once all records are written.
xb::Status createWithOrders(const std::string& path, const data::TableClass& cls, xb::Table* t) {
  if (xb::Status s = xb::Table::create(path, data::toFieldDefs(data::DBSTRUCTFROMSERVERCLASS(cls))); !s) return s;
  return t->open(path, {.exclusive = true});
}

// Builds every order of every index file the class lists. It stops at the first order createOrder
// refuses and returns an Io status naming it.
xb::Status indexAll(xb::Table& t, const data::TableClass& cls) {
  for (const data::IndexFileEntry& file : cls.indexList())
    for (const data::OrderEntry& order : file.orders)
      if (!data::createOrder(t, order)) return xb::Status(xb::Code::Io, t.path(), "order " + order.name);
  return {};
}

// 99 project records, every 20th deleted: 95 visible projects.
xb::Status makeProjects(const std::string& folder, std::uint32_t pupils, int* visible) {
  xb::Table t;
  if (xb::Status s = createWithOrders(folder + "Projekte.dbf", data::kDBPROJEKTE, &t); !s) return s;
  *visible = 0;
  for (int i = 1; i <= kProjectRecords; ++i) {
    std::uint32_t recno = 0;
    if (xb::Status s = t.append(&recno); !s) return s;
    // `pupils / 90` is integer division before the conversion. 3,000 pupils give 33 places per
    // project and 10,000 give 111 (95 × 111 = 10,545 places). 100,000 give 1,111, which is capped
    // at 999.
    const double maximum = std::min<double>(999, pupils / 90);
    if (xb::Status s = t.putField(recno, t.fieldIndex("NR"), xb::Value(double(i))); !s) return s;
    if (xb::Status s = t.putField(recno, t.fieldIndex("TITEL"), xb::Value("Projekt " + std::to_string(i))); !s) return s;
    if (xb::Status s = t.putField(recno, t.fieldIndex("MAXIMUM"), xb::Value(maximum)); !s) return s;
    // Deleted records keep their number, title and maximum. Only the visible ones are counted for
    // makePupils.
    if (i % 20 != 0)
      ++*visible;
    else if (xb::Status s = t.setDeleted(recno, true); !s)
      return s;
  }
  return indexAll(t, data::kDBPROJEKTE);
}

// Pupils with three different wishes among the visible projects; about one
// wish in 200 lies beyond them (out of range); every 100th pupil deleted.
xb::Status makePupils(const std::string& folder, std::uint32_t pupils, int visible) {
  xb::Table t;
  if (xb::Status s = createWithOrders(folder + "Schueler.dbf", data::kDBSCHUELER, &t); !s) return s;
  // Seeding with the pupil count gives each school size the same pupils on every run.
  std::mt19937 rng(pupils);
  static const char* const firstnames[] = {"Jörg", "Anna", "Ümit", "Lea", "Ben", "Özlem", "Jürgen", "Käthe"};
  // Looked up once. The order of these indexes must match the `values` array below, which is
  // written pairwise by position.
  const int fields[] = {t.fieldIndex("KLASSE"), t.fieldIndex("ZUNAME_S"), t.fieldIndex("VORNAME_S"),
                        t.fieldIndex("SEX"),    t.fieldIndex("WUNSCH1"),  t.fieldIndex("WUNSCH2"),
                        t.fieldIndex("WUNSCH3"), t.fieldIndex("PROJEKT")};
  for (std::uint32_t i = 0; i < pupils; ++i) {
    std::uint32_t recno = 0;
    if (xb::Status s = t.append(&recno); !s) return s;
    double w[3];
    for (int k = 0; k < 3; ++k) {
      do {
        // One draw in 200 takes a number from visible+1 to 99 (96 to 99 with 95 visible); the
        // others take 1 to visible. The loop redraws until the wish differs from the earlier ones,
        // which needs at least three visible projects.
        w[k] = rng() % 200 == 0 ? visible + 1 + rng() % (kProjectRecords - visible) : 1 + rng() % visible;
      } while ((k > 0 && w[k] == w[0]) || (k > 1 && w[k] == w[1]));
    }
    // Braced initialisers evaluate left to right, so the rng() calls happen in a fixed order and
    // the school is reproducible. Classes run "5a" to "10d". One pupil in five starts with a
    // visible PROJEKT; the rest start with 0.
    const xb::Value values[] = {xb::Value(std::to_string(5 + rng() % 6) + static_cast<char>('a' + rng() % 4)),
                                xb::Value(surname(rng)),
                                xb::Value(std::string(firstnames[rng() % 8])),
                                xb::Value(double(rng() % 2)),
                                xb::Value(w[0]),
                                xb::Value(w[1]),
                                xb::Value(w[2]),
                                xb::Value(double(rng() % 5 == 0 ? 1 + rng() % visible : 0))};
    for (int f = 0; f < 8; ++f)
      if (xb::Status s = t.putField(recno, fields[f], values[f]); !s) return s;
    // Deletes records 100, 200 and so on: 1% of the pupils, e.g. 100 of 10,000.
    if (i % 100 == 99)
      if (xb::Status s = t.setDeleted(recno, true); !s) return s;
  }
  return indexAll(t, data::kDBSCHUELER);
}

Outcome assign(const std::string& root, std::uint32_t pupils) {
  // Each size gets its own folder, emptied first so the tables are always made new. Filesystem
  // errors are ignored here and surface when the table create fails.
  const std::string folder = root + "/assign_" + std::to_string(pupils) + "/";
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  using Clock = std::chrono::steady_clock;
  // t0 to t1 is making the school and t2 to t3 is the assignment alone. Only the note reports the
  // setup time, because setupSeconds stays 0 in this workload.
  const auto t0 = Clock::now();
  int visible = 0;
  if (xb::Status s = makeProjects(folder, pupils, &visible); !s) return {0, {}, s.toString()};
  if (xb::Status s = makePupils(folder, pupils, visible); !s) return {0, {}, s.toString()};
  const auto t1 = Clock::now();

  qx::projectdays::SilentAssignUi ui;
  data::DBSCHUELER_VO table(folder + "Schueler.dbf");
  if (!table.USED()) return {0, {}, "pupils table not opened"};
  // The assignment is handed the table already on order "Schueler" and at its top record.
  if (!table.SETORDER("Schueler")) return {0, {}, "order Schueler missing"};
  table.GOTOP();
  const auto t2 = Clock::now();
  const qx::projectdays::AssignOutcome out = qx::projectdays::PSHZUORDNEN(table, folder, ui);
  const auto t3 = Clock::now();
  // The table is closed before the outcome is looked at, so a failed assignment still leaves the
  // tables closed.
  if (!table.CLOSE()) return {0, {}, "pupils table not closed"};
  if (out.kind != qx::projectdays::AssignOutcome::Done) return {0, {}, "assignment did not run"};

  // `ui.alerts` is printed as the number of wrong wishes reported.
  const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  char note[256];
  std::snprintf(note, sizeof note,
                "assignment %.0f ms (setup %.0f ms); %d projects, %u without a place, %llu wrong wishes reported",
                ms(t3 - t2), ms(t1 - t0), out.projects, out.withoutPlace,
                static_cast<unsigned long long>(ui.alerts));
  return {pupils, note, {}};
}

// The progress box's calls, timed: the longest stretch without one.
class TimedUi : public qx::projectdays::SilentAssignUi {
 public:
  using Clock = std::chrono::steady_clock;
  // Resets the reference time. Every later measurement is the gap since the previous progress call
  // (or since start), because since() moves the reference each time it is called.
  void start() { last_ = Clock::now(); }
  void progressOpen(std::uint32_t n, const std::string& t) override {
    // The gap from start to the box opening. Example: open at 40 ms, updates at 90 and 300 ms, end
    // at 320 ms gives beforeOpen 40, longest max(50, 210, 20) = 210.
    beforeOpen = since();
    SilentAssignUi::progressOpen(n, t);
  }
  void progressUpdate(std::uint32_t step, const std::string& t) override {
    ++updates;
    // Only gaps that end at an update or at the end count toward `longest`. The gap before the box
    // opens and the gap after it closes are kept apart.
    longest = std::max(longest, since());
    SilentAssignUi::progressUpdate(step, t);
  }
  void progressEnd() override {
    longest = std::max(longest, since());
    SilentAssignUi::progressEnd();
  }
  // The gap from progressEnd to the return of the assignment.
  void finish() { afterEnd = since(); }
  double beforeOpen = 0, longest = 0, afterEnd = 0;  // milliseconds
  std::uint64_t updates = 0;

 private:
  double since() {
    const Clock::time_point now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
    return ms;
  }
  Clock::time_point last_;
};

Outcome assignEntered(const std::string& root, std::uint32_t pupils) {
  std::error_code ec;
  // An absolute, normalised path, so the same string serves the file watch, the register entry and
  // the table.
  const std::string folder =
      std::filesystem::absolute(root, ec).lexically_normal().string() + "/assign_entered_" + std::to_string(pupils) + "/";
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  using Clock = std::chrono::steady_clock;
  Outcome result;
  const auto t0 = Clock::now();
  int visible = 0;
  if (xb::Status s = makeProjects(folder, pupils, &visible); !s) return {0, {}, s.toString()};
  if (xb::Status s = makePupils(folder, pupils, visible); !s) return {0, {}, s.toString()};

  // Watching starts before the folder is entered, but only what happens after startCounting
  // appears in the counts read at fileCounts below.
  qx::bench::watchFilesBelow(folder);
  const qx::datasafety::EnteredFolder entered = qx::datasafety::enterDataFolder(folder);
  // Every early return from here on stops the watch with an empty folder. Once the table is open,
  // the table is closed first, then the register is left, then the watch is stopped.
  if (!entered.registered) {
    qx::bench::watchFilesBelow({});
    return {0, {}, "no register entry: " + entered.registerProblem};
  }
  data::DBSCHUELER_VO table(folder + "Schueler.dbf");
  if (!table.USED()) {
    data::leaveRegister();
    qx::bench::watchFilesBelow({});
    return {0, {}, "pupils table not opened"};
  }
  if (!table.SETORDER("Schueler")) {
    (void)table.CLOSE();
    data::leaveRegister();
    qx::bench::watchFilesBelow({});
    return {0, {}, "order Schueler missing"};
  }
  table.GOTOP();
  TimedUi ui;
  qx::bench::startCounting();
  const auto t1 = Clock::now();
  ui.start();
  const qx::projectdays::AssignOutcome out = qx::projectdays::PSHZUORDNEN(table, folder, ui);
  ui.finish();
  const auto t2 = Clock::now();
  const qx::bench::FileCounts counts = qx::bench::fileCounts();
  // The cleanup runs before the outcome checks, so it happens whether or not the assignment ran.
  const bool closed = table.CLOSE();
  data::leaveRegister();
  qx::bench::watchFilesBelow({});
  if (out.kind != qx::projectdays::AssignOutcome::Done) return {0, {}, "assignment did not run"};
  if (!closed) return {0, {}, "pupils table not closed"};
  const auto secs = [](auto d) { return std::chrono::duration<double>(d).count(); };
  // Making the school, entering the folder and closing count apart from the assignment.
  result.setupSeconds = secs(t1 - t0) + secs(Clock::now() - t2);
  result.items = pupils;
  char note[512];
  std::snprintf(note, sizeof note,
                "%s, locks %s; tables: %s; register folder: %s; folders above: %llu opens and stats; longest "
                "stretch without a progress call %.0f ms (%.0f ms before the box opened, %.0f ms after it closed, "
                "%llu updates)",
                entered.locks.fsType.empty() ? "?" : entered.locks.fsType.c_str(),
                entered.locks.ok ? "between workstations" : "only here (writer lease)",
                qx::bench::describe(counts.tables).c_str(), qx::bench::describe(counts.register_).c_str(),
                static_cast<unsigned long long>(counts.above.stats + counts.above.opens),
                ui.longest, ui.beforeOpen, ui.afterEnd, static_cast<unsigned long long>(ui.updates));
  result.note = note;
  return result;
}

// The static registrations push into workloads() during static initialisation. Sorted by order,
// the 3,000-pupil entered run comes before the 10,000 and 100,000 runs.
const qx::bench::Registration r0(
    690, "assign_entered_3000",
    "automatic assignment, 3,000 pupils, 99 project records, in a data folder entered as the start does",
    [](const std::string& f) { return assignEntered(f, 3000); });
const qx::bench::Registration r1(700, "assign_10000", "automatic assignment, 10,000 pupils, 99 project records",
                                 [](const std::string& f) { return assign(f, 10000); });
const qx::bench::Registration r2(710, "assign_100000", "automatic assignment, 100,000 pupils, 99 project records",
                                 [](const std::string& f) { return assign(f, 100000); });

}  // namespace
