// Index workloads on the pupils table the table workloads leave behind
// (order 100 makes "Schueler.dbf" with 100,000 pupils). "Schueler.cdx"
// stays in the folder beside it.
#include <filesystem>
#include <random>
#include <string>

#include "bench/bench.h"
#include "platform/xbase/server.h"
#include "platform/xbase/server_bag.h"
#include "platform/xbase/table.h"

namespace {

using namespace qx::xbase;
using qx::bench::Outcome;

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

Outcome buildEight(const std::string& folder) {
  Table t;
  OpenOptions o;
  o.exclusive = true;
  if (Status s = t.open(dbf(folder), o); !s) return failed(s.toString() + " (run pupils_append first)");
  IndexBag bag(t);
  if (Status s = bag.create(cdx(folder)); !s) return failed(s.toString());
  if (Status s = bag.createOrders(pupilOrders()); !s) return failed(s.toString());
  std::error_code ec;
  const auto size = std::filesystem::file_size(cdx(folder), ec);
  return {t.recCount(), "8 orders, index file " + std::to_string(size) + " bytes", {}};
}

Outcome seeks(const std::string& folder) {
  DBSERVER db(dbf(folder));
  if (!db.USED() || !db.SETORDER("ZUNAME")) return failed("pupils table or order ZUNAME missing");
  static const char* const surnames[] = {"Müller", "Schmidt", "Schneider", "Fischer", "Weiß", "Öztürk", "Bäcker", "Groß"};
  std::mt19937 rng(7);
  std::uint64_t found = 0;
  const std::uint64_t n = 100000;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::string v = std::string(surnames[rng() % 8]) + " " + std::to_string(rng() % 120000);
    if (db.SEEK(Value(v), true)) ++found;
  }
  return {n, std::to_string(found) + " found", {}};
}

Outcome walks(const std::string& folder) {
  DBSERVER db(dbf(folder));
  if (!db.USED()) return failed("pupils table missing");
  std::uint64_t steps = 0;
  for (const auto& o : pupilOrders()) {
    if (!db.SETORDER(o.name)) return failed("order " + o.name + " missing");
    for (db.GOTOP(); !db.EOF_(); db.SKIP(1)) ++steps;
  }
  return {steps, "8 orders, GOTOP and SKIP to the end", {}};
}

const qx::bench::Registration r1(150, "cdx_build_8_orders", "the eight pupils orders built from 100,000 records",
                                 buildEight);
const qx::bench::Registration r2(151, "cdx_seek_100000", "100,000 soft seeks in the order ZUNAME", seeks);
const qx::bench::Registration r3(152, "cdx_walk_8_orders", "a full walk in each of the eight orders", walks);

}  // namespace
