/*
 * RpPrinter records a drawn job's calls as a Document: the text, line and rectangle calls append
 * ops to the last page, their positions shifted by the margins. runOn drives the job: PRINTSTART
 * once, then a page with its header and body until the body returns anything but -1. job() builds
 * the OutputJob whose relayout runs the job again for another page set-up; PrintPreview and Print
 * lay the list out and hand it to previewReport or printReport.
 */
#include "platform/report/rpprinter.h"

#include "platform/gui/window.h"


namespace qx::report {

RpPrinter::RpPrinter(gui::Window* owner, RpPrinterJob* job) : owner_(owner), job_(job) {}

// Each call also resets italic and underline to off.
void RpPrinter::SetFont(const std::string& face, double points, bool bold) {
  font_.face = face;
  font_.points = points;
  font_.bold = bold;
  font_.italic = false;
  font_.underline = false;
}

// Alignment 1 centres, 2 aligns right, any other value left; without a row the current PRow is
// used, and calls made while no page exists are dropped.
void RpPrinter::TextOut(std::optional<double> row, double column, const std::string& text, int alignment) {
  if (doc_.pages.empty()) return;
  Op op;
  op.kind = Op::Text;
  op.text = text;
  op.font = font_;
  op.align = alignment == 1 ? Align::Center : alignment == 2 ? Align::Right : Align::Left;
  op.x = LeftMargin + column;
  // Example: TopMargin 15 and row 30 put the text at 45.
  op.y = TopMargin + row.value_or(PRow);
  doc_.pages.back().ops.push_back(std::move(op));
}

void RpPrinter::DrawLine(std::optional<double> row1, double col1, std::optional<double> row2, double col2) {
  if (doc_.pages.empty()) return;
  Op op;
  op.kind = Op::Line;
  op.x = LeftMargin + col1;
  op.y = TopMargin + row1.value_or(PRow);
  op.x2 = LeftMargin + col2;
  op.y2 = TopMargin + row2.value_or(PRow);
  // Lines always draw with the thin 0.2 pen.
  op.pen = 0.2;
  doc_.pages.back().ops.push_back(std::move(op));
}

void RpPrinter::DrawRectangle(double top, double left, double bottom, double right, double penWidth, int penStyle,
                              const QColor& penColour, int fill, const QColor& fillColour) {
  if (doc_.pages.empty()) return;
  Op op;
  op.kind = Op::Rect;
  op.x = LeftMargin + left;
  op.y = TopMargin + top;
  // Width and height come from the edges: left 10, right 60 gives 50.
  op.w = right - left;
  op.h = bottom - top;
  // Pen widths above 1 count in tenths of a millimetre, smaller ones draw a
  // thin line (0.2 mm); style 5 draws no outline.
  op.pen = penStyle == 5 ? 0 : (penWidth > 1 ? penWidth * 0.1 : 0.2);
  op.penColor = penColour;
  // Only fill -1 fills the rectangle; every other value leaves it empty.
  op.fill = fill == -1;
  op.fillColor = fillColour;
  doc_.pages.back().ops.push_back(std::move(op));
}

bool RpPrinter::run(Document* out) { return runOn(nullptr, out); }

bool RpPrinter::runOn(const PageSetup* setup, Document* out) {
  if (!job_) return false;
  // Cleared so a relayout run starts from an empty document and no old error.
  doc_ = Document{};
  error_.clear();
  if (setup) {
    doc_.landscape = setup->landscape;
    // A landscape set-up swaps the sides: 210 by 297 becomes 297 wide and 210 high.
    doc_.widthMm = setup->landscape ? setup->heightMm : setup->widthMm;
    doc_.heightMm = setup->landscape ? setup->widthMm : setup->heightMm;
  }
  paperW_ = doc_.widthMm;
  paperH_ = doc_.heightMm;
  job_->PRINTSTART(*this);
  // The page set-up's margins stand for the job's own.
  if (setup) {
    // Set after PRINTSTART, so the set-up's margins replace any the job set there.
    LeftMargin = setup->left;
    TopMargin = setup->top;
    RightMargin = setup->right;
    BottomMargin = setup->bottom;
  }
  doc_.marginLeft = LeftMargin;
  doc_.marginTop = TopMargin;
  doc_.marginRight = RightMargin;
  doc_.marginBottom = BottomMargin;
  // With a set-up, less than 20 left between the margins either way fails with a message that
  // relayout passes on.
  if (setup && (PrintAreaWidth() < 20 || PrintAreaLength() < 20)) {
    error_ = "Zwischen den Rändern bleibt auf dieser Seite zu wenig Platz für die Liste.";
    return false;
  }
  for (;;) {
    // The body returning -1 asks for another page; the page cap stops a job that never returns
    // anything else.
    if (static_cast<int>(doc_.pages.size()) >= kMaxPages) {
      error_ = "the print job did not end after " + std::to_string(kMaxPages) + " pages";
      return false;
    }
    doc_.pages.emplace_back();
    // Each page starts at row and column 0 before its header is drawn.
    PRow = 0;
    PCol = 0;
    job_->PRINTPAGEHEADER(*this);
    if (job_->PRINTPAGEBODY(*this) != -1) break;
  }
  *out = std::move(doc_);
  doc_ = Document{};
  return true;
}

OutputJob RpPrinter::job(const std::string& title, const std::string& printFile, const std::string& docName,
                        const std::string& message) {
  OutputJob j = outputJob(title, printFile, docName, message, outputName_, owner_);
  j.subject = subject_;
  RpPrinter* self = this;
  // The lambda holds this printer by pointer, so relayout must only be called while the printer
  // exists.
  j.relayout = [self](const PageSetup& setup, Document* out, std::string* why) {
    if (self->runOn(&setup, out)) return true;
    // Margins that leave too little room get their own message; any other failure gets the general
    // one.
    const bool tooSmall = self->PrintAreaWidth() < 20 || self->PrintAreaLength() < 20;
    *why = tooSmall ? self->error_ : std::string("Die Liste lässt sich für diese Seite nicht einrichten.");
    return false;
  };
  return j;
}

bool RpPrinter::PrintPreview(const std::string& title, const std::string& printFile, const std::string& docName,
                             const std::string& message, bool, bool, bool) {
  Document doc;
  return run(&doc) && previewReport(doc, job(title, printFile, docName, message));
}

bool RpPrinter::Print(const std::string& title, const std::string& printFile, const std::string& docName,
                      const std::string& message, bool, bool) {
  Document doc;
  return run(&doc) && printReport(doc, job(title, printFile, docName, message));
}

bool printDrawnList(gui::Window* owner, RpPrinterJob* job, bool preview, const std::string& docName,
                    const std::string& subject) {
  RpPrinter device(owner, job);
  // An invalid device lays nothing out and shows nothing.
  if (!device.IsValid()) return false;
  if (!subject.empty()) device.SetSubject(subject);
  // A preview goes to the preview window, otherwise the list is printed straight away.
  if (preview) return device.PrintPreview("Report", "PRINT.PRN", docName, "Drucken...", true, false, false);
  return device.Print("Report", "PRNT.PRN", docName, "Drucken...", false, false);
}

}  // namespace qx::report
