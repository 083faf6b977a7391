// Whole-buffer positioned reads and writes on a file descriptor.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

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

// Test hook for failing writes: when `countdown` is positive, every write
// counts it down and the one that reaches zero fails with `error` (with
// `sticky` set, every later write fails, too, like a full disk).
struct WriteFaults {
  int countdown = 0;
  bool sticky = false;
  int error = ENOSPC;
  int failed = 0;  // writes refused so far
  std::uint64_t writes = 0;  // write calls so far
};
inline WriteFaults& writeFaults() {
  thread_local WriteFaults f;
  return f;
}

// Writes exactly `n` bytes at `at`; false on an error.
[[nodiscard]] inline bool writeAll(int fd, const void* buf, std::size_t n, off_t at) {
  WriteFaults& f = writeFaults();
  ++f.writes;
  if (f.countdown > 0 && --f.countdown == 0) {
    if (f.sticky) f.countdown = 1;
    ++f.failed;
    errno = f.error;
    return false;
  }
  auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    const ssize_t r = ::pwrite(fd, p, n, at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
    at += r;
  }
  return true;
}

}  // namespace qx::xbase
