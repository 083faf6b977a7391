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
//
// A gate may come with a fence: asked in memory before every write to a
// file of the folder (each record, each index page, the write-pending mark,
// the end of a batch), it tells whether the right to write that a pass of
// the gate gave still holds (a holder paused past its lease has lost it).
// A write the fence refuses is not made and comes back as Code::Fenced
// (CdxStatus::Fenced); what a batch kept back is dropped, not written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qx::xbase {

// Whether this process may write in the folder now (it may take what it
// needs for that on the way). Called without any engine lock held by the gate.
using WriteGate = std::function<bool()>;

// Whether a write under an earlier pass of the folder's gate may still be
// made now; asked before every write, so it must be cheap (no file access).
using WriteFence = std::function<bool()>;

// Installs `gate` (and its `fence`, when given) for `folder`; an empty gate removes the folder's ones.
void setWriteGate(const std::string& folder, WriteGate gate, WriteFence fence = {});
// Whether this process may take a write lock on the file `path` (true
// outside every gated folder).
bool writeGateOpen(const std::string& path);

// Whether a write to the file `path` may be made now (true outside every
// gated folder and where the gate has no fence).
bool writeFenceHolds(const std::string& path);

// What a write the fence refused says (the log's detail).
inline constexpr char kFencedText[] = "the right to write in the folder lapsed; not written";

// Counts the times a gate let this process write again after others may have.
std::uint64_t writeGateEpoch();
void bumpWriteGateEpoch();

// Whether this process holds a lock for a write on a file directly in
// `folder`: any write lock, or the lock of a single edit (read lock on the
// run byte). The shared-open read locks of open tables do not count.
bool writeLocksHeld(const std::string& folder);

}  // namespace qx::xbase
