// The print-outs on a school of 2,000 pupils in 60 classes: every class
// list ("Klassenlisten mit Eintragungen") as its own PDF file, and the
// whole-school list as one. The school and the PDF files stay in
// <folder>/report_2000/ for other tools to inspect.
//
// Runs of lists through the print commands of the main window: every class
// list ("Klassenliste mit Eintragungen") and every participant list of a
// generated school of 3,000 pupils in 111 classes and of 10,000 in 370,
// with 99 projects (descriptions, three wishes each). The commands run as
// in the program without a print service, their dialogs answered: all
// entries chosen, no preview, one folder; each list is laid out and written
// to a PDF file of its own, the files made side by side on the cores the
// program may use (run it under taskset to give it fewer). The school is
// made once in <folder>/printrun_<pupils>/ (that time is printed apart) and
// stays there; give a folder on a share to measure with the data folder
// there. The PDF files go to a local folder, as a user's do:
// <temporary folder>/qxbench_printrun_<pupils>/.
#ifdef QX_BENCH_REPORT

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "data/orders.h"
#include "data/schema.h"
#include "data/tools.h"
#include "foundation/globals.h"
#include "platform/gui/app.h"
#include "platform/gui/dialog.h"
#include "platform/gui/dialogseam.h"
#include "platform/gui/messagebox.h"
#include "platform/report/document.h"
#include "platform/report/output.h"
#include "platform/report/rpreport.h"
#include "platform/xbase/table.h"
#include "projectdays/print/builtinreports.h"
#include "projectdays/print/dlgselektion.h"
#include "projectdays/print/printreports.h"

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


constexpr int kProjects = 99;

// Class c of a school of a run: "5a" ... "13z", then "5a1" ... (a class that starts
// like another one).
std::string runClassName(int c) {
  std::string k = std::to_string(5 + c % 9) + static_cast<char>('a' + (c / 9) % 26);
  if (c / (9 * 26) > 0) k += std::to_string(c / (9 * 26));
  return k;
}

xb::Status put(xb::Table& t, std::uint32_t recno, const char* field, const xb::Value& v) {
  return t.putField(recno, t.fieldIndex(field), v);
}

xb::Status makeProjects(const std::string& folder, int pupils) {
  xb::Table t;
  if (xb::Status s = makeTable(folder + "Projekte.dbf", data::kDBPROJEKTE, &t); !s) return s;
  for (int i = 1; i <= kProjects; ++i) {
    std::uint32_t recno = 0;
    if (xb::Status s = t.append(&recno); !s) return s;
    const std::string n = std::to_string(i);
    std::string text;
    for (int k = 0; k < 1 + i % 5; ++k)
      text += "Im Projekt " + n + " wird gebaut, gemalt, gesungen und über alles gesprochen, was dazugehört. ";
    if (xb::Status s = put(t, recno, "NR", xb::Value(double(i))); !s) return s;
    if (xb::Status s = put(t, recno, "TITEL", xb::Value("Projekt Nr. " + n + " Töpfern")); !s) return s;
    if (xb::Status s = put(t, recno, "LEITER", xb::Value("Frau Müller " + n)); !s) return s;
    if (xb::Status s = put(t, recno, "RAUM", xb::Value("Raum " + n)); !s) return s;
    if (xb::Status s = put(t, recno, "MAXIMUM", xb::Value(double(pupils / 90))); !s) return s;
    if (xb::Status s = put(t, recno, "BESCHREIB", xb::Value(text)); !s) return s;
    if (xb::Status s = put(t, recno, "BESONDERES", xb::Value("Schürze mitbringen.")); !s) return s;
  }
  return index(t, data::kDBPROJEKTE);
}

// Pupils in random stored order, three different wishes each; four in
// five have a project; every 100th is deleted.
xb::Status makePupils(const std::string& folder, int pupils, int classes) {
  xb::Table t;
  if (xb::Status s = makeTable(folder + "Schueler.dbf", data::kDBSCHUELER, &t); !s) return s;
  std::mt19937 rng(static_cast<unsigned>(pupils));
  static const char* const names[] = {"Müller", "Özdemir", "Weiß", "Groß", "Schäfer", "Becker", "Jäger", "Kühn"};
  static const char* const first[] = {"Jörg", "Ümit", "Käthe", "Anna", "Ben", "Zoë", "Lea", "Paul"};
  for (int i = 0; i < pupils; ++i) {
    std::uint32_t recno = 0;
    if (xb::Status s = t.append(&recno); !s) return s;
    double w[3];
    for (int k = 0; k < 3; ++k) do
        w[k] = 1 + rng() % kProjects;
      while ((k > 0 && w[k] == w[0]) || (k > 1 && w[k] == w[1]));
    const xb::Value values[] = {xb::Value(runClassName(static_cast<int>(rng() % classes))),
                                xb::Value(std::string(names[rng() % 8]) + std::to_string(rng() % 500)),
                                xb::Value(std::string(first[rng() % 8])),
                                xb::Value(double(rng() % 2)),
                                xb::Value(w[0]),
                                xb::Value(w[1]),
                                xb::Value(w[2]),
                                xb::Value(rng() % 5 == 0 ? 0.0 : w[rng() % 3])};
    const char* fields[] = {"KLASSE", "ZUNAME_S", "VORNAME_S", "SEX", "WUNSCH1", "WUNSCH2", "WUNSCH3", "PROJEKT"};
    for (int f = 0; f < 8; ++f)
      if (xb::Status s = put(t, recno, fields[f], values[f]); !s) return s;
    if (i % 100 == 99)
      if (xb::Status s = t.setDeleted(recno, true); !s) return s;
  }
  return index(t, data::kDBSCHUELER);
}

// The school's folder, made when it is not there yet; `setup` gets that time.
std::string school(const std::string& root, int pupils, int classes, double* setup) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qx::gui::ensureQtApplication();
  const std::string folder = root + "/printrun_" + std::to_string(pupils) + "/";
  std::error_code ec;
  if (!fs::exists(folder + "Projekte.cdx", ec)) {
    const auto t0 = std::chrono::steady_clock::now();
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    if (!makePupils(folder, pupils, classes) || !makeProjects(folder, pupils)) return {};
    *setup = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  qx::SETGLOBAL("CDATPFAD", qx::Value(folder));
  qx::SETGLOBAL("CREPPFAD", qx::Value(folder + "Report/"));
  return folder;
}

// Runs one print command with every entry of its choice list chosen and
// no preview, as the program does when the print service does not answer
// (CUPS_SERVER names a socket that is not there): the run asks once for a
// folder and writes each list to a PDF file of its own there.
Outcome runAll(const std::string& root, int pupils, int classes, void (*command)(qx::gui::Window*)) {
  Outcome out;
  const std::string folder = school(root, pupils, classes, &out.setupSeconds);
  if (folder.empty()) return {0, {}, "school not created"};
  std::error_code ec;
  const std::string pdfs =
      (fs::temp_directory_path(ec) / ("qxbench_printrun_" + std::to_string(pupils))).string() + "/";
  fs::remove_all(pdfs, ec);
  fs::create_directories(pdfs, ec);
  qputenv("CUPS_SERVER", (fs::temp_directory_path(ec) / "qxbench-no-print-service.sock").string().c_str());
  std::vector<std::string> boxes;
  int folders = 0;
  qx::gui::DialogAnswererScope choice([](qx::gui::Dialog& d) {
    if (auto* sel = dynamic_cast<qx::projectdays::DLGSELEKTION*>(&d)) {
      for (const std::string& entry : sel->supplyEntries()) sel->ADDITEM(entry);
      sel->PSHOK();
      return;
    }
    d.endDialog(0);
  });
  qx::gui::DialogAnswererScope boxAnswers(qx::gui::DialogShown::MessageBox, [&](const qx::gui::DialogShown& b) {
    boxes.push_back(b.caption);
    return qx::gui::IDNO;  // no preview
  });
  qx::gui::DialogAnswererScope folderAnswer(qx::gui::DialogShown::Folder, [&](const qx::gui::DialogShown&) {
    ++folders;
    return pdfs;
  });
  command(nullptr);
  std::uint64_t bytes = 0;
  for (const auto& f : fs::directory_iterator(pdfs, ec)) {
    if (f.path().extension() != ".pdf") continue;
    ++out.items;
    bytes += f.file_size(ec);
  }
  // The preview question and the box that names the silent print service.
  if (folders != 1 || boxes.size() != 2) return {0, {}, "the run did not go to one folder of PDF files"};
  char note[160];
  std::snprintf(note, sizeof note, "%llu PDF bytes", static_cast<unsigned long long>(bytes));
  out.note = note;
  return out;
}

using qx::bench::Registration;
const Registration p1(820, "print_classlists_3000", "all 111 class lists of 3,000 pupils, one PDF each",
                      [](const std::string& f) { return runAll(f, 3000, 111, qx::projectdays::WINSHELL_KLASSENERGEBNIS); });
const Registration p2(821, "print_participants_3000", "all 100 participant lists of 3,000 pupils, one PDF each",
                      [](const std::string& f) { return runAll(f, 3000, 111, qx::projectdays::WINSHELL_PROJEKTLISTE); });
const Registration p3(822, "print_classlists_10000", "all 370 class lists of 10,000 pupils, one PDF each",
                      [](const std::string& f) { return runAll(f, 10000, 370, qx::projectdays::WINSHELL_KLASSENERGEBNIS); });
const Registration p4(823, "print_participants_10000", "all 100 participant lists of 10,000 pupils, one PDF each",
                      [](const std::string& f) { return runAll(f, 10000, 370, qx::projectdays::WINSHELL_PROJEKTLISTE); });

}  // namespace

#endif  // QX_BENCH_REPORT
