// Card-index tables written by an independent writer (Python's dbf module,
// tests/common/cardindex.py), started without a shell.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace qx::test {

// Runs a program with arguments and waits; true when it exited with 0.
inline bool runProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// kind: "fp" (FoxPro 2 with .fpt), "vfp" (Visual FoxPro), "db3" (dBASE III).
inline bool writeCardIndex(const std::string& kind, const std::string& path, const std::string& spec,
                           const std::string& rowsJson) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  return runProgram({"/usr/bin/python3", std::string(QX_SOURCE_DIR) + "/tests/common/cardindex.py", kind, path,
                     spec, rowsJson});
}

}  // namespace qx::test
