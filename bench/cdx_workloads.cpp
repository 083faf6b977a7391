// Index workloads on the pupils table the table workloads leave behind
// (order 100 makes "Schueler.dbf" with 100,000 pupils). "Schueler.cdx"
// stays in the folder beside it.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>

#include "bench/bench.h"
#include "bench/pupils.h"
#include "platform/xbase/server.h"
#include "platform/xbase/server_bag.h"
#include "platform/xbase/table.h"

namespace {

using namespace qx::xbase;
using qx::bench::Outcome;

// The eight orders of the pupils table, built once and shared. Every name here must match the
// SETORDER calls, and the count of 8 is what walks and fieldWrites expect.
const std::vector<OrderSpec>& pupilOrders() {
  static const std::vector<OrderSpec> specs = {
      {"SCHUELER", "Klasse+str(sex,1,0)+zuname_s+vorname_s", "", false, false},
      {"ZUFALL", "substr(zuname_s,2,4)", "", false, true},
      {"VORNAME", "vorname_s+zuname_s", "", false, false},
      {"ZUNAME", "zuname_s+vorname_s", "", false, false},
      {"WUNSCH1", "WUNSCH1", "", false, false},
      {"WUNSCH2", "WUNSCH2", "", false, false},
      {"WUNSCH3", "WUNSCH3", "", false, false},
      {"PROJEKT", "PROJEKT", "", false, false}};
  return specs;
}

Outcome failed(const std::string& what) {
  Outcome o;
  o.error = what;
  return o;
}

std::string dbf(const std::string& folder) { return folder + "/Schueler.dbf"; }
std::string cdx(const std::string& folder) { return folder + "/Schueler.cdx"; }

// Resident memory of the process in kB: the peak since the last reset and now.
long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string want = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.compare(0, want.size(), want) == 0) return std::atol(line.c_str() + want.size());
  return -1;
}

// Writing "5" to clear_refs resets the process's peak resident size, so VmHWM afterwards covers
// only what follows.
void resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

Outcome buildEight(const std::string& folder) {
  Table t;
  OpenOptions o;
  o.exclusive = true;
  if (Status s = t.open(dbf(folder), o); !s) return failed(s.toString() + " (run pupils_append first)");
  IndexBag bag(t);
  if (Status s = bag.create(cdx(folder)); !s) return failed(s.toString());
  resetPeak();
  // With a peak of 71,680 kB and 20,480 kB before, the note reads "50.0 MB above the 20.0 MB
  // before".
  const long before = statusKb("VmRSS");
  if (Status s = bag.createOrders(pupilOrders()); !s) return failed(s.toString());
  const long peak = statusKb("VmHWM");
  std::error_code ec;
  const auto size = std::filesystem::file_size(cdx(folder), ec);
  char note[200];
  std::snprintf(note, sizeof note, "8 orders, index file %llu bytes; peak memory %.1f MB above the %.1f MB before",
                static_cast<unsigned long long>(size), (peak - before) / 1024.0, before / 1024.0);
  return {t.recCount(), note, {}};
}

// The orders must agree with the table afterwards; the time this takes is
// reported apart.
Outcome checkOrders(const std::string& table, const std::string& index, std::uint64_t records, Outcome done) {
  const auto start = std::chrono::steady_clock::now();
  Table t;
  // Opens the table and its index file again after the writer has closed them, so the check reads
  // what was left on disk.
  if (Status s = t.open(table, {false, true}); !s) return failed(s.toString());
  IndexBag bag(t);
  if (Status s = bag.open(index, true); !s) return failed(s.toString());
  bool inStep = false;
  std::string detail;
  // A failing status and orders that are out of step both fail the workload; `detail` carries
  // verify's explanation.
  if (Status s = bag.verify(&inStep, &detail); !s || !inStep) return failed("orders out of step: " + detail);
  if (t.recCount() != records) return failed("record count");
  // Keeps the finished workload's items and note and adds only the time the check took.
  done.checkSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return done;
}

// 100,000 seeks of "<surname> <number>" (soft: the first key at or after
// it; else exact, with `infix` before the number).
Outcome seekNames(const std::string& folder, unsigned seed, const std::string& infix, bool soft) {
  DBSERVER db(dbf(folder));
  if (!db.USED() || !db.SETORDER("ZUNAME")) return failed("pupils table or order ZUNAME missing");
  static const char* const surnames[] = {"Müller", "Schmidt", "Schneider", "Fischer", "Weiß", "Öztürk", "Bäcker", "Groß"};
  std::mt19937 rng(seed);
  std::uint64_t found = 0;
  const std::uint64_t n = 100000;
  for (std::uint64_t i = 0; i < n; ++i) {
    // A surname from the fixed list, then `infix`, then a number from 0 to 119,999. A soft seek
    // counts as found when any key at or after the value exists.
    const std::string v = std::string(surnames[rng() % 8]) + infix + std::to_string(rng() % 120000);
    if (db.SEEK(Value(v), soft)) ++found;
  }
  return {n, std::to_string(found) + " found", {}};
}

Outcome seeks(const std::string& folder) { return seekNames(folder, 7, " ", true); }

Outcome walks(const std::string& folder) {
  DBSERVER db(dbf(folder));
  if (!db.USED()) return failed("pupils table missing");
  std::uint64_t steps = 0;
  for (const auto& o : pupilOrders()) {
    if (!db.SETORDER(o.name)) return failed("order " + o.name + " missing");
    // Counts one step per record visited, summed over all eight walks from GOTOP to EOF_.
    for (db.GOTOP(); !db.EOF_(); db.SKIP(1)) ++steps;
  }
  return {steps, "8 orders, GOTOP and SKIP to the end", {}};
}

// Exact seeks of surnames that are there (ZUNAME keys start with them).
Outcome seeksPresent(const std::string& folder) {
  DBSERVER db(dbf(folder));
  if (!db.USED() || !db.SETORDER("ZUNAME")) return failed("pupils table or order ZUNAME missing");
  // FIELDPOS counts from 1 while getField counts from 0, hence `zuname - 1` below.
  const int zuname = db.FIELDPOS("ZUNAME_S");
  std::vector<std::string> names;
  {
    Table& t = db.table();
    std::string rec;
    // Reads every record, deleted ones included. The trailing spaces that pad the character field
    // are cut, so the exact seek looks for the bare surname at the start of the ZUNAME key.
    for (std::uint32_t r = 1; r <= t.recCount(); ++r) {
      if (!t.readRecord(r, &rec)) return failed("record unreadable");
      Value v;
      if (!t.getField(rec, zuname - 1, &v)) return failed("field unreadable");
      std::string n = std::get<std::string>(v);
      while (!n.empty() && n.back() == ' ') n.pop_back();
      names.push_back(std::move(n));
    }
  }
  std::mt19937 rng(11);
  std::uint64_t found = 0;
  const std::uint64_t n = 100000;
  for (std::uint64_t i = 0; i < n; ++i)
    if (db.SEEK(Value(names[rng() % names.size()]))) ++found;
  return {n, std::to_string(found) + " found", {}};
}

// Exact seeks of keys that are mostly not there.
Outcome seeksAbsent(const std::string& folder) { return seekNames(folder, 13, " x", false); }

// One numeric field of every record written, the eight orders kept (the
// order PROJEKT follows every write), one FIELDPUT at a time.
Outcome fieldWrites(const std::string& folder, bool randomOrder) {
  DBSERVER db(dbf(folder));
  // Needs the pupils table with exactly the eight orders built by cdx_build_8_orders.
  if (!db.USED() || db.ORDERCOUNT() != 8) return failed("pupils table with its 8 orders missing");
  const int projekt = db.FIELDPOS("PROJEKT");
  std::vector<std::uint32_t> recs(db.RECCOUNT());
  // Record numbers 1 to N, shuffled with a fixed seed when random order is asked for.
  std::iota(recs.begin(), recs.end(), 1u);
  if (randomOrder) std::shuffle(recs.begin(), recs.end(), std::mt19937(17));
  std::uint64_t k = 0;
  for (std::uint32_t r : recs) {
    // Values run from 1 to 99. In record order k = r - 1, so record 1 gets 1 + 7 % 99 = 8 and
    // record 2 gets 1 + 15 = 16. FIELDPUT takes the 1-based position from FIELDPOS.
    if (!db.GOTO(r) || !db.FIELDPUT(projekt, Value(double(1 + (r * 7 + k) % 99)))) return failed("write refused");
    ++k;
  }
  // The table is closed before the check, so checkOrders sees the files as the writes left them.
  if (!db.CLOSE()) return failed("close: " + db.status().toString());
  return checkOrders(dbf(folder), cdx(folder), recs.size(),
                     {k, randomOrder ? "random record order, orders checked" : "record order, orders checked", {}});
}

// 100,000 pupils appended through the table server to a table with the
// eight orders, in one batch: APPEND, then every field by FIELDPUT.
Outcome serverAppend(const std::string& folder) {
  const std::string path = folder + "/Anhang.dbf";
  std::error_code ec;
  // The old index file is removed, so bag.create below starts from an empty one.
  std::filesystem::remove(folder + "/Anhang.cdx", ec);
  {
    Table source;
    if (Status s = source.open(dbf(folder), {false, true}); !s) return failed(s.toString() + " (run pupils_append first)");
    // The new table gets the pupils table's structure. The source is closed at the end of this
    // block, before the new table is opened.
    if (Status s = Table::create(path, source.structure()); !s) return failed(s.toString());
  }
  {
    Table t;
    if (Status s = t.open(path, {true, false}); !s) return failed(s.toString());
    IndexBag bag(t);
    if (Status s = bag.create(folder + "/Anhang.cdx"); !s) return failed(s.toString());
    if (Status s = bag.createOrders(pupilOrders()); !s) return failed(s.toString());
    // Marks the index in the table's flags as structural. The DBSERVER below opens the table by
    // path and is then expected to report the eight orders.
    if (Status s = t.setFlags(t.flags() | Table::kFlagStructuralIndex); !s) return failed(s.toString());
  }
  DBSERVER db(path);
  if (!db.USED() || db.ORDERCOUNT() != 8) return failed("table with its 8 orders missing");
  std::mt19937 rng(2024);
  const std::uint32_t n = 100000;
  // All 100,000 appends and writes run inside one batch. A refused endBatch is reported with the
  // server's status.
  if (!db.beginBatch()) return failed("batch refused");
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto values = qx::bench::pupilValues(rng, i);
    if (!db.APPEND()) return failed("append refused");
    for (int f = 0; f < 8; ++f)
      if (!db.FIELDPUT(f + 1, values[f])) return failed("write refused");
  }
  if (!db.endBatch()) return failed("batch not written: " + db.status().toString());
  if (!db.CLOSE()) return failed("close: " + db.status().toString());
  return checkOrders(path, folder + "/Anhang.cdx", n, {n, "one batch, 8 orders kept, orders checked", {}});
}

// Orders 150 to 170 come after 100, which makes Schueler.dbf. The writes at 160 and 161 change
// only PROJEKT, which no seek here looks up.
const qx::bench::Registration r1(150, "cdx_build_8_orders", "the eight pupils orders built from 100,000 records",
                                 buildEight);
const qx::bench::Registration r2(151, "cdx_seek_100000", "100,000 soft seeks in the order ZUNAME", seeks);
const qx::bench::Registration r3(152, "cdx_walk_8_orders", "a full walk in each of the eight orders", walks);
const qx::bench::Registration r4(153, "cdx_seek_present", "100,000 exact seeks of surnames that are there (ZUNAME)",
                                 seeksPresent);
const qx::bench::Registration r5(154, "cdx_seek_absent", "100,000 exact seeks of keys mostly not there (ZUNAME)",
                                 seeksAbsent);
const qx::bench::Registration r6(160, "cdx_write_record_order",
                                 "PROJEKT of every record written in record order, 8 orders kept",
                                 [](const std::string& f) { return fieldWrites(f, false); });
const qx::bench::Registration r7(161, "cdx_write_random_order",
                                 "PROJEKT of every record written in random order, 8 orders kept",
                                 [](const std::string& f) { return fieldWrites(f, true); });
const qx::bench::Registration r8(170, "server_append_batch",
                                 "100,000 pupils appended through the table server in one batch, 8 orders kept",
                                 serverAppend);

}  // namespace
