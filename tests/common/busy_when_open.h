// Server-share semantics in one test program: while a BusyWhenOpen lives,
// rename(2) and unlink(2) of a file this process holds open through the
// table engine fail with EBUSY, as on an SMB share, and are counted.
// Include this header in exactly one source file of a test program: it
// puts its own rename and unlink in front of the C library's.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/xbase/heldfiles.h"

namespace qx::test {

struct BusyState {
  std::atomic<bool> on{false};
  std::mutex m;
  std::vector<std::string> refused;  // "rename a -> b", "unlink a"
};
inline BusyState& busyState() {
  static BusyState s;
  return s;
}

class BusyWhenOpen {
 public:
  BusyWhenOpen() {
    std::lock_guard<std::mutex> g(busyState().m);
    busyState().refused.clear();
    busyState().on = true;
  }
  ~BusyWhenOpen() { busyState().on = false; }
  std::vector<std::string> refused() const {
    std::lock_guard<std::mutex> g(busyState().m);
    return busyState().refused;
  }
};

inline bool busyRefuses(const std::string& what, std::initializer_list<const char*> paths) {
  if (!busyState().on) return false;
  for (const char* p : paths)
    if (p && xbase::heldOpen(p)) {
      std::lock_guard<std::mutex> g(busyState().m);
      busyState().refused.push_back(what);
      errno = EBUSY;
      return true;
    }
  return false;
}

}  // namespace qx::test

extern "C" int rename(const char* from, const char* to) noexcept {
  if (qx::test::busyRefuses(std::string("rename ") + from + " -> " + to, {from, to})) return -1;
  return static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

extern "C" int unlink(const char* path) noexcept {
  if (qx::test::busyRefuses(std::string("unlink ") + path, {path})) return -1;
  return static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}
