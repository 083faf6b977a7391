// Another workstation in a test: a child process that takes a lock (or
// whatever `hold` does) and keeps it until this object ends.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace qx::test {

class OtherProcess {
 public:
  // `hold` runs in the child; its result tells whether the hold stands.
  explicit OtherProcess(const std::function<bool()>& hold) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const char b = hold() ? '1' : '0';
      (void)::write(ready[1], &b, 1);
      ::pause();
      ::_exit(0);
    }
    char b = 0;
    held_ = pid_ > 0 && ::read(ready[0], &b, 1) == 1 && b == '1';
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~OtherProcess() { end(); }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  bool held() const { return held_; }
  // Ends the child (and with it everything it held).
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

}  // namespace qx::test
