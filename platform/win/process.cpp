/*
 * Answers who and where this process runs: the host name in two cleaned forms, the boot id, the
 * PID namespace, and whether a given PID still runs. Both name functions read the host through
 * systemHostName, which honours a failpoint and then a test override set by setHostName, and only
 * then asks the system. The override is shared state guarded by gHostMutex. The boot id is read
 * once and cached for the life of the process.
 */
#include "platform/win/process.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>

#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "platform/win/process_testing.h"
#include "platform/win/text.h"

namespace qx::win {

namespace {

// Guards every read and write of hostOverride(), so setHostName may race with the name functions.
std::mutex gHostMutex;
std::optional<std::string>& hostOverride() {
  // Created on first use and never destroyed, so it stays valid for calls made while statics are
  // torn down at exit.
  static auto* h = new std::optional<std::string>;
  return *h;
}

// Bytes kept as they are in workstation names; a boot id must consist of only these.
bool nameByte(char c) { return isAsciiLetterOrDigit(c) || c == '.' || c == '-' || c == '_'; }

// The host name as the system gives it; "" when it gives none.
std::string systemHostName() {
  // The failpoint wins even over a test override.
  if (failAt(failpoint::kHostName)) return {};
  {
    std::lock_guard lock(gHostMutex);
    if (hostOverride()) return *hostOverride();
  }
  char buf[256] = {};
  // The buffer is zeroed and gethostname gets one byte less than its size, so the result ends in
  // NUL even when the name is truncated.
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

constexpr const char* kUnknownHost = "pc";

}  // namespace

void setHostName(std::optional<std::string> name) {
  std::lock_guard lock(gHostMutex);
  hostOverride() = std::move(name);
}

std::string workstationName() {
  std::string s = systemHostName();
  for (char& c : s)
    if (!nameByte(c)) c = '_';
  if (s.size() > 64) s.resize(64);
  return s.empty() ? std::string(kUnknownHost) : s;
}

std::string computerName() {
  std::string s = systemHostName();
  // "box.lan" gives "box"; with no '.', find gives npos and the whole name stays; a name starting
  // with '.' becomes empty and so "pc".
  s = s.substr(0, s.find('.'));
  return s.empty() ? std::string(kUnknownHost) : s;
}

std::string bootId() {
  // Evaluated once; an empty result is cached as well.
  static const std::string id = [] {
    const auto bytes = readFile("/proc/sys/kernel/random/boot_id", 256);
    if (!bytes) return std::string();
    std::string line(bytes->substr(0, bytes->find('\n')));
    if (line.empty() || line.size() > 64) return std::string();
    for (char c : line)
      if (!nameByte(c)) return std::string();
    return line;
  }();
  return id;
}

std::string pidNamespace() {
  struct stat st {};
  if (::stat("/proc/self/ns/pid", &st) != 0) return {};
  return std::to_string(static_cast<unsigned long long>(st.st_dev)) + "-" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

ProcessState processState(pid_t pid) {
  if (pid <= 0) return ProcessState::Unknown;
  // Signal 0 only checks the process. EPERM means it exists under another user; ESRCH means it is
  // gone; any other error is Unknown.
  if (::kill(pid, 0) == 0 || errno == EPERM) return ProcessState::Runs;
  return errno == ESRCH ? ProcessState::Ended : ProcessState::Unknown;
}

}  // namespace qx::win
