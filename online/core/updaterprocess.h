// The process of a started updater, as the hand-over records it and a
// later start asks after it.
#pragma once

#include <sys/types.h>

#include <string>

namespace qx::online::update {

// Which process an updater is: its id, the start of that process (clock
// ticks after boot, from /proc), the boot and the computer it runs on.
// Texts that could not be read are empty.
struct UpdaterProcess {
  pid_t pid = 0;
  std::string start;
  std::string boot;
  std::string host;
};
// The facts of a process of this computer as they are now.
UpdaterProcess describeProcess(pid_t pid);
std::string processStart(pid_t pid);
// Whether the recorded updater still runs. Not when no process was
// recorded, it was recorded on another computer or before the last boot,
// its id is free or held by another process (a different start, or one
// that ended and waits to be reaped). When the facts cannot be read, a
// live process of that id counts as running.
bool updaterRuns(const UpdaterProcess& recorded);

}  // namespace qx::online::update
