// Who and where this process is: the computer, its boot, the PID namespace,
// and whether another process of this computer still runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace qx::win {

namespace failpoint {
// The system gives no host name.
inline constexpr std::string_view kHostName = "win.hostName";
}  // namespace failpoint

// This computer as it names itself to other workstations (register entries,
// the writer lease, the updater's record): the host name with every byte but
// ASCII letters, digits, '.', '-' and '_' as '_', at most 64 bytes; "pc" when
// the system gives none.
std::string workstationName();
// This computer for people and its user folder: the host name up to its
// first '.'; "pc" when the system gives none.
std::string computerName();
// This boot of this computer, to tell it from any other of the same name;
// "" when unknown.
std::string bootId();
// This process's PID namespace; "" when unknown.
std::string pidNamespace();

// Whether process `pid` (of this computer and PID namespace) runs, also as
// another user, has ended, or cannot be told.
enum class ProcessState { Runs, Ended, Unknown };
ProcessState processState(pid_t pid);

}  // namespace qx::win
