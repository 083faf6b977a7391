// Liveness: whether a holder (a register entry, the writer lease) is alive.
//
// No decision rests on two computers' clocks agreeing. A holder counts as
// active while its content changes as this program watches it, on this
// program's own monotonic clock: one whose content stayed the same for the
// stale age (as watched here) is stale; the first sighting gives it the
// full stale age from then. A holder of this computer, this boot and this
// PID namespace whose process is gone has ended.
#pragma once

#include <chrono>
#include <string>

namespace qx::data {

struct EntryFields;

// The time after which an entry whose content did not change while this
// program watched it is stale.
std::chrono::seconds staleAge();

// --- for the register and the writer lease ----------------------------------------

// Now on the monotonic clock liveness is measured on.
std::chrono::steady_clock::time_point monoNow();

// Whether `content` of `key` changed (or was first seen) within the stale
// age as watched here; *unchanged how long it has stayed the same.
bool changedLately(const std::string& key, const std::string& content,
                   std::chrono::steady_clock::duration* unchanged = nullptr);

// Whether the process an entry names has ended: only inside the same host,
// boot and PID namespace.
bool endedHere(const EntryFields& p);

}  // namespace qx::data
