#include "platform/report/output.h"

#include "platform/gui/app.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/printer.h"
#include "platform/gui/window.h"
#include "platform/report/output_testing.h"
#include "platform/report/pdfahead.h"
#include "platform/win/files.h"

#include <QDir>
#include <QPrinter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

namespace qx::report {

namespace {

OutputHook& hookStore() {
  static OutputHook hook;
  return hook;
}

// Empty without a home folder: the dialogs then start in the current folder.
std::string homeFolder() { return win::withSlash(win::homeFolder()); }

std::string listName(const OutputJob& job) { return job.pdfName.empty() ? job.docName : job.pdfName; }

OutputRequest request(OutputRequest::Kind kind, const Document& doc, const OutputJob& job) {
  return {kind, job.title, job.printFile, job.docName, job.message, &doc, previewTitle(job), pdfNameFor(job)};
}

// Where a list goes: a printer (with the print dialog's choices) or a PDF file.
struct Destination {
  std::string printer;
  std::string pdfFile;
  gui::PrintOptions options;
};

struct RunState {
  int depth = 0;
  bool asked = false;
  std::string folder;             // empty after a refusal
  std::set<std::string> written;  // the files this run already named
  std::optional<bool> replace;    // the answer about files of the same names
  // The printer: chosen where none is the default (empty: cancelled).
  std::optional<Destination> chosen;
  int printed = 0;                        // lists the printer took
  bool stoppedTold = false;
  std::optional<bool> pdfAfterRefusal;    // the answer after a refused job
  bool nothingTold = false;
  // The printers, their borders and their paper per sheet: asked once per run.
  std::optional<gui::PrinterList> printers;
  std::map<std::tuple<std::string, double, double>, std::optional<gui::PrinterBorder>> borders;
  std::map<std::tuple<std::string, double, double>, gui::PrinterPaper> papers;
  // Lists printed in turn: how many, how each is laid out, those laid out
  // and not printed yet, each with its PDF drawn ahead, the one out now,
  // and where the PDFs drawn ahead go ("" a PDF file, else the printer).
  std::size_t count = 0;
  const LayOut* layOut = nullptr;
  struct Turn {
    std::optional<Listing> list;  // none: it could not be laid out
    ahead::Drawing pdf;
  };
  std::map<std::size_t, Turn> laidOut;
  std::size_t at = 0;
  std::optional<std::string> drawnFor;
};
RunState& runState() {
  static RunState state;
  return state;
}

// The subject as the middle of a sentence ("Die Liste" -> "die Liste").
std::string lowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

void tellNothingDone(gui::Window* owner) {
  RunState& run = runState();
  if (run.nothingTold) return;
  run.nothingTold = run.depth > 0;
  gui::INFOBOX(owner, "Hinweis", kNothingDoneText);
}

// Without a printer or print service: the box (once per run) and the PDF file.
bool toPdfInstead(const Document& doc, const OutputJob& job, const std::string& caption, const std::string& text) {
  if (!pdfRunAnswered()) gui::INFOBOX(job.owner, caption, text);
  const std::string file = pdfTarget(listName(job));
  if (file.empty()) {
    tellNothingDone(job.owner);
    return false;
  }
  return savePdf(doc, job, file);
}

void logSilence(const std::string& error) { qWarning("printer: the print service does not answer: %s", error.c_str()); }

// The printers, the silence logged.
gui::PrinterList askPrinters() {
  gui::PrinterList printers = gui::Printer::printers();
  if (!printers.answered) logSilence(printers.error);
  return printers;
}

bool noPrinterAtAll(const Document& doc, const OutputJob& job, const gui::PrinterList& printers) {
  if (!printers.answered) {
    return toPdfInstead(doc, job, kNoServiceCaption, pdfRunActive() ? kNoServiceRunText : noServiceText(job.subject));
  }
  return toPdfInstead(doc, job, kNoPrinterCaption, pdfRunActive() ? kNoPrinterRunText : noPrinterText(job.subject));
}

gui::PrintOptions optionsOf(const QPrinter& p) {
  gui::PrintOptions o;
  o.copies = std::max(1, p.copyCount());
  o.collate = p.collateCopies();
  if (p.printRange() == QPrinter::PageRange && p.fromPage() > 0)
    o.pageRanges = std::to_string(p.fromPage()) + "-" + std::to_string(std::max(p.fromPage(), p.toPage()));
  switch (p.duplex()) {
    case QPrinter::DuplexNone: o.sides = "one-sided"; break;
    case QPrinter::DuplexLongSide: o.sides = "two-sided-long-edge"; break;
    case QPrinter::DuplexShortSide: o.sides = "two-sided-short-edge"; break;
    case QPrinter::DuplexAuto: break;
  }
  o.monochrome = p.colorMode() == QPrinter::GrayScale;
  return o;
}

// The print dialog: a printer of `names` (preselected: `current`) or a PDF
// file, with the dialog's choices; none when cancelled. The page set-up the
// dialog changes is followed through `page`.
std::optional<Destination> printDialog(QPrinter& printer, const std::vector<std::string>& names,
                                       const std::string& current, QWidget* parent, gui::Window* owner) {
  const std::optional<gui::PrintChoice> chosen = gui::printDialog(printer, owner, "Drucken", names, current, parent);
  if (!chosen) return std::nullopt;
  Destination d;
  if (!chosen->setUp) {
    d.printer = chosen->printer;
    return d;
  }
  if (printer.outputFormat() == QPrinter::PdfFormat)
    d.pdfFile = printer.outputFileName().toStdString();
  else
    d.printer = printer.printerName().toStdString();
  d.options = optionsOf(printer);
  return d;
}

// The content kept inside what the printer can print: its border counts on
// every side the sheet may be turned to.
Document insidePrintableArea(const Document& doc, const std::string& printer) {
  const PageSetup setup = pageSetupOf(doc);
  auto& borders = runState().borders;
  const auto key = std::make_tuple(printer, setup.widthMm, setup.heightMm);
  auto known = borders.find(key);
  if (known == borders.end())
    known = borders.emplace(key, gui::Printer::border(printer, setup.widthMm, setup.heightMm)).first;
  const std::optional<gui::PrinterBorder>& b = known->second;
  if (!b) return doc;
  if (!doc.landscape && doc.widthMm <= doc.heightMm) return fitInside(doc, b->left, b->top, b->right, b->bottom);
  const double across = std::max(b->top, b->bottom), along = std::max(b->left, b->right);
  return fitInside(doc, across, along, across, along);
}

// A list as a printer gets it, and the name of its paper for the job.
struct OnPrinter {
  Document doc;
  std::string media;
};

// A printer without the list's sheet gets the list laid out again for its
// own paper with the list's margins, as a page set-up would; a list that
// cannot be laid out there is made smaller to fit that paper. Nothing is
// cut off either way.
OnPrinter forPrinter(const Document& doc, const OutputJob& job, const std::string& printer) {
  PageSetup setup = pageSetupOf(doc);
  auto& papers = runState().papers;
  const auto key = std::make_tuple(printer, setup.widthMm, setup.heightMm);
  auto known = papers.find(key);
  if (known == papers.end())
    known = papers.emplace(key, gui::Printer::paper(printer, setup.widthMm, setup.heightMm)).first;
  const gui::PrinterPaper& paper = known->second;
  if (paper.asked) return {insidePrintableArea(doc, printer), paper.media};
  setup.widthMm = paper.widthMm;
  setup.heightMm = paper.heightMm;
  Document again;
  std::string why;
  auto onPaper = [&setup](const Document& d) {
    const PageSetup s = pageSetupOf(d);
    return std::fabs(s.widthMm - setup.widthMm) < 0.1 && std::fabs(s.heightMm - setup.heightMm) < 0.1;
  };
  if (job.relayout && job.relayout(setup, &again, &why) && onPaper(again))
    return {insidePrintableArea(again, printer), paper.media};
  qInfo("printer: %s made smaller for %s (%s)", jobTitle(job).c_str(), paper.media.c_str(),
        why.empty() ? "no other layout" : why.c_str());
  return {insidePrintableArea(onSheet(doc, setup), printer), paper.media};
}

bool refusedByPrinter(const Document& doc, const OutputJob& job, const std::string& printer,
                      const gui::PrintResult& result) {
  RunState& run = runState();
  if (!run.pdfAfterRefusal) {
    std::string text = "Der Drucker „" + printer + "“ " + result.reason + ". ";
    if (!pdfRunActive())
      text += "Es wurde nichts gedruckt.\r\n\r\nSoll " + lowerFirst(job.subject) +
              " stattdessen als PDF-Datei gespeichert werden?";
    else if (run.printed == 0)
      text += "Es wurde nichts gedruckt.\r\n\r\nSollen die Listen stattdessen als PDF-Dateien gespeichert werden, "
              "eine Datei je Liste?";
    else
      text += std::to_string(run.printed) + (run.printed == 1 ? " Liste wurde" : " Listen wurden") +
              " gedruckt, die übrigen nicht.\r\n\r\nSollen die übrigen Listen stattdessen als PDF-Dateien gespeichert "
              "werden, eine Datei je Liste?";
    const int answer = gui::messageBox(job.owner, "Druckerfehler", text, gui::MB_YESNO | gui::MB_ICONEXCLAMATION);
    run.pdfAfterRefusal = answer == gui::IDYES;
  }
  if (!*run.pdfAfterRefusal) return false;
  const std::string file = pdfTarget(listName(job));
  if (file.empty()) {
    tellNothingDone(job.owner);
    return false;
  }
  return savePdf(doc, job, file);
}

// A print service that does not answer is waited for once per run, not
// once per list.
gui::PrinterList runPrinters() {
  RunState& run = runState();
  if (run.depth == 0) return askPrinters();
  if (!run.printers) run.printers = askPrinters();
  return *run.printers;
}

// List `i` of the lists printed in turn, laid out when first asked for.
RunState::Turn& turnAt(std::size_t i) {
  RunState& run = runState();
  auto it = run.laidOut.find(i);
  if (it == run.laidOut.end()) {
    it = run.laidOut.emplace(i, RunState::Turn{}).first;
    if (Listing l; (*run.layOut)(i, &l)) {
      // For another page the run lays the list out again.
      if (!l.job.relayout)
        l.job.relayout = [layOut = run.layOut, i](const PageSetup& page, Document* out, std::string* why) {
          Listing again;
          again.page = page;
          if (!(*layOut)(i, &again)) {
            *why = "Die Liste lässt sich für diese Seite nicht einrichten.";
            return false;
          }
          *out = std::move(again.doc);
          return true;
        };
      it->second.list = std::move(l);
    }
  }
  return it->second;
}

// Lists printed in turn: the PDFs of the next ones are drawn ahead for
// `where` ("" a PDF file, else that printer), the list now out being
// written there.
void drawNext(const std::string& where) {
  RunState& run = runState();
  if (!run.layOut) return;
  if (run.drawnFor != where) {
    for (auto& [i, turn] : run.laidOut) turn.pdf.reset();
    run.drawnFor = where;
  }
  const std::size_t end = std::min(run.count, run.at + 1 + static_cast<std::size_t>(ahead::window()));
  for (std::size_t i = run.at + 1; i < end; ++i) {
    RunState::Turn& next = turnAt(i);
    if (next.list && !next.pdf)
      next.pdf = ahead::draw(where.empty() ? next.list->doc : forPrinter(next.list->doc, next.list->job, where).doc,
                             jobTitle(next.list->job));
  }
}

// Writes `out`, the list `doc` as it goes to `where`, as the PDF file: the
// one drawn ahead when `doc` is the list now out of a run, else drawn here.
bool writeFor(const std::string& where, const Document& doc, const Document& out, const OutputJob& job,
              const std::string& path) {
  RunState& run = runState();
  const auto now = run.laidOut.find(run.at);
  if (run.layOut && run.drawnFor == where && now != run.laidOut.end() && now->second.pdf &&
      &now->second.list->doc == &doc) {
    const std::optional<QByteArray> pdf = ahead::take(std::exchange(now->second.pdf, nullptr), job.message);
    return pdf && storePdf(path, *pdf);
  }
  return writePdf(out, path, jobTitle(job), job.message);
}

// The user refused the run (the folder for its PDF files, the printer
// where none is the default, the PDF files after a refused job): no list
// after it goes out.
bool refused() {
  const RunState& run = runState();
  return (run.asked && run.folder.empty()) || run.pdfAfterRefusal == false ||
         (run.chosen && run.chosen->printer.empty() && run.chosen->pdfFile.empty());
}

// Hands the list to a printer as a PDF document; true only when it took it.
bool toPrinter(const Document& doc, const OutputJob& job, const std::string& printer,
               const gui::PrintOptions& options) {
  RunState& run = runState();
  // After a refusal in this run the other lists follow the answer given.
  if (run.pdfAfterRefusal) return refusedByPrinter(doc, job, printer, {});
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/qxdruck-XXXXXX"));
  const std::string file = folder.isValid() ? folder.filePath(QStringLiteral("druck.pdf")).toStdString() : "";
  const std::string title = jobTitle(job);
  drawNext(printer);
  const OnPrinter out = forPrinter(doc, job, printer);
  if (file.empty() || !writeFor(printer, doc, out.doc, job, file)) {
    gui::INFOBOX(job.owner, "Druckerfehler",
                 "Die Druckdatei für den Drucker „" + printer +
                     "“ konnte nicht geschrieben werden; es wurde nichts gedruckt. Bitte prüfen Sie den freien Platz "
                     "im Ordner " + QDir::tempPath().toStdString() + ".");
    return false;
  }
  gui::PrintOptions named = options;
  named.media = out.media;
  const gui::PrintResult result = gui::Printer::submitPdf(printer, file, title, named);
  if (result.jobId > 0) {
    ++run.printed;
    if (result.stopped && !run.stoppedTold) {
      run.stoppedTold = run.depth > 0;
      gui::INFOBOX(job.owner, "Drucker angehalten",
                   "Der Drucker „" + printer + "“ ist angehalten. " +
                       (pdfRunActive() ? std::string("Die Listen warten in seiner Warteschlange und werden")
                                       : job.subject + " wartet in seiner Warteschlange und wird") +
                       " gedruckt, sobald der Drucker wieder freigegeben ist.");
    }
    return true;
  }
  if (!result.answered) {
    logSilence(result.detail);
    gui::PrinterList none;
    none.error = result.detail;
    return noPrinterAtAll(doc, job, none);
  }
  return refusedByPrinter(doc, job, printer, result);
}

// The one printer of the run where none is the default: asked once.
std::optional<Destination> chosenPrinter(const gui::PrinterList& printers, const OutputJob& job) {
  RunState& run = runState();
  if (!run.chosen) {
    QPrinter printer(QPrinter::HighResolution);
    run.chosen = printDialog(printer, printers.names, {}, nullptr, job.owner).value_or(Destination{});
  }
  if (run.chosen->printer.empty() && run.chosen->pdfFile.empty()) return std::nullopt;
  return run.chosen;
}

// A run of one list where no run is open.
class OneList {
 public:
  OneList() : own_(runState().depth == 0) {
    if (own_) runState() = RunState{};
  }
  ~OneList() {
    if (own_) runState() = RunState{};
  }

 private:
  bool own_;
};

}  // namespace

OutputJob outputJob(const std::string& title, const std::string& printFile, const std::string& docName,
                    const std::string& message, const std::string& pdfName, gui::Window* owner) {
  OutputJob j;
  j.title = title;
  j.printFile = printFile;
  j.docName = docName;
  j.message = message;
  j.pdfName = pdfName;
  j.owner = owner;
  return j;
}

std::string previewTitle(const OutputJob& job) { return job.title; }

std::string pdfNameFor(const OutputJob& job) { return pdfFileName(listName(job)); }

std::string jobTitle(const OutputJob& job) {
  const std::string file = pdfNameFor(job);
  return file.substr(0, file.size() - 4);
}

std::string noPrinterText(const std::string& subject) {
  return "Es ist kein Drucker eingerichtet. " + subject +
         " wird deshalb als PDF-Datei gespeichert; bitte wählen Sie im nächsten Fenster den Namen und den Ort der "
         "Datei.";
}

std::string noServiceText(const std::string& subject) {
  return "Der Druckdienst antwortet nicht, es kann zurzeit nicht gedruckt werden. " + subject +
         " wird deshalb als PDF-Datei gespeichert; bitte wählen Sie im nächsten Fenster den Namen und den Ort der "
         "Datei.";
}

bool previewReport(const Document& doc, const OutputJob& job) {
  if (const OutputHook& hook = outputHook()) {
    hook(request(OutputRequest::Preview, doc, job));
    return true;
  }
  PreviewActions actions;
  actions.relayout = job.relayout;
  actions.print = [&job](QPrinter& printer, PrinterPage& page, QWidget* preview) {
    OneList one;
    const gui::PrinterList printers = askPrinters();
    if (!printers.answered || printers.names.empty()) return noPrinterAtAll(page.document(), job, printers);
    const std::optional<Destination> d =
        printDialog(printer, printers.names, printers.defaultName, preview, job.owner);
    if (!d) return false;
    // The print dialog may have changed the page: the pages follow.
    if (std::string why; !page.follow(&why)) {
      gui::messageBox(job.owner, "Seite einrichten", why + "\r\nEs wurde nichts gedruckt.",
                      gui::MB_OK | gui::MB_ICONEXCLAMATION);
      return false;
    }
    if (!d->pdfFile.empty()) return savePdf(page.document(), job, d->pdfFile);
    return toPrinter(page.document(), job, d->printer, d->options);
  };
  previewDocument(doc, previewTitle(job), jobTitle(job), job.owner ? job.owner->widget() : nullptr, actions);
  return true;
}

bool savePdf(const Document& doc, const OutputJob& job, const std::string& path) {
  drawNext("");
  const bool replaces = win::isRegularFile(path);
  if (writeFor("", doc, doc, job, path)) return true;
  const std::string kept = replaces ? "; die bisherige Datei ist unverändert geblieben" : "";
  gui::INFOBOX(job.owner, "Druckerfehler",
               "Die Datei " + path + " konnte nicht geschrieben werden" + kept + ". Bitte wählen Sie einen anderen Ort.");
  return false;
}

bool printReport(const Document& doc, const OutputJob& job) {
  if (const OutputHook& hook = outputHook()) {
    hook(request(OutputRequest::Print, doc, job));
    return true;
  }
  OneList one;
  if (!job.printer.empty()) {
    const gui::PrinterList printers = runPrinters();
    if (std::find(printers.names.begin(), printers.names.end(), job.printer) == printers.names.end()) {
      gui::INFOBOX(job.owner, "Druckerfehler", "Das gewählte Ausgabegerät ist ungültig!");
      return false;
    }
    return toPrinter(doc, job, job.printer, {});
  }
  // The layer's default printer may be a PDF file (gui::Printer).
  if (const std::string file = gui::Printer::defaultOutputFile(); !file.empty()) return savePdf(doc, job, file);
  const gui::PrinterList printers = runPrinters();
  if (!printers.answered || printers.names.empty()) return noPrinterAtAll(doc, job, printers);
  if (!printers.defaultName.empty()) return toPrinter(doc, job, printers.defaultName, {});
  const std::optional<Destination> d = chosenPrinter(printers, job);
  if (!d) return false;
  if (!d->pdfFile.empty()) return savePdf(doc, job, d->pdfFile);
  return toPrinter(doc, job, d->printer, d->options);
}

void setOutputHook(OutputHook hook) { hookStore() = std::move(hook); }
const OutputHook& outputHook() { return hookStore(); }

namespace {

std::string chooseFolder(const std::string& suggested) {
  return gui::folderDialog(nullptr, "Ordner für die PDF-Dateien wählen", suggested).value_or("");
}

}  // namespace

PrintRun::PrintRun() {
  if (runState().depth++ == 0) {
    runState() = RunState{};
    runState().depth = 1;
  }
}

PrintRun::~PrintRun() {
  if (--runState().depth == 0) runState() = RunState{};
}

void printInTurn(std::size_t count, const LayOut& layOut, const std::function<void(std::size_t, bool)>& printed) {
  PrintRun inRun;
  // The run's lists for this call only; the PDFs drawn ahead go with them,
  // not drawn when nobody has started them yet.
  struct InTurn {
    InTurn(std::size_t count, const LayOut& layOut) : run(runState()) {
      run.count = count;
      run.layOut = &layOut;
    }
    ~InTurn() {
      run.count = 0;
      run.layOut = nullptr;
      run.laidOut.clear();
      run.at = 0;
      run.drawnFor.reset();
    }
    RunState& run;
  } turn(count, layOut);
  for (std::size_t i = 0; i < count && !refused(); ++i) {
    turn.run.at = i;
    if (const std::optional<Listing>& list = turnAt(i).list) {
      const bool ok = printReport(list->doc, list->job);
      if (printed) printed(i, ok);
    }
    turn.run.laidOut.erase(i);
  }
}

bool pdfRunAnswered() { return runState().depth > 0 && runState().asked; }

bool pdfRunActive() { return runState().depth > 0; }

std::string pdfFileName(const std::string& listName) {
  std::string out;
  for (unsigned char c : listName) {
    if (c < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
        c == '|')
      out += ' ';
    else
      out += static_cast<char>(c);
  }
  const std::size_t b = out.find_first_not_of(" .");
  if (b == std::string::npos) return "Liste.pdf";
  out = out.substr(b, out.find_last_not_of(' ') - b + 1);
  return out + ".pdf";
}

std::string replaceQuestion(const std::string& folder, const std::string& fileName) {
  return "Im Ordner\r\n" + folder + "\r\ngibt es schon PDF-Dateien mit den Namen dieser Listen, zum Beispiel „" +
         fileName +
         "“.\r\n\r\nSollen alle diese Dateien überschrieben werden?\r\n\r\n„Ja“ ersetzt sie, „Nein“ legt die neuen "
         "Dateien mit einer Nummer im Namen daneben, etwa „" +
         fileName.substr(0, fileName.size() - 4) + " (2).pdf“.";
}

std::string pdfTarget(const std::string& listName) {
  const std::string name = pdfFileName(listName);
  RunState& run = runState();
  if (run.depth == 0) return choosePdfFile(homeFolder() + name);
  if (!run.asked) {
    run.asked = true;
    run.folder = win::withSlash(chooseFolder(homeFolder()));
  }
  if (run.folder.empty()) return {};
  std::string path = run.folder + name;
  // A list of this run never replaces another one of the same run.
  if (run.written.count(path)) {
    path = freePdfPath(run.folder, listName);
  } else if (win::pathExists(path)) {
    if (!run.replace) {
      const int answer = gui::messageBox(nullptr, "Abfrage", replaceQuestion(run.folder, name),
                                         gui::MB_YESNO | gui::MB_ICONQUESTION | gui::MB_DEFBUTTON2);
      run.replace = answer == gui::IDYES;
    }
    if (!*run.replace) path = freePdfPath(run.folder, listName);
  }
  if (!path.empty()) run.written.insert(path);
  return path;
}

std::string freePdfPath(const std::string& folder, const std::string& listName) {
  const std::string name = pdfFileName(listName);
  std::string path = folder + name;
  if (!win::pathExists(path)) return path;
  const std::string stem = name.substr(0, name.size() - 4);
  for (int n = 2; n < 1000; ++n) {
    path = folder + stem + " (" + std::to_string(n) + ").pdf";
    if (!win::pathExists(path)) return path;
  }
  return {};
}

std::string choosePdfFile(const std::string& suggested) {
  return gui::saveFileDialog(nullptr, "", suggested, "*.pdf", "PDF (*.pdf)").value_or("");
}

}  // namespace qx::report
