/*
 * Turns a job's page-by-page drawing into a Document of text operations placed in millimetres.
 * runOn creates a PrintCanvas for each page and calls the subclass's printerExpose until it
 * returns false, and the finished document goes to printReport, previewReport or savePdf.
 * PrintCanvas converts canvas units (1/600 inch, y counted upwards from the bottom of the area)
 * into millimetres from the top of the sheet, measures with referenceFont at kRefDpi, and logs
 * every text with its canvas box into printed_.
 */
#include "platform/report/canvasprinter.h"

#include "platform/gui/app.h"
#include "platform/gui/printer.h"
#include "platform/win/text.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace qx::report {

namespace {

constexpr double kMmPerInch = 25.4;
// Reference-font pixels per canvas unit; metrics are divided by it to get canvas units.
constexpr double kRefPerUnit = kRefDpi / PrintCanvas::kUnitsPerInch;

// 600 units give 25.4 mm and 300 give 12.7 mm.
double unitsToMm(double units) { return units * kMmPerInch / PrintCanvas::kUnitsPerInch; }

FontSpec specOf(const QFont& font) {
  FontSpec s;
  s.face = font.family().toStdString();
  // A font sized in pixels has no point size and is taken as 10 points.
  s.points = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
  s.bold = font.bold();
  s.italic = font.italic();
  s.underline = font.underline();
  return s;
}

}  // namespace

PrintCanvas::PrintCanvas(Page& page, int number, const Document& doc, std::vector<PrintedText>& log)
    : page_(page), number_(number), left_(doc.marginLeft), top_(doc.marginTop), log_(log) {
  // A 210 mm sheet with 3 mm margins leaves 204 mm, which is 204 / 25.4 × 600 ≈ 4818.9, truncated
  // to 4818 units.
  const double w = (doc.widthMm - doc.marginLeft - doc.marginRight) / kMmPerInch * kUnitsPerInch;
  const double h = (doc.heightMm - doc.marginTop - doc.marginBottom) / kMmPerInch * kUnitsPerInch;
  size_ = QSize(static_cast<int>(w), static_cast<int>(h));
}

void PrintCanvas::textPrint(const std::string& text, int x, int y) {
  const FontSpec spec = specOf(font_);
  QFontMetricsF fm(referenceFont(spec));
  const double ascent = fm.ascent() / kRefPerUnit;
  const double descent = fm.descent() / kRefPerUnit;
  // height − y is the distance from the top of the area to the text's lower edge. Subtracting the
  // descent gives the baseline, and subtracting the ascent gives the top of the text box, which is
  // what the op stores.
  const double baseline = (height() - y) - descent;  // from the top of the area
  Op op;
  op.kind = Op::Text;
  op.text = text;
  op.font = spec;
  op.x = left_ + unitsToMm(x);
  op.y = top_ + unitsToMm(baseline - ascent);
  page_.ops.push_back(std::move(op));
  const QSize size = sizeText(text);
  log_.push_back({number_, x, y, size.width(), size.height(), text});
}

QSize PrintCanvas::sizeText(const std::string& text) const {
  QFontMetricsF fm(referenceFont(specOf(font_)));
  return {static_cast<int>(std::lround(fm.horizontalAdvance(QString::fromStdString(text)) / kRefPerUnit)),
          static_cast<int>(std::lround(fm.height() / kRefPerUnit))};
}

CanvasPrinter::CanvasPrinter(std::string jobName, std::string device) : jobName_(std::move(jobName)) {
  gui::ensureQtApplication();
  // When no default output file is set, device stays empty, so the job stays valid with no printer
  // name.
  if (device.empty()) device = gui::Printer::defaultOutputFile();
  if (win::hasExtension(device, ".pdf")) {
    outputFile_ = device;
  } else if (!device.empty()) {
    const std::vector<std::string> names = gui::Printer::printers().names;
    // A named printer that isn't in the list makes the job invalid, so start and preview refuse
    // it.
    valid_ = std::find(names.begin(), names.end(), device) != names.end();
    if (valid_) printerName_ = device;
  }
}

CanvasPrinter::~CanvasPrinter() = default;

bool CanvasPrinter::run(Document* out) { return runOn(nullptr, out); }

bool CanvasPrinter::runOn(const PageSetup* setup, Document* out) {
  Document doc;
  doc.marginLeft = doc.marginTop = doc.marginRight = doc.marginBottom = PrintCanvas::kMarginMm;
  if (setup) {
    doc.landscape = setup->landscape;
    // Landscape swaps the sheet's sides, and the margins apply to the turned sheet.
    doc.widthMm = setup->landscape ? setup->heightMm : setup->widthMm;
    doc.heightMm = setup->landscape ? setup->widthMm : setup->heightMm;
    doc.marginLeft = setup->left;
    doc.marginTop = setup->top;
    doc.marginRight = setup->right;
    doc.marginBottom = setup->bottom;
    // A printable area under 20 mm in either direction refuses the layout, and relayout reports
    // why.
    if (doc.widthMm - doc.marginLeft - doc.marginRight < 20 || doc.heightMm - doc.marginTop - doc.marginBottom < 20)
      return false;
  }
  pages_ = 0;
  printed_.clear();
  for (;;) {
    // Past kMaxPages the run fails and out is left untouched. The page on which printerExpose
    // returns false is kept, since it has been drawn.
    if (pages_ >= kMaxPages) return false;
    doc.pages.emplace_back();
    ++pages_;
    PrintCanvas canvas(doc.pages.back(), pages_, doc, printed_);
    if (!printerExpose(canvas)) break;
  }
  *out = std::move(doc);
  return true;
}

OutputJob CanvasPrinter::job() {
  OutputJob j = outputJob(jobName_, {}, jobName_, {}, {}, owner_);
  j.subject = subject_;
  j.printer = printerName_;
  // The relayout closure keeps a pointer to this printer, so the job is usable only while the
  // printer exists.
  CanvasPrinter* self = this;
  j.relayout = [self](const PageSetup& setup, Document* out, std::string* why) {
    if (self->runOn(&setup, out)) return true;
    *why = "Zwischen den Rändern bleibt auf dieser Seite zu wenig Platz.";
    return false;
  };
  return j;
}

bool CanvasPrinter::start() {
  if (!valid_) return false;
  Document doc;
  if (!run(&doc)) return false;
  // A ".pdf" device is saved as a file; otherwise the job is printed.
  if (!outputFile_.empty()) return savePdf(doc, job(), outputFile_);
  return printReport(doc, job());
}

bool CanvasPrinter::preview() {
  if (!valid_) return false;
  Document doc;
  return run(&doc) && previewReport(doc, job());
}

}  // namespace qx::report
