#include "platform/report/output.h"

#include "platform/gui/app.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/printer.h"
#include "platform/gui/window.h"
#include "platform/win/files.h"

#include <QDir>
#include <QFileDialog>

#include <filesystem>
#include <set>

namespace qx::report {

namespace {

OutputHook& hookStore() {
  static OutputHook hook;
  return hook;
}

std::string homeFolder() { return QDir::homePath().toStdString() + "/"; }

std::string listName(const OutputJob& job) { return job.pdfName.empty() ? job.docName : job.pdfName; }

OutputRequest request(OutputRequest::Kind kind, const Document& doc, const OutputJob& job) {
  return {kind, job.title, job.printFile, job.docName, job.message, &doc, previewTitle(job), pdfNameFor(job)};
}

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

std::string noPrinterText(const std::string& subject) {
  return "Es ist kein Drucker eingerichtet. " + subject +
         " wird deshalb als PDF-Datei gespeichert; bitte wählen Sie im nächsten Fenster den Namen und den Ort der "
         "Datei.";
}

bool previewReport(const Document& doc, const OutputJob& job) {
  if (const OutputHook& hook = outputHook()) {
    hook(request(OutputRequest::Preview, doc, job));
    return true;
  }
  // Without a printer the preview's print button writes a PDF file: it is
  // offered under the list's name, never under the name of an existing file.
  const std::string pdf =
      gui::Printer::hasSystemDefaultPrinter() ? std::string() : freePdfPath(homeFolder(), listName(job));
  previewDocument(doc, previewTitle(job), job.docName, pdf, job.owner ? job.owner->widget() : nullptr);
  return true;
}

bool savePdf(const Document& doc, const OutputJob& job, const std::string& path) {
  if (writePdf(doc, path, job.docName, job.message)) return true;
  gui::INFOBOX(job.owner, "Druckerfehler",
               "Die Datei " + path + " konnte nicht geschrieben werden. Bitte wählen Sie einen anderen Ort.");
  return false;
}

bool printReport(const Document& doc, const OutputJob& job) {
  if (const OutputHook& hook = outputHook()) {
    hook(request(OutputRequest::Print, doc, job));
    return true;
  }
  if (!job.printer.empty()) {
    if (printDocument(doc, job.docName, job.message, job.printer)) return true;
    gui::INFOBOX(job.owner, "Druckerfehler", "Das gewählte Ausgabegerät ist ungültig!");
    return false;
  }
  // The layer's default printer may be a PDF file (gui::Printer).
  if (const std::string file = gui::Printer::defaultOutputFile(); !file.empty()) return savePdf(doc, job, file);
  if (gui::Printer::hasSystemDefaultPrinter() && printDocument(doc, job.docName, job.message)) return true;
  // In a run of lists the box and the question for the folder come once.
  if (!pdfRunAnswered())
    gui::INFOBOX(job.owner, kNoPrinterCaption, pdfRunActive() ? kNoPrinterRunText : noPrinterText(job.subject));
  const std::string file = pdfTarget(listName(job));
  if (file.empty()) return false;
  return savePdf(doc, job, file);
}

void setOutputHook(OutputHook hook) { hookStore() = std::move(hook); }
const OutputHook& outputHook() { return hookStore(); }

namespace {

struct RunState {
  int depth = 0;
  bool asked = false;
  std::string folder;             // empty after a refusal
  std::set<std::string> written;  // the files this run already named
};
RunState& runState() {
  static RunState state;
  return state;
}

std::string chooseFolder(const std::string& suggested) {
  gui::DialogShown asked;
  asked.kind = gui::DialogShown::Folder;
  asked.caption = "Ordner für die PDF-Dateien wählen";
  asked.start = suggested;
  if (const auto answered = gui::askAnswerer(asked)) return answered->chosen.value_or("");
  gui::ensureQtApplication();
  return QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Ordner für die PDF-Dateien wählen"),
                                           QString::fromStdString(suggested))
      .toStdString();
}

}  // namespace

PdfRun::PdfRun() {
  if (runState().depth++ == 0) runState() = RunState{1, false, {}, {}};
}

PdfRun::~PdfRun() {
  if (--runState().depth == 0) runState() = RunState{};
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
    const int answer = gui::messageBox(nullptr, "Abfrage",
                                       "Die Datei\r\n" + path + "\r\ngibt es schon. Soll sie überschrieben werden?",
                                       gui::MB_YESNO | gui::MB_ICONQUESTION | gui::MB_DEFBUTTON2);
    if (answer != gui::IDYES) path = freePdfPath(run.folder, listName);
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
  gui::DialogShown asked;
  asked.kind = gui::DialogShown::SaveFile;
  asked.start = suggested;
  asked.pattern = "*.pdf";
  if (const auto answered = gui::askAnswerer(asked)) return answered->chosen.value_or("");
  gui::ensureQtApplication();
  return QFileDialog::getSaveFileName(nullptr, QString(), QString::fromStdString(suggested),
                                      QStringLiteral("PDF (*.pdf)"))
      .toStdString();
}

}  // namespace qx::report
