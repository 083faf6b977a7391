// Printing on a real print scheduler: a private cupsd that
// scripts/printers.sh starts (CUPS_SERVER, QX_TEST_CUPS_*). Each test sets
// up the queues it needs with the scheduler's own tools, prints through the
// program's commands with their dialogs answered as a user would, and reads
// what the scheduler kept: its jobs and their documents in the spool.
// Without the scheduler the tests are skipped.
#include "platform/report/output_testing.h"
#include "school.h"
#include "preview_driver.h"

#include "foundation/ui/rptclass.h"
#include "platform/gui/dialog.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/printer.h"
#include "platform/report/output.h"
#include "platform/report/pdfahead.h"
#include "platform/report/pdfahead_testing.h"
#include "platform/xbase/files.h"
#include "projectdays/print/dlgselektion.h"
#include "projectdays/print/printreports.h"
#include "tests/common/held_step.h"

#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <map>
#include <set>

namespace qx::print::test {
namespace {

constexpr double kPt = 72 / 25.4;  // points per mm

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Runs one of the scheduler's tools (lpadmin, cupsreject, ...); its output.
std::string tool(const std::string& command) {
  return qx::test::commandOutput(command + " 2>&1");
}

struct Job {
  int id = 0;
  std::string printer, title;
  ipp_jstate_t state = IPP_JSTATE_PENDING;
};

std::vector<Job> jobs() {
  cups_job_t* list = nullptr;
  const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, nullptr, 0, CUPS_WHICHJOBS_ALL);
  std::vector<Job> out;
  for (int i = 0; i < n; ++i) out.push_back({list[i].id, list[i].dest, list[i].title, list[i].state});
  cupsFreeJobs(n, list);
  std::sort(out.begin(), out.end(), [](const Job& a, const Job& b) { return a.id < b.id; });
  return out;
}

// The document of a job as the scheduler keeps it.
std::string spoolDocument(int job) {
  char name[32];
  std::snprintf(name, sizeof name, "/d%05d-001", job);
  return env("QX_TEST_CUPS_SPOOL") + name;
}

// Answers the class and project pickers and collects the boxes.
class Commands {
 public:
  Commands() {
    hook_.emplace([this](gui::Dialog& d) {
      if (auto* sel = dynamic_cast<projectdays::DLGSELEKTION*>(&d)) {
        for (const std::string& p : picks) sel->ADDITEM(p);
        sel->PSHOK();
        return;
      }
      d.endDialog(0);
    });
  }
  std::vector<std::string> picks;

 private:
  std::optional<gui::DialogAnswererScope> hook_;
};

class CupsPrinting : public School {
 protected:
  void SetUp() override {
    if (env("QX_TEST_CUPS_SPOOL").empty() || !env("QX_TEST_CUPS_STOPPED").empty())
      GTEST_SKIP() << "needs the private print scheduler of scripts/printers.sh";
    School::SetUp();
    // A clean scheduler: no jobs waiting, no queues.
    tool("cancel -a -x");
    for (const std::string& q : queues()) tool("lpadmin -x " + q);
    ASSERT_TRUE(queues().empty()) << tool("lpstat -p");
    seen_ = jobs().empty() ? 0 : jobs().back().id;
  }

  static std::vector<std::string> queues() {
    std::vector<std::string> out;
    std::istringstream in(tool("lpstat -e"));
    for (std::string q; std::getline(in, q);)
      if (!q.empty() && q.find(' ') == std::string::npos) out.push_back(q);
    return out;
  }

  // A queue whose printer prints to `device` (a file).
  static void addQueue(const std::string& name, const char* ppdVariable = "QX_TEST_CUPS_PPD_PLAIN",
                       const std::string& device = "/dev/null") {
    const std::string out = tool("lpadmin -p " + name + " -v 'file://" + device + "' -P '" + env(ppdVariable) + "' -E");
    ASSERT_NE(queues().size(), 0u) << out;
  }

  // The jobs since the test began.
  std::vector<Job> newJobs() const {
    std::vector<Job> out;
    for (const Job& j : jobs())
      if (j.id > seen_) out.push_back(j);
    return out;
  }

  // The boxes shown, answered in turn by `answers` (then OK); the folder,
  // file and printer dialogs by the answers below.
  void answerDialogs() {
    boxes_.emplace(gui::DialogShown::MessageBox, [this](const gui::DialogShown& b) {
      boxes.push_back(b);
      const std::size_t at = boxes.size() - 1;
      return at < answers.size() ? answers[at] : gui::IDOK;
    });
    folder_.emplace(gui::DialogShown::Folder, [this](const gui::DialogShown&) {
      ++folderAsked;
      return folderAnswer;
    });
    file_.emplace(gui::DialogShown::SaveFile, [this](const gui::DialogShown&) {
      ++fileAsked;
      return fileAnswer;
    });
    printer_.emplace(gui::DialogShown::Printer, [this](const gui::DialogShown& d) {
      printerChoices.push_back(d.choices);
      return printerAnswer;
    });
  }

  std::vector<int> answers;
  std::vector<gui::DialogShown> boxes;
  int folderAsked = 0, fileAsked = 0;
  std::string folderAnswer, fileAnswer, printerAnswer;
  std::vector<std::vector<std::string>> printerChoices;

 private:
  int seen_ = 0;
  std::optional<gui::DialogAnswererScope> boxes_, folder_, file_, printer_;
};

const std::vector<std::string> kThreeClasses = {"5a", "5b", "6a"};

std::vector<std::string> padded(const std::vector<std::string>& classes) {
  std::vector<std::string> out;
  for (std::string k : classes) out.push_back(k.append(14 - k.size(), ' '));
  return out;
}

// A queue taken out of service refuses the jobs: told with its name and
// the reason, nothing counted as printed, the lists offered as PDF files
// once for the run: "Nein" saves nothing and asks nothing more, "Ja" asks
// for one folder and saves every list there.
TEST_F(CupsPrinting, ARefusingPrinterIsToldAndThePdfOffered) {
  makeBigSchool(data, 120);
  addQueue("Buero");
  tool("lpadmin -d Buero");
  tool("cupsreject Buero");
  answerDialogs();
  for (const int pdf : {gui::IDNO, gui::IDYES}) {
    SCOPED_TRACE(pdf);
    const std::string folder = data + "pdf" + std::to_string(pdf) + "/";
    fs::create_directories(folder);
    folderAnswer = folder;
    folderAsked = 0;
    boxes.clear();
    answers = {gui::IDNO, pdf};  // no preview; the PDF files or not
    Commands commands;
    commands.picks = padded(kThreeClasses);
    projectdays::WINSHELL_KLASSENERGEBNIS(nullptr);
    EXPECT_TRUE(newJobs().empty());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].caption, "Druckerfehler");
    EXPECT_EQ(boxes[1].text,
              "Der Drucker „Buero“ nimmt zurzeit keine Aufträge an. Es wurde nichts gedruckt.\n\n"
              "Sollen die Listen stattdessen als PDF-Dateien gespeichert werden, eine Datei je Liste?");
    EXPECT_EQ(folderAsked, pdf == gui::IDYES ? 1 : 0);
    for (const std::string& k : kThreeClasses) {
      const std::string file = folder + "Klassenliste " + k + " mit Eintragungen.pdf";
      if (pdf == gui::IDNO)
        EXPECT_FALSE(fs::exists(file));
      else
        EXPECT_NE(pdfText(file).find("Klasse " + k), std::string::npos) << k;
    }
  }
  // A single list from its preview: "Soll die Liste ...", the preview stays
  // open after "Nein".
  boxes.clear();
  answers = {gui::IDNO};
  printerAnswer = "Buero";
  bool open = false;
  whenPreviewOpens([&](QPrintPreviewDialog& preview) {
    previewAction(preview, "Print")->trigger();
    open = preview.isVisible();
  });
  projectdays::WINSHELL_GESAMTLISTE(nullptr);
  EXPECT_TRUE(open);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "Der Drucker „Buero“ nimmt zurzeit keine Aufträge an. Es wurde nichts gedruckt.\n\n"
            "Soll die Liste stattdessen als PDF-Datei gespeichert werden?");
  EXPECT_TRUE(newJobs().empty());
  tool("cupsaccept Buero");
}

// A run the user ends after a refused job ("Nein" to the PDF files) lays
// out no more lists, starts no more drawings and returns without waiting
// for the drawings under way (held here until it has returned).
TEST_F(CupsPrinting, ARefusedRunEndsAtOnceAndDrawsNothingMore) {
  makeBigSchool(data, 120);
  addQueue("Buero");
  tool("lpadmin -d Buero");
  tool("cupsreject Buero");
  answerDialogs();
  answers = {gui::IDNO, gui::IDNO};  // no preview, no PDF files
  const std::vector<std::string> classes = projectdays::GETEXISTKLASSEN();
  ASSERT_EQ(classes.size(), 24u);
  int laidOut = 0, drawnInRun = 0, drawn = 0;
  bool ranOut = false;
  {
    qx::test::HeldStep hold(report::failpoint::kDrawAhead);
    {
      Commands commands;
      commands.picks = classes;
      projectdays::WINSHELL_KLASSENERGEBNIS(nullptr);
    }
    drawnInRun = hold.calls(report::failpoint::kDrawAhead);
    laidOut = hold.calls(xb::failpoint::kReadRange);
    hold.open();
    report::ahead::waitUntilIdle();
    drawn = hold.calls(report::failpoint::kDrawAhead);
    ranOut = hold.ranOut();
  }
  EXPECT_FALSE(ranOut) << "the run waited for the lists drawn ahead";
  EXPECT_EQ(drawn, drawnInRun) << "drawn after the run ended";
  EXPECT_EQ(laidOut, 1 + std::min(23, report::ahead::window()));
  EXPECT_TRUE(newJobs().empty());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].caption, "Druckerfehler");
  tool("cupsaccept Buero");
}

// A stopped queue takes the jobs, which wait in it: told once for the run;
// each job carries its list's name.
TEST_F(CupsPrinting, AStoppedPrinterKeepsTheJobsAndIsToldOnce) {
  makeBigSchool(data, 120);
  addQueue("Buero");
  tool("lpadmin -d Buero");
  tool("cupsdisable Buero");
  answerDialogs();
  answers = {gui::IDNO};  // no preview
  {
    Commands commands;
    commands.picks = padded(kThreeClasses);
    projectdays::WINSHELL_KLASSENERGEBNIS(nullptr);
  }
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].caption, "Drucker angehalten");
  EXPECT_EQ(boxes[1].text,
            "Der Drucker „Buero“ ist angehalten. Die Listen warten in seiner Warteschlange und werden gedruckt, "
            "sobald der Drucker wieder freigegeben ist.");
  const std::vector<Job> waiting = newJobs();
  ASSERT_EQ(waiting.size(), 3u);
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    EXPECT_EQ(waiting[i].printer, "Buero");
    EXPECT_EQ(waiting[i].state, IPP_JSTATE_PENDING);
    EXPECT_EQ(waiting[i].title, "Klassenliste " + kThreeClasses[i] + " mit Eintragungen");
  }
  tool("cupsenable Buero");
}

// Every job carries its own list's name, trimmed: class lists of both
// kinds, participant lists, and the lists printed from their preview.
TEST_F(CupsPrinting, EachJobCarriesItsListsName) {
  makeBigSchool(data, 120);
  addQueue("Buero");
  tool("lpadmin -d Buero");
  answerDialogs();
  answers = {gui::IDNO, gui::IDNO, gui::IDNO};  // no preview
  printerAnswer = "Buero";
  {
    Commands commands;
    commands.picks = padded({"5a", "5b"});
    projectdays::WINSHELL_KLASSENWAHL(nullptr);
    projectdays::WINSHELL_KLASSENERGEBNIS(nullptr);
    commands.picks = {" 3", " 0"};
    projectdays::WINSHELL_PROJEKTLISTE(nullptr);
  }
  for (void (*command)(gui::Window*) : {projectdays::WINSHELL_PRINTPROJEKTE, projectdays::WINSHELL_PRINTPROLISTE}) {
    whenPreviewOpens([](QPrintPreviewDialog& preview) { previewAction(preview, "Print")->trigger(); });
    command(nullptr);
  }
  std::multiset<std::string> titles;
  for (const Job& j : newJobs()) titles.insert(j.title);
  EXPECT_EQ(titles, (std::multiset<std::string>{"Klassenliste 5a für Schülerwünsche",
                                                "Klassenliste 5b für Schülerwünsche",
                                                "Klassenliste 5a mit Eintragungen", "Klassenliste 5b mit Eintragungen",
                                                "Teilnehmerliste Schüler ohne Projekt",
                                                "Teilnehmerliste Projekt 3 Projekt 3", "Auswertungsliste",
                                                "Projektliste"}));
}

// Printers but none the default: the printer choice is offered once for a
// run of lists, and the lists go to the one chosen.
TEST_F(CupsPrinting, WithoutADefaultThePrinterChoiceIsOffered) {
  makeBigSchool(data, 120);
  addQueue("Buero");
  addQueue("Lehrerzimmer");
  answerDialogs();
  answers = {gui::IDNO, gui::IDNO};  // no preview
  printerAnswer = "Lehrerzimmer";
  {
    Commands commands;
    commands.picks = padded(kThreeClasses);
    projectdays::WINSHELL_KLASSENERGEBNIS(nullptr);
  }
  ASSERT_EQ(printerChoices.size(), 1u);
  std::set<std::string> offered(printerChoices[0].begin(), printerChoices[0].end());
  EXPECT_EQ(offered, (std::set<std::string>{"Buero", "Lehrerzimmer"}));
  const std::vector<Job> printed = newJobs();
  ASSERT_EQ(printed.size(), 3u);
  for (const Job& j : printed) EXPECT_EQ(j.printer, "Lehrerzimmer");
  ASSERT_EQ(boxes.size(), 1u);  // only the preview question
  // Cancelling the choice prints nothing and asks nothing more.
  boxes.clear();
  printerAnswer = "";
  printerChoices.clear();
  {
    Commands commands;
    commands.picks = padded(kThreeClasses);
    projectdays::WINSHELL_KLASSENERGEBNIS(nullptr);
  }
  EXPECT_EQ(printerChoices.size(), 1u);
  EXPECT_EQ(newJobs().size(), 3u);
}

// A scheduler without printers: "kein Drucker eingerichtet" and the PDF; a
// cancelled file question says that nothing was printed or saved.
TEST_F(CupsPrinting, NoPrinterSetUpOffersThePdf) {
  makeSchool();
  answerDialogs();
  fileAnswer = "";
  whenPreviewOpens([](QPrintPreviewDialog& preview) { previewAction(preview, "Print")->trigger(); });
  projectdays::WINSHELL_GESAMTLISTE(nullptr);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Kein Drucker");
  EXPECT_EQ(boxes[0].text.rfind("Es ist kein Drucker eingerichtet. Die Liste wird deshalb als PDF-Datei", 0), 0u);
  EXPECT_EQ(boxes[1].text, "Es wurde nichts gedruckt und nichts gespeichert.");
  EXPECT_EQ(fileAsked, 1);
}

// Which words of a PDF lie outside the area that leaves `border` free.
std::vector<std::string> outside(const BboxPdf& pdf, const gui::PrinterBorder& border) {
  std::vector<std::string> out;
  for (const Word& w : pdf.words)
    if (w.xMin < border.left * kPt - 0.1 || w.xMax > pdf.width - border.right * kPt + 0.1 ||
        w.yMin < border.top * kPt - 0.1 || w.yMax > pdf.height - border.bottom * kPt + 0.1)
      out.push_back(w.text);
  return out;
}

struct Margins {
  double left = 1e9, top = 1e9, right = 1e9, bottom = 1e9;  // mm from the edges, per page the least
};

Margins marginsOf(const BboxPdf& pdf) {
  Margins m;
  for (const Word& w : pdf.words) {
    m.left = std::min(m.left, w.xMin / kPt);
    m.top = std::min(m.top, w.yMin / kPt);
    m.right = std::min(m.right, (pdf.width - w.xMax) / kPt);
    m.bottom = std::min(m.bottom, (pdf.height - w.yMax) / kPt);
  }
  return m;
}

// A queue whose printer cannot print a border (6.35 mm left and right,
// 4.2 mm at the top, 12.7 mm at the bottom): a list whose margins are wider
// lands where its PDF puts it (the job's document has the list's margins
// within 0.5 mm); a page drawn closer to the edges (the error protocol, 3 mm)
// is kept inside what the printer can print. No word lies outside.
TEST_F(CupsPrinting, APrintersBorderMovesNoListAndCutsNoWord) {
  makeBigSchool(data, 120);
  addQueue("Tinte", "QX_TEST_CUPS_PPD_BORDER");
  tool("lpadmin -d Tinte");
  const std::optional<gui::PrinterBorder> border = gui::Printer::border("Tinte", 210, 297);
  ASSERT_TRUE(border);
  EXPECT_NEAR(border->left, 6.35, 0.05);
  EXPECT_NEAR(border->top, 4.23, 0.05);
  EXPECT_NEAR(border->bottom, 12.7, 0.05);

  // The total list, printed and as the program's own PDF.
  answerDialogs();
  printerAnswer = "Tinte";
  whenPreviewOpens([](QPrintPreviewDialog& preview) { previewAction(preview, "Print")->trigger(); });
  projectdays::WINSHELL_GESAMTLISTE(nullptr);
  const std::string own = data + "eigen.pdf";
  report::setOutputHook([&](const report::OutputRequest& r) { EXPECT_TRUE(report::writePdf(*r.document, own, "")); });
  projectdays::WINSHELL_GESAMTLISTE(nullptr);
  report::setOutputHook(nullptr);
  const std::vector<Job> printed = newJobs();
  ASSERT_EQ(printed.size(), 1u);
  const BboxPdf job = bbox(spoolDocument(printed[0].id));
  const BboxPdf mine = bbox(own);
  ASSERT_FALSE(job.words.empty());
  ASSERT_EQ(job.words.size(), mine.words.size());
  const Margins a = marginsOf(job), b = marginsOf(mine);
  EXPECT_NEAR(a.left, b.left, 0.5);
  EXPECT_NEAR(a.top, b.top, 0.5);
  EXPECT_NEAR(a.bottom, b.bottom, 0.5);
  EXPECT_NEAR(a.left, 20, 0.5);  // the list's left margin
  EXPECT_EQ(outside(job, *border), std::vector<std::string>{});

  // The error protocol, drawn 3 mm from the edges.
  {
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i) lines.push_back("Zeile" + std::to_string(i) + " des Fehlerprotokolls am Rand");
    ui::RPTCLASS protocol("Fehlerprotokoll", "", lines,
                          [](ui::RPTCLASS& printer, const std::vector<std::string>& l, int n, ui::PageArea& area) {
                            return ui::DRUCKERROR(printer, l, n, area, "Fehler am Rand");
                          });
    EXPECT_TRUE(protocol.start());
  }
  const std::vector<Job> both = newJobs();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].title, "Fehlerprotokoll");
  const BboxPdf edge = bbox(spoolDocument(both[1].id));
  ASSERT_FALSE(edge.words.empty());
  EXPECT_EQ(outside(edge, *border), std::vector<std::string>{});
  std::set<std::string> words;
  for (const Word& w : edge.words) words.insert(w.text);
  EXPECT_TRUE(words.count("Zeile0"));
  EXPECT_TRUE(words.count("Systemprotokoll"));
  // Drawn nearer the edges than the printer prints: moved or scaled inside.
  const Margins m = marginsOf(edge);
  EXPECT_GE(m.left, border->left);
  EXPECT_GE(m.bottom, border->bottom - 0.1);
}

// "Querformat" in the preview, then printing: the job has every row of the
// total list and every page its footer.
TEST_F(CupsPrinting, TheLandscapeSetUpPrintsEveryRowAndFooter) {
  makeBigSchool(data, 600);
  addQueue("Buero");
  tool("lpadmin -d Buero");
  answerDialogs();
  printerAnswer = "Buero";
  int landscape = 0;
  whenPreviewOpens([&](QPrintPreviewDialog& preview) {
    previewAction(preview, "Landscape")->trigger();
    landscape = previewPages(preview);
    previewAction(preview, "Print")->trigger();
  });
  projectdays::WINSHELL_GESAMTLISTE(nullptr);
  const std::vector<Job> printed = newJobs();
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].title, "Gesamtliste mit Eintragungen");
  const std::string document = spoolDocument(printed[0].id);
  const std::string text = pdfText(document);
  for (int i = 1; i <= 600; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Zuname%03d", i);
    ASSERT_NE(text.find(name), std::string::npos) << name;
  }
  const int pages = pdfPages(text);
  EXPECT_EQ(pages, landscape);
  for (int n = 1; n <= pages; ++n)
    EXPECT_NE(text.find("Seite " + std::to_string(n) + " von " + std::to_string(pages)), std::string::npos) << n;
  EXPECT_NE(text.find("Schüler insgesamt: 600"), std::string::npos);
  EXPECT_NE(qx::test::commandOutput("pdfinfo '" + document + "'").find("842 x 595 pts (A4)"), std::string::npos);
}

// Job `id`, held in its queue, printed: released, then waited for (at
// most 30 s); true when the printer is done with it.
bool printHeld(int id) {
  tool("lp -i " + std::to_string(id) + " -H resume");
  for (int i = 0; i < 600; ++i) {
    for (const Job& j : jobs())
      if (j.id == id && j.state >= IPP_JSTATE_CANCELED) return j.state == IPP_JSTATE_COMPLETED;
    ::usleep(50000);
  }
  return false;
}

// The sheet of each page of a PDF: "A4", "A5" or "Letter" (either way
// round, to 2 points), else its measures.
std::vector<std::string> sheets(const BboxPdf& pdf) {
  const struct {
    const char* name;
    double w, h;
  } known[] = {{"A4", 595.3, 841.9}, {"A5", 419.5, 595.3}, {"Letter", 612, 792}};
  std::vector<std::string> out;
  for (const auto& [w, h] : pdf.pages) {
    std::string name = std::to_string(w) + " x " + std::to_string(h);
    for (const auto& k : known)
      if (std::fabs(std::min(w, h) - k.w) < 2 && std::fabs(std::max(w, h) - k.h) < 2) name = k.name;
    out.push_back(name);
  }
  return out;
}

// Every page of the text holds `heads` in order and then its page number
// ("Seite 2 von 3"); each of the `rows` is there. Empty when so, else
// what is missing.
std::string missingFromPages(const std::string& text, const std::vector<std::string>& heads,
                             const std::vector<std::string>& rows) {
  const int pages = pdfPages(text);
  if (pages == 0) return "every page";
  std::size_t start = 0;
  for (int page = 1; page <= pages; ++page) {
    const std::size_t end = text.find('\f', start);
    std::vector<std::string> wanted = heads;
    wanted.push_back("Seite " + std::to_string(page) + " von " + std::to_string(pages));
    std::string missing;
    if (!inOrder(text.substr(start, end == std::string::npos ? std::string::npos : end - start), wanted, &missing))
      return "page " + std::to_string(page) + ": " + missing;
    start = end + 1;
  }
  for (const std::string& row : rows)
    if (text.find(row) == std::string::npos) return row;
  return {};
}

std::vector<std::string> surnames(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Zuname%03d", i);
    out.push_back(name);
  }
  return out;
}

// The height of the first word `text` of a PDF, in points; 0 without it.
double wordHeight(const BboxPdf& pdf, const std::string& text) {
  for (const Word& w : pdf.words)
    if (w.text == text) return w.yMax - w.yMin;
  return 0;
}

// Printers whose paper is not the lists' A4 (a queue set up with A5 or
// Letter): one whose paper is A5 but that has A4 as well prints the lists
// on A4, which the job names; one with no other paper than A5 or Letter
// prints them on that paper, laid out for it where they fit it (Letter:
// the type as large as on A4), else made smaller (A5). Either way each
// sheet printed (the PDF the queue hands its printer) is that paper and
// every page is whole: the list's title, the column heads and the page
// number on each, every pupil there. The lists of a run, and a single list
// from its preview (not again where it would take the same way); the jobs
// held and printed one by one.
TEST_F(CupsPrinting, ListsComeOutWholeOnAPrinterWhosePaperIsA5) {
  makeBigSchool(data, 120);
  answerDialogs();
  enum Type { AsOnA4, Smaller };
  struct Case {
    const char* queue;
    const char* ppd;
    const char* sheet;  // what it prints the lists on
    Type type;
    bool single;  // a list from its preview as well
  } cases[] = {
      {"A5_mit_A4", "QX_TEST_CUPS_PPD_A5", "A4", AsOnA4, true},  // first: the type on A4
      {"Nur_A5", "QX_TEST_CUPS_PPD_A5ONLY", "A5", Smaller, false},
      {"Nur_Letter", "QX_TEST_CUPS_PPD_LETTERONLY", "Letter", AsOnA4, true},
  };
  struct List {
    std::vector<std::string> heads, rows;
    std::string row;  // a row's name, for the size of the type
  };
  const List total = {{"Gesamtliste mit Eintragungen", "Klasse", "Zuname", "Vorname", "Projekt"}, surnames(1, 120),
                      "Zuname001"};
  const List classes[] = {
      {{"Klassenliste mit Eintragungen", "Klasse 5a", "Zuname", "Vorname", "Projekt"}, surnames(1, 5), "Zuname001"},
      {{"Klassenliste mit Eintragungen", "Klasse 5b", "Zuname", "Vorname", "Projekt"}, surnames(6, 10), "Zuname006"},
  };
  std::map<std::string, double> onA4;  // the height of a row's name per list
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue);
    const std::string printed = env("QX_TEST_CUPS_OUT") + "/" + c.queue + ".pdf";
    addQueue(c.queue, c.ppd, printed);
    tool(std::string("lpadmin -d ") + c.queue);
    tool(std::string("lpadmin -p ") + c.queue + " -o job-hold-until-default=indefinite");
    std::vector<const List*> lists;
    if (c.single) {
      printerAnswer = c.queue;
      whenPreviewOpens([](QPrintPreviewDialog& preview) { previewAction(preview, "Print")->trigger(); });
      projectdays::WINSHELL_GESAMTLISTE(nullptr);
      lists.push_back(&total);
    }
    answers = {gui::IDNO};  // no preview
    boxes.clear();
    {
      Commands commands;
      commands.picks = padded({"5a", "5b"});
      projectdays::WINSHELL_KLASSENERGEBNIS(nullptr);
    }
    answers.clear();
    EXPECT_EQ(boxes.size(), 1u);  // the preview question only
    for (const List& l : classes) lists.push_back(&l);
    const std::vector<Job> held = newJobs();
    ASSERT_EQ(held.size(), lists.size());
    for (std::size_t i = 0; i < held.size(); ++i) {
      const List& list = *lists[i];
      SCOPED_TRACE(held[i].title);
      fs::remove(printed);
      ASSERT_TRUE(printHeld(held[i].id));
      const BboxPdf pdf = bbox(printed);
      ASSERT_FALSE(pdf.pages.empty());
      EXPECT_EQ(sheets(pdf), std::vector<std::string>(pdf.pages.size(), c.sheet));
      EXPECT_EQ(missingFromPages(pdfText(printed), list.heads, list.rows), "");
      const double type = wordHeight(pdf, list.row);
      ASSERT_GT(type, 0);
      const double a4 = onA4.emplace(held[i].title, type).first->second;
      if (c.type == AsOnA4)
        EXPECT_NEAR(type, a4, 0.2);
      else
        EXPECT_LT(type, a4 * 0.9);
    }
    tool(std::string("lpadmin -x ") + c.queue);
  }
}

// The scheduler stopped (scripts/printers.sh ends it first): the service
// that does not answer is named, not "kein Drucker eingerichtet"; the lists
// are offered as PDF files, and a cancelled folder question says that
// nothing was printed or saved.
TEST(CupsServiceStopped, TheServiceThatDoesNotAnswerIsNamed) {
  if (env("QX_TEST_CUPS_STOPPED").empty()) GTEST_SKIP() << "needs scripts/printers.sh after it stopped cupsd";
  gui::ensureQtApplication();
  const fs::path root = fs::temp_directory_path() / ("qx_cups_stopped_" + std::to_string(::getpid()));
  fs::create_directories(root);
  const std::string data = root.string() + "/";
  SETGLOBAL("CDATPFAD", Value(data));
  SETGLOBAL("CREPPFAD", Value(data + "Report/"));
  makeBigSchool(data, 120);
  EXPECT_FALSE(gui::Printer::printers().answered);
  std::vector<gui::DialogShown> boxes;
  int folders = 0;
  {
    int answered = 0;
    gui::DialogAnswererScope all(gui::DialogShown::MessageBox, [&](const gui::DialogShown& b) {
      boxes.push_back(b);
      return answered++ == 0 ? gui::IDNO : gui::IDOK;  // no preview
    });
    gui::DialogAnswererScope folder(gui::DialogShown::Folder, [&](const gui::DialogShown&) {
      ++folders;
      return std::string();
    });
    Commands commands;
    commands.picks = padded(kThreeClasses);
    projectdays::WINSHELL_KLASSENERGEBNIS(nullptr);
  }
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[1].caption, "Druckdienst antwortet nicht");
  EXPECT_EQ(boxes[1].text, report::kNoServiceRunText);
  EXPECT_EQ(boxes[2].text, "Es wurde nichts gedruckt und nichts gespeichert.");
  EXPECT_EQ(folders, 1);
  fs::remove_all(root);
}

}  // namespace
}  // namespace qx::print::test
