// What a shell command writes to its standard output (the independent
// tools the tests read files with: pdftotext and the like).
#pragma once

#include <cstdio>
#include <string>

namespace qx::test {

inline std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

}  // namespace qx::test
