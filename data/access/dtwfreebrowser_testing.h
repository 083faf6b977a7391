// Test knobs of data/access/dtwfreebrowser.h.
#pragma once

#include <functional>
#include <string>

namespace qx::data {

// Shows a help topic in place of the default, which opens the help file
// with the desktop's handler when it exists; null restores the default.
using HelpViewer = std::function<void(const std::string& file, const std::string& context)>;
void setHelpViewer(HelpViewer viewer);

}  // namespace qx::data
