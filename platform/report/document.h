// A laid-out report: pages of drawing operations in millimetres from the top
// left of the paper. Printer, PDF and preview all draw the same operations.
//
// Fonts are named by face ("Arial", "Courier New", ...); one map turns them
// into the installed metric-compatible faces. Text is measured at a fixed
// reference resolution, so wrap and layout do not depend on the device.
#pragma once

#include <QColor>
#include <QFont>
#include <functional>
#include <string>
#include <vector>

class QPainter;
class QWidget;

namespace qx::report {

struct FontSpec {
  std::string face = "Arial";
  double points = 10;
  bool bold = false;
  bool italic = false;
  bool operator==(const FontSpec&) const = default;
};

enum class Align { Left = 0, Center = 1, Right = 2 };

struct Op {
  enum Kind { Text, Line, Rect } kind = Text;
  // Text: x is the anchor (left edge, centre or right edge by align), y the
  // top of the text line. Line: (x, y) to (x2, y2). Rect: x, y, w, h.
  double x = 0, y = 0, x2 = 0, y2 = 0, w = 0, h = 0;
  std::string text;  // UTF-8
  FontSpec font;
  Align align = Align::Left;
  double pen = 0.2;  // mm; 0: no outline
  QColor penColor = Qt::black;
  bool fill = false;
  QColor fillColor = Qt::white;
};

struct Page {
  std::vector<Op> ops;
};

struct Document {
  double widthMm = 210, heightMm = 297;  // paper, as laid out (landscape swapped)
  bool landscape = false;
  std::vector<Page> pages;
  // All text of a page in drawing order (tests and the recording back-end).
  std::vector<std::string> texts(int page) const;
};

// The installed face for a face name of the report files.
QString mapFace(const std::string& face);
// A font sized for the reference resolution (kRefDpi).
QFont referenceFont(const FontSpec& spec);
constexpr double kRefDpi = 1200.0;
// Text width and line height (ascent + descent + leading) in mm.
double textWidthMm(const FontSpec& font, const std::string& text);
double lineHeightMm(const FontSpec& font);
// Breaks text into lines of at most widthMm: at blanks where possible, long
// words cut; line breaks ("\r\n", "\n") start new lines.
std::vector<std::string> wrapText(const FontSpec& font, const std::string& text, double widthMm);

// Draws one page on a painter whose device has the given resolution (dpi);
// the device's origin is the paper's top left corner.
void drawPage(QPainter& painter, const Page& page, double deviceDpi);

// Writes the document as a PDF file; false when the file cannot be written.
// A message, when given, shows in a progress box while the pages are drawn.
bool writePdf(const Document& doc, const std::string& path, const std::string& title,
              const std::string& message = {});

// Prints on the system's default printer with the job name docName; false
// when there is none or the job cannot start.
bool printDocument(const Document& doc, const std::string& docName, const std::string& message = {});

// Shows the modal preview (title as window title); it can print and save
// a PDF file itself.
void previewDocument(const Document& doc, const std::string& title, const std::string& docName,
                     QWidget* owner);

// Test hook for the output calls: when set, preview and print hand the
// document to the hook instead of showing a window or printing.
struct OutputRequest {
  enum Kind { Preview, Print } kind = Preview;
  std::string title, printFile, docName, message;
  const Document* document = nullptr;
};
using OutputHook = std::function<void(const OutputRequest&)>;
void setOutputHook(OutputHook hook);
const OutputHook& outputHook();

// Where the PDF goes when there is no printer: asked from the user (a file
// dialog with the suggested path); empty means cancelled. Test hook.
using PdfFileChooser = std::function<std::string(const std::string& suggested)>;
void setPdfFileChooser(PdfFileChooser chooser);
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

// The box ahead of the PDF question when no printer is set up.
inline constexpr const char* kNoPrinterCaption = "Kein Drucker";
inline constexpr const char* kNoPrinterText =
    "Es ist kein Drucker eingerichtet. Die Liste wird deshalb als PDF-Datei gespeichert; bitte wählen Sie im "
    "nächsten Fenster den Namen und den Ort der Datei.";
inline constexpr const char* kNoPrinterRunText =
    "Es ist kein Drucker eingerichtet. Die Listen werden deshalb als PDF-Dateien gespeichert, eine Datei je "
    "Liste; bitte wählen Sie im nächsten Fenster den Ordner dafür.";

// The folder of a run: asked from the user (a folder dialog starting at
// `suggested`); empty means cancelled. Test hook.
using PdfFolderChooser = std::function<std::string(const std::string& suggested)>;
void setPdfFolderChooser(PdfFolderChooser chooser);

// A file name made of a list's name: blanks at the ends and characters that
// a file name cannot hold removed, ".pdf" added ("Klassenliste 5a " ->
// "Klassenliste 5a.pdf").
std::string pdfFileName(const std::string& listName);

// Where a list goes without a printer; empty when nothing is to be written.
// Inside a run: the run's folder (asked the first time) and the list's
// name; an existing file is replaced only after Yes, else the next free
// name "<name> (2).pdf" is taken. Outside a run: the file dialog, which
// suggests the list's name in the home folder and asks before it replaces.
std::string pdfTarget(const std::string& listName);

}  // namespace qx::report
