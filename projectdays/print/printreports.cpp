/*
 * Implements the main window's print commands. Each command builds a Run, which reads the data and
 * report folders from the globals CDATPFAD and CREPPFAD, opens report definitions against them and
 * shows each list in the preview. The class and project lists first gather what can be picked: the
 * classes come from Schueler.dbf, and the numbers come from the projects in Projekte.dbf. The user
 * picks from these in DLGSELEKTION, and then each chosen list is either previewed in turn or,
 * after a question, laid out and printed in turn. addPrintCommands registers the eight commands by
 * name. The data windows' choice dialogs map their result to one of those names and route it to
 * the window's owner.
 */
#include "projectdays/print/printreports.h"

#include "data/unreadable.h"
#include "foundation/globals.h"
#include "foundation/strings.h"
#include "platform/gui/command.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/window.h"
#include "platform/report/reporttable.h"
#include "platform/report/rpreport.h"
#include "platform/win/files.h"
#include "platform/xbase/server.h"
#include "projectdays/print/builtinreports.h"
#include "projectdays/print/dlgschdruck.h"
#include "projectdays/print/dlgselektion.h"
#include "foundation/trace.h"

#include <cstdio>
#include <set>

namespace qx::projectdays {

namespace {

// Every output call in this file passes this text to the report layer to show while a list is
// output.
const char kMessage[] = "Es wird gedruckt...";

// A global that holds no text is taken as an empty string before it goes through win::withSlash.
std::string folderValue(const char* name) {
  const Value v = GETGLOBAL(name);
  std::string s = win::withSlash(v.isText() ? v.text() : std::string());
  return s;
}

// One run of print commands: a definition that cannot be used is told
// once; the reports of the run share each table and definition file.
class Run {
 public:
  // Both folders are read once per run, so every report of the run uses the same paths.
  // ensureReportFiles runs on the report folder before any definition is opened.
  explicit Run(gui::Window* shell) : shell_(shell) {
    dat_ = folderValue("CDATPFAD");
    rep_ = folderValue("CREPPFAD");
    ensureReportFiles(rep_);
  }
  const std::string& dat() const { return dat_; }
  // Each report gets the data folder and the run's shared ListRun. An invalid definition is told,
  // but it is still returned, so the caller must check IsValid and must call Close either way.
  std::unique_ptr<report::RpReport> open(const std::string& file) {
    auto r = std::make_unique<report::RpReport>(shell_, rep_ + file, dat_, &lists_);
    if (!r->IsValid()) tell(file);
    return r;
  }
  report::ListRun& lists() { return lists_; }
  // After an output call: a list that could not be laid out is told too.
  void check(bool ok, const report::RpReport& r, const std::string& file) {
    // A failed output is told only when the report has an error text.
    if (!ok && !r.errorText().empty()) tell(file);
  }
  // One list of a run: shown in the preview (no `out`), or laid out into
  // `out` to be printed in turn (true).
  bool output(report::RpReport& r, const std::string& file, const std::string& title, const std::string& printFile,
              const std::string& docName, report::Listing* out) {
    // Preview: the result of PrintPreview only decides whether to tell. The call returns false
    // because nothing was laid out for printing.
    if (!out) {
      check(r.PrintPreview(title, printFile, docName, kMessage), r, file);
      return false;
    }
    // Print: true only when the list was laid out into `out`. A failure goes through check with ok
    // false, so it is told only if an error text exists.
    if (r.listing(title, printFile, docName, kMessage, out)) return true;
    check(false, r, file);
    return false;
  }
  // Every list of a run: one preview after the other, or printed in turn.
  void outputAll(std::size_t count, bool preview, const report::LayOut& list) {
    // Without preview, the whole run goes to report::printInTurn. With preview, the callback is
    // called for each index from 0 to count-1 with no Listing, and its result is dropped.
    if (!preview) return report::printInTurn(count, list, nullptr);
    for (std::size_t i = 0; i < count; ++i) (void)list(i, nullptr);
  }

 private:
  // told_ lets the alert appear at most once per Run, however many reports of the run fail.
  void tell(const std::string& file) {
    if (told_) return;
    told_ = true;
    gui::FABMESSAGEALERT("Die Druckvorlage " + file + " kann nicht verwendet werden.", "Hinweis");
  }

  gui::Window* shell_;
  std::string dat_, rep_;
  // Set by the first tell and never reset, so a later failing report of the same run stays silent.
  bool told_ = false;
  // open hands every report a pointer to this member, so it must outlive the reports of the run.
  report::ListRun lists_;
};

// Each single-report command has its own Run. Only a valid report gets its PDF name, the default
// printer and the preview. Close is called in both cases because open always returns the report.
void singleReport(gui::Window* shell, const char* file, const char* title, const char* printFile, const char* doc,
                  const char* pdfName) {
  Run run(shell);
  auto r = run.open(file);
  if (r->IsValid()) {
    r->SetOutputName(pdfName);
    r->PrinterDevice().SetPrinterToDefault();
    run.check(r->PrintPreview(title, printFile, doc, kMessage), *r, file);
  }
  r->Close();
}

// Returns DLGSELEKTION's AUSWAHL: the chosen entries in list order, which is empty when the dialog
// is cancelled.
std::vector<std::string> choose(gui::Window* shell, const std::vector<std::string>& supply, const char* caption) {
  DLGSELEKTION dlg(shell);
  dlg.VORRAT(supply);
  dlg.center();
  dlg.setCaption(caption);
  dlg.showDialog();
  return dlg.AUSWAHL();
}

// A table that could not be read is no empty table: the box says so and nothing is printed.
void tellUnreadable(const char* table, const xbase::Status& why, const char* consequence) {
  // The data layer builds and logs the text before the alert, so the failure is recorded whatever
  // the user does with the box.
  const std::string text = data::unreadableTableText(table, why, consequence);
  data::logUnreadable(text, why);
  gui::FABMESSAGEALERT(text, "Hinweis");
}

// Only Yes means preview. Any other answer leads to printing the lists in turn.
bool askPreview() {
  return gui::messageBox(nullptr, "Abfrage", "Sollen die Listen auf dem\r\nMonitor angezeigt werden?",
                         gui::MB_YESNO | gui::MB_ICONQUESTION) == gui::IDYES;
}

// The classes of the pupils table, each once, in the order of the first
// record that has it, blank-padded as stored; why the table could not be
// opened or read goes to `unread`.
std::vector<std::string> existingClasses(report::ReportTable& pupils, xbase::Status* unread) {
  std::vector<std::string> out;
  xbase::DBSERVER& server = pupils.server();
  std::vector<report::Row> rows;
  xbase::Status s;
  // A table that is not open, or whose order 0 cannot be set, counts as unreadable. If the server
  // itself reports no error, an Io status with the table path and "read failed" is built instead.
  if (!server.USED() || !server.SETORDER(0))
    s = server.status().ok() ? xbase::Status(xbase::Code::Io, server.table().path(), "read failed") : server.status();
  else
    s = pupils.rows({}, {}, &rows);
  // The list is empty in this case, so callers must look at `unread` to tell an unreadable table
  // from one without pupils.
  if (!s.ok()) {
    if (unread) *unread = s;
    return out;
  }
  // A table without a KLASSE field gives an empty list, and `unread` is not touched.
  const int field = server.table().fieldIndex("KLASSE");
  if (field < 0) return out;
  // Order of first appearance: rows with "5a", "6b", "5a" give "5a", "6b". Values are compared as
  // stored, so "5a " and "5a" would be two entries. Non-text values and fields that cannot be read
  // are skipped.
  std::set<std::string> seen;
  for (const report::Row& r : rows) {
    xbase::Value v;
    if (!server.table().getField(r.buffer, field, &v)) continue;
    const std::string* k = std::get_if<std::string>(&v);
    if (k && seen.insert(*k).second) out.push_back(*k);
  }
  return out;
}

// `kind` follows the class in the list's PDF name, so that the two kinds of
// class list never share a file ("Klassenliste 5a mit Eintragungen").
void classLists(gui::Window* shell, const char* file, const char* kind) {
  Run run(shell);
  xbase::Status unread;
  std::vector<std::string> classes;
  {
    // The QuietReads object lives only in this scope, so it is gone before the alert or the picker
    // appears.
    const data::QuietReads quiet;
    classes = existingClasses(*run.lists().table(run.dat() + "Schueler.dbf"), &unread);
  }
  // An unreadable pupils table stops the command before the picker is shown.
  if (!unread.ok()) return tellUnreadable("Schueler.dbf", unread, "Die Klassenlisten wurden deshalb nicht gedruckt.");
  const std::vector<std::string> s = choose(shell, classes, "Klasse(n) für Listendruck auswählen");
  // A cancelled or empty choice ends the command without output.
  if (s.empty()) return;
  const bool several = s.size() > 1;
  // A single class is always previewed. The question is asked only for several.
  const bool preview = several ? askPreview() : true;
  report::PrintRun pdfs;  // without a printer: one folder for every list of the run
  // The callback is called once per chosen class index. It opens a fresh report each time, closes
  // it before returning, and returns true only when the list was laid out for printing.
  run.outputAll(s.size(), preview, [&](std::size_t i, report::Listing* out) {
    const std::string& k = s[i];
    auto r = run.open(file);
    bool laidOut = false;
    if (r->IsValid()) {
      r->SetIndex(run.dat() + "Schueler.cdx", "SCHUELER");
      // The filter gets the class as stored, padding included, to match the field. Only the PDF
      // name uses the trimmed class.
      r->FilterEquals("KLASSE", xbase::Value(k));
      const std::string klasse = ALLTRIM(k);
      // Example: class "5a  " with kind "mit Eintragungen" gives "Klassenliste 5a mit
      // Eintragungen". A blank class gives "Klassenliste mit Eintragungen".
      r->SetOutputName("Klassenliste " + (klasse.empty() ? std::string() : klasse + " ") + kind);
      r->PrinterDevice().SetPrinterToDefault();
      // A run of several classes and a single class write to different print files.
      const char* prn = several ? "KL_LISTE.PRN" : "KL_STAT.PRN";
      laidOut = run.output(*r, file, "Klassenliste drucken " + k, prn, "Klassenliste " + k, out);
    }
    r->Close();
    return laidOut;
  });
}

// The text fields of one project. Its position in the picker vector is the number the user picks,
// and the same number goes into the PROJEKT filter.
struct PickerEntry {
  std::string titel, leiter, raum;
};

}  // namespace

std::vector<std::string> GETEXISTKLASSEN(xbase::Status* unread) {
  QX_TRACE("GETEXISTKLASSEN");
  const data::QuietReads quiet;
  report::ReportTable pupils(win::resolveCase(folderValue("CDATPFAD") + "Schueler.dbf"));
  return existingClasses(pupils, unread);
}

void WINSHELL_PRINTPROJEKTE(gui::Window* shell) {
  QX_TRACE("WINSHELL:PRINTPROJEKTE");
  singleReport(shell, "PROJEKTE.RPT", "Projekte-Liste drucken ", "PROJEKTE.PRN", "Projekte-Liste", "Auswertungsliste");
}

void WINSHELL_PRINTPROLISTE(gui::Window* shell) {
  QX_TRACE("WINSHELL:PRINTPROLISTE");
  // PROLISTE and BESCHREIB use the same print file, PRLJEKTE.PRN.
  singleReport(shell, "PROLISTE.RPT", "Projekte-Liste drucken ", "PRLJEKTE.PRN", "Projekte-Liste", "Projektliste");
}

void WINSHELL_PRINTBESCHREIB(gui::Window* shell) {
  QX_TRACE("WINSHELL:PRINTBESCHREIB");
  singleReport(shell, "BESCHREIB.RPT", "Projekte-Beschreibung drucken ", "PRLJEKTE.PRN", "Projekte-Beschreibung",
               "Projekt-Beschreibung");
}

void WINSHELL_GESAMTLISTE(gui::Window* shell) {
  QX_TRACE("WINSHELL:GESAMTLISTE");
  singleReport(shell, "GESAMT.RPT", "GESAMT-Liste drucken ", "GESAMT.PRN", "Gesamt-Liste",
               "Gesamtliste mit Eintragungen");
}

void WINSHELL_PRINTSTATISTIK(gui::Window* shell) {
  QX_TRACE("WINSHELL:PRINTSTATISTIK");
  singleReport(shell, "STATISTIK.RPT", "Statistik-Liste drucken ", "STATISTIK.PRN", "Statistik-Liste", "Statistik");
}

void WINSHELL_KLASSENWAHL(gui::Window* shell) {
  QX_TRACE("WINSHELL:KLASSENWAHL");
  classLists(shell, "KL_WAHL.RPT", "für Schülerwünsche");
}

void WINSHELL_KLASSENERGEBNIS(gui::Window* shell) {
  QX_TRACE("WINSHELL:KLASSENERGEBNIS");
  classLists(shell, "KL_ERGEB.RPT", "mit Eintragungen");
}

void WINSHELL_PROJEKTLISTE(gui::Window* shell) {
  QX_TRACE("WINSHELL:PROJEKTLISTE");
  Run run(shell);
  // Entry 0 is for pupils without a project. The projects follow from index 1, in the order their
  // visible records are returned.
  std::vector<PickerEntry> picker{{"Schüler OHNE Projekt", " ---- ", " ---- "}};
  {
    const char* const consequence = "Die Teilnehmerlisten wurden deshalb nicht gedruckt.";
    const data::QuietReads quiet;
    xbase::DBSERVER projects;
    QX_LINE();
    // A table that cannot be read is no table without projects.
    if (!projects.open(win::resolveCase(run.dat() + "Projekte.dbf"), true, true))
      return tellUnreadable("Projekte.dbf", projects.status(), consequence);
    {
      // visibleRecords returns all record bytes in one string, one recordLength-sized slice per
      // record number. Record i starts at i * length.
      std::vector<std::uint32_t> recnos;
      std::string records;
      if (const xbase::Status s = projects.visibleRecords(&recnos, &records); !s.ok()) {
        (void)projects.CLOSE();  // read-only
        return tellUnreadable("Projekte.dbf", s, consequence);
      }
      const xbase::Table& t = projects.table();
      // A missing field, an unreadable field or a non-text value gives empty text, so the project
      // still gets its entry.
      auto text = [&](const std::string& buffer, const char* name) {
        xbase::Value v;
        const int i = t.fieldIndex(name);
        if (i < 0 || !t.getField(buffer, i, &v)) return std::string();
        const std::string* s = std::get_if<std::string>(&v);
        return s ? *s : std::string();
      };
      const std::size_t length = t.recordLength();
      for (std::size_t i = 0; i < recnos.size(); ++i) {
        const std::string buffer = records.substr(i * length, length);
        picker.push_back({text(buffer, "TITEL"), text(buffer, "LEITER"), text(buffer, "RAUM")});
      }
      QX_LINE();
      (void)projects.CLOSE();  // read-only
    }
  }
  // The number of projects, not counting entry 0.
  const int n = static_cast<int>(picker.size()) - 1;
  if (n == 0) {
    gui::FABMESSAGEALERT("Es sind noch keine Projekte angelegt!", "Hinweis");
    return;
  }
  // Numbers right-aligned in two places, so that the sorted list keeps them in order.
  std::vector<std::string> numbers;
  // For n = 3 the supply is " 0", " 1", " 2", " 3". Because a blank sorts before a digit, " 9"
  // comes before "10".
  for (int i = 0; i <= n; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%2d", i);
    numbers.emplace_back(buf);
  }
  const std::vector<std::string> s = choose(shell, numbers, "Projekt(e) für Listendruck auswählen");
  if (s.empty()) return;
  const bool several = s.size() > 1;
  const bool preview = several ? askPreview() : true;
  report::PrintRun pdfs;
  run.outputAll(s.size(), preview, [&](std::size_t i, report::Listing* out) {
    // The chosen text is trimmed and parsed back. A value that does not parse or lies outside 0..n
    // skips this index, which counts as not laid out.
    const std::string nr = ALLTRIM(s[i]);
    int p = -1;
    try {
      p = std::stoi(nr);
    } catch (...) {
      p = -1;
    }
    if (p < 0 || p > n) return false;
    const PickerEntry& entry = picker[static_cast<std::size_t>(p)];
    QX_LINE();
    auto r = run.open("SPROLISTE.RPT");
    bool laidOut = false;
    if (r->IsValid()) {
      r->SetVariableValue("Raum", entry.raum);
      r->SetVariableValue("Leiter", entry.leiter);
      r->SetVariableValue("Titel", entry.titel);
      r->SetVariableValue("ProjektNr", nr);
      r->SetIndex(run.dat() + "Schueler.cdx", "SCHUELER");
      // The picked index is the project number the participants are filtered by, passed as a
      // double value.
      r->FilterEquals("PROJEKT", xbase::Value(static_cast<double>(p)));
      // Example: number "3" with title "Töpfern  " gives "Teilnehmerliste Projekt 3 Töpfern".
      // Number 0 names the list of pupils without a project.
      r->SetOutputName(p > 0 ? "Teilnehmerliste Projekt " + nr + " " + ALLTRIM(entry.titel)
                              : std::string("Teilnehmerliste Schüler ohne Projekt"));
      r->PrinterDevice().SetPrinterToDefault();
      laidOut = run.output(*r, "SPROLISTE.RPT", "Projektliste drucken ", "PR_LISTE.PRN", "Projektliste ", out);
    }
    r->Close();
    return laidOut;
  });
}

// Each command keeps a pointer to the shell it was added to, so the shell must outlive its
// commands.
void addPrintCommands(gui::Window& shell) {
  gui::Window* w = &shell;
  shell.addCommand("PRINTPROJEKTE", [w] { WINSHELL_PRINTPROJEKTE(w); });
  shell.addCommand("PRINTPROLISTE", [w] { WINSHELL_PRINTPROLISTE(w); });
  shell.addCommand("PRINTBESCHREIB", [w] { WINSHELL_PRINTBESCHREIB(w); });
  shell.addCommand("GESAMTLISTE", [w] { WINSHELL_GESAMTLISTE(w); });
  shell.addCommand("PRINTSTATISTIK", [w] { WINSHELL_PRINTSTATISTIK(w); });
  shell.addCommand("KLASSENWAHL", [w] { WINSHELL_KLASSENWAHL(w); });
  shell.addCommand("KLASSENERGEBNIS", [w] { WINSHELL_KLASSENERGEBNIS(w); });
  shell.addCommand("PROJEKTLISTE", [w] { WINSHELL_PROJEKTLISTE(w); });
}

// Choice 1 to 4 picks its name by position, so 2 gives "GESAMTLISTE". Any other choice gives empty
// text.
std::string schuelerPrintCommand(int choice) {
  static const char* const names[] = {"KLASSENWAHL", "GESAMTLISTE", "KLASSENERGEBNIS", "PROJEKTLISTE"};
  return choice >= 1 && choice <= 4 ? names[choice - 1] : "";
}

std::string projektePrintCommand(int choice) {
  static const char* const names[] = {"PRINTPROJEKTE", "PRINTPROLISTE", "PRINTBESCHREIB"};
  return choice >= 1 && choice <= 3 ? names[choice - 1] : "";
}

namespace {

// ERGEBNIS is read only after showDialog has returned.
int runChoice(PrintChoiceDialog& dlg) {
  dlg.center();
  dlg.showDialog();
  return dlg.ERGEBNIS;
}

// Nothing is routed for an empty command or for a window without an owner.
void routeToOwner(gui::Window& dataWindow, const std::string& command) {
  if (command.empty()) return;
  if (gui::CommandTarget* owner = dataWindow.owner()) gui::routeCommand(*owner, command);
}

}  // namespace

// The dialog belongs to the data window, but the command runs on the owner, where addPrintCommands
// registered it.
int runSchuelerPrintChoice(gui::Window& dataWindow) {
  DLGSCHDRUCK dlg(&dataWindow);
  const int choice = runChoice(dlg);
  routeToOwner(dataWindow, schuelerPrintCommand(choice));
  return choice;
}

int runProjektePrintChoice(gui::Window& dataWindow) {
  DLGPRODRUCK dlg(&dataWindow);
  const int choice = runChoice(dlg);
  routeToOwner(dataWindow, projektePrintCommand(choice));
  return choice;
}

}  // namespace qx::projectdays
