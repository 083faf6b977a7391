// Register entries as the register writes them, for tests that plant them.
#pragma once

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

inline std::string entry(const std::string& host, const std::string& boot, long pid, long long beat) {
  char b[40];
  std::snprintf(b, sizeof b, "%012lld", beat);
  return "QXUSER 1\nhost=" + host + "\nboot=" + boot + "\npid=" + std::to_string(pid) + "\nbeat=" + b + "\n";
}

}  // namespace qx::data::test
