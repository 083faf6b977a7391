#include "platform/gui/printer.h"

#include "platform/gui/app.h"

#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace qx::gui {

namespace {
std::string& defaultFile()
{
    static std::string file;
    return file;
}

bool endsWithPdf(const std::string& s)
{
    if (s.size() < 4)
        return false;
    std::string tail = s.substr(s.size() - 4);
    for (auto& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".pdf";
}
}  // namespace

PrintCanvas::PrintCanvas(QPainter& painter, QPrinter& printer, int page, std::vector<PrintedText>& log)
    : painter_(painter), page_(page), log_(log)
{
    size_ = printer.pageLayout().paintRectPixels(printer.resolution()).size();
}

void PrintCanvas::setFont(const QFont& font) { painter_.setFont(font); }

QFont PrintCanvas::font() const { return painter_.font(); }

void PrintCanvas::textPrint(const std::string& text, int x, int y)
{
    QFontMetrics fm(painter_.font(), painter_.device());
    const int bottom = height() - y;
    const QString t = QString::fromStdString(text);
    painter_.drawText(QPoint(x, bottom - fm.descent()), t);
    log_.push_back({page_, x, y, fm.horizontalAdvance(t), fm.height(), text});
}

QSize PrintCanvas::sizeText(const std::string& text) const
{
    QFontMetrics fm(painter_.font(), painter_.device());
    return {fm.horizontalAdvance(QString::fromStdString(text)), fm.height()};
}

Printer::Printer(std::string jobName, std::string device) : jobName_(std::move(jobName))
{
    ensureQtApplication();
    if (device.empty() && !defaultFile().empty()) {
        outputFile_ = defaultFile();
    } else if (endsWithPdf(device)) {
        outputFile_ = device;
    } else if (device.empty()) {
        QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (!info.isNull())
            printerName_ = info.printerName().toStdString();
    } else {
        QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(device));
        if (!info.isNull())
            printerName_ = info.printerName().toStdString();
    }
    valid_ = !outputFile_.empty() || !printerName_.empty();
}

Printer::~Printer() = default;

bool Printer::start()
{
    if (!valid_)
        return false;
    QPrinter printer(QPrinter::HighResolution);
    printer.setResolution(600);
    printer.setDocName(QString::fromStdString(jobName_));
    printer.setPageSize(QPageSize(QPageSize::A4));
    if (!outputFile_.empty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(outputFile_));
    } else {
        printer.setPrinterName(QString::fromStdString(printerName_));
    }
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    pages_ = 0;
    printed_.clear();
    for (;;) {
        ++pages_;
        PrintCanvas canvas(painter, printer, pages_, printed_);
        if (!printerExpose(canvas))
            break;
        printer.newPage();
    }
    return painter.end();
}

void Printer::setDefaultOutputFile(const std::string& pdfPath) { defaultFile() = pdfPath; }

std::string Printer::defaultOutputFile() { return defaultFile(); }

bool Printer::hasSystemDefaultPrinter()
{
    ensureQtApplication();
    return !QPrinterInfo::defaultPrinter().isNull();
}

}  // namespace qx::gui
