// The eight report definitions of the print-outs, built into the program.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qx::projectdays {

// File name ("KL_WAHL.RPT") and definition text, compiled in.
const std::vector<std::pair<std::string, std::string>>& builtInReportTexts();

// Registers them with the report layer as stand-ins (once).
void registerReportDefinitions();

// Writes every built-in definition that is missing from the report folder
// (created when missing). Existing files are left alone. Returns the number
// of files written.
int ensureReportFiles(const std::string& reportFolder);

}  // namespace qx::projectdays
