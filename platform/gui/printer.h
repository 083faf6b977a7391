#pragma once
// The printer settings of the layer: where "the default printer" prints.
// Jobs are drawn and printed by the report layer (platform/report).
#include <string>

namespace qx::gui {

class Printer {
public:
    Printer() = delete;
    // A PDF file instead of the system's default printer (empty restores
    // the system's). Also a test hook.
    static void setDefaultOutputFile(const std::string& pdfPath);
    static std::string defaultOutputFile();
    static bool hasSystemDefaultPrinter();
};

}  // namespace qx::gui
