// Writes in a folder whose workstations cannot lock each other out (a
// share without byte-range locks between workstations) pass a gate that
// the layer above installs for that folder: one workstation at a time may
// write there, the others are refused as if another handle held the lock.
//
// Consulted wherever the engine takes a lock for a write: the index lock
// of a write session, the header lock (appends, FLOCK), an exclusive open
// for writing and the start of every write of a table server. A refusal
// comes back as the lock's own refusal (Code::LockRefused, Code::
// SharingViolation, CdxStatus::Locked), so every caller's refusal path
// applies unchanged. Folders without a gate pass as before.
//
// A gate that lets this process write again after a time in which others
// may have written (a lease taken anew) bumps the gate epoch: an index
// hold that began before it checks the index file again before it turns
// into a write (CdxFile::hold).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qx::xbase {

// Whether this process may write in the folder now (it may take what it
// needs for that on the way). Called without any engine lock held by the gate.
using WriteGate = std::function<bool()>;

// Installs `gate` for `folder`; an empty gate removes the folder's one.
void setWriteGate(const std::string& folder, WriteGate gate);
// Whether this process may take a write lock on the file `path` (true
// outside every gated folder).
bool writeGateOpen(const std::string& path);

// Counts the times a gate let this process write again after others may have.
std::uint64_t writeGateEpoch();
void bumpWriteGateEpoch();

// Whether this process holds a lock for a write on a file directly in
// `folder`: any write lock, or the lock of a single edit (read lock on the
// run byte). The shared-open read locks of open tables do not count.
bool writeLocksHeld(const std::string& folder);

}  // namespace qx::xbase
