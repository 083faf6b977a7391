/*
 * Keeps one process-wide map from each descriptor handed out by openRegular to its file's identity
 * (device, inode) and the path it was opened by, guarded by one mutex; closeHeld removes the entry
 * before closing. openRegular classifies the name first, opens without blocking or following
 * links, and notes the descriptor only once fstat confirms a regular file. renameFile and
 * removeFile look up the name's identity, without following a link, and refuse with
 * Code::SharingViolation when any noted descriptor has it, counting each refusal. Callers must
 * therefore closeHeld a file before renaming or removing it.
 */
#include "platform/xbase/heldfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

#include "platform/win/files.h"

namespace qx::xbase {

namespace {

// Matched by device and inode, so the file counts as held under any hard-link name or after it is
// renamed; path serves only the refusal message.
struct Held {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string path;
};

// Function-local statics are built on first use, so opens made during static initialisation of
// other files still find them.
std::mutex& heldMutex() {
  static std::mutex m;
  return m;
}
std::map<int, Held>& heldFiles() {
  static std::map<int, Held> h;
  return h;
}
// Atomic so heldRefusals can read it without taking the mutex.
std::atomic<std::uint64_t> gRefusals{0};

// Linear scan of every held descriptor; when several hold the same file, `by` gets the path of the
// lowest descriptor number.
bool heldIdentity(dev_t dev, ino_t ino, std::string* by) {
  std::lock_guard<std::mutex> lock(heldMutex());
  for (const auto& [fd, h] : heldFiles())
    if (h.dev == dev && h.ino == ino) {
      if (by) *by = h.path;
      return true;
    }
  return false;
}

// Whether the file the name `path` stands for is held; `by` gets the path it was opened by.
// A link is a name of its own: renaming or removing it leaves its target alone.
bool held(const std::string& path, std::string* by, bool followLink) {
  struct stat st;
  // renameFile and removeFile pass false, so the link's own identity is checked, not its target's;
  // heldOpen passes true.
  const int r = followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  // A missing name, or a link seen by lstat, is never held.
  return r == 0 && !S_ISLNK(st.st_mode) && heldIdentity(st.st_dev, st.st_ino, by);
}

Status refuse(const std::string& path, const std::string& by, const char* what) {
  ++gRefusals;
  return Status(Code::SharingViolation, path, std::string(what) + ": held open by this program (" + by + ")");
}

}  // namespace

// The "?" after the switch is only reached for a value outside the enumerators.
const char* fileKindName(FileKind kind) {
  switch (kind) {
    case FileKind::Missing: return "missing";
    case FileKind::Regular: return "file";
    case FileKind::Fifo: return "fifo";
    case FileKind::Directory: return "directory";
    case FileKind::Device: return "device";
    case FileKind::Socket: return "socket";
    case FileKind::DanglingLink: return "link to a missing target";
    case FileKind::Link: return "link to a file elsewhere";
    case FileKind::Other: return "not a regular file";
  }
  return "?";
}

std::string fileKindText(FileKind kind) {
  switch (kind) {
    case FileKind::Missing: return "nicht vorhanden";
    case FileKind::Regular: return "eine Datei";
    case FileKind::Fifo: return "eine Named Pipe (FIFO)";
    case FileKind::Directory: return "ein Ordner";
    case FileKind::Device: return "ein Gerät";
    case FileKind::Socket: return "ein Socket";
    case FileKind::DanglingLink: return "eine Verknüpfung, deren Ziel fehlt (vielleicht ist ein Netzlaufwerk nicht verbunden)";
    case FileKind::Link: return "eine Verknüpfung (symbolischer Link) auf eine Datei an anderer Stelle";
    case FileKind::Other: return "keine gewöhnliche Datei";
  }
  return {};
}

int openRegular(const std::string& path, int flags, mode_t mode, Status* status) {
  // Looked at before it is opened: opening a FIFO waits for a writer, and a device may act on an open.
  const FileKind before = fileKind(path);
  if (isSpecial(before)) {
    if (status) *status = Status(Code::NotAFile, path, fileKindName(before));
    return -1;
  }
  // Write protection binds the super-user as it binds everyone else: such
  // a file fails as the system fails it for an ordinary user.
  if ((flags & O_ACCMODE) != O_RDONLY && before == FileKind::Regular) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && win::readOnlyAttribute(st.st_mode)) {
      if (status) *status = Status::fromErrno(EACCES, Code::Io, path, "open");
      return -1;
    }
  }
  // O_NOFOLLOW makes open fail with ELOOP on a link, and O_NONBLOCK keeps a FIFO put there since
  // the check from blocking.
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) {
    // A link put under the name since it was looked at.
    const int err = errno;
    // Only ELOOP is reclassified; any other errno is reported as the open error itself.
    const FileKind now = err == ELOOP ? fileKind(path) : FileKind::Missing;
    if (status)
      *status = isSpecial(now) ? Status(Code::NotAFile, path, fileKindName(now))
                               : Status::fromErrno(err, Code::Io, path, "open");
    return -1;
  }
  struct stat st;
  // Catches a non-regular file that replaced the name between the classification and the open.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    const FileKind found = win::fileKindOf(st.st_mode);
    ::close(fd);
    if (status)
      *status = found == FileKind::Regular ? Status::fromErrno(err, Code::Io, path, "open")
                                           : Status(Code::NotAFile, path, fileKindName(found));
    return -1;
  }
  // Blocking mode is restored unless the caller asked for O_NONBLOCK itself.
  if ((flags & O_NONBLOCK) == 0) (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  {
    std::lock_guard<std::mutex> lock(heldMutex());
    // A descriptor number reused after closeHeld simply overwrites no stale entry, because
    // closeHeld erased it first.
    heldFiles()[fd] = Held{st.st_dev, st.st_ino, path};
  }
  if (status) *status = Status();
  return fd;
}

void closeHeld(int fd) {
  // The entry is erased before close: closing first would let another thread get the same number
  // from open and have its fresh entry erased here.
  if (fd < 0) return;
  {
    std::lock_guard<std::mutex> lock(heldMutex());
    heldFiles().erase(fd);
  }
  ::close(fd);
}

bool heldOpen(const std::string& path) { return held(path, nullptr, true); }

Status renameFile(const std::string& from, const std::string& to) {
  std::string by;
  // The target is checked too, because rename drops the file it replaces.
  if (held(from, &by, false)) return refuse(from, by, "rename");
  if (held(to, &by, false)) return refuse(to, by, "rename over");
  if (::rename(from.c_str(), to.c_str()) != 0) return Status::fromErrno(errno, Code::Io, from, "rename");
  return Status();
}

Status removeFile(const std::string& path) {
  std::string by;
  if (held(path, &by, false)) return refuse(path, by, "remove");
  if (::unlink(path.c_str()) != 0) return Status::fromErrno(errno, Code::Io, path, "remove");
  return Status();
}

std::uint64_t heldRefusals() { return gRefusals.load(); }

}  // namespace qx::xbase
