// Test knobs of platform/gui/printer.h.
#pragma once

#include <string>

namespace qx::gui {

// A PDF file instead of the system's default printer (empty restores the
// system's).
void setDefaultOutputFile(const std::string& pdfPath);

}  // namespace qx::gui
