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

// The back-ends of the output path (output.h); reports go through that.
// Prints on the named printer (empty: the system's default) with the job
// name docName; false when there is none or the job cannot start.
bool printDocument(const Document& doc, const std::string& docName, const std::string& message = {},
                   const std::string& printerName = {});
// The modal preview under `title`; its print button writes `pdfFile` when
// one is given (no printer). It opens wide enough for its tool bar, the
// print button in view.
void previewDocument(const Document& doc, const std::string& title, const std::string& docName,
                     const std::string& pdfFile, QWidget* owner);

}  // namespace qx::report
