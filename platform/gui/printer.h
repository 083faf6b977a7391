#pragma once
// The printer: a job prints page by page and asks its owner (a subclass) to
// draw each page through printerExpose until it returns false. Canvas units
// are 1/600 inch with y counting upwards from the bottom of the printable
// area. Output goes to a system printer (CUPS) or to a PDF file.
#include <QFont>
#include <QSize>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QPrinter;

namespace qx::gui {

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
    PrintCanvas(QPainter& painter, QPrinter& printer, int page, std::vector<PrintedText>& log);
    int page() const { return page_; }
    int width() const { return size_.width(); }    // exposed area
    int height() const { return size_.height(); }
    int originX() const { return 0; }  // lowest allowed x and y
    int originY() const { return 0; }
    void setFont(const QFont& font);
    QFont font() const;
    // Draws the text with its lower-left corner at (x, y).
    void textPrint(const std::string& text, int x, int y);
    QSize sizeText(const std::string& text) const;

private:
    QPainter& painter_;
    int page_;
    QSize size_;
    std::vector<PrintedText>& log_;
};

class Printer {
public:
    // device: empty for the default printer, a printer name, or a file name
    // ending in ".pdf" for PDF output.
    explicit Printer(std::string jobName, std::string device = {});
    virtual ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    // False when there is no printer to print on (the caller can tell the user).
    bool isValid() const { return valid_; }
    // Prints the job; false when invalid or the output cannot be started.
    bool start();
    // Draws one page; true when another page follows.
    virtual bool printerExpose(PrintCanvas& canvas) = 0;

    const std::string& jobName() const { return jobName_; }
    const std::string& outputFile() const { return outputFile_; }
    int pagesPrinted() const { return pages_; }
    const std::vector<PrintedText>& printed() const { return printed_; }

    // Where "the default printer" prints: a PDF file instead of the system's
    // default printer (empty restores the system's). Also a test hook.
    static void setDefaultOutputFile(const std::string& pdfPath);
    static std::string defaultOutputFile();
    static bool hasSystemDefaultPrinter();

private:
    std::string jobName_;
    std::string printerName_;
    std::string outputFile_;
    bool valid_ = false;
    int pages_ = 0;
    std::vector<PrintedText> printed_;
};

}  // namespace qx::gui
