// Register entries as the register writes them, for tests that plant them.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace qx::data::test {

inline std::string thisHost() {
  char buf[256] = {};
  ::gethostname(buf, sizeof buf - 1);
  return buf;
}

inline std::string thisBoot() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  return id;
}

// This process's PID namespace as entries name it.
inline std::string thisNamespace() {
  struct stat st {};
  ::stat("/proc/self/ns/pid", &st);
  return std::to_string(static_cast<unsigned long long>(st.st_dev)) + "-" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

// An entry; `ns` and `ack` are left out when empty or false, as older entries have them.
inline std::string entry(const std::string& host, const std::string& boot, long pid, long long beat,
                         const std::string& ns = "", bool ack = false) {
  char b[40];
  std::snprintf(b, sizeof b, "%012lld", beat);
  return "QXUSER 1\nhost=" + host + "\nboot=" + boot + (ns.empty() ? std::string() : "\nns=" + ns) + "\npid=" +
         std::to_string(pid) + "\nbeat=" + b + (ack ? "\nack=1" : "") + "\n";
}

}  // namespace qx::data::test
