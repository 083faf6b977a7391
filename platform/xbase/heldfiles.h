// Opening the engine's files, and renaming and removing them, the way a
// server share needs it.
//
// Contract:
// - openRegular() opens a table, memo or index file without ever blocking
//   (O_NONBLOCK, taken off again once the file is known) and accepts only a
//   regular file under its own name. A FIFO, a folder, a device, a socket,
//   a link to nothing or a link to a file elsewhere gives Code::NotAFile
//   naming what was found, and nothing is created in its place: a link is
//   never followed, so a table's edits never go to a file that a replace
//   (which renames over the link) would part from the table. A file with
//   the read-only attribute (win::readOnlyAttribute) is not opened for
//   writing, by the super-user neither: the same failure (access denied)
//   as the system gives every other user.
// - Every descriptor openRegular() hands out stays noted with its file's
//   identity (device, inode) and its path until closeHeld().
// - On a server share (SMB) a file that is still open cannot be renamed
//   or removed, as on Windows. renameFile() and removeFile() therefore
//   refuse (Code::SharingViolation, "held open") when this process still
//   holds the file (or, for a rename, the file it would replace) through a
//   noted descriptor: callers close first, then rename or remove. The
//   refusals are counted (heldRefusals()), so tests can see any step that
//   renames or removes a file it still holds.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/win/files.h"
#include "platform/xbase/status.h"

namespace qx::xbase {

// What `path` names: the one classifier of platform/win/files.h.
using win::FileKind;
using win::fileKind;
// Short English word for logs and Status descriptions ("fifo", "directory", ...).
const char* fileKindName(FileKind kind);
// The same in plain German for messages ("eine Named Pipe (FIFO)", "ein Ordner", ...).
std::string fileKindText(FileKind kind);
// Whether `path` names something that is not a regular file (Missing and Regular are fine).
inline bool isSpecial(FileKind kind) { return kind != FileKind::Missing && kind != FileKind::Regular; }

// Opens a regular file (see above); -1 with `status` set on failure.
// `flags` as for open(2); O_CLOEXEC is always added.
int openRegular(const std::string& path, int flags, mode_t mode, Status* status);
// Closes a descriptor from openRegular() (and forgets it); -1 is ignored.
void closeHeld(int fd);
// Whether this process holds `path` (its file, links followed) open through openRegular().
bool heldOpen(const std::string& path);

// rename(2) and unlink(2) that refuse a file this process still holds open.
Status renameFile(const std::string& from, const std::string& to);
Status removeFile(const std::string& path);

// Refusals of renameFile/removeFile so far (for tests).
std::uint64_t heldRefusals();

}  // namespace qx::xbase
