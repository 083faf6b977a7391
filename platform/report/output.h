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
//   (gui::Printer::setDefaultOutputFile), else the default printer, else,
//   where printers exist but none is the default, the one the user chooses
//   (once per run). Without a printer, or when the print service does not
//   answer, a box says which and the list goes to a PDF file. A list counts
//   as printed only when the printer took the job; one it refuses is told
//   with the printer's name and the reason, and saving it as a PDF file is
//   offered. A printer that is stopped keeps the jobs: told once per run.
//   The job is named after the list (jobTitle) and names its paper; its
//   content is kept inside the printer's printable area. A printer without
//   the list's sheet gets the list laid out for its own paper (through
//   OutputJob::relayout, for a run's lists through its LayOut), or, where
//   it does not fit there, made smaller to that paper. A PDF that cannot be
//   written is told in the box "Druckerfehler" (a file it was to replace
//   stays as it was, and the box says so). Cancelling the file or folder question after
//   such a box says that nothing was printed or saved. False when nothing
//   was printed or written (cancelled or failed, both already told).
// - The preview's print button goes the same way, with the print dialog's
//   choices; its page set-up lays the list out again (OutputJob::relayout).
#pragma once

#include "platform/report/document.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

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
  Relayout relayout;      // the list for another page; none: the page is fixed
};

// The job of a preview or print call with the caller's four texts, the
// list's name for a PDF file and the window that owns the output.
OutputJob outputJob(const std::string& title, const std::string& printFile, const std::string& docName,
                    const std::string& message, const std::string& pdfName, gui::Window* owner);

// The rules, for the callers' tests.
std::string previewTitle(const OutputJob& job);
std::string pdfNameFor(const OutputJob& job);
// The printer job's and the PDF document's title: the list's name, trimmed
// ("Klassenliste 5a mit Eintragungen").
std::string jobTitle(const OutputJob& job);

bool previewReport(const Document& doc, const OutputJob& job);
bool printReport(const Document& doc, const OutputJob& job);
// Writes the PDF file straight, telling a failure in "Druckerfehler".
[[nodiscard]] bool savePdf(const Document& doc, const OutputJob& job, const std::string& path);

// What preview and print hand to the output hook (output_testing.h)
// instead of showing a window or printing, when one is set.
struct OutputRequest {
  enum Kind { Preview, Print } kind = Preview;
  std::string title, printFile, docName, message;
  const Document* document = nullptr;
  std::string previewTitle;  // the preview window's title
  std::string pdfName;       // the PDF file's name without a printer
};
using OutputHook = std::function<void(const OutputRequest&)>;
const OutputHook& outputHook();

// Where the PDF goes when there is no printer: asked from the user (a save
// dialog with the suggested path); empty means cancelled.
std::string choosePdfFile(const std::string& suggested);

// A PDF file in `folder` named after the list that does not exist yet:
// "Klassenliste 5a.pdf", else "Klassenliste 5a (2).pdf" and so on.
std::string freePdfPath(const std::string& folder, const std::string& listName);

// A run of several lists (one per class or project). Without a printer the
// user is asked once per run for a folder, and each list goes to a PDF file
// of its own there, named after the list; files there of the same names are
// asked about once. The printer's choice (no default), its refusal and its
// stop are asked or told once per run. Runs nest; the outermost counts.
class PrintRun {
 public:
  PrintRun();
  ~PrintRun();
  PrintRun(const PrintRun&) = delete;
  PrintRun& operator=(const PrintRun&) = delete;
};
// One list of a run, laid out, with its job.
struct Listing {
  Document doc;
  OutputJob job;
  std::optional<PageSetup> page;  // set by the run: lay the list out for this page
};
// Lays out list `i` of a run (for `out->page` when the run sets it); false
// when it cannot be laid out (told by the caller, it is left out).
using LayOut = std::function<bool(std::size_t i, Listing* out)>;
// Prints `count` lists of a run one after another, each as printReport
// would (a run of its own, or part of the caller's). Each list is laid out
// once, in order, a few ahead of the one printed: while one list is
// written, the PDFs of the next ones are drawn on worker threads for where
// the run's lists go (pdfahead.h). The files and jobs are the same as
// printed one by one; a list whose drawing failed is told as a file that
// could not be written. `printed` hears the result of each list printed.
// Once the user refuses the run (no folder, no printer chosen, no PDF files
// after a refused job) it ends: no list after that is laid out or drawn.
void printInTurn(std::size_t count, const LayOut& layOut, const std::function<void(std::size_t, bool)>& printed);
// Inside a run whose folder was already asked for (chosen or refused).
bool pdfRunAnswered();
// Inside a run at all.
bool pdfRunActive();
// The question for a run's folder that holds files of the run's names.
std::string replaceQuestion(const std::string& folder, const std::string& fileName);

// The box ahead of the PDF question when no printer is set up; `subject`
// is what is saved ("Die Liste").
inline constexpr const char* kNoPrinterCaption = "Kein Drucker";
std::string noPrinterText(const std::string& subject);
inline constexpr const char* kNoPrinterRunText =
    "Es ist kein Drucker eingerichtet. Die Listen werden deshalb als PDF-Dateien gespeichert, eine Datei je "
    "Liste; bitte wählen Sie im nächsten Fenster den Ordner dafür.";
// The same when the print service does not answer.
inline constexpr const char* kNoServiceCaption = "Druckdienst antwortet nicht";
std::string noServiceText(const std::string& subject);
inline constexpr const char* kNoServiceRunText =
    "Der Druckdienst antwortet nicht, es kann zurzeit nicht gedruckt werden. Die Listen werden deshalb als "
    "PDF-Dateien gespeichert, eine Datei je Liste; bitte wählen Sie im nächsten Fenster den Ordner dafür.";
// After a cancelled file or folder question.
inline constexpr const char* kNothingDoneText = "Es wurde nichts gedruckt und nichts gespeichert.";

// A file name made of a list's name: blanks at the ends and characters that
// a file name cannot hold removed, ".pdf" added ("Klassenliste 5a " ->
// "Klassenliste 5a.pdf").
std::string pdfFileName(const std::string& listName);

// Where a list goes without a printer; empty when nothing is to be written.
// Inside a run: the run's folder (asked the first time) and the list's
// name; the first list whose file exists there asks once, naming the
// folder, whether existing files are replaced (Yes: all of them) or the new
// ones are put beside them under the next free name "<name> (2).pdf" (No);
// a file this run named itself is never replaced and gets the next free
// name without a question. Outside a run: the file dialog, which suggests
// the list's name in the home folder and asks before it replaces.
std::string pdfTarget(const std::string& listName);

}  // namespace qx::report
