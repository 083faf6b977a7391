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
//
// A gate may come with replace marks: a text per file of the folder that
// whoever replaces, removes or truncates the file changes, before and
// after. Where workstations cannot lock each other out, a file held open
// may have been replaced by another workstation meanwhile, and a share need
// not keep file numbers to tell it by: a handle notes the file's mark
// before it opens it and, before its first write after the gate epoch
// moved (NamedFile), compares it; a changed mark stops the write
// (Code::Replaced). Every create, truncate, rename and removal of a file in
// the folder asks the gate and the fence first; an operation of several
// such steps takes a WriteRight once and asks it before every step.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/xbase/status.h"

namespace qx::xbase {

// Whether this process may write in the folder now (it may take what it
// needs for that on the way). Called without any engine lock held by the gate.
using WriteGate = std::function<bool()>;

// Whether a write under an earlier pass of the folder's gate may still be
// made now; asked before every write, so it must be cheap (no file access).
using WriteFence = std::function<bool()>;

// The replace marks of a folder's files, by file name in lower case.
struct ReplaceMarks {
  // The mark now: "" while none was made; nothing when it cannot be read just now.
  std::function<std::optional<std::string>(const std::string& name)> read;
  // Gives the file a new mark; false when that could not be written.
  std::function<bool(const std::string& name)> change;
};

// Installs `gate` (and its `fence` and `marks`, when given) for `folder`;
// an empty gate removes the folder's ones.
void setWriteGate(const std::string& folder, WriteGate gate, WriteFence fence = {}, ReplaceMarks marks = {});
// Whether this process may take a write lock on the file `path` (true
// outside every gated folder).
bool writeGateOpen(const std::string& path);

// Whether a write to the file `path` may be made now (true outside every
// gated folder and where the gate has no fence).
bool writeFenceHolds(const std::string& path);

// What a write the fence refused says (the log's detail).
inline constexpr char kFencedText[] = "the right to write in the folder lapsed; not written";

// The mark of the file `path` ("" outside folders with marks); nothing
// when it cannot be read just now.
std::optional<std::string> replaceMarkOf(const std::string& path);
// Changes the mark of `path`, whose file is about to be (or was just)
// replaced, removed or truncated; true outside folders with marks.
[[nodiscard]] bool changeReplaceMark(const std::string& path);

// What a handle keeps of its file's name: the mark noted before the open
// and the gate epoch it last looked at.
class NamedFile {
 public:
  // Before the file is opened.
  void note(const std::string& path);
  // Whether `path` still names the file: looked at again only when the gate
  // epoch moved since the last look. Code::Replaced when its mark changed
  // (or was not known at the open), Code::Io when it cannot be read now.
  [[nodiscard]] Status still(const std::string& path);
  // Before every write to the file: the folder's fence (Code::Fenced), then still().
  [[nodiscard]] Status mayWrite(const std::string& path);

 private:
  std::optional<std::string> mark_;
  std::uint64_t epoch_ = 0;
};

// The right to change the files of a folder for one operation of several
// steps (a replace, a pack, a commit of restored files): taken once
// through the gate, asked before every step. It lapses for good when the
// fence lapses, or when the gate let this process write anew meanwhile
// (others may have written in between). While taken it counts as a lock
// for a write (writeLocksHeld).
class WriteRight {
 public:
  WriteRight() = default;
  ~WriteRight();
  WriteRight(const WriteRight&) = delete;
  WriteRight& operator=(const WriteRight&) = delete;
  // Through the gate of `path`'s folder: Ok, Code::LockRefused (held
  // elsewhere) or Code::Fenced.
  [[nodiscard]] Status take(const std::string& path);
  // Before each step: Ok while the right holds, Code::Fenced once it lapsed.
  [[nodiscard]] Status holds() const;
  void release();

 private:
  std::string folder_;
  std::uint64_t epoch_ = 0;
  bool taken_ = false;
};

// Counts the times a gate let this process write again after others may have.
std::uint64_t writeGateEpoch();
void bumpWriteGateEpoch();

// Whether this process holds a lock for a write on a file directly in
// `folder`: any write lock, or the lock of a single edit (read lock on the
// run byte), or a WriteRight. The shared-open read locks of open tables do not count.
bool writeLocksHeld(const std::string& folder);

}  // namespace qx::xbase
