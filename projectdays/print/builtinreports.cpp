/*
 * Hands the compiled-in report definitions to the report layer once and copies any that are
 * missing into a report folder on disk. Registration comes first, so the definitions are known
 * even when the folder name is empty.
 */
#include "projectdays/print/builtinreports.h"

#include "platform/report/rpreport.h"
#include "platform/win/files.h"

namespace qx::projectdays {

void registerReportDefinitions() {
  // The function-local static runs the lambda on the first call only, so later calls register
  // nothing again.
  static const bool done = [] {
    for (const auto& [name, text] : builtInReportTexts()) report::registerBuiltInDefinition(name, text);
    return true;
  }();
  (void)done;
}

int ensureReportFiles(const std::string& reportFolder) {
  registerReportDefinitions();
  if (reportFolder.empty()) return 0;
  // Without the folder every write below fails and counts nothing.
  (void)win::makeFolders(reportFolder);
  const std::string folder = win::withSlash(reportFolder);
  int written = 0;
  for (const auto& [name, text] : builtInReportTexts()) {
    const std::string path = folder + name;
    if (win::existsNoCase(path)) continue;
    if (win::writeFileAtomically(path, text)) ++written;
  }
  return written;
}

}  // namespace qx::projectdays
