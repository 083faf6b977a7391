// The print-outs on a school of 2,000 pupils in 60 classes: every class
// list ("Klassenlisten mit Eintragungen") as its own PDF file, and the
// whole-school list as one. The school and the PDF files stay in
// <folder>/report_2000/ for other tools to inspect.
#ifdef QX_BENCH_REPORT

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "bench/bench.h"
#include "data/orders.h"
#include "data/schema.h"
#include "data/tools.h"
#include "platform/report/document.h"
#include "platform/report/rpreport.h"
#include "platform/xbase/table.h"
#include "projectdays/print/builtinreports.h"

#include <QtGlobal>

namespace {

using qx::bench::Outcome;
namespace xb = qx::xbase;
namespace data = qx::data;
namespace fs = std::filesystem;

constexpr int kPupils = 2000;
constexpr int kClasses = 60;

std::string className(int c) { return std::to_string(5 + c / 6) + static_cast<char>('a' + c % 6); }

xb::Status makeTable(const std::string& path, const data::TableClass& cls, xb::Table* t) {
  if (xb::Status s = xb::Table::create(path, data::toFieldDefs(data::DBSTRUCTFROMSERVERCLASS(cls))); !s) return s;
  return t->open(path, {.exclusive = true});
}

xb::Status index(xb::Table& t, const data::TableClass& cls) {
  for (const data::IndexFileEntry& file : cls.indexList())
    for (const data::OrderEntry& order : file.orders)
      if (!data::createOrder(t, order)) return xb::Status(xb::Code::Io, t.path(), "order " + order.name);
  return {};
}

// 2,000 pupils of 60 classes in random stored order; 20 projects.
xb::Status makeSchool(const std::string& folder) {
  {
    xb::Table t;
    if (xb::Status s = makeTable(folder + "Projekte.dbf", data::kDBPROJEKTE, &t); !s) return s;
    for (int i = 1; i <= 20; ++i) {
      std::uint32_t recno = 0;
      if (xb::Status s = t.append(&recno); !s) return s;
      if (xb::Status s = t.putField(recno, t.fieldIndex("NR"), xb::Value(double(i))); !s) return s;
      if (xb::Status s = t.putField(recno, t.fieldIndex("TITEL"), xb::Value("Projekt Nr. " + std::to_string(i))); !s) return s;
      if (xb::Status s = t.putField(recno, t.fieldIndex("MAXIMUM"), xb::Value(110.0)); !s) return s;
    }
    if (xb::Status s = index(t, data::kDBPROJEKTE); !s) return s;
  }
  xb::Table t;
  if (xb::Status s = makeTable(folder + "Schueler.dbf", data::kDBSCHUELER, &t); !s) return s;
  std::mt19937 rng(2000);
  static const char* const names[] = {"Müller", "Özdemir", "Weiß", "Groß", "Schäfer", "Becker", "Jäger", "Kühn"};
  static const char* const first[] = {"Jörg", "Ümit", "Käthe", "Anna", "Ben", "Zoë", "Lea", "Paul"};
  for (int i = 0; i < kPupils; ++i) {
    std::uint32_t recno = 0;
    if (xb::Status s = t.append(&recno); !s) return s;
    const xb::Value values[] = {xb::Value(className(static_cast<int>(rng() % kClasses))),
                                xb::Value(std::string(names[rng() % 8]) + std::to_string(i)),
                                xb::Value(std::string(first[rng() % 8])),
                                xb::Value(double(rng() % 2)),
                                xb::Value(double(1 + rng() % 20)),
                                xb::Value(double(1 + rng() % 20)),
                                xb::Value(double(1 + rng() % 20)),
                                xb::Value(double(rng() % 21))};
    const char* fields[] = {"KLASSE", "ZUNAME_S", "VORNAME_S", "SEX", "WUNSCH1", "WUNSCH2", "WUNSCH3", "PROJEKT"};
    for (int f = 0; f < 8; ++f)
      if (xb::Status s = t.putField(recno, t.fieldIndex(fields[f]), values[f]); !s) return s;
  }
  return index(t, data::kDBSCHUELER);
}

std::string prepare(const std::string& root, bool fresh) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const std::string folder = root + "/report_2000/";
  std::error_code ec;
  if (fresh || !fs::exists(folder + "Schueler.dbf", ec)) {
    fs::remove_all(folder, ec);
    fs::create_directories(folder + "pdf", ec);
    if (xb::Status s = makeSchool(folder); !s) return {};
  }
  qx::projectdays::ensureReportFiles(folder + "Report/");
  return folder;
}

Outcome classLists(const std::string& root) {
  const std::string folder = prepare(root, true);
  if (folder.empty()) return {0, {}, "school not created"};
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  std::uint64_t pages = 0;
  double layoutMs = 0;
  for (int c = 0; c < kClasses; ++c) {
    std::string k = className(c);
    k.resize(14, ' ');
    qx::report::RpReport r(nullptr, folder + "Report/KL_ERGEB.RPT", folder);
    if (!r.IsValid()) return {0, {}, r.errorText()};
    r.SetIndex(folder + "Schueler.cdx", "SCHUELER");
    r.FilterEquals("KLASSE", xb::Value(k));
    const auto l0 = Clock::now();
    qx::report::Document doc;
    if (!r.layout(&doc)) return {0, {}, r.errorText()};
    layoutMs += std::chrono::duration<double, std::milli>(Clock::now() - l0).count();
    if (!qx::report::writePdf(doc, folder + "pdf/KL_" + className(c) + ".pdf", "Klassenliste " + k))
      return {0, {}, "PDF not written"};
    pages += doc.pages.size();
    r.Close();
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  char note[200];
  std::snprintf(note, sizeof note, "%d class lists, %llu pages, %.0f ms (layout %.0f ms), %.1f ms per list", kClasses,
                static_cast<unsigned long long>(pages), ms, layoutMs, ms / kClasses);
  return {static_cast<std::uint64_t>(kClasses), note, {}};
}

Outcome wholeSchool(const std::string& root) {
  const std::string folder = prepare(root, false);
  if (folder.empty()) return {0, {}, "school not created"};
  qx::report::RpReport r(nullptr, folder + "Report/GESAMT.RPT", folder);
  if (!r.IsValid()) return {0, {}, r.errorText()};
  qx::report::Document doc;
  if (!r.layout(&doc)) return {0, {}, r.errorText()};
  if (!qx::report::writePdf(doc, folder + "pdf/GESAMT.pdf", "Gesamt-Liste")) return {0, {}, "PDF not written"};
  std::error_code ec;
  char note[120];
  std::snprintf(note, sizeof note, "%zu pages, %llu bytes", doc.pages.size(),
                static_cast<unsigned long long>(fs::file_size(folder + "pdf/GESAMT.pdf", ec)));
  return {static_cast<std::uint64_t>(kPupils), note, {}};
}

const qx::bench::Registration r1(800, "report_classlists_2000",
                                 "all 60 class lists of 2,000 pupils rendered to PDF, one file each", classLists);
const qx::bench::Registration r2(810, "report_gesamt_2000", "the whole-school list of 2,000 pupils to one PDF",
                                 wholeSchool);

}  // namespace

#endif  // QX_BENCH_REPORT
