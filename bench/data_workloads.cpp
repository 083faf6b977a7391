// The start-up check (structure check plus reorganisation) on a data folder
// of 2,000 and of 100,000 pupils, and a conversion of an old pupils table.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "bench/bench.h"
#include "data/filecheck.h"
#include "data/protocol.h"
#include "data/reorganisation.h"
#include "data/schema.h"
#include "data/services.h"
#include "data/tools.h"
#include "platform/xbase/table.h"

namespace {

using namespace qx::data;
using qx::bench::Outcome;
namespace xb = qx::xbase;

// A fresh data and settings folder below `folder`.
MaintenanceFolders freshFolders(const std::string& folder, const std::string& name) {
  // The folder is rebuilt under `folder` with the run's own name, so each workload starts from an
  // empty Daten and Einstellungen pair and runs never share files.
  const std::string root = folder + "/" + name;
  std::error_code ec;
  // The error_code overloads do not throw; a folder that cannot be removed or made is not reported
  // here and only shows up later when the table is created.
  std::filesystem::remove_all(root, ec);
  std::filesystem::create_directories(root + "/Daten", ec);
  std::filesystem::create_directories(root + "/Einstellungen", ec);
  // Both paths end in a slash, so callers append file names directly, as in f.data +
  // "Schueler.dbf".
  return {root + "/Daten/", root + "/Einstellungen/"};
}

// Pupils with umlauts and wishes; every 50th record deleted. `narrow`
// makes KLASSE 10 wide, an old structure the check converts.
xb::Status fillPupils(const std::string& path, std::uint32_t n, bool narrow) {
  // The field list comes from the pupils schema; with `narrow` only the first field's length
  // changes, to 10.
  auto defs = toFieldDefs(DBSTRUCTFROMSERVERCLASS(kDBSCHUELER));
  if (narrow) defs[0].len = 10;
  if (xb::Status s = xb::Table::create(path, defs); !s) return s;
  xb::Table t;
  if (xb::Status s = t.open(path, {.exclusive = true}); !s) return s;
  static const char* const surnames[] = {"Müller", "Schmidt", "Öztürk", "Weiß", "Bäcker", "Groß", "Ärger", "Zander"};
  // A fixed seed makes every run write the same records.
  std::mt19937 rng(2026);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (xb::Status s = t.appendBlank(); !s) return s;
    // Braced initialiser lists are evaluated left to right, so the rng() calls always happen in
    // the same order. The class is 5 to 10 plus 'a' to 'd', as in "7c", and the index suffix keeps
    // each surname unique.
    const xb::Value values[] = {xb::Value(std::to_string(5 + rng() % 6) + static_cast<char>('a' + rng() % 4)),
                                xb::Value(std::string(surnames[rng() % 8]) + std::to_string(i)),
                                xb::Value(std::string("Jörg")),
                                xb::Value(double(rng() % 2)),
                                xb::Value(double(1 + rng() % 40)),
                                xb::Value(double(1 + rng() % 40)),
                                xb::Value(double(1 + rng() % 40)),
                                xb::Value(0.0)};
    // The values go to fields 0 to 7 by position, so they must match the types of the schema's
    // first eight fields.
    for (int f = 0; f < 8; ++f)
      if (xb::Status s = t.fieldPut(f, values[f]); !s) return s;
    // Records 50, 100, 150 and so on are deleted: 40 of 2,000 and 2,000 of 100,000.
    if (i % 50 == 49)
      if (xb::Status s = t.deleteRecord(); !s) return s;
  }
  return {};
}

// Fills a fresh folder, then times the structure check and the reorganisation separately on it.
Outcome startCheck(const std::string& folder, std::uint32_t pupils, bool narrow, const char* name) {
  const MaintenanceFolders f = freshFolders(folder, name);
  if (xb::Status s = fillPupils(f.data + "Schueler.dbf", pupils, narrow); !s) return {0, {}, s.toString()};
  SilentUi ui;
  // One timestamp is shared by the check and the reorganisation.
  const std::tm when = localNow();
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  const int code = dbCheck2(f, ui, 1, when);
  const auto t1 = Clock::now();
  const bool reorganised = reorganisation(f, ui, when);
  const auto t2 = Clock::now();
  // Either failure gives a zero count and a message, for example "check code 3, reorganisation
  // failed".
  if (code != kCheckOk || !reorganised)
    return {0, {}, "check code " + std::to_string(code) + (reorganised ? "" : ", reorganisation failed")};
  const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  char note[128];
  std::snprintf(note, sizeof note, "structure check %.0f ms, reorganisation %.0f ms", ms(t1 - t0), ms(t2 - t1));
  // The count is every pupil written, deleted records included.
  return {pupils, note, {}};
}

// Each lambda passes its registration name as the folder name, so the three workloads use separate
// folders.
const qx::bench::Registration r1(600, "startcheck_2000", "start-up check (structure check + reorganisation), 2,000 pupils",
                                 [](const std::string& f) { return startCheck(f, 2000, false, "startcheck_2000"); });
const qx::bench::Registration r2(610, "startcheck_100000",
                                 "start-up check (structure check + reorganisation), 100,000 pupils",
                                 [](const std::string& f) { return startCheck(f, 100000, false, "startcheck_100000"); });
// Same as r2 but with `narrow` set, so the check has an old table to convert.
const qx::bench::Registration r3(620, "startcheck_convert_100000",
                                 "start-up check converting an old pupils table of 100,000 pupils",
                                 [](const std::string& f) { return startCheck(f, 100000, true, "startcheck_convert_100000"); });

}  // namespace
