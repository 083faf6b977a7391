/*
 * Takes and drops one-byte open-file-description locks at fixed offsets. tryLock makes one
 * attempt; lockWithRetry polls it every 5 ms until a deadline set from gTimeoutMs, which
 * setLockTimeout changes for tests.
 */
#include "platform/xbase/lock.h"
#include "platform/xbase/lock_testing.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace qx::xbase::lockbytes {

namespace {

std::atomic<int> gTimeoutMs{2000};

// Retries only on EINTR; any other failure returns false with errno left for the caller.
bool setLock(int fd, off_t offset, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  fl.l_pid = 0;  // required for open-file-description locks
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool tryLock(int fd, off_t offset, Mode mode) {
  if (fd < 0) return false;
  return setLock(fd, offset, mode == Mode::Write ? F_WRLCK : F_RDLCK);
}

// The deadline is fixed at entry; with a timeout of 0 exactly one attempt is made.
bool lockWithRetry(int fd, off_t offset, Mode mode) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(gTimeoutMs.load());
  for (;;) {
    if (tryLock(fd, offset, mode)) return true;
    // EAGAIN or EACCES means a conflicting lock, worth waiting for; any other error ends at once.
    if (errno != EAGAIN && errno != EACCES) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void unlock(int fd, off_t offset) {
  if (fd >= 0) setLock(fd, offset, F_UNLCK);
}

// A negative bound is stored as 0.
int setLockTimeout(int ms) { return gTimeoutMs.exchange(ms < 0 ? 0 : ms); }

}  // namespace qx::xbase::lockbytes
