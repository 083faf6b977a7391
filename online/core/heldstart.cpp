/*
 * Starts a program in a forked child that blocks on a socket gate before its execve, so the pid
 * exists early. Release opens the gate and reads a status pipe to learn whether execve succeeded;
 * cancel or the destructor closes the gate and reaps the child.
 */
#include "online/core/heldstart.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win/files.h"

extern char** environ;

namespace qx::online::update {

HeldStart::HeldStart(const std::string& program) : program_(program) {
  int gate[2];
  int status[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gate) != 0) return;
  if (::pipe2(status, O_CLOEXEC) != 0) {
    ::close(gate[0]);
    ::close(gate[1]);
    return;
  }
  // Built before the fork, so the child allocates nothing before execve.
  char* argv[] = {program_.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe after a fork.
    ::close(gate[1]);
    ::close(status[0]);
    char c = 0;
    ssize_t n = 0;
    do n = ::read(gate[0], &c, 1);
    while (n < 0 && errno == EINTR);
    if (n != 1) ::_exit(0);  // not released: ends without running anything
    ::execve(argv[0], argv, environ);
    const int e = errno;
    (void)win::writeAll(status[1], {reinterpret_cast<const char*>(&e), sizeof e});  // untold, the parent sees a start
    ::_exit(127);
  }
  ::close(gate[0]);
  ::close(status[1]);
  if (pid < 0) {
    ::close(gate[1]);
    ::close(status[0]);
    return;
  }
  pid_ = pid;
  gate_ = gate[1];
  status_ = status[0];
}

HeldStart::~HeldStart() { cancel(); }

bool HeldStart::release() {
  if (pid_ <= 0 || gate_ < 0) return false;
  // MSG_NOSIGNAL: if the child has already gone, the send fails instead of raising SIGPIPE here.
  const bool sent = ::send(gate_, "x", 1, MSG_NOSIGNAL) == 1;
  ::close(gate_);
  gate_ = -1;
  int e = 0;
  ssize_t n = 0;
  // Both ends are close-on-exec: a successful execve closes the child's end, so this read returns
  // 0; a failed one sends its errno first.
  do n = ::read(status_, &e, sizeof e);
  while (n < 0 && errno == EINTR);
  ::close(status_);
  status_ = -1;
  if (sent && n == 0) return true;  // the exec closed the pipe: the program runs
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return false;
}

void HeldStart::cancel() {
  if (gate_ < 0) return;  // released or never made
  ::close(gate_);
  gate_ = -1;
  if (status_ >= 0) ::close(status_);
  status_ = -1;
  // With the gate closed, the child's read returns 0 and it exits without running anything, so
  // this wait ends.
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

pid_t startWithoutShell(const std::string& program) {
  pid_t pid = -1;
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

}  // namespace qx::online::update
