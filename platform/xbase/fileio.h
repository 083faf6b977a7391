// Whole-buffer positioned reads and writes on a file descriptor.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/win/failpoint.h"
#include "platform/win/files.h"

namespace qx::xbase {

// Reads exactly `n` bytes at `at`; false on an error or an early end of file
// (errno then tells which, 0 for the end of file).
[[nodiscard]] inline bool readAll(int fd, void* buf, std::size_t n, off_t at) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
    at += r;
  }
  return true;
}

namespace failpoint {
inline constexpr char kWrite[] = "xbase.write";  // every write of a table, index or memo file (fails with ENOSPC)
}  // namespace failpoint

// Writes exactly `n` bytes at `at`; false on an error.
[[nodiscard]] inline bool writeAll(int fd, const void* buf, std::size_t n, off_t at) {
  if (win::failAt(failpoint::kWrite)) {
    errno = ENOSPC;
    return false;
  }
  return win::writeAllAt(fd, {static_cast<const char*>(buf), n}, at);
}

}  // namespace qx::xbase
