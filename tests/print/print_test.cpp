// The print commands end to end: fixture school -> commands with their
// dialogs answered by hooks -> laid-out reports -> PDF -> pdftotext.
#include "platform/report/output_testing.h"
#include "school.h"
#include "preview_driver.h"

#include "platform/gui/dialog.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/printer.h"
#include "platform/report/rpreport.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "projectdays/print/builtinreports.h"
#include "projectdays/print/dlgselektion.h"
#include "projectdays/print/printreports.h"
#include "tests/common/other_process.h"
#include "tests/win/tempdir.h"

#include <QWidget>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <fstream>
#include <set>

namespace qx::print::test {
namespace {

using projectdays::DLGSELEKTION;

// Holds what one command handed to the output hook: the request's own fields copied as they came,
// plus the PDF that the hook wrote from the laid-out document, the text pdftotext read back from
// that PDF, and the document's page count.
struct Output {
  report::OutputRequest::Kind kind;
  std::string title, printFile, docName, message, pdf, text;
  // Counted from the request's document pages, not from the PDF, so tests can compare it with the
  // pages found in the extracted text.
  int pages = 0;
  std::string pdfName;  // the file's name without a printer
};

// Answers the dialogs and boxes and collects the output of one command.
class Hooks {
 public:
  // Installs three hooks that stay active while the object lives: one answers the program's
  // dialogs, one answers message boxes, and one takes every output request in place of a real
  // preview or print. Tests set picks and answer before running a command, then read the public
  // fields afterwards.
  explicit Hooks(std::string folder) : folder_(std::move(folder)) {
    // Counts every dialog. A selection dialog gets each pick added, then OK, or Cancel when there
    // are no picks; its caption and offered entries are recorded. Any other dialog is ended with 0
    // and no input.
    hook_.emplace([this](gui::Dialog& d) {
      ++dialogs;
      if (auto* sel = dynamic_cast<DLGSELEKTION*>(&d)) {
        captions.push_back(sel->caption());
        // Overwritten by each selection dialog, so after several only the last one's entries
        // remain.
        supply = sel->supplyEntries();
        for (const std::string& p : picks) sel->ADDITEM(p);
        // Empty picks cancel the chooser; CancelPrintsNothing relies on this default.
        if (picks.empty())
          sel->PSHCANCEL();
        else
          sel->PSHOK();
        return;
      }
      d.endDialog(0);
    });
    // Each box is recorded and answered with the value of answer at the moment it shows, so a test
    // may change answer between two commands on the same Hooks.
    messages_.emplace(gui::DialogShown::MessageBox, [this](const gui::DialogShown& box) {
      boxes.push_back(box);
      return answer;
    });
    // Output files are numbered by how many outputs this object has seen: out0.pdf, out1.pdf and
    // so on. A new Hooks on the same folder writes over the previous object's out0.pdf.
    report::setOutputHook([this](const report::OutputRequest& r) {
      Output o{r.kind, r.title, r.printFile, r.docName, r.message, {}, {}, 0, r.pdfName};
      o.pdf = folder_ + "out" + std::to_string(outputs.size()) + ".pdf";
      // A failed write only marks the test as failed; the text is still extracted from whatever
      // the path holds.
      EXPECT_TRUE(report::writePdf(*r.document, o.pdf, r.docName));
      o.pages = static_cast<int>(r.document->pages.size());
      o.text = pdfText(o.pdf);
      // When QX_KEEP_PDF is set, each PDF is also copied into that folder under a process-wide
      // running number. Copy errors are dropped into ec and do not fail the test.
      if (const char* keep = std::getenv("QX_KEEP_PDF")) {
        std::error_code ec;
        // Because counter() is shared across all Hooks objects, copies from one run never share a
        // number; overwrite_existing only replaces files left from earlier runs.
        fs::copy_file(o.pdf, std::string(keep) + "/" + std::to_string(counter()++) + ".pdf",
                      fs::copy_options::overwrite_existing, ec);
      }
      outputs.push_back(o);
    });
  }
  // Clears the output hook before the answerer scopes end. Any hook a test installed after this
  // object was built, as ProjectListsPreviewPrintAndPdfWithoutAPrinter does, is therefore also
  // removed here.
  ~Hooks() { report::setOutputHook(nullptr); }
  // A function-local static that starts at 0 and keeps counting for the whole test process.
  static int& counter() {
    static int n = 0;
    return n;
  }

  // Each pick must equal an offered entry exactly, including padding: pad14 for class names, a
  // space before a single-digit project number such as " 3".
  std::vector<std::string> picks;
  // In commands that ask whether to show lists on screen, IDYES gives Preview requests and IDNO
  // gives Print requests, as SeveralClassesAskOnceAndPrintEachInSortedOrder checks.
  int answer = gui::IDYES;
  int dialogs = 0;
  std::vector<std::string> captions, supply;
  std::vector<gui::DialogShown> boxes;
  std::vector<Output> outputs;

 private:
  std::string folder_;
  std::optional<gui::DialogAnswererScope> hook_;      // the program's own dialogs
  std::optional<gui::DialogAnswererScope> messages_;  // boxes only; other dialogs go to the answerer before
};

// Pads on the right to 14 characters, the form in which class names are offered and printed; "5a"
// becomes "5a" followed by 12 spaces. k must be at most 14 characters long.
std::string pad14(const std::string& k) { return k + std::string(14 - k.size(), ' '); }

// Adds nothing to School; the tests use its makeSchool, data, reports and root.
class PrintCommands : public School {};

// One list command, its chooser picks (empty for commands without a chooser), the print file it
// must name, strings that must appear in this order, and strings that must not appear at all.
struct ListCase {
  const char* name;
  void (*command)(gui::Window*);
  std::vector<std::string> picks;
  const char* printFile;
  std::vector<std::string> inOrder;
  std::vector<std::string> absent;
};

// With the fixture school, each list command yields exactly one preview that fits on one page,
// with its rows in order and no stray rows.
TEST_F(PrintCommands, EachListShowsItsRowsInOrder) {
  makeSchool();
  const ListCase cases[] = {
      {"Auswertungsliste", projectdays::WINSHELL_PRINTPROJEKTE, {}, "PROJEKTE.PRN",
       {"Auswertung der Projektwahl", "Töpfern", "Frau Müller", "10", "Fußball", "Herr Weiß", "Theater",
        "Frau Öztürk", "Summen:", "30", "6"},
       {"Gelöscht", "Niemand"}},
      {"Projektliste", projectdays::WINSHELL_PRINTPROLISTE, {}, "PRLJEKTE.PRN",
       {"Projektliste", "Töpfern", "Werkraum 1", "12,50", "Fußball", "Sporthalle", "0,00", "Theater", "Aula", "3,00"},
       {"Gelöscht"}},
      {"Beschreibung", projectdays::WINSHELL_PRINTBESCHREIB, {}, "PRLJEKTE.PRN",
       {"Projekt Nr. 1: Töpfern", "Frau Müller", "Klassen 5-7", "12,50", "Wir töpfern Schalen und Becher.",
        "Besonderes:", "Schürze mitbringen", "Projekt Nr. 2: Fußball", "Turnier.", "Projekt Nr. 3: Theater",
        "Ein Stück wird geprobt.", "Kostüme"},
       {"Gelöscht"}},
      {"Gesamtliste", projectdays::WINSHELL_GESAMTLISTE, {}, "GESAMT.PRN",
       {"Gesamtliste mit Eintragungen", "Klasse 5a", "Becker", "Müller", "Adler", "Schüler in Klasse 5a: 3",
        "ohne Projekt: 1", "Klasse 5a'.or.'x", "Quote", "Klasse 5ab", "Zeller", "Klasse 6b", "Özdemir", "Groß",
        "Schüler in Klasse 6b: 2", "Schüler insgesamt: 7", "ohne Projekt: 2"},
       {"Gelöscht"}},
      {"Statistik", projectdays::WINSHELL_PRINTSTATISTIK, {}, "STATISTIK.PRN",
       {"Belegung der Projekte", "Belegung %", "Töpfern", "10", "3", "7", "7", "0", "30", "Fußball", "Theater", "20", "1",
        "19", "3", "0", "5", "Summen:", "30", "6", "26", "12", "2"},
       {"Gelöscht"}},
      {"Klassenliste Wünsche", projectdays::WINSHELL_KLASSENWAHL, {pad14("5a")}, "KL_STAT.PRN",
       {"Klassenliste für Schülerwünsche", "Klasse 5a", "1. Wunsch", "1", "Becker", "Ben", "2", "Müller", "Jörg", "3",
        "Adler", "Anna", "Anzahl Schüler: 3"},
       {"Zeller", "Quote", "Gelöscht", "Özdemir"}},
      {"Klassenliste Eintragungen", projectdays::WINSHELL_KLASSENERGEBNIS, {pad14("6b")}, "KL_STAT.PRN",
       {"Klassenliste mit Eintragungen", "Klasse 6b", "Özdemir", "Ümit", "3", "Groß", "Käthe", "1",
        "Anzahl Schüler: 2", "ohne Projekt: 0"},
       {"Müller", "Adler", "Zeller"}},
      {"Teilnehmerliste", projectdays::WINSHELL_PROJEKTLISTE, {" 1"}, "PR_LISTE.PRN",
       {"Teilnehmerliste Projekt 1: Töpfern", "Leitung: Frau Müller", "Raum: Werkraum 1", "1", "5a", "Müller",
        "2", "6b", "Groß", "Teilnehmer: 2"},
       {"Adler", "Özdemir", "Gelöscht"}},
  };
  // Each case gets a fresh Hooks, so outputs, boxes and counters start empty.
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each of these Hooks objects writes out0.pdf into data, replacing the previous case's file.
    Hooks hooks(data);
    hooks.picks = c.picks;
    c.command(nullptr);
    // ASSERT_EQ returns from the whole test, so a failure here skips all later cases.
    ASSERT_EQ(hooks.outputs.size(), 1u);
    const Output& o = hooks.outputs[0];
    EXPECT_EQ(o.kind, report::OutputRequest::Preview);
    EXPECT_EQ(o.printFile, c.printFile);
    EXPECT_EQ(o.message, "Es wird gedruckt...");
    std::string missing;
    // The expected strings must occur in o.text in the given order; missing receives what could
    // not be found, and the full text is printed to help diagnose.
    EXPECT_TRUE(inOrder(o.text, c.inOrder, &missing)) << "missing or out of order: " << missing << "\n" << o.text;
    // Deleted records and rows of classes or projects that were not picked must not appear
    // anywhere in the text.
    for (const std::string& a : c.absent) EXPECT_EQ(o.text.find(a), std::string::npos) << a;
    EXPECT_NE(o.text.find("Seite 1 von 1"), std::string::npos);
    // Only one class or project is picked, and no question box appears; compare the two-pick test
    // below, where exactly one question is asked.
    EXPECT_TRUE(hooks.boxes.empty());
  }
}

// The five commands without a chooser pass a title and a document name with the output. Each title
// ends in a space, and no dialog opens.
TEST_F(PrintCommands, SingleReportTexts) {
  makeSchool();
  struct {
    void (*command)(gui::Window*);
    const char* title;
    const char* doc;
  } cases[] = {
      {projectdays::WINSHELL_PRINTPROJEKTE, "Projekte-Liste drucken ", "Projekte-Liste"},
      {projectdays::WINSHELL_PRINTPROLISTE, "Projekte-Liste drucken ", "Projekte-Liste"},
      {projectdays::WINSHELL_PRINTBESCHREIB, "Projekte-Beschreibung drucken ", "Projekte-Beschreibung"},
      {projectdays::WINSHELL_GESAMTLISTE, "GESAMT-Liste drucken ", "Gesamt-Liste"},
      {projectdays::WINSHELL_PRINTSTATISTIK, "Statistik-Liste drucken ", "Statistik-Liste"},
  };
  for (const auto& c : cases) {
    Hooks hooks(data);
    c.command(nullptr);
    ASSERT_EQ(hooks.outputs.size(), 1u);
    EXPECT_EQ(hooks.outputs[0].title, c.title);
    EXPECT_EQ(hooks.outputs[0].docName, c.doc);
    EXPECT_EQ(hooks.dialogs, 0);
  }
}

// A class name containing quotes and ".or." must be matched as one whole value. Only its single
// pupil is listed, and no rows from other classes leak in.
TEST_F(PrintCommands, ClassWithQuotePrintsThatClassOnly) {
  makeSchool();
  Hooks hooks(data);
  hooks.picks = {pad14("5a'.or.'x")};
  projectdays::WINSHELL_KLASSENWAHL(nullptr);
  ASSERT_EQ(hooks.outputs.size(), 1u);
  const std::string& text = hooks.outputs[0].text;
  EXPECT_NE(text.find("Klasse 5a'.or.'x"), std::string::npos) << text;
  EXPECT_NE(text.find("Quote"), std::string::npos);
  EXPECT_NE(text.find("Anzahl Schüler: 1"), std::string::npos);
  for (const char* other : {"Müller", "Adler", "Becker", "Zeller", "Özdemir", "Groß"})
    EXPECT_EQ(text.find(other), std::string::npos) << other;
  // The title is the fixed text followed by the padded class: "Klassenliste drucken " plus 9
  // characters plus 5 spaces.
  EXPECT_EQ(hooks.outputs[0].title, "Klassenliste drucken " + pad14("5a'.or.'x"));
}

// Picking two classes asks once whether to preview, whatever the answer. It then produces one
// output per class, 5a before 6b, even though 6b was picked first.
TEST_F(PrintCommands, SeveralClassesAskOnceAndPrintEachInSortedOrder) {
  makeSchool();
  for (int answer : {gui::IDNO, gui::IDYES}) {
    Hooks hooks(data);
    hooks.picks = {pad14("6b"), pad14("5a")};
    hooks.answer = answer;
    projectdays::WINSHELL_KLASSENERGEBNIS(nullptr);
    ASSERT_EQ(hooks.boxes.size(), 1u);
    EXPECT_EQ(hooks.boxes[0].caption, "Abfrage");
    // The box shows the line end as a line break.
    EXPECT_EQ(hooks.boxes[0].text, "Sollen die Listen auf dem\nMonitor angezeigt werden?");
    EXPECT_EQ(hooks.boxes[0].icon, gui::MB_ICONQUESTION);
    // The command runs with a null window, and the box is expected to have no owner.
    EXPECT_FALSE(hooks.boxes[0].hasOwner);
    ASSERT_EQ(hooks.outputs.size(), 2u);
    // IDYES leads to Preview and IDNO to Print for both lists.
    const auto kind = answer == gui::IDYES ? report::OutputRequest::Preview : report::OutputRequest::Print;
    const char* classes[] = {"5a", "6b"};
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(hooks.outputs[i].kind, kind);
      EXPECT_EQ(hooks.outputs[i].printFile, "KL_LISTE.PRN");
      EXPECT_EQ(hooks.outputs[i].title, "Klassenliste drucken " + pad14(classes[i]));
      EXPECT_EQ(hooks.outputs[i].docName, "Klassenliste " + pad14(classes[i]));
      EXPECT_NE(hooks.outputs[i].text.find(std::string("Klasse ") + classes[i]), std::string::npos);
    }
    // The pupil of 6b appears only in the second output, so each list is filtered to its own
    // class.
    EXPECT_EQ(hooks.outputs[0].text.find("Özdemir"), std::string::npos);
    EXPECT_NE(hooks.outputs[1].text.find("Özdemir"), std::string::npos);
    // A single chooser serves both classes.
    EXPECT_EQ(hooks.captions, std::vector<std::string>{"Klasse(n) für Listendruck auswählen"});
  }
}

// Projects 3 and 0 are printed without a preview. Project 0 lists the pupils with no project and
// shows dashes for leader and room.
TEST_F(PrintCommands, ParticipantListsOfZeroAndThreeWithoutPreview) {
  makeSchool();
  Hooks hooks(data);
  hooks.picks = {" 3", " 0"};
  hooks.answer = gui::IDNO;
  projectdays::WINSHELL_PROJEKTLISTE(nullptr);
  // " 0" heads the offered entries, followed by the fixture's projects 1 to 3; all numbers are
  // right-aligned to two characters.
  EXPECT_EQ(hooks.supply, (std::vector<std::string>{" 0", " 1", " 2", " 3"}));
  EXPECT_EQ(hooks.captions, std::vector<std::string>{"Projekt(e) für Listendruck auswählen"});
  ASSERT_EQ(hooks.boxes.size(), 1u);
  // Two outputs come from two picks after the single question box, and they arrive in the order 0
  // then 3.
  ASSERT_EQ(hooks.outputs.size(), 2u);
  for (const Output& o : hooks.outputs) {
    EXPECT_EQ(o.kind, report::OutputRequest::Print);
    EXPECT_EQ(o.title, "Projektliste drucken ");
    EXPECT_EQ(o.docName, "Projektliste ");
    EXPECT_EQ(o.printFile, "PR_LISTE.PRN");
  }
  std::string missing;
  EXPECT_TRUE(inOrder(hooks.outputs[0].text,
                      {"Teilnehmerliste Projekt 0: Schüler OHNE Projekt", "Leitung: ----", "Raum: ----", "Becker",
                       "Quote", "Teilnehmer: 2"},
                      &missing))
      << missing << "\n"
      << hooks.outputs[0].text;
  EXPECT_TRUE(inOrder(hooks.outputs[1].text,
                      {"Teilnehmerliste Projekt 3: Theater", "Leitung: Frau Öztürk", "Raum: Aula", "Özdemir",
                       "Teilnehmer: 1"},
                      &missing))
      << missing;
  // Only project 3's participant appears in its list.
  EXPECT_EQ(hooks.outputs[1].text.find("Müller"), std::string::npos);
}

TEST_F(PrintCommands, NoProjectsOnlyTellsSo) {
  // The tables are written directly rather than through makeSchool, so that every project can be
  // marked deleted first.
  writePupils(data, fixturePupils());
  std::vector<Project> gone = fixtureProjects();
  for (Project& p : gone) p.deleted = true;
  writeProjects(data, gone);
  Hooks hooks(data);
  // The pick is never used: with no projects left the chooser does not open, which dialogs == 0
  // confirms.
  hooks.picks = {" 0"};
  projectdays::WINSHELL_PROJEKTLISTE(nullptr);
  ASSERT_EQ(hooks.boxes.size(), 1u);
  EXPECT_EQ(hooks.boxes[0].text, "Es sind noch keine Projekte angelegt!");
  EXPECT_EQ(hooks.boxes[0].caption, "Hinweis");
  EXPECT_EQ(hooks.dialogs, 0);
  EXPECT_TRUE(hooks.outputs.empty());
}

// A table that cannot be read is told as such, not printed as an empty
// one: no chooser, nothing printed, nothing changed.
TEST_F(PrintCommands, AnUnreadableTableIsToldAndNothingIsPrinted) {
  // One command, the table it reads, and whether that table is damaged or held; says is the text
  // the notice must start with.
  struct Case {
    const char* name;
    void (*command)(gui::Window*);
    const char* table;
    bool damaged;  // else held exclusively by another workstation
    std::string says;
  };
  // Both tails begin with the closing German quotation mark U+201C; it pairs with the opening mark
  // U+201E that precedes the table name in says.
  const std::string held = "\u201C konnte nicht gelesen werden, weil sie gerade an einem anderen Arbeitsplatz "
                           "bearbeitet wird (zum Beispiel reorganisiert).";
  const std::string damaged = "\u201C konnte nicht gelesen werden, weil die Datei beschädigt ist.";
  const Case cases[] = {
      {"participant lists, projects held", projectdays::WINSHELL_PROJEKTLISTE, "Projekte.dbf", false,
       "Die Tabelle \u201EProjekte.dbf" + held + "\n\nDie Teilnehmerlisten wurden deshalb nicht gedruckt."},
      {"participant lists, projects damaged", projectdays::WINSHELL_PROJEKTLISTE, "Projekte.dbf", true,
       "Die Tabelle \u201EProjekte.dbf" + damaged + "\n\nDie Teilnehmerlisten wurden deshalb nicht gedruckt."},
      {"class lists for wishes, pupils held", projectdays::WINSHELL_KLASSENWAHL, "Schueler.dbf", false,
       "Die Tabelle \u201ESchueler.dbf" + held + "\n\nDie Klassenlisten wurden deshalb nicht gedruckt."},
      {"class lists with results, pupils damaged", projectdays::WINSHELL_KLASSENERGEBNIS, "Schueler.dbf", true,
       "Die Tabelle \u201ESchueler.dbf" + damaged + "\n\nDie Klassenlisten wurden deshalb nicht gedruckt."},
  };
  // Reads a whole file as raw bytes; a file that cannot be opened yields an empty string.
  const auto bytes = [](const std::string& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // makeSchool runs for every case, so a table damaged in an earlier case does not carry over.
    makeSchool();
    const std::string file = data + c.table;
    if (c.damaged) {
      // Appends bytes to the table file so the command must report it as damaged.
      std::ofstream(file, std::ios::binary | std::ios::app) << "angehängt";
    }
    // Snapshot used at the end to show the command wrote nothing to the table.
    const std::string before = bytes(file);
    // For a damaged case the lambda opens nothing and returns true. For a held case it opens the
    // table exclusively; t is static, so the table stays open after the lambda returns.
    qx::test::OtherProcess other([&] {
      static xbase::Table t;
      return c.damaged || t.open(file, {.exclusive = true}).ok();
    });
    ASSERT_TRUE(other.held());
    Hooks hooks(data);
    hooks.picks = {" 1"};
    c.command(nullptr);
    // The holder is released right after the command and before any check.
    other.end();
    ASSERT_EQ(hooks.boxes.size(), 1u);
    // rfind with position 0 returning 0 means the box text starts with c.says.
    EXPECT_EQ(hooks.boxes[0].text.rfind(c.says, 0), 0u) << hooks.boxes[0].text;
    EXPECT_NE(hooks.boxes[0].text.find("Es wurde nichts verändert."), std::string::npos);
    EXPECT_EQ(hooks.boxes[0].caption, "Hinweis");
    EXPECT_EQ(hooks.dialogs, 0);
    // No chooser, no output: the command stops before asking which classes or projects to print.
    EXPECT_TRUE(hooks.outputs.empty());
    EXPECT_EQ(bytes(file), before);
  }
}

// With no picks the hook cancels the chooser. Each command then opens exactly one dialog, prints
// nothing and shows no box.
TEST_F(PrintCommands, CancelPrintsNothing) {
  makeSchool();
  for (auto command : {projectdays::WINSHELL_KLASSENWAHL, projectdays::WINSHELL_PROJEKTLISTE}) {
    Hooks hooks(data);
    command(nullptr);
    EXPECT_EQ(hooks.dialogs, 1);
    EXPECT_TRUE(hooks.outputs.empty());
    EXPECT_TRUE(hooks.boxes.empty());
  }
}

TEST_F(PrintCommands, ClassListHoldsEachClassOnceInStoredOrder) {
  makeSchool();
  // Each class appears once, padded, in the order the pupils are stored: 5a'.or.'x comes after 6b,
  // so the list is not sorted.
  EXPECT_EQ(projectdays::GETEXISTKLASSEN(),
            (std::vector<std::string>{pad14("5a"), pad14("6b"), pad14("5a'.or.'x"), pad14("5ab")}));
  // An empty pupils table is written both under the data prefix and in a separate empty folder.
  writePupils(data + "empty_", {});
  fs::create_directories(root / "empty");
  writePupils(data + "empty/", {});
  // Pointing CDATPFAD at that folder must give an empty class list; the global stays changed for
  // the rest of this test.
  SETGLOBAL("CDATPFAD", Value(data + "empty/"));
  EXPECT_TRUE(projectdays::GETEXISTKLASSEN().empty());
}

TEST_F(PrintCommands, LongClassBreaksPagesAndRepeatsHeaders) {
  std::vector<Pupil> many;
  // Pupil i gets assigned project i % 3. The value 0 means no project, which covers i = 0, 3, …,
  // 72: 25 pupils.
  for (int i = 0; i < 75; ++i) {
    char name[32];
    // Two-digit numbers keep textual and numeric order the same, so the rows can be checked with
    // inOrder.
    std::snprintf(name, sizeof name, "Schüler%02d", i);
    many.push_back({"7c", name, "Vorname", 0, 1, 2, 3, i % 3});
  }
  writePupils(data, many);
  writeProjects(data, fixtureProjects());
  Hooks hooks(data);
  hooks.picks = {pad14("7c")};
  projectdays::WINSHELL_KLASSENERGEBNIS(nullptr);
  ASSERT_EQ(hooks.outputs.size(), 1u);
  const Output& o = hooks.outputs[0];
  ASSERT_GE(o.pages, 2);
  // pdftotext ends each page with a form feed, and pdfPages counts pages in the text; the count
  // must match the document's page count.
  EXPECT_EQ(pdfPages(o.text), o.pages);
  // Every page: the header with the class and the column heads, then rows, then its page number.
  std::size_t start = 0;
  for (int page = 1; page <= o.pages; ++page) {
    // Each page's text runs up to its form feed; when none is found, the rest of the text is
    // taken.
    const std::size_t end = o.text.find('\f', start);
    const std::string text = o.text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string missing;
    // Every page must repeat the title, the class and the column heads before its rows, and must
    // end with its own "Seite n von m".
    EXPECT_TRUE(inOrder(text,
                        {"Klassenliste mit Eintragungen", "Klasse 7c", "Zuname", "Vorname", "Projekt", "Schüler",
                         "Seite " + std::to_string(page) + " von " + std::to_string(o.pages)},
                        &missing))
        << "page " << page << ": " << missing;
    // After the last page end may be npos, and npos + 1 wraps to 0; this is harmless because the
    // loop ends there.
    start = end + 1;
  }
  // The rows are all there, once each, in order.
  std::vector<std::string> rows;
  for (int i = 0; i < 75; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Schüler%02d", i);
    rows.push_back(name);
  }
  std::string missing;
  EXPECT_TRUE(inOrder(o.text, rows, &missing)) << missing;
  EXPECT_NE(o.text.find("Anzahl Schüler: 75"), std::string::npos);
  // 25 is the count of pupils with i % 3 == 0, worked out above.
  EXPECT_NE(o.text.find("ohne Projekt: 25"), std::string::npos);
}

// ensureReportFiles writes only the built-in definitions that have no file yet. It leaves a
// foreign file alone, and an own definition is used as written.
TEST_F(PrintCommands, DefinitionsAreWrittenAndForeignFilesFallBack) {
  makeSchool();
  fs::create_directories(reports);
  // A 14-byte non-definition stored under a lower-case name.
  std::ofstream(reports + "kl_wahl.rpt", std::ios::binary) << std::string("\x01RPT binary\0\x02", 14);
  // An own definition with another title is used as it stands.
  projectdays::registerReportDefinitions();
  std::string own = *report::builtInDefinition("PROLISTE.RPT");
  const std::string title = "\"text\": \"Projektliste\"";
  // Only the title text changes; the rest of the built-in definition is kept, so the own file is
  // otherwise valid.
  own.replace(own.find(title), title.size(), "\"text\": \"Liste der Projekte (eigene)\"");
  std::ofstream(reports + "PROLISTE.RPT", std::ios::binary) << own;

  // Of the 8 definitions written into an empty folder in the next test, two already have files
  // here (kl_wahl.rpt and PROLISTE.RPT), which leaves 6.
  EXPECT_EQ(projectdays::ensureReportFiles(reports), 6);
  for (const char* f : {"PROJEKTE.RPT", "BESCHREIB.RPT", "GESAMT.RPT", "KL_ERGEB.RPT", "SPROLISTE.RPT",
                        "STATISTIK.RPT"}) {
    std::ifstream in(reports + f);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Definitions written by the program carry a signature; the own PROLISTE.RPT written above has
    // none.
    EXPECT_TRUE(report::hasSignature(text)) << f;
  }
  EXPECT_EQ(fs::file_size(reports + "kl_wahl.rpt"), 14u);  // left alone

  // Opened by its upper-case name, the report is valid and marked built-in, so the foreign file
  // falls back to the built-in definition.
  report::RpReport foreign(nullptr, reports + "KL_WAHL.RPT", data);
  EXPECT_TRUE(foreign.IsValid()) << foreign.errorText();
  EXPECT_TRUE(foreign.builtIn());
  Hooks hooks(data);
  // The printed project list shows the changed title, so the own definition was used as it stands.
  projectdays::WINSHELL_PRINTPROLISTE(nullptr);
  ASSERT_EQ(hooks.outputs.size(), 1u);
  EXPECT_NE(hooks.outputs[0].text.find("Liste der Projekte (eigene)"), std::string::npos);
}

// The definitions are written as whole files under names of their own: a
// link in the report folder never takes the text elsewhere, and a write that
// fails leaves nothing behind.
TEST_F(PrintCommands, DefinitionsNeverGoThroughALinkAndLeaveNothingOnFailure) {
  // No school is needed; only the report folder is exercised.
  fs::create_directories(reports);
  const std::string outside = data + "outside/";
  fs::create_directories(outside);
  std::ofstream(outside + "fremd.txt", std::ios::binary) << "fremd";
  // A link under the old fixed temporary name, and one at a definition's name to nothing.
  fs::create_symlink(outside + "fremd.txt", reports + "PROJEKTE.RPT.tmp");
  // A dangling link at a definition's own name must be replaced by a regular file, and nothing may
  // be created at its target.
  fs::create_symlink(outside + "fehlt.rpt", reports + "GESAMT.RPT");
  // No definition file exists as a regular file, so all 8 are written.
  EXPECT_EQ(projectdays::ensureReportFiles(reports), 8);
  std::ifstream in(outside + "fremd.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "fremd");
  EXPECT_FALSE(fs::exists(outside + "fehlt.rpt"));
  for (const char* f : {"PROJEKTE.RPT", "GESAMT.RPT"}) {
    // symlink_status examines the entry itself instead of following a link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(reports + f))) << f;
    std::ifstream def(reports + f);
    EXPECT_TRUE(report::hasSignature(std::string(std::istreambuf_iterator<char>(def), {}))) << f;
  }
  EXPECT_TRUE(fs::is_symlink(reports + "PROJEKTE.RPT.tmp"));

  const std::string failing = data + "failing/";
  fs::create_directories(failing);
  {
    // Only the kReplaceWrite step is made to fail. Then nothing is written, the count is 0, and no
    // file is left behind in the folder.
    win::FailPointScope fail([](std::string_view step) { return step == win::failpoint::kReplaceWrite; });
    EXPECT_EQ(projectdays::ensureReportFiles(failing), 0);
  }
  EXPECT_TRUE(fs::is_empty(failing));
}

TEST_F(PrintCommands, UnusableReportIsToldOnceAndSkipped) {
  makeSchool();
  // Without the projects table the Auswertungsliste report cannot be used; its notice names the
  // definition file.
  fs::remove(data + "Projekte.dbf");
  Hooks hooks(data);
  projectdays::WINSHELL_PRINTPROJEKTE(nullptr);
  EXPECT_TRUE(hooks.outputs.empty());
  ASSERT_EQ(hooks.boxes.size(), 1u);
  EXPECT_EQ(hooks.boxes[0].caption, "Hinweis");
  EXPECT_NE(hooks.boxes[0].text.find("PROJEKTE.RPT"), std::string::npos);
}

// An own KL_ERGEB.RPT whose order names an unknown index cannot be used. With two classes picked,
// the notice still appears only once.
TEST_F(PrintCommands, UnusableOwnDefinitionIsToldOncePerRun) {
  makeSchool();
  projectdays::registerReportDefinitions();
  std::string own = *report::builtInDefinition("KL_ERGEB.RPT");
  const std::string order = "\"order\": \"SCHUELER\"";
  own.replace(own.find(order), order.size(), "\"order\": \"GIBTSNICHT\"");
  fs::create_directories(reports);
  std::ofstream(reports + "KL_ERGEB.RPT", std::ios::binary) << own;
  Hooks hooks(data);
  hooks.picks = {pad14("5a"), pad14("6b")};
  hooks.answer = gui::IDYES;
  projectdays::WINSHELL_KLASSENERGEBNIS(nullptr);
  EXPECT_TRUE(hooks.outputs.empty());
  ASSERT_EQ(hooks.boxes.size(), 2u);  // the preview question, then one notice for both lists
  EXPECT_EQ(hooks.boxes[1].caption, "Hinweis");
  EXPECT_EQ(hooks.boxes[1].text, "Die Druckvorlage KL_ERGEB.RPT kann nicht verwendet werden.");
}

// "Querformat" in the preview lays the total list out again for the
// landscape page: the PDF printed from there holds every pupil, the footer
// "Seite n von m" on every page and the totals, on landscape pages.
TEST_F(PrintCommands, LandscapeInThePreviewKeepsEveryRowAndFooter) {
  // No Hooks here, so the real preview opens. Message boxes are answered OK, and the save-file
  // dialog returns the path that printing from the preview is expected to write.
  makeBigSchool(data, 600);
  const std::string pdf = data + "quer.pdf";
  gui::DialogAnswererScope boxes(gui::DialogShown::MessageBox, [](const gui::DialogShown&) { return gui::IDOK; });
  gui::DialogAnswererScope file(gui::DialogShown::SaveFile, [&](const gui::DialogShown&) { return pdf; });
  int portrait = 0, landscape = 0;
  // Must be queued before the command, because the command blocks in the modal preview; the
  // zero-delay timer then fires inside the preview's event loop.
  whenPreviewOpens([&](QPrintPreviewDialog& preview) {
    portrait = previewPages(preview);
    // Triggers the tool bar actions by name as a user would press them: first landscape, then
    // print. The page counts before and after landscape are recorded.
    previewAction(preview, "Landscape")->trigger();
    landscape = previewPages(preview);
    previewAction(preview, "Print")->trigger();
  });
  projectdays::WINSHELL_GESAMTLISTE(nullptr);
  const std::string text = pdfText(pdf);
  ASSERT_FALSE(text.empty());
  // Every one of the 600 pupils must survive the re-layout; names are zero-padded to three digits,
  // as in makeBigSchool's rows.
  for (int i = 1; i <= 600; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Zuname%03d", i);
    ASSERT_NE(text.find(name), std::string::npos) << name;
  }
  const int pages = pdfPages(text);
  EXPECT_LT(portrait, landscape);  // fewer rows on a landscape page
  EXPECT_EQ(pages, landscape);
  for (int n = 1; n <= pages; ++n)
    EXPECT_NE(text.find("Seite " + std::to_string(n) + " von " + std::to_string(pages)), std::string::npos) << n;
  EXPECT_NE(text.find("Schüler insgesamt: 600"), std::string::npos);
  const std::string info = qx::test::commandOutput("pdfinfo '" + pdf + "'");
  // 842 × 595 points is A4 in landscape; portrait would be 595 × 842.
  EXPECT_NE(info.find("Page size:       842 x 595 pts (A4)"), std::string::npos) << info;
}

TEST_F(PrintCommands, NoPrinterTellsAndOffersPdf) {
  // The test depends on there being no default printer and skips otherwise.
  if (gui::Printer::hasSystemDefaultPrinter()) GTEST_SKIP() << "this machine has a default printer";
  makeSchool();
  std::vector<gui::DialogShown> boxes;
  // Kept in optionals so the scopes can be ended before the checks below.
  std::optional<gui::DialogAnswererScope> messages;
  messages.emplace(gui::DialogShown::MessageBox, [&](const gui::DialogShown& b) {
    boxes.push_back(b);
    return gui::IDOK;
  });
  std::string suggested;
  const std::string chosen = data + "chosen.pdf";
  std::optional<gui::DialogAnswererScope> pdfFile;
  pdfFile.emplace(gui::DialogShown::SaveFile, [&](const gui::DialogShown& asked) {
    suggested = asked.start;
    return chosen;
  });
  // Writes the built-in definitions into reports so that KL_WAHL.RPT exists.
  projectdays::ensureReportFiles(reports);
  report::RpReport r(nullptr, reports + "KL_WAHL.RPT", data);
  ASSERT_TRUE(r.IsValid());
  r.FilterEquals("KLASSE", xbase::Value(pad14("6b")));
  // With no default printer, Print tells the user so and writes a PDF to the path the save-file
  // dialog returns; it still reports success.
  r.PrinterDevice().SetPrinterToDefault();
  EXPECT_TRUE(r.Print("Klassenliste drucken 6b", "KL_LISTE.PRN", "Klassenliste 6b", "Es wird gedruckt..."));
  pdfFile.reset();
  messages.reset();
  // Exactly one box, the notice about the print service.
  ASSERT_EQ(boxes.size(), 1u);
  // Says what happens instead of "Ausgabegerät ungültig" (the tests' print
  // service never answers; a service without printers: CupsPrinting).
  EXPECT_EQ(boxes[0].caption, "Druckdienst antwortet nicht");
  EXPECT_EQ(boxes[0].text.rfind("Der Druckdienst antwortet nicht, es kann zurzeit nicht gedruckt werden. Die Liste "
                                "wird deshalb als PDF-Datei", 0), 0u)
      << boxes[0].text;
  // Named after the list, not after the print file.
  EXPECT_EQ(fs::path(suggested).filename(), "Klassenliste 6b.pdf");
  // The chosen PDF holds the rows of class 6b, so the filter was applied.
  const std::string text = pdfText(chosen);
  EXPECT_NE(text.find("Özdemir"), std::string::npos) << text;
}

// Without a usable HOME the PDF is offered in the home folder of the user's
// account, never in the root folder or in one relative to the current folder.
TEST_F(PrintCommands, PdfWithoutPrinterIsOfferedInTheAccountsHome) {
  if (gui::Printer::hasSystemDefaultPrinter()) GTEST_SKIP() << "this machine has a default printer";
  makeSchool();
  projectdays::ensureReportFiles(reports);
  // The account's home comes from the password entry. If there is none, or it is the root folder,
  // own is empty and the suggestion is the bare file name; a home of /srv/u gives
  // /srv/u/Klassenliste.pdf.
  const passwd* pw = ::getpwuid(::geteuid());
  const std::string own = pw && pw->pw_dir && std::string(pw->pw_dir) != "/" ? std::string(pw->pw_dir) + "/" : "";
  // HOME unset, empty, the root folder and a relative name must all be ignored in favour of the
  // account's home.
  for (const char* home : {static_cast<const char*>(nullptr), "", "/", "anna"}) {
    const std::string shown = home ? "\"" + std::string(home) + "\"" : "unset";
    // Sets HOME for this iteration only; null stands for unset, as shown reflects.
    qx::test::EnvVar env("HOME", home);
    gui::DialogAnswererScope boxes(gui::DialogShown::MessageBox, [](const gui::DialogShown&) { return gui::IDOK; });
    std::string suggested = "(not asked)";
    gui::DialogAnswererScope pdfFile(gui::DialogShown::SaveFile, [&](const gui::DialogShown& asked) {
      suggested = asked.start;
      return data + "chosen.pdf";
    });
    report::RpReport r(nullptr, reports + "KL_WAHL.RPT", data);
    ASSERT_TRUE(r.IsValid());
    r.PrinterDevice().SetPrinterToDefault();
    EXPECT_TRUE(r.Print("Klassenliste drucken", "KL_LISTE.PRN", "Klassenliste", "Es wird gedruckt...")) << shown;
    // The suggestion is built from the document name "Klassenliste" plus ".pdf", not from the
    // print file.
    EXPECT_EQ(suggested, own + "Klassenliste.pdf") << shown;
  }
}

// The project lists go the one output path: preview (title as given), print,
// and without a printer one PDF per list in a folder, named after the list.
TEST_F(PrintCommands, ProjectListsPreviewPrintAndPdfWithoutAPrinter) {
  makeSchool();
  std::vector<report::OutputRequest> requests;
  {
    // Hooks answers the chooser and the question, but its output hook is replaced on the next
    // line, so the raw requests are kept instead of PDFs. Hooks' destructor clears the replacement
    // at the end of the block.
    Hooks hooks(data);
    report::setOutputHook([&](const report::OutputRequest& r) { requests.push_back(r); });
    // One project picked: a preview with no question. Two projects with IDNO: two print requests.
    hooks.picks = {" 3"};
    projectdays::WINSHELL_PROJEKTLISTE(nullptr);
    hooks.picks = {" 3", " 0"};
    hooks.answer = gui::IDNO;
    projectdays::WINSHELL_PROJEKTLISTE(nullptr);
  }
  // 1 preview from the first run plus 2 prints from the second gives 3.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].kind, report::OutputRequest::Preview);
  EXPECT_EQ(requests[0].previewTitle, "Projektliste drucken ");
  for (std::size_t i = 1; i < 3; ++i) EXPECT_EQ(requests[i].kind, report::OutputRequest::Print);
  EXPECT_EQ(requests[0].pdfName, "Teilnehmerliste Projekt 3 Theater.pdf");
  std::vector<std::string> names = {requests[1].pdfName, requests[2].pdfName};
  // Sorted before comparing, so the order of the two prints is not checked.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Teilnehmerliste Projekt 3 Theater.pdf",
                                             "Teilnehmerliste Schüler ohne Projekt.pdf"}));

  // The part without a printer runs only on machines that have none; on others the test ends here
  // as passed.
  if (gui::Printer::hasSystemDefaultPrinter()) return;
  const std::string folder = data + "pdf/";
  fs::create_directories(folder);
  int asked = 0;
  {
    gui::DialogAnswererScope pdfFolder(gui::DialogShown::Folder, [&](const gui::DialogShown&) {
      ++asked;
      return folder;
    });
    Hooks hooks(data);
    // Clearing the hook lets the real output path run, which asks for a folder and writes one PDF
    // per list.
    report::setOutputHook(nullptr);
    hooks.picks = {" 3", " 0"};
    hooks.answer = gui::IDNO;
    projectdays::WINSHELL_PROJEKTLISTE(nullptr);
  }
  // One folder question serves both lists of the run.
  EXPECT_EQ(asked, 1);
  EXPECT_NE(pdfText(folder + "Teilnehmerliste Projekt 3 Theater.pdf").find("Özdemir"), std::string::npos);
  EXPECT_NE(pdfText(folder + "Teilnehmerliste Schüler ohne Projekt.pdf").find("Becker"), std::string::npos);
}

// Every kind of list has a PDF name of its own: for one class or one
// project no two of the eight commands name the same file.
TEST_F(PrintCommands, EachKindOfListHasAPdfNameOfItsOwn) {
  // Each command gives each of its lists the same PDF name whether previewed or printed, and no
  // name repeats across commands: 5 + 2 + 2 + 3 = 12 names in all.
  makeSchool();
  const struct {
    void (*command)(gui::Window*);
    std::vector<std::string> picks;
    std::vector<std::string> names;
  } cases[] = {
      {projectdays::WINSHELL_PRINTPROJEKTE, {}, {"Auswertungsliste.pdf"}},
      {projectdays::WINSHELL_PRINTPROLISTE, {}, {"Projektliste.pdf"}},
      {projectdays::WINSHELL_PRINTBESCHREIB, {}, {"Projekt-Beschreibung.pdf"}},
      {projectdays::WINSHELL_GESAMTLISTE, {}, {"Gesamtliste mit Eintragungen.pdf"}},
      {projectdays::WINSHELL_PRINTSTATISTIK, {}, {"Statistik.pdf"}},
      {projectdays::WINSHELL_KLASSENWAHL,
       {pad14("5a"), pad14("6b")},
       {"Klassenliste 5a für Schülerwünsche.pdf", "Klassenliste 6b für Schülerwünsche.pdf"}},
      {projectdays::WINSHELL_KLASSENERGEBNIS,
       {pad14("5a"), pad14("6b")},
       {"Klassenliste 5a mit Eintragungen.pdf", "Klassenliste 6b mit Eintragungen.pdf"}},
      {projectdays::WINSHELL_PROJEKTLISTE,
       {" 0", " 1", " 2"},
       {"Teilnehmerliste Schüler ohne Projekt.pdf", "Teilnehmerliste Projekt 1 Töpfern.pdf",
        "Teilnehmerliste Projekt 2 Fußball.pdf"}},
  };
  std::set<std::string> all;
  std::size_t count = 0;
  for (const auto& c : cases) {
    for (int answer : {gui::IDYES, gui::IDNO}) {  // preview and print name the file alike
      Hooks hooks(data);
      hooks.picks = c.picks;
      hooks.answer = answer;
      c.command(nullptr);
      std::vector<std::string> names;
      for (const Output& o : hooks.outputs) names.push_back(o.pdfName);
      // The names must match in count and order; the hook records one name per output.
      EXPECT_EQ(names, c.names);
    }
    for (const std::string& n : c.names) {
      all.insert(n);
      ++count;
    }
  }
  // The set can only hold 12 entries if no two of the 12 names are equal.
  EXPECT_EQ(all.size(), count);
}

// Without a printer both kinds of class list of the same classes go into
// one folder side by side: no question, nothing replaced.
TEST_F(PrintCommands, BothClassListsWithoutAPrinterKeepEachOther) {
  if (gui::Printer::hasSystemDefaultPrinter()) GTEST_SKIP() << "this machine has a default printer";
  makeSchool();
  const std::string folder = data + "pdf/";
  fs::create_directories(folder);
  std::vector<gui::DialogShown> boxes;
  std::optional<gui::DialogAnswererScope> pdfFolder;
  // One folder answer serves both commands and stays active until reset.
  pdfFolder.emplace(gui::DialogShown::Folder, [&](const gui::DialogShown&) { return folder; });
  for (auto command : {projectdays::WINSHELL_KLASSENWAHL, projectdays::WINSHELL_KLASSENERGEBNIS}) {
    Hooks hooks(data);
    // The real output path runs; without a printer it writes each list's PDF into the chosen
    // folder.
    report::setOutputHook(nullptr);
    hooks.picks = {pad14("5a"), pad14("6b")};
    hooks.answer = gui::IDNO;  // print, no preview
    command(nullptr);
    boxes.insert(boxes.end(), hooks.boxes.begin(), hooks.boxes.end());
  }
  pdfFolder.reset();
  // No box may mention overwriting, since the two kinds of list are named apart.
  for (const gui::DialogShown& b : boxes) EXPECT_EQ(b.text.find("überschrieben"), std::string::npos) << b.text;
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) files.insert(e.path().filename().string());
  // Exactly four files: two classes times two kinds of list.
  EXPECT_EQ(files, (std::set<std::string>{"Klassenliste 5a für Schülerwünsche.pdf", "Klassenliste 5a mit Eintragungen.pdf",
                                          "Klassenliste 6b für Schülerwünsche.pdf",
                                          "Klassenliste 6b mit Eintragungen.pdf"}));
  std::string missing;
  EXPECT_TRUE(inOrder(pdfText(folder + "Klassenliste 5a für Schülerwünsche.pdf"),
                      {"Klassenliste für Schülerwünsche", "Klasse 5a", "Becker"}, &missing))
      << missing;
  EXPECT_TRUE(inOrder(pdfText(folder + "Klassenliste 5a mit Eintragungen.pdf"),
                      {"Klassenliste mit Eintragungen", "Klasse 5a", "Becker"}, &missing))
      << missing;
}

// Two lists of one run that come to the same file name (classes that
// differ only in characters a file name cannot hold) are both kept.
TEST(PdfRunNames, AListOfTheRunIsNeverReplacedByTheNext) {
  // A plain TEST, not on the School fixture, so it creates the Qt application itself.
  gui::ensureQtApplication();
  // The process id in the folder name keeps concurrent test runs apart; the folder is cleared
  // first in case it is left from an earlier run.
  const fs::path folder = fs::temp_directory_path() / ("qx_pdfrun_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  // This file already has the name that the first target maps to.
  std::ofstream(folder / "Klassenliste 5 a.pdf") << "old";  // from an earlier day
  std::vector<std::string> asked;
  std::optional<gui::DialogAnswererScope> messages;
  // Every box is answered yes; only the file already on disk should raise a question.
  messages.emplace(gui::DialogShown::MessageBox, [&](const gui::DialogShown& b) {
    asked.push_back(b.text);
    return gui::IDYES;
  });
  std::optional<gui::DialogAnswererScope> pdfFolder;
  pdfFolder.emplace(gui::DialogShown::Folder, [&](const gui::DialogShown&) { return folder.string(); });
  std::vector<std::string> targets;
  {
    // Names are tracked within one PrintRun. All three names become "Klassenliste 5 a" once the
    // characters a file name cannot hold are replaced by a space, so the second and third get "
    // (2)" and " (3)".
    report::PrintRun run;
    for (const char* name : {"Klassenliste 5/a", "Klassenliste 5:a", "Klassenliste 5*a"}) {
      targets.push_back(report::pdfTarget(name));
      // Each target is written at once, so a file exists under each name before the next name is
      // looked up.
      std::ofstream(targets.back()) << name;
    }
  }
  pdfFolder.reset();
  messages.reset();
  const std::string f = folder.string() + "/";
  EXPECT_EQ(targets, (std::vector<std::string>{f + "Klassenliste 5 a.pdf", f + "Klassenliste 5 a (2).pdf",
                                               f + "Klassenliste 5 a (3).pdf"}));
  EXPECT_EQ(asked.size(), 1u);  // only about the file of the earlier day
  fs::remove_all(folder);
}

}  // namespace
}  // namespace qx::print::test

namespace qx::print::test {
namespace {

// Damaged definitions from outside never crash the layer: each is either
// refused with a reason or laid out.
TEST_F(PrintCommands, DamagedDefinitionsAreRefusedOrLaidOut) {
  // For each built-in definition, damaged variants are tried at about 16 positions. A variant must
  // either be refused with a reason or be laid out into at least one page.
  makeSchool();
  projectdays::registerReportDefinitions();
  fs::create_directories(reports);
  int refused = 0, laidOut = 0;
  for (const auto& [name, text] : projectdays::builtInReportTexts()) {
    std::vector<std::string> variants;
    // size / 16 + 1 spreads the positions evenly; for a 3200-byte text the step is 201, which
    // gives positions 0, 201, …, 3015.
    const std::size_t step = text.size() / 16 + 1;
    for (std::size_t at = 0; at < text.size(); at += step) {
      // The truncated prefix; at = 0 gives an empty definition.
      variants.push_back(text.substr(0, at));
      std::string flipped = text;
      // Flips some bits of one byte at this position.
      flipped[at] = static_cast<char>(flipped[at] ^ 0x5a);
      variants.push_back(flipped);
      std::string digits = text;
      const std::size_t d = digits.find_first_of("0123456789", at);
      // Replaces the first digit at or after the position with a large number; when no digit
      // follows, the variant stays as the original text.
      if (d != std::string::npos) digits.replace(d, 1, "99999");
      variants.push_back(digits);
    }
    for (const std::string& v : variants) {
      // trunc makes each variant fully replace the previous one in the same file.
      std::ofstream(reports + "X.RPT", std::ios::binary | std::ios::trunc) << v;
      report::RpReport r(nullptr, reports + "X.RPT", data);
      report::Document doc;
      // A refusal is either an invalid definition or a layout that fails; either way errorText
      // must give a reason.
      if (r.IsValid() && r.layout(&doc)) {
        ++laidOut;
        EXPECT_FALSE(doc.pages.empty());
      } else {
        ++refused;
        EXPECT_FALSE(r.errorText().empty()) << name;
      }
    }
  }
  // Both outcomes must occur, so the variants exercise refusal as well as layout.
  EXPECT_GT(refused, 0);
  EXPECT_GT(laidOut, 0);
}

}  // namespace
}  // namespace qx::print::test
