// Fail points: named steps where a test can make the program fail, the one
// registry for every floor.
//
// A step that can fail (a write, a rename, a lock, ...) asks before it runs:
//
//     if (win::failAt(failpoint::kPackWrite)) return Status(Code::Io, path, failpoint::kPackWrite);
//
// and fails the way the real operation would when the answer is true. Each
// floor declares its step names as constants beside the code that asks, in a
// namespace `failpoint`, with a line saying what fails (e.g. xbase::failpoint in
// platform/xbase/files.h). Names are unique across the program, so one hook
// sees every step; a step asked several times (once per file, per table)
// can be told apart by counting calls.
//
// A test arms a hook (setFailPoint, failpoint_testing.h) and disarms it at
// the end, best with FailPointScope:
//
//     win::FailPointScope fail([](std::string_view step) { return step == xbase::failpoint::kPackSync; });
//
// A step that cannot fail but where a test waits or acts (a second process
// steps in, a window is looked at) tells the same hook that it is there; the
// answer is not asked for:
//
//     win::atStep(failpoint::kImportChecked);
//
// Arming and asking are thread-safe; asking takes no lock (a hook may
// re-arm, a forked child may ask) and, without an armed hook, costs one
// atomic load. A hook must itself be safe for the threads that run the
// steps; hooks once armed are kept to the end of the program.
#pragma once

#include <functional>
#include <string_view>

namespace qx::win {

// Answers true when `step` is to fail.
using FailPoint = std::function<bool(std::string_view step)>;

// True when an armed hook wants `step` to fail; false when none is armed.
bool failAt(std::string_view step);

// Tells an armed hook that the program is at `step` (its answer is ignored).
void atStep(std::string_view step);

// Arms a hook for its lifetime and puts the one before back after.
class FailPointScope {
 public:
  explicit FailPointScope(FailPoint hook);
  ~FailPointScope();
  FailPointScope(const FailPointScope&) = delete;
  FailPointScope& operator=(const FailPointScope&) = delete;

 private:
  FailPoint previous_;
};

}  // namespace qx::win
