#include "projectdays/print/builtinreports.h"

#include "platform/report/rpreport.h"
#include "platform/win/files.h"

#include <filesystem>
#include <fstream>

namespace qx::projectdays {

void registerReportDefinitions() {
  static const bool done = [] {
    for (const auto& [name, text] : builtInReportTexts()) report::registerBuiltInDefinition(name, text);
    return true;
  }();
  (void)done;
}

int ensureReportFiles(const std::string& reportFolder) {
  registerReportDefinitions();
  if (reportFolder.empty()) return 0;
  std::error_code ec;
  std::filesystem::create_directories(reportFolder, ec);
  const std::string folder = win::withSlash(reportFolder);
  int written = 0;
  for (const auto& [name, text] : builtInReportTexts()) {
    const std::string path = folder + name;
    if (std::filesystem::exists(win::resolveCase(path), ec)) continue;
    const std::string temp = path + ".tmp";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out.flush()) continue;
    }
    std::filesystem::rename(temp, path, ec);
    if (!ec) ++written;
  }
  return written;
}

}  // namespace qx::projectdays
