// Who may change the projects' counters and the pupils' assignments while
// several workstations work on one data folder.
//
// A run (automatic assignment, recount, deletion of pupils with the count
// that goes with it, resetting the counters) holds the lock for writing,
// for the whole run: no two runs interleave, and no edit lands in the
// middle of one. A single edit (a pupil's wishes or project in the grid, a
// project's data) holds it for reading, so edits go on side by side.
//
// The lock is a byte-range lock (lock.h, kRunByte) on the data folder's
// "Projekte.dbf", taken through a descriptor of its own: it conflicts
// between workstations and between two windows of one program alike. A
// lock that this process already holds is counted, so a run may call
// another run's routine (deleting a class deletes pupils one by one).
// A refused lock has waited for a few seconds first; nothing is changed
// then and the caller tells the user. Where the data folder is held by
// another workstation (the table engine's write gate, data/writerlease.h),
// both locks are refused at once.
#pragma once

#include <functional>
#include <string>

#include "platform/xbase/server.h"

namespace qx::data {

enum class LockKind { Run, Edit };

class WorkLock {
 public:
  enum class State { Held, Busy, NoTable };

  WorkLock(const std::string& dataFolder, LockKind kind);
  ~WorkLock();
  WorkLock(const WorkLock&) = delete;
  WorkLock& operator=(const WorkLock&) = delete;

  bool held() const { return state_ == State::Held; }
  // Busy: another workstation or window holds what this one needs.
  // NoTable: "Projekte.dbf" cannot be opened; the table layer reports why.
  State state() const { return state_; }
  // Lets go early (the destructor does it otherwise).
  void release();

 private:
  std::string key_;
  State state_ = State::NoTable;
  bool counted_ = false;
};

// Runs `write` under the edit lock; false (with `refusal` = busyText(kEditBusyText),
// nothing written) when another workstation holds the run lock. The grid
// of the pupils window writes every cell through this.
[[nodiscard]] bool underEditLock(const std::string& dataFolder, const std::function<void()>& write,
                                 std::string* refusal);


// What the user is told when a lock of `dataFolder` was refused: `usual`
// (one of the texts below), or, when this workstation may not write in the
// data folder now (another workstation holds it, or its register folder is
// not usable), that reason (writeRefusalText).
std::string busyText(const std::string& dataFolder, const char* usual);

// What the user is told when a run is refused, and when an edit is.
extern const char* const kRunBusyText;
extern const char* const kEditBusyText;
extern const char* const kBusyCaption;
// ... and when the projects table is held exclusively elsewhere.
extern const char* const kTableBusyText;
// ... and when the pupils table of the window is not open.
extern const char* const kPupilsClosedText;

}  // namespace qx::data
