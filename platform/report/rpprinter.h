// RpPrinter: the printer device for jobs drawn by code.
//
// The device calls the job, each time passing itself: PRINTSTART once, then
// for every page PRINTPAGEHEADER (after the current row and column were set
// to 0) and PRINTPAGEBODY, which returns -1 for another page or -2 for the
// end. Positions are millimetres from the top left of the print area (the
// paper inside the margins). The pages become one Document that goes the
// one output path (output.h) like every report. A job that never
// ends stops at kMaxPages with an error.
#pragma once

#include "platform/report/document.h"
#include "platform/report/rpreport.h"

#include <optional>
#include <string>

namespace qx::gui {
class Window;
}

namespace qx::report {

class RpPrinter;

class RpPrinterJob {
 public:
  virtual ~RpPrinterJob() = default;
  virtual int PRINTSTART(RpPrinter& device) = 0;
  virtual int PRINTPAGEHEADER(RpPrinter& device) = 0;
  virtual int PRINTPAGEBODY(RpPrinter& device) = 0;
};

class RpPrinter : public PtrDevice {
 public:
  static constexpr int kMaxPages = 2000;

  RpPrinter(gui::Window* owner, RpPrinterJob* job);
  bool IsValid() const { return job_ != nullptr; }

  // Units: 3 is millimetres, the only unit this device draws in.
  int UnitOfMeasure = 3;
  double TopMargin = 10, BottomMargin = 10, LeftMargin = 10, RightMargin = 10;
  double PRow = 0;
  double PCol = 0;

  double AvgCharHeight() const { return lineHeightMm(font_); }
  double PrintAreaWidth() const { return paperW_ - LeftMargin - RightMargin; }
  double PrintAreaLength() const { return paperH_ - TopMargin - BottomMargin; }
  int CurrentPageNumber() const { return static_cast<int>(doc_.pages.size()); }
  void SetFont(const std::string& face, double points, bool bold = false);
  const FontSpec& font() const { return font_; }

  // A missing row means PRow. Alignment 0 left, 1 centred, 2 right at column.
  void TextOut(std::optional<double> row, double column, const std::string& text, int alignment = 0);
  void DrawLine(std::optional<double> row1, double col1, std::optional<double> row2, double col2);
  // fill: -2 hollow, -1 solid in fillColour.
  void DrawRectangle(double top, double left, double bottom, double right, double penWidth, int penStyle,
                     const QColor& penColour, int fill, const QColor& fillColour);

  bool PrintPreview(const std::string& title, const std::string& printFile, const std::string& docName,
                    const std::string& message, bool, bool, bool);
  bool Print(const std::string& title, const std::string& printFile, const std::string& docName,
             const std::string& message, bool, bool);
  // The list's name for a PDF file without a printer (the document name
  // when not set), and what the no-printer box says is saved.
  void SetOutputName(const std::string& name) { outputName_ = name; }
  void SetSubject(const std::string& subject) { subject_ = subject; }
  // Runs the job into a document (also for PDF output); on another sheet
  // with other margins (the preview's page set-up) when `setup` is given.
  bool run(Document* out);
  bool runOn(const PageSetup* setup, Document* out);
  const std::string& errorText() const { return error_; }

 private:
  OutputJob job(const std::string& title, const std::string& printFile, const std::string& docName,
                const std::string& message);

  gui::Window* owner_;
  RpPrinterJob* job_;
  FontSpec font_;
  Document doc_;
  double paperW_ = 210, paperH_ = 297;
  std::string error_;
  std::string outputName_;
  std::string subject_ = "Die Liste";
};

// A list drawn by code (the read-me print, the statistics) to the preview
// or to the printer, under the texts all such lists use; `docName` names
// the document, `subject` (when not empty) is what the no-printer box says
// is saved. False when nothing was shown or printed.
bool printDrawnList(gui::Window* owner, RpPrinterJob* job, bool preview, const std::string& docName,
                    const std::string& subject = {});

}  // namespace qx::report
