#include "platform/gui/printer.h"

#include "platform/gui/app.h"

#include <QPrinterInfo>

namespace qx::gui {

namespace {
std::string& defaultFile()
{
    static std::string file;
    return file;
}
}  // namespace

void Printer::setDefaultOutputFile(const std::string& pdfPath) { defaultFile() = pdfPath; }

std::string Printer::defaultOutputFile() { return defaultFile(); }

bool Printer::hasSystemDefaultPrinter()
{
    ensureQtApplication();
    return !QPrinterInfo::defaultPrinter().isNull();
}

}  // namespace qx::gui
