/*
 * Reports facts about the running system. osText joins the OS release file's pretty name with
 * uname's system name and release. processorType maps uname's machine text to a number, and the
 * memory functions multiply sysinfo's counts by its unit size. programPath reads the
 * /proc/self/exe link unless setProgramPath has stored an override in a function-local static.
 */
#include "foundation/sysinfo.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string_view>

namespace qx {

namespace {

// Returns the PRETTY_NAME value from the first file that has one, with one pair of matching quotes
// removed; returns "" when neither file has it or can be opened.
std::string prettyName() {
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      constexpr std::string_view key = "PRETTY_NAME=";
      if (line.compare(0, key.size(), key) != 0) continue;
      std::string v = line.substr(key.size());
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
      return v;
    }
  }
  return {};
}

std::optional<std::string>& programPathOverride() {
  static std::optional<std::string> p;
  return p;
}

}  // namespace

std::string osText() {
  struct utsname u {};
  std::string kernel;
  if (uname(&u) == 0) kernel = std::string(u.sysname) + " " + u.release;
  std::string pretty = prettyName();
  if (pretty.empty()) return kernel;
  if (kernel.empty()) return pretty;
  return pretty + ", " + kernel;
}

unsigned processorType() {
  struct utsname u {};
  if (uname(&u) != 0) return 0;
  std::string_view m = u.machine;
  if (m == "x86_64" || m == "amd64") return 8664;
  // Matches i386 to i686: four characters, "i", any one character, then "86".
  if (m.size() == 4 && m[0] == 'i' && m.substr(2) == "86") return 586;
  if (m == "aarch64" || m == "arm64") return 0xAA64;
  return 0;
}

unsigned long long totalMemory() {
  struct sysinfo s {};
  if (sysinfo(&s) != 0) return 0;
  return static_cast<unsigned long long>(s.totalram) * s.mem_unit;
}

unsigned long long availableMemory() {
  struct sysinfo s {};
  if (sysinfo(&s) != 0) return 0;
  return static_cast<unsigned long long>(s.freeram) * s.mem_unit;
}

std::string programPath() {
  if (programPathOverride()) return *programPathOverride();
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

void setProgramPath(std::string path) { programPathOverride() = std::move(path); }

}  // namespace qx
