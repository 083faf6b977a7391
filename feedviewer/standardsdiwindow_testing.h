// Test knobs of feedviewer/standardsdiwindow.h.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qx::feedviewer {

// The installed printers as the window lists them; null: the system's.
using PrinterList = std::function<std::vector<std::string>()>;
void setPrinterList(PrinterList list);

}  // namespace qx::feedviewer
