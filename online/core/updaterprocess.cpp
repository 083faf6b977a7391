/*
 * Identifies a process by more than its id, so a later process reusing that id is not taken for
 * the recorded updater. updaterRuns compares each fact describeProcess recorded with its present
 * value; a fact recorded empty does not rule the process out.
 */
#include "online/core/updaterprocess.h"

#include <string>
#include <vector>

#include "platform/win/files.h"
#include "platform/win/process.h"

namespace qx::online::update {

namespace {

// The fields of /proc/<pid>/stat after the command name (state first);
// empty when it cannot be read.
std::vector<std::string> statFields(pid_t pid) {
  auto bytes = win::readFile("/proc/" + std::to_string(pid) + "/stat", 4096);
  if (!bytes) return {};
  // The command name in parentheses may itself hold spaces or ')', so fields start after the last
  // ')'.
  auto close = bytes->rfind(')');
  if (close == std::string::npos) return {};
  std::vector<std::string> out;
  std::string cur;
  // Field 3 of stat, the state, lands at index 0, so field 22 is index 19.
  for (char c : bytes->substr(close + 1)) {
    if (c == ' ' || c == '\n') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

}  // namespace

std::string processStart(pid_t pid) {
  if (pid <= 0) return {};
  auto f = statFields(pid);
  return f.size() > 19 ? f[19] : std::string();  // field 22: start time
}

UpdaterProcess describeProcess(pid_t pid) { return {pid, processStart(pid), win::bootId(), win::workstationName()}; }

bool updaterRuns(const UpdaterProcess& r) {
  if (r.pid <= 0) return false;
  if (!r.host.empty() && r.host != win::workstationName()) return false;
  const std::string boot = win::bootId();
  // A boot id that cannot be read on either side does not rule the process out.
  if (!r.boot.empty() && !boot.empty() && r.boot != boot) return false;
  if (win::processState(r.pid) != win::ProcessState::Runs) return false;
  const auto fields = statFields(r.pid);
  if (fields.empty()) return true;  // cannot tell: alive counts
  if (fields[0] == "Z" || fields[0] == "X") return false;  // ended, waits to be reaped
  if (r.start.empty() || fields.size() <= 19) return true;
  return fields[19] == r.start;
}

}  // namespace qx::online::update
