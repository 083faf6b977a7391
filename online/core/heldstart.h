// Programs started directly, without a shell: at once, or held until
// released.
#pragma once

#include <sys/types.h>

#include <string>

namespace qx::online::update {

// A program started directly (no shell, no arguments) but held before it
// runs: its process exists, so its id and start are known, yet it runs the
// program only once released. Cancelled (or destroyed unreleased) it ends
// without having run anything.
class HeldStart {
 public:
  explicit HeldStart(const std::string& program);
  ~HeldStart();
  HeldStart(const HeldStart&) = delete;
  HeldStart& operator=(const HeldStart&) = delete;
  // The process id, or -1 when no process could be made.
  pid_t pid() const { return pid_; }
  // Lets it run the program; false (and the process reaped) when it could
  // not be run.
  [[nodiscard]] bool release();
  void cancel();

 private:
  std::string program_;
  pid_t pid_ = -1;
  int gate_ = -1;    // a byte lets the process go on; its end stops it
  int status_ = -1;  // the errno of a failed exec, or the end of file when it ran
};

// Starts the program directly (no shell), without arguments. -1 on failure.
pid_t startWithoutShell(const std::string& program);

}  // namespace qx::online::update
