// Register entries as the register writes them, for tests that plant them.
#pragma once

#include <cstdio>
#include <string>

#include "platform/win/process.h"

namespace qx::data::test {

inline std::string thisHost() { return win::workstationName(); }
inline std::string thisBoot() { return win::bootId(); }
// This process's PID namespace as entries name it.
inline std::string thisNamespace() { return win::pidNamespace(); }

// An entry; `ns` and `ack` are left out when empty or false, as older entries have them.
inline std::string entry(const std::string& host, const std::string& boot, long pid, long long beat,
                         const std::string& ns = "", bool ack = false) {
  char b[40];
  std::snprintf(b, sizeof b, "%012lld", beat);
  return "QXUSER 1\nhost=" + host + "\nboot=" + boot + (ns.empty() ? std::string() : "\nns=" + ns) + "\npid=" +
         std::to_string(pid) + "\nbeat=" + b + (ack ? "\nack=1" : "") + "\n";
}

}  // namespace qx::data::test
