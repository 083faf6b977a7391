/*
 * Path and file helpers on POSIX. They add or strip trailing slashes, match path components
 * case-insensitively through the cp1252 case mapping, classify entries by kind, and write or read
 * files in full. They give new files and folders in group-writable folders permissions and a group
 * the group can use. Replacements are atomic: a hidden sibling file is written, fsynced and
 * renamed over the target, then the folder is fsynced. The file also makes unique and temporary
 * files, creates and removes folders without following links, and finds the temp, home and
 * settings folders from the environment. The shared state is a default folder guarded by a mutex
 * and one random generator per thread.
 */
#include "platform/win/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <vector>

#include "platform/win/cp1252.h"
#include "platform/win/failpoint.h"

namespace qx::win {

namespace {


// Empty components are dropped, so "/a//b/" gives {"a", "b"}.
std::vector<std::string> splitComponents(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// A path with no slash is returned whole; a trailing slash gives an empty base.
std::string baseOf(const std::string& path) {
  auto pos = path.find_last_of('/');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

// A random number for unique names, from one generator per thread.
unsigned long long randomBits() {
  // Seeded once per thread, so concurrent callers never share generator state.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return rng();
}

// Exclusive create of "<dir><prefix><hex><suffix>"; `dir` ends with "/" or is empty.
int createUnique(const std::string& dir, std::string_view prefix, std::string_view suffix, unsigned mode,
                 std::string& name) {
  // Up to 100 random names of 8 lowercase hex digits are tried. Only EEXIST leads to another try;
  // after 100 collisions errno is set to EEXIST. `name` holds the last name tried even when this
  // fails.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "%08llx", randomBits() & 0xffffffffull);
    name = dir + std::string(prefix) + hex + std::string(suffix);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

constexpr std::string_view kSiblingSuffix = ".tmp";
constexpr std::size_t kSiblingHex = 8;

// Opens a new hidden temporary file beside `target`; returns fd and name.
int openSibling(const std::string& target, unsigned mode, std::string& name) {
  // Example: the target "/d/kunden.dbf" gives "/d/.kunden.dbf.1a2b3c4d.tmp", which is the shape
  // isSiblingTemp recognises. A bare file name gets its sibling in the current folder.
  return createUnique(folderOf(target), "." + baseOf(target) + ".", kSiblingSuffix, mode, name);
}

std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string withoutSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::string withSlash(std::string_view folder) {
  std::string s(folder);
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

// "a/b/c" gives "a/b/", "/x" gives "/", and "c" gives "".
std::string folderOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// Same as folderOf without the slash: "c" gives ".", "/x" gives "/", and "a/b/c" gives "a/b".
std::string folderNoSlash(std::string_view path) {
  std::string f = folderOf(path);
  if (f.empty()) return ".";
  if (f.size() > 1) f.pop_back();
  return f;
}

bool syncFolder(std::string_view folder) {
  const std::string f = folder.empty() ? std::string(".") : std::string(folder);
  // Fsyncing the folder itself is what makes a rename or create inside it durable.
  const int fd = ::open(f.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Each component is first tried exactly with lstat. If it is missing, its folder is listed, and
// every entry equal to it under the cp1252 case mapping is collected. Several matches resolve to
// the smallest in byte order. If there is no match, the rest of the path is kept as given.
// Example: "/data/KUNDEN.DBF" in a folder holding "kunden.dbf" gives "/data/kunden.dbf".
std::string resolveCase(const std::string& path) {
  if (path.empty()) return path;
  const bool absolute = path.front() == '/';
  const bool trailing = path.back() == '/';
  std::string done = absolute ? "/" : "";
  bool lost = false;  // a component was not found: keep the rest as given
  for (const std::string& part : splitComponents(path)) {
    std::string cand = done + part;
    // "." and ".." are passed through without being looked up.
    if (!lost && part != "." && part != "..") {
      struct stat st{};
      if (::lstat(cand.c_str(), &st) != 0) {
        std::vector<std::string> matches;
        const std::string dirPath = done.empty() ? "." : done;
        if (DIR* d = ::opendir(dirPath.c_str())) {
          while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            if (cp1252::equalNoCase(n, part)) matches.push_back(n);
          }
          ::closedir(d);
        }
        if (matches.empty()) {
          lost = true;
        } else {
          std::sort(matches.begin(), matches.end());
          cand = done + matches.front();
        }
      }
    }
    done = cand + "/";
  }
  // Removes the slash added after the last component unless the input ended with one; "/" alone is
  // kept.
  if (!trailing && done.size() > 1) done.pop_back();
  if (done.empty()) return path;
  return done;
}

std::string resolveIn(std::string_view folder, std::string_view name) {
  return resolveCase(withSlash(folder) + std::string(name));
}

namespace {
std::mutex& defaultFolderMutex() {
  static std::mutex m;
  return m;
}
std::string& defaultFolderText() {
  static std::string folder;
  return folder;
}
}  // namespace

void setDefaultFolder(std::string_view folder) {
  std::lock_guard<std::mutex> g(defaultFolderMutex());
  // Stored with a trailing slash, so inDefaultFolder can simply prepend it.
  defaultFolderText() = withSlash(folder);
}

std::string defaultFolder() {
  std::lock_guard<std::mutex> g(defaultFolderMutex());
  return defaultFolderText();
}

std::string inDefaultFolder(std::string_view path) {
  // Only a bare name with no slash gets the default folder in front. An empty path is returned
  // unchanged, and if no default folder is set the name stays bare.
  if (path.empty() || path.find('/') != std::string_view::npos) return std::string(path);
  return defaultFolder() + std::string(path);
}

FileKind fileKindOf(unsigned mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISFIFO(mode)) return FileKind::Fifo;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
  if (S_ISSOCK(mode)) return FileKind::Socket;
  return FileKind::Other;
}

FileKind fileKind(const std::string& path) {
  struct stat st{};
  // lstat comes first so links can be told apart. A link to a regular file gives Link, a link to
  // anything else gives its target's kind, and a broken link gives DanglingLink.
  if (::lstat(path.c_str(), &st) != 0) return FileKind::Missing;
  if (!S_ISLNK(st.st_mode)) return fileKindOf(st.st_mode);
  if (::stat(path.c_str(), &st) != 0) return FileKind::DanglingLink;
  const FileKind target = fileKindOf(st.st_mode);
  return target == FileKind::Regular ? FileKind::Link : target;
}

bool entryExists(const std::string& path) { return fileKind(path) != FileKind::Missing; }

bool pathExists(const std::string& path) {
  const FileKind k = fileKind(path);
  return k != FileKind::Missing && k != FileKind::DanglingLink;
}

bool isFolder(const std::string& path) { return fileKind(path) == FileKind::Directory; }

bool isRegularFile(const std::string& path) {
  const FileKind k = fileKind(path);
  // Counts links to regular files too; isPlainFile does not.
  return k == FileKind::Regular || k == FileKind::Link;
}

bool isPlainFile(const std::string& path) { return fileKind(path) == FileKind::Regular; }

std::optional<std::uint64_t> fileSize(const std::string& path) {
  struct stat st{};
  // Follows links; anything that is not a regular file gives nullopt.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool isRegularFileNoCase(const std::string& path) { return isRegularFile(resolveCase(path)); }

bool existsNoCase(const std::string& path) { return pathExists(resolveCase(path)); }

bool isReadOnly(const std::string& path) {
  struct stat st{};
  // A missing path is not read-only. Otherwise it is read-only when readOnlyAttribute accepts the
  // mode or when access() denies writing.
  if (::stat(path.c_str(), &st) != 0) return false;
  if (readOnlyAttribute(st.st_mode)) return true;
  return ::access(path.c_str(), W_OK) != 0;
}

int openRegularFile(const std::string& path) {
  // Without waiting: opening a FIFO for reading would block until a writer comes.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st{};
  // The kind is checked on the open descriptor, so the file that was checked is the file that was
  // opened.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

namespace {

// The one write loop: `at` < 0 writes at the descriptor's position.
bool writeLoop(int fd, std::string_view bytes, long long at) {
  // Short writes continue from where they stopped. Example: 10 bytes at 100, with pwrite taking 4,
  // then writes 6 bytes at 104. EINTR is retried, and a zero-byte write is turned into EIO instead
  // of looping forever.
  while (!bytes.empty()) {
    const ssize_t w = at < 0 ? ::write(fd, bytes.data(), bytes.size())
                             : ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return false;
    if (w == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(w));
    if (at >= 0) at += w;
  }
  return true;
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) { return writeLoop(fd, bytes, -1); }

bool writeAllAt(int fd, std::string_view bytes, long long at) {
  // A negative offset is refused here, because writeLoop takes a negative value to mean the
  // descriptor's current position.
  if (at < 0) {
    errno = EINVAL;
    return false;
  }
  return writeLoop(fd, bytes, at);
}

std::optional<std::string> readFile(const std::string& path, std::size_t maxBytes) {
  int fd = openRegularFile(path);
  if (fd < 0) return std::nullopt;
  // Closes the file but keeps the errno of the failure for the caller.
  const auto fail = [fd](int err) {
    ::close(fd);
    errno = err;
    return std::nullopt;
  };
  struct stat st{};
  if (::fstat(fd, &st) != 0) return fail(errno);
  // The size is checked once up front and again while reading, so a file that grows past maxBytes
  // also fails with EFBIG.
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return fail(EFBIG);
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (r == 0) break;
    // Files of the kernel report no size, and a file may grow while it is read.
    if (data.size() + static_cast<std::size_t>(r) > maxBytes) return fail(EFBIG);
    data.append(buf, static_cast<std::size_t>(r));
  }
  ::close(fd);
  return data;
}

namespace {

bool folderStat(std::string_view folder, struct stat* st) {
  const std::string f = folder.empty() ? std::string(".") : std::string(folder);
  return ::stat(f.c_str(), st) == 0 && S_ISDIR(st->st_mode);
}

Sharing sharingFrom(const struct stat& st) {
  // Only the permission bits (0777) and the group are kept.
  return {static_cast<unsigned>(st.st_mode & 0777), static_cast<unsigned>(st.st_gid)};
}

// The group `gid` for the file open as fd; where this login may not give
// it, the folder's group (when known), else the file keeps its own.
void takeGroup(int fd, const struct stat& file, unsigned gid, const struct stat* folder) {
  // The owner is left unchanged (-1). If this login may not give the wanted group, the folder's
  // group is tried, and if that also fails the file keeps its own group.
  if (file.st_gid == gid) return;
  if (::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(gid)) == 0) return;
  if (folder && file.st_gid != folder->st_gid) (void)::fchown(fd, static_cast<uid_t>(-1), folder->st_gid);
}

bool shareAs(int fd, const struct stat& file, const Sharing& like, const struct stat* folder) {
  takeGroup(fd, file, like.group, folder);
  // The result reflects only fchmod; a group that could not be set does not fail the call.
  return ::fchmod(fd, static_cast<mode_t>(like.mode & 0777)) == 0;
}

// A new entry (file or folder, open as fd) in the folder described by `dir`.
bool shareNew(int fd, const struct stat& dir, const std::optional<Sharing>& kin) {
  // Only group-writable folders are handled, and entries made for their owner alone are left as
  // they are. Otherwise the group gets rw on files and rwx on folders, and others keep only the
  // bits that both the entry and the folder grant. Example: a file made 0644 in a 2775 folder
  // becomes 0664.
  if ((dir.st_mode & S_IWGRP) == 0) return true;
  struct stat st{};
  if (::fstat(fd, &st) != 0) return false;
  if (kin) return shareAs(fd, st, *kin, &dir);
  const mode_t made = st.st_mode & 0777;
  if ((made & 0077) == 0) return true;  // made for its owner alone
  takeGroup(fd, st, dir.st_gid, nullptr);
  const mode_t group = S_ISDIR(st.st_mode) ? 0070 : 0060;
  const mode_t mode = (made & 0700) | (made & 0070) | group | (made & dir.st_mode & 0007);
  // A folder keeps its set-group-id bit (the group of what is made in it).
  if (mode == made && st.st_gid == dir.st_gid) return true;
  return ::fchmod(fd, mode | (st.st_mode & S_ISGID)) == 0;
}

}  // namespace

std::optional<Sharing> sharingOf(const std::string& path) {
  struct stat st{};
  // lstat, so a link gives nullopt.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return sharingFrom(st);
}

std::optional<Sharing> sharingOf(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return sharingFrom(st);
}

bool share(int fd, std::string_view folder, const std::optional<Sharing>& replaced, const std::optional<Sharing>& kin) {
  struct stat dir{};
  // With `replaced`, the replaced file's permissions and group are copied. Otherwise the new-entry
  // rules of shareNew apply. A folder that cannot be stat'ed leaves the file unchanged and counts
  // as success.
  const bool known = folderStat(folder, &dir);
  if (replaced) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return false;
    return shareAs(fd, st, *replaced, known ? &dir : nullptr);
  }
  return !known || shareNew(fd, dir, kin);
}

bool shareFile(const std::string& path, std::string_view folder, const std::optional<Sharing>& replaced,
               const std::optional<Sharing>& kin) {
  // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps a FIFO from blocking the open; the kind check
  // then rejects either.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    ok = false;
    errno = EINVAL;
  }
  ok = ok && share(fd, folder, replaced, kin);
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok;
}

int openSharedAt(int dir, const std::string& name, int flags, unsigned mode) {
  // The file is first created exclusively, and a newly created file is shared as new; if sharing
  // fails it is removed. If the file exists and the caller did not ask for O_EXCL, the existing
  // file is opened. If it vanished in between (ENOENT), creating is tried again, up to 10 rounds
  // in all.
  for (int attempt = 0; attempt < 10; ++attempt) {
    int fd = ::openat(dir, name.c_str(), flags | O_CREAT | O_EXCL, static_cast<mode_t>(mode));
    if (fd >= 0) {
      struct stat folder{};
      if (::fstat(dir, &folder) == 0 && !shareNew(fd, folder, std::nullopt)) {
        const int err = errno;
        ::close(fd);
        ::unlinkat(dir, name.c_str(), 0);
        errno = err;
        return -1;
      }
      return fd;
    }
    if (errno != EEXIST || (flags & O_EXCL)) return -1;
    fd = ::openat(dir, name.c_str(), flags & ~O_CREAT);
    if (fd >= 0 || errno != ENOENT) return fd;  // gone again meanwhile: made anew
  }
  return -1;
}

int openShared(const std::string& path, int flags, unsigned mode) {
  const std::string folder = folderNoSlash(path);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  // With no slash, rfind gives npos, and npos + 1 is 0, so the whole path is the name inside ".".
  const std::string name = path.substr(path.rfind('/') + 1);
  const int fd = openSharedAt(dir, name, flags, mode);
  const int err = errno;
  ::close(dir);
  errno = err;
  return fd;
}

// A symbolic link is replaced through: the file it points at gets the new contents.
static std::string throughLink(const std::string& path) {
  struct stat st{};
  // Only a path whose final component is a link is resolved, and realpath resolves every link in
  // it. If resolution fails, as for a dangling link, the path itself is used.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf)) return buf;
  }
  return path;
}

// Writes `bytes` to a new sibling of `path` with `mode`, syncs it and renames
// it over `path` (rename() replaces the name itself, never following a link
// there); the folder is synced. On failure the sibling goes, `path` is untouched.
static bool writeSiblingAndRename(const std::string& path, const std::string& folder, std::string_view bytes,
                                  const std::optional<Sharing>& replaced, unsigned newMode) {
  std::string tmp;
  // The sibling is created 0600; its final mode is set only after the contents are written.
  int fd = openSibling(path, 0600, tmp);
  if (fd < 0) return false;
  const bool full = failAt(failpoint::kReplaceWrite);
  bool ok = !full && writeAll(fd, bytes) && (replaced || ::fchmod(fd, newMode) == 0) &&
            share(fd, folder, replaced) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(tmp.c_str());
    if (full) errno = ENOSPC;
    return false;
  }
  // At this point the rename has already happened; a false result here means only that the folder
  // sync failed.
  return syncFolder(folder);
}

bool writeFileAtomically(const std::string& linkOrPath, std::string_view bytes, unsigned newMode) {
  const std::string path = throughLink(linkOrPath);
  const std::string folder = folderNoSlash(path);
  if (!isFolder(folder) || isReadOnly(folder) || isReadOnly(path) || isFolder(path)) return false;
  std::optional<Sharing> replaced;
  struct stat st{};
  // stat follows links, so the sharing is taken from the file the name resolves to.
  if (::stat(path.c_str(), &st) == 0) replaced = sharingFrom(st);
  return writeSiblingAndRename(path, folder, bytes, replaced, newMode);
}

bool replaceFileNoFollow(const std::string& path, std::string_view bytes, unsigned newMode) {
  const std::string folder = folderNoSlash(path);
  if (!isFolder(folder) || isReadOnly(folder)) return false;
  std::optional<Sharing> replaced;
  struct stat st{};
  // An existing link, folder or device is refused, and a missing file is fine; any other lstat
  // error fails.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || isReadOnly(path)) return false;  // a link, a folder, a device: left alone
    replaced = sharingFrom(st);
  } else if (errno != ENOENT) {
    return false;
  }
  return writeSiblingAndRename(path, folder, bytes, replaced, newMode);
}

bool isSiblingTemp(std::string_view name) {
  // "." + at least one character + "." + hex digits + suffix
  if (name.size() < 3 + kSiblingHex + kSiblingSuffix.size() || name.front() != '.' || !name.ends_with(kSiblingSuffix))
    return false;
  const std::string_view hex = name.substr(name.size() - kSiblingSuffix.size() - kSiblingHex, kSiblingHex);
  return name[name.size() - kSiblingSuffix.size() - kSiblingHex - 1] == '.' &&
         std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool copyFileSafely(const std::string& from, const std::string& linkOrTo) {
  if (from.empty() || linkOrTo.empty()) return false;
  const std::string to = throughLink(linkOrTo);
  int in = openRegularFile(from);  // a FIFO would make the copy wait
  if (in < 0) return false;
  struct stat st{};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  const std::string folder = folderNoSlash(to);
  if (!isFolder(folder) || isReadOnly(folder) || isReadOnly(to) || isFolder(to)) {
    ::close(in);
    return false;
  }
  std::optional<Sharing> replaced;
  struct stat old{};
  // Only a regular file at the destination gives its sharing to the copy.
  if (::stat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode)) replaced = sharingFrom(old);
  std::string tmp;
  int out = openSibling(to, 0600, tmp);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(in, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (r == 0) break;
    // A test fail point here acts like a full disk and reports ENOSPC.
    if (failAt(failpoint::kCopyWrite)) {
      errno = ENOSPC;
      ok = false;
      break;
    }
    if (!writeAll(out, {buf, static_cast<std::size_t>(r)})) {
      ok = false;
      break;
    }
  }
  ::close(in);
  // A new destination takes the source's permission bits before sharing; a replaced one keeps its
  // old permissions and group. Everything is fsynced before the rename.
  if (ok && ((!replaced && ::fchmod(out, st.st_mode & 0777) != 0) || !share(out, folder, replaced) || ::fsync(out) != 0))
    ok = false;
  if (::close(out) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), to.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  return syncFolder(folder);
}

std::optional<std::string> makeTempFile(std::string_view folder, std::string_view prefix) {
  std::string dir = folder.empty() ? tempFolder() : std::string(folder);
  // Folders longer than 259 bytes are refused.
  if (dir.size() > 259) return std::nullopt;
  // The first three characters, counted as characters, not bytes.
  std::string pre;
  int chars = 0;
  for (std::size_t i = 0; i < prefix.size() && chars < 3;) {
    std::size_t len = 1;
    unsigned char c = static_cast<unsigned char>(prefix[i]);
    // The UTF-8 lead byte gives the character's byte length, so a multibyte character is never
    // cut.
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    pre.append(prefix.substr(i, len));
    i += len;
    ++chars;
  }
  if (pre.find_first_of("/\\") != std::string::npos || pre == "." || pre == "..") return std::nullopt;
  dir = resolveCase(withSlash(dir));
  if (!isFolder(dir)) return std::nullopt;
  // Starting at a random 16-bit value, every nonzero value is tried once, 65535 in all. Example:
  // prefix "Fab" with value 0x1A2F gives "Fab1A2F.TMP". The file is left behind, empty and closed.
  const unsigned start = static_cast<unsigned>(randomBits() & 0xffffu);
  for (unsigned k = 0; k < 0x10000u; ++k) {
    unsigned unique = (start + k) & 0xffffu;
    if (unique == 0) continue;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", unique);
    std::string name = dir + pre + hex + ".TMP";
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> makeUniqueFile(std::string_view folder, std::string_view prefix, std::string_view suffix,
                                          unsigned mode) {
  std::string name;
  const int fd = createUnique(withSlash(folder), prefix, suffix, mode, name);
  if (fd < 0) return std::nullopt;
  // What is copied into it keeps that sharing (copyFileSafely).
  const bool shared = share(fd, folder, std::nullopt);
  const int err = errno;
  ::close(fd);
  if (!shared) {
    ::unlink(name.c_str());
    errno = err;
    return std::nullopt;
  }
  return name;
}

std::optional<std::string> childPath(std::string_view folder, std::string_view name) {
  // Only one plain component is accepted: no separators, no NUL, and neither "." nor "..".
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return std::nullopt;
  return withSlash(std::string(folder)) + std::string(name);
}

namespace {

// Empties the folder open as fd (which it closes), entry by entry, without
// following any link.
bool emptyFolderAt(int fd, int depth) {
  // Entries are collected before any is removed, so removing them does not disturb readdir.
  // fstatat with AT_SYMLINK_NOFOLLOW makes a link count as a plain entry, so it is removed rather
  // than followed. Beyond 64 levels a subfolder is not opened; unlinking it without AT_REMOVEDIR
  // then fails, and the result is false.
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  std::vector<std::pair<std::string, bool>> entries;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st{};
    if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.emplace_back(n, S_ISDIR(st.st_mode));
  }
  for (const auto& [name, folder] : entries) {
    if (!folder) {
      if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) ok = false;
      continue;
    }
    int sub = depth < 64 ? ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (sub < 0) {
      // Replaced by a link (or anything else) meanwhile: remove that entry itself.
      if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) ok = false;
      continue;
    }
    if (!emptyFolderAt(sub, depth + 1)) ok = false;
    if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
  }
  ::closedir(d);
  return ok;
}

}  // namespace

std::vector<std::string> plainFiles(std::string_view folder) {
  std::vector<std::string> out;
  const std::string dir = withSlash(folder.empty() ? std::string_view("./") : folder);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    // Dot entries, including sibling temporaries, are skipped; lstat leaves out links as well. The
    // names are returned sorted.
    if (n.empty() || n[0] == '.') continue;
    struct stat st{};
    if (::lstat((dir + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out.push_back(std::move(n));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

bool isRealFolder(const std::string& path) {
  struct stat st{};
  // A link to a folder does not count.
  return !path.empty() && ::lstat(withoutSlash(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder `p` just made, shared as new in its folder.
static bool shareMadeFolder(const std::string& p) {
  // In a shared folder, one only we could reach would leave the others out.
  struct stat parent{};
  // Outside a group-writable parent folder there is nothing to share.
  if (!folderStat(folderNoSlash(p), &parent) || (parent.st_mode & S_IWGRP) == 0) return true;
  const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const bool shared = fd >= 0 && shareNew(fd, parent, std::nullopt);
  if (fd >= 0) ::close(fd);
  return shared;
}

bool makeRealFolder(const std::string& path, unsigned mode) {
  const std::string p = withoutSlash(path);
  if (p.empty()) return false;
  if (::mkdir(p.c_str(), static_cast<mode_t>(mode)) == 0) return shareMadeFolder(p);
  // A folder that already exists is accepted only if it is real, not a link to a folder.
  return errno == EEXIST && isRealFolder(p);
}

bool makeNewFolder(const std::string& path, unsigned mode) {
  const std::string p = withoutSlash(path);
  // Fails if anything already exists at the path.
  return !p.empty() && ::mkdir(p.c_str(), static_cast<mode_t>(mode)) == 0 && shareMadeFolder(p);
}

bool isSharedFolder(const std::string& folder) {
  struct stat st{};
  return folderStat(withoutSlash(folder), &st) && (st.st_mode & S_IWGRP) != 0;
}

bool makeFolders(const std::string& path, unsigned mode) {
  const std::string p = withoutSlash(path);
  if (p.empty()) return false;
  if (isFolder(p)) return true;
  const std::string parent = folderNoSlash(p);
  // Parents are made first, recursively. The recursion stops at "/" or ".", where the parent
  // equals the path itself.
  if (parent != p && !isFolder(parent) && !makeFolders(parent, mode)) return false;
  return makeRealFolder(p, mode) || isFolder(p);  // or made by another process meanwhile
}

bool removeTree(const std::string& path) {
  const std::string p = withoutSlash(path);
  // An empty path and the root "/" are refused, and a path that is already missing counts as
  // removed.
  if (p.empty() || p == "/") return false;
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlink(p.c_str()) == 0 || errno == ENOENT;
  // The folder is opened with O_NOFOLLOW and emptied through that descriptor, so its contents are
  // reached without following links.
  int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A link put in its place since the look: remove the link.
    if (::lstat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return ::unlink(p.c_str()) == 0;
    return false;
  }
  bool ok = emptyFolderAt(fd, 0);
  return (::rmdir(p.c_str()) == 0 || errno == ENOENT) && ok;
}

std::string tempFolder() {
  std::string t = envOr("TMPDIR");
  // TMPDIR is used only when it names a folder; otherwise /tmp.
  if (t.empty() || !isFolder(t)) t = "/tmp";
  return withSlash(t);
}

std::string homeFolder() {
  std::string home = withoutSlash(envOr("HOME"));
  // HOME is used only if it is absolute and not "/". Otherwise the passwd entry of the effective
  // user is read, doubling the buffer on ERANGE up to 1 MiB. A home of "/" gives "".
  if (home.empty() || home.front() != '/' || home == "/") {
    home.clear();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    int err;
    while ((err = ::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < (1u << 20))
      buf.resize(buf.size() * 2);
    if (err == 0 && found && found->pw_dir && found->pw_dir[0] == '/') home = withoutSlash(found->pw_dir);
  }
  return home == "/" ? std::string() : home;
}

std::string xdgFolder(const char* variable, std::string_view belowHome) {
  const std::string d = envOr(variable);
  // An absolute variable wins. Otherwise the path below home is used, and an empty belowHome gives
  // "".
  if (!d.empty() && d.front() == '/') return withoutSlash(d);
  const std::string home = belowHome.empty() ? std::string() : homeFolder();
  if (home.empty()) return {};
  return withoutSlash(withSlash(home) + std::string(belowHome));
}

std::string commonAppDataFolder() {
  std::string d = envOr("QX_COMMON_APPDATA");
  // The order is QX_COMMON_APPDATA, then XDG_DATA_HOME or ~/.local/share, then finally
  // /tmp/.local/share.
  if (d.empty()) d = xdgFolder("XDG_DATA_HOME", ".local/share");
  if (d.empty()) d = "/tmp/.local/share";
  return withoutSlash(d);
}

std::string settingsRoot() { return withSlash(commonAppDataFolder()) + "WOX-Soft/QXProjekt/"; }

std::string windowsFolder() {
  std::string w = envOr("QX_WINDOWS_DIR");
  while (!w.empty() && w.back() == ' ') w.pop_back();
  if (w.empty()) return settingsRoot();
  return withSlash(w);
}

}  // namespace qx::win
