// CanvasPrinter: a job printed page by page. The job (a subclass) draws
// each page in printerExpose until it returns false. Canvas units are
// 1/600 inch with y counting upwards from the bottom of the printable area
// (A4 less 3 mm on every side, the most printers leave blank). The pages become one Document that goes
// the one output path (output.h): printer, preview, or a PDF file.
#pragma once

#include "platform/report/output.h"

#include <QFont>
#include <QSize>
#include <string>
#include <vector>

namespace qx::report {

struct PrintedText {
  int page = 0;
  int x = 0;
  int y = 0;  // lower edge of the text, upwards from the bottom
  int width = 0;
  int height = 0;
  std::string text;
};

class PrintCanvas {
 public:
  static constexpr int kUnitsPerInch = 600;
  static constexpr double kMarginMm = 3;

  PrintCanvas(Page& page, int number, const Document& doc, std::vector<PrintedText>& log);
  int page() const { return number_; }
  int width() const { return size_.width(); }  // the printable area
  int height() const { return size_.height(); }
  int originX() const { return 0; }  // lowest allowed x and y
  int originY() const { return 0; }
  void setFont(const QFont& font) { font_ = font; }
  QFont font() const { return font_; }
  // Draws the text with its lower-left corner at (x, y).
  void textPrint(const std::string& text, int x, int y);
  QSize sizeText(const std::string& text) const;

 private:
  Page& page_;
  int number_;
  double left_, top_;  // the margins, mm
  QSize size_;
  QFont font_;
  std::vector<PrintedText>& log_;
};

class CanvasPrinter {
 public:
  // device: empty for the default printer (the layer's PDF stand-in when
  // set, see gui::Printer), a printer's name, or a file name ending in
  // ".pdf" that the job is written to.
  explicit CanvasPrinter(std::string jobName, std::string device = {});
  virtual ~CanvasPrinter();
  CanvasPrinter(const CanvasPrinter&) = delete;
  CanvasPrinter& operator=(const CanvasPrinter&) = delete;

  // False only for a printer named that does not exist; the default
  // printer is always there (without one the job becomes a PDF file).
  bool isValid() const { return valid_; }
  // Prints the job; false when invalid, cancelled or failed.
  [[nodiscard]] bool start();
  // Shows the job in the preview.
  bool preview();
  // Draws the pages into a document; on another sheet with other margins
  // (the preview's page set-up) when `setup` is given.
  [[nodiscard]] bool run(Document* out);
  [[nodiscard]] bool runOn(const PageSetup* setup, Document* out);
  // Draws one page; true when another page follows.
  virtual bool printerExpose(PrintCanvas& canvas) = 0;

  void setOwner(gui::Window* owner) { owner_ = owner; }
  // What the no-printer box says is saved ("Die Liste" when not set).
  void setSubject(const std::string& subject) { subject_ = subject; }

  const std::string& jobName() const { return jobName_; }
  const std::string& outputFile() const { return outputFile_; }
  int pagesPrinted() const { return pages_; }
  const std::vector<PrintedText>& printed() const { return printed_; }

  static constexpr int kMaxPages = 2000;

 private:
  OutputJob job();

  std::string jobName_;
  std::string printerName_;
  std::string outputFile_;
  std::string subject_ = "Die Liste";
  gui::Window* owner_ = nullptr;
  bool valid_ = true;
  int pages_ = 0;
  std::vector<PrintedText> printed_;
};

}  // namespace qx::report
