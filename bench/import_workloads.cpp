// Pupils from the card-index program: the direct takeover of a card-index
// table of 100,000 records (a third of them former pupils) and the import
// of a transfer table of 10,000 pupils into a pupils table by field name.
#include <QByteArray>
#include <QtGlobal>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench.h"
#include "data/dbcheck.h"
#include "data/filecheck.h"
#include "data/reorganisation.h"
#include "data/safecommit.h"
#include "data/schema.h"
#include "data/services.h"
#include "data/tools.h"
#include "datasafety/import/cardindextable.h"
#include "datasafety/import/mydbserver.h"
#include "platform/gui/app.h"
#include "platform/xbase/server.h"
#include "platform/xbase/table.h"

namespace {

using qx::bench::Outcome;
namespace xb = qx::xbase;
namespace fs = std::filesystem;

// Returns the root with a trailing slash; any earlier run's files there are removed first.
std::string freshFolder(const std::string& folder, const std::string& name) {
  const std::string root = folder + "/" + name + "/";
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root + "Daten", ec);
  fs::create_directories(root + "Einstellungen", ec);
  return root;
}

// A card-index table in FoxPro 2 form with a memo field and fields the
// pupils table does not have; DATEI "2" for two records in three.
xb::Status writeCardIndexTable(const std::string& path, std::uint32_t n) {
  // There are nine fields, but only the first eight are filled below, so the memo field BEMERK
  // stays blank.
  const std::vector<xb::FieldDef> defs = {{"NR", 'N', 6, 0},         {"KLASSE", 'C', 14, 0},  {"ZUNAME_S", 'C', 20, 0},
                                          {"VORNAME_S", 'C', 20, 0}, {"DATEI", 'C', 3, 0},    {"GEBDAT", 'D', 8, 0},
                                          {"STRASSE", 'C', 30, 0},   {"SEX", 'N', 1, 0},      {"BEMERK", 'M', 10, 0}};
  if (xb::Status s = xb::Table::create(path, defs); !s) return s;
  xb::Table t;
  if (xb::Status s = t.open(path, {.exclusive = true}); !s) return s;
  static const char* const surnames[] = {"Müller", "Schmidt", "Öztürk", "Weiß", "Bäcker", "Groß", "Ärger", "Zander"};
  for (std::uint32_t i = 0; i < n; ++i) {
    if (xb::Status s = t.appendBlank(); !s) return s;
    // DATEI is "1" only when i % 3 == 2, so i = 0 and 1 get "2" and i = 2 gets "1". Birth months
    // cycle from 1 to 12, and NR is the record index.
    const xb::Value values[] = {xb::Value(double(i)),
                                xb::Value(std::to_string(5 + i % 6) + static_cast<char>('a' + i % 4)),
                                xb::Value(std::string(surnames[i % 8]) + std::to_string(i)),
                                xb::Value(std::string("Jörg")),
                                xb::Value(std::string(i % 3 == 2 ? "1" : "2")),
                                xb::Value(xb::Date::fromYmd(2010, 1 + int(i % 12), 1)),
                                xb::Value(std::string("Hauptstraße 1")),
                                xb::Value(double(i % 2))};
    for (int f = 0; f < 8; ++f)
      if (xb::Status s = t.fieldPut(f, values[f]); !s) return s;
  }
  return {};
}

// SEX is a character field here, so the import must match fields by name and convert their
// contents.
xb::Status writeTransferTable(const std::string& path, std::uint32_t n) {
  const std::vector<xb::FieldDef> defs = {{"KLASSE", 'C', 14, 0}, {"ZUNAME_S", 'C', 20, 0}, {"VORNAME_S", 'C', 20, 0},
                                          {"SEX", 'C', 1, 0},     {"GEBDAT", 'D', 8, 0},    {"KLASSENLEH", 'C', 20, 0}};
  if (xb::Status s = xb::Table::create(path, defs); !s) return s;
  xb::Table t;
  if (xb::Status s = t.open(path, {.exclusive = true}); !s) return s;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (xb::Status s = t.appendBlank(); !s) return s;
    // 5 + i * 6 / n splits the pupils into six consecutive blocks: with n = 10,000, i = 1,667
    // gives 10,002 / 10,000 = 1, so "6a"; the last pupil gets "10a".
    const xb::Value values[] = {xb::Value(std::to_string(5 + i * 6 / n) + "a"), xb::Value("Schüler" + std::to_string(i)),
                                xb::Value(std::string("Anna")),                   xb::Value(std::string(i % 2 ? "1" : "0")),
                                xb::Value(xb::Date::fromYmd(2012, 3, 4)),         xb::Value(std::string("Frau Lehrer"))};
    for (int f = 0; f < 6; ++f)
      if (xb::Status s = t.fieldPut(f, values[f]); !s) return s;
  }
  return {};
}

// Fails if creating the pupils table, opening it exclusively or building its index fails.
bool newPupilsTable(const std::string& data) {
  if (!qx::data::CREATEDB(data + "Schueler.dbf", qx::data::kDBSCHUELER)) return false;
  xb::Table t;
  return t.open(data + "Schueler.dbf", {.exclusive = true}).ok() && qx::data::CREATEINDEX(t, &qx::data::kDBSCHUELER);
}

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Same offscreen setup as in the grid workloads, applied before the Qt application starts.
void ensureApplication() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
  qx::gui::ensureQtApplication();
}

const qx::bench::Registration takeover(
    420, "takeover_100k", "direct takeover: 100,000 card-index records to a pupils table, check and reorganisation",
    [](const std::string& folder) -> Outcome {
      // The input (card-index table, empty pupils table) is timed apart.
      const auto setup = std::chrono::steady_clock::now();
      const std::string root = freshFolder(folder, "takeover");
      const std::string data = root + "Daten/";
      // The card-index table lies in the root, outside the data folder being replaced.
      if (xb::Status s = writeCardIndexTable(root + "Bestand.dbf", 100000); !s) return {0, {}, s.toString()};
      if (!newPupilsTable(data)) return {0, {}, "pupils table"};
      const double setupSeconds = secondsSince(setup);
      qx::data::SafeCommit commit(data);
      // The pupils table is built into a staging folder and only becomes part of the data folder
      // through the commit.
      const std::string stage = commit.stagingFor(data, "Daten");
      const auto built = qx::datasafety::buildPupilsTable(root + "Bestand.dbf", stage + "Schueler.dbf");
      if (built.kind != qx::datasafety::CardIndexStage::Ok) return {0, {}, built.detail};
      commit.take(data, stage);
      // The backup goes to Einstellungen/Sicherung/ below the same root.
      const auto committed = commit.commit({[] { return true; }, root + "Einstellungen/Sicherung/"});
      if (!committed) return {0, {}, committed.message()};
      qx::data::SilentUi ui;
      // A zeroed time is passed rather than the current one.
      std::tm when{};
      const auto checked = qx::data::fileCheck({data, root + "Einstellungen/"}, ui, when);
      // Count is the card-index records read. The check code goes into the note only and is not
      // tested.
      return {built.read, std::to_string(built.kept) + " pupils kept, check code " + std::to_string(checked.checkCode), {},
              setupSeconds};
    });

const qx::bench::Registration medium(
    421, "medium_import_10k", "import from a medium: 10,000 pupils appended by field name, then the table check",
    [](const std::string& folder) -> Outcome {
      // The Qt application is ensured before the transfer and pupils servers are made.
      ensureApplication();
      const auto setup = std::chrono::steady_clock::now();
      const std::string root = freshFolder(folder, "medium");
      const std::string data = root + "Daten/";
      if (xb::Status s = writeTransferTable(root + "QXTRANS.dbf", 10000); !s) return {0, {}, s.toString()};
      if (!newPupilsTable(data)) return {0, {}, "pupils table"};
      const double setupSeconds = secondsSince(setup);
      std::uint32_t appended = 0;
      const auto appending = std::chrono::steady_clock::now();
      {
        xb::DBSERVER trans;
        if (!trans.openWithoutIndex(root + "QXTRANS.dbf")) return {0, {}, "transfer table"};
        qx::datasafety::MYDBSERVER pupils(data + "Schueler.dbf");
        // The pupils table is locked before the append; a failed open or lock ends the run.
        if (!pupils.USED() || !pupils.FLOCK()) return {0, {}, "lock"};
        pupils.MYAPPENDDB(trans);
        // The count is read before `ok` is tested; a failed append still returns zero.
        appended = pupils.lastAppend().appended;
        // Evaluation stops at the first false, so a failed append skips UNLOCK and CLOSE here.
        if (!pupils.lastAppend().ok || !pupils.UNLOCK() || !pupils.CLOSE()) return {0, {}, "append"};
      }
      const double appendSeconds = secondsSince(appending);
      qx::data::SilentUi ui;
      if (!qx::data::DBCHECK(data + "Schueler.dbf", "DBSCHUELER", ui)) return {0, {}, "check"};
      char note[96];
      std::snprintf(note, sizeof note, "pupils appended in %.3f s, then checked", appendSeconds);
      // Count is the records appended; only the append is timed, not the check.
      return {appended, note, {}, setupSeconds};
    });

}  // namespace
