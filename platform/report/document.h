// A laid-out report: pages of drawing operations in millimetres from the top
// left of the paper. Printer, PDF and preview all draw the same operations.
//
// Fonts are named by face ("Arial", "Courier New", ...); one map turns them
// into the installed metric-compatible faces. Text is measured at a fixed
// reference resolution, so wrap and layout do not depend on the device.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <functional>
#include <string>
#include <vector>

class QPainter;
class QPrinter;
class QWidget;

namespace qx::report {

struct FontSpec {
  std::string face = "Arial";
  double points = 10;
  bool bold = false;
  bool italic = false;
  bool underline = false;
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

// A sheet and the margins a list keeps on it: what the preview's page
// set-up shows and changes.
struct PageSetup {
  double widthMm = 210, heightMm = 297;  // the sheet, upright
  bool landscape = false;
  double left = 0, top = 0, right = 0, bottom = 0;  // mm
  // The same sheet and margins, to a tenth of a millimetre.
  bool sameAs(const PageSetup& other) const;
};

struct Document {
  double widthMm = 210, heightMm = 297;  // paper, as laid out (landscape swapped)
  bool landscape = false;
  double marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;  // the list's own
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

// The sheet and margins a document was laid out for.
PageSetup pageSetupOf(const Document& doc);

// Where a document's content lies: the smallest rectangle (mm from the
// sheet's top left) around every text, line and box; empty without any.
struct Extent {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool empty = true;
};
Extent contentExtent(const Document& doc);
// The document with its content inside the area that leaves `left`, `top`,
// `right` and `bottom` mm of the sheet free: unchanged where it already
// lies inside; else moved, and scaled down only where it is larger than the
// area.
Document fitInside(const Document& doc, double left, double top, double right, double bottom);

// The document on another sheet (`sheet`'s measures, upright; the
// document's orientation and margins kept in proportion): its content made
// smaller where the sheet is smaller, nothing of it cut off.
Document onSheet(const Document& doc, const PageSetup& sheet);

// Draws one page on a painter whose device has the given resolution (dpi);
// the device's origin is the paper's top left corner.
void drawPage(QPainter& painter, const Page& page, double deviceDpi);

// Writes the document as a PDF file; false when the file cannot be written.
// A message, when given, shows in a progress box while the pages are drawn.
[[nodiscard]] bool writePdf(const Document& doc, const std::string& path, const std::string& title,
                            const std::string& message = {});
// The document's PDF in memory, without a progress box; usable on any
// thread once the application is up. `eachPage` is called after each page.
[[nodiscard]] bool renderPdf(const Document& doc, const std::string& title, QByteArray* out,
                             const std::function<void()>& eachPage = {});
// Writes a PDF made already (renderPdf) as the file, beside it first and
// renamed over it; false when it cannot be written whole (the file it was
// to replace stays as it was).
[[nodiscard]] bool storePdf(const std::string& path, const QByteArray& pdf);

// Lays a list out again for another sheet or other margins; false with
// the reason when it cannot be laid out there.
using Relayout = std::function<bool(const PageSetup&, Document*, std::string* why)>;

// A document on a printer's page (the preview's, a print dialog's): the
// printer gets the document's sheet and margins; after a dialog changed
// them, follow() lays the document out for the new page (true) or puts the
// document's page back on the printer and says why (false).
class PrinterPage {
 public:
  PrinterPage(QPrinter& printer, Document& doc, Relayout relayout);
  bool follow(std::string* why);
  const Document& document() const { return doc_; }

 private:
  void put();
  QPrinter& printer_;
  Document& doc_;
  Relayout relayout_;
  PageSetup onPrinter_;  // the printer's page as it took the document's
};

// The back-end of the output path's preview (output.h); reports go
// through that. The modal preview under `title`, wide enough for its tool
// bar, the print button in view. A change of the page (its page set-up, the
// orientation buttons) lays the pages out again through `relayout`, or is
// refused with its reason and the page stays; without `relayout` every
// change is refused. The print button calls `print` with the preview's
// printer and page (the pages as shown); true closes the preview.
struct PreviewActions {
  Relayout relayout;
  std::function<bool(QPrinter& printer, PrinterPage& page, QWidget* preview)> print;
};
void previewDocument(const Document& doc, const std::string& title, const std::string& docName, QWidget* owner,
                     const PreviewActions& actions);

}  // namespace qx::report
