// The one output path of every report: the preview, the printer, or,
// without a printer, a PDF file the user names.
//
// Contract:
// - A report is laid out into a Document first; previewReport and
//   printReport then take it with an OutputJob. The lists, the jobs drawn
//   by code, the read-me print, the error protocol and the feed viewer
//   all come here; nothing else prints.
// - The preview's window title is the title the caller passes.
// - Without a printer the PDF file is named after the list: the job's
//   pdfName when set, else its document name (pdfFileName). The print file
//   never names it: it is the same for every list of a kind.
// - printReport: the test hook, else a printer the job names (one that
//   cannot print is told: "Das gewählte Ausgabegerät ist ungültig!"), else
//   the layer's PDF stand-in for the default printer
//   (gui::Printer::setDefaultOutputFile), else the default printer,
//   else the box "Kein Drucker" and the PDF file; a PDF that cannot be
//   written is told in the box "Druckerfehler". False when nothing was
//   printed or written (cancelled or failed, both already told).
#pragma once

#include "platform/report/document.h"

#include <functional>
#include <string>

namespace qx::gui {
class Window;
}

namespace qx::report {

struct OutputJob {
  std::string title;      // the preview's window title
  std::string printFile;  // the print-to-file name the caller passes
  std::string docName;    // the printer job's name
  std::string message;    // shown while the pages are drawn
  std::string pdfName;    // the list's name for a PDF file; docName when empty
  std::string subject = "Die Liste";  // what the no-printer box says is saved
  std::string printer;    // a printer by name; empty: the default printer
  gui::Window* owner = nullptr;
};

// The job of a preview or print call with the caller's four texts, the
// list's name for a PDF file and the window that owns the output.
OutputJob outputJob(const std::string& title, const std::string& printFile, const std::string& docName,
                    const std::string& message, const std::string& pdfName, gui::Window* owner);

// The rules, for the callers' tests.
std::string previewTitle(const OutputJob& job);
std::string pdfNameFor(const OutputJob& job);

bool previewReport(const Document& doc, const OutputJob& job);
bool printReport(const Document& doc, const OutputJob& job);
// Writes the PDF file straight, telling a failure in "Druckerfehler".
bool savePdf(const Document& doc, const OutputJob& job, const std::string& path);

// Test hook for the output calls: when set, preview and print hand the
// document to the hook instead of showing a window or printing.
struct OutputRequest {
  enum Kind { Preview, Print } kind = Preview;
  std::string title, printFile, docName, message;
  const Document* document = nullptr;
  std::string previewTitle;  // the preview window's title
  std::string pdfName;       // the PDF file's name without a printer
};
using OutputHook = std::function<void(const OutputRequest&)>;
void setOutputHook(OutputHook hook);
const OutputHook& outputHook();

// Where the PDF goes when there is no printer: asked from the user (a save
// dialog with the suggested path); empty means cancelled.
std::string choosePdfFile(const std::string& suggested);

// A PDF file in `folder` named after the list that does not exist yet:
// "Klassenliste 5a.pdf", else "Klassenliste 5a (2).pdf" and so on.
std::string freePdfPath(const std::string& folder, const std::string& listName);

// A run of several lists (one per class or project). Without a printer the
// user is asked once per run for a folder, and each list goes to a PDF file
// of its own there, named after the list. Runs nest; the outermost counts.
class PdfRun {
 public:
  PdfRun();
  ~PdfRun();
  PdfRun(const PdfRun&) = delete;
  PdfRun& operator=(const PdfRun&) = delete;
};
// Inside a run whose folder was already asked for (chosen or refused).
bool pdfRunAnswered();
// Inside a run at all.
bool pdfRunActive();

// The box ahead of the PDF question when no printer is set up; `subject`
// is what is saved ("Die Liste").
inline constexpr const char* kNoPrinterCaption = "Kein Drucker";
std::string noPrinterText(const std::string& subject);
inline constexpr const char* kNoPrinterRunText =
    "Es ist kein Drucker eingerichtet. Die Listen werden deshalb als PDF-Dateien gespeichert, eine Datei je "
    "Liste; bitte wählen Sie im nächsten Fenster den Ordner dafür.";

// A file name made of a list's name: blanks at the ends and characters that
// a file name cannot hold removed, ".pdf" added ("Klassenliste 5a " ->
// "Klassenliste 5a.pdf").
std::string pdfFileName(const std::string& listName);

// Where a list goes without a printer; empty when nothing is to be written.
// Inside a run: the run's folder (asked the first time) and the list's
// name; an existing file is replaced only after Yes, else the next free
// name "<name> (2).pdf" is taken; a file this run named itself is never
// replaced and gets the next free name without a question. Outside a run: the file dialog, which
// suggests the list's name in the home folder and asks before it replaces.
std::string pdfTarget(const std::string& listName);

}  // namespace qx::report
