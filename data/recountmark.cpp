/*
 * Manages recount marks: small entry files in the data folder's register folder, each standing for
 * writes that follow it. makeRecountMark creates a uniquely named mark and flushes both the file
 * and the folder before returning its name. recountMarks lists the marks present, and
 * recountMarkHosts reads which hosts they name. clearRecountMarks first flushes Schueler.dbf and
 * Projekte.dbf, then removes each given mark through dropRecountMark. markName screens every name
 * before any file operation uses it.
 */
#include "data/recountmark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "data/userregister.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "platform/win/process.h"
#include "platform/win/text.h"

namespace qx::data {

namespace {

bool markName(const std::string& name) {
  const std::size_t prefix = std::strlen(kRecountMarkPrefix), suffix = std::strlen(kRecountMarkSuffix);
  // A name is accepted only with the prefix, the suffix and at least one character between them,
  // and with at most 120 characters. The prefix and suffix alone are rejected by the "<=" test.
  if (name.size() <= prefix + suffix || name.size() > 120 || name.compare(0, prefix, kRecountMarkPrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kRecountMarkSuffix) != 0)
    return false;
  // Only ASCII letters, digits, '.', '-' and '_' pass, so an accepted name holds no '/' and cannot
  // point outside the folder.
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return win::isAsciiLetterOrDigit(c) || c == '.' || c == '-' || c == '_'; });
}

std::string newMarkName() {
  char n[20];
  // Eight hex digits of a random value. Together with the first 32 characters of the workstation
  // name and the PID, they keep marks of different processes apart.
  std::snprintf(n, sizeof n, "%08x", std::random_device{}());
  return kRecountMarkPrefix + win::workstationName().substr(0, 32) + "-" + std::to_string(::getpid()) + "-" + n +
         kRecountMarkSuffix;
}

// A flush the file system does not offer is no failure.
bool flushed(int fd) { return ::fsync(fd) == 0 || errno == EINVAL || errno == ENOSYS; }

// The host a mark names; empty when it is no regular file within the size limit or names none.
std::string hostOf(int dir, const std::string& name) {
  // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps a FIFO from blocking the open; fstat then
  // rejects anything that is not a regular file.
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  const std::string text = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? entryTextOf(fd, st) : std::string();
  ::close(fd);
  const EntryFields p = text.size() <= kMaxEntryBytes ? parseEntry(text) : EntryFields{};
  return p.valid ? p.host : std::string();
}

}  // namespace

std::string makeRecountMark(const std::string& dataFolder) {
  const std::string folder = win::withSlash(dataFolder);
  // The test fail point is reported like an I/O error, and no mark is made.
  if (win::failAt(failpoint::kRecountMarkMake)) {
    std::fprintf(stderr, "recount: no mark could be made in %s%s: %s\n", folder.c_str(), kRegisterFolder,
                 std::strerror(EIO));
    return {};
  }
  const int dir = openRegisterFolder(folder, true);
  if (dir < 0) {
    std::fprintf(stderr, "recount: the register folder of %s cannot be used: %s\n", folder.c_str(),
                 std::strerror(errno));
    return {};
  }
  std::string name;
  // Up to four names are tried: only EEXIST leads to another attempt, and any other failure ends
  // the loop.
  for (int attempt = 0; attempt < 4 && name.empty(); ++attempt) {
    const std::string candidate = newMarkName();
    // O_EXCL never takes over an existing file, so two makers cannot share one mark.
    const int fd = win::openSharedAt(dir, candidate, O_WRONLY | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      std::fprintf(stderr, "recount: the mark %s could not be made: %s\n", candidate.c_str(), std::strerror(errno));
      break;
    }
    // The mark holds entry text, which hostOf later parses for the host it names.
    bool ok = writeEntryFile(fd, entryText(0, false)) && flushed(fd);
    // The file is closed even after a failed write, and a failed close also counts as a failure.
    ok = ::close(fd) == 0 && ok;
    // On the disk, name and all, before the first write it stands for.
    if (ok && flushed(dir)) {
      name = candidate;
      break;
    }
    std::fprintf(stderr, "recount: the mark %s could not be written: %s\n", candidate.c_str(), std::strerror(errno));
    ::unlinkat(dir, candidate.c_str(), 0);
    break;
  }
  ::close(dir);
  return name;
}

std::vector<std::string> recountMarks(const std::string& dataFolder) {
  std::vector<std::string> out;
  const int dir = openRegisterFolder(win::withSlash(dataFolder), false);
  if (dir < 0) return out;
  for (const std::string& name : registerFolderNames(dir)) {
    if (!markName(name)) continue;
    // A mark that cannot be looked at just now still counts; a link or a folder is none.
    struct stat st {};
    // A regular file counts and a link or folder does not. If the lookup fails, the mark still
    // counts unless it has vanished (ENOENT).
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? S_ISREG(st.st_mode) : errno != ENOENT)
      out.push_back(name);
  }
  ::close(dir);
  // Sorted, so two listings of the same marks compare equal.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> recountMarkHosts(const std::string& dataFolder, const std::vector<std::string>& names) {
  std::vector<std::string> hosts;
  const int dir = openRegisterFolder(win::withSlash(dataFolder), false);
  if (dir < 0) return hosts;
  for (const std::string& name : names) {
    if (!markName(name)) continue;
    const std::string host = hostOf(dir, name);
    // Each host is listed once, in the order first seen. A mark that is unreadable or has no valid
    // entry adds none.
    if (!host.empty() && std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
  }
  ::close(dir);
  return hosts;
}

bool clearRecountMarks(const std::string& dataFolder, const std::vector<std::string>& names) {
  if (names.empty()) return true;
  const std::string folder = win::withSlash(dataFolder);
  // The counters and the assignments they agree with stay so after a power cut.
  for (const char* table : {"Schueler.dbf", "Projekte.dbf"}) {
    const std::string path = win::resolveCase(folder + table);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool ok = fd >= 0 && flushed(fd);
    // errno is saved before close can overwrite it.
    const int err = errno;
    if (fd >= 0) ::close(fd);
    if (!ok) {
      std::fprintf(stderr, "recount: %s could not be flushed; the marks stay: %s\n", path.c_str(), std::strerror(err));
      return false;
    }
  }
  bool cleared = true;
  // Every name is tried even after one fails; the result is false if any removal failed.
  for (const std::string& name : names) cleared = dropRecountMark(folder, name) && cleared;
  return cleared;
}

bool dropRecountMark(const std::string& dataFolder, const std::string& name) {
  // An invalid name is refused without touching the disk.
  if (!markName(name)) return false;
  const std::string folder = win::withSlash(dataFolder);
  const int dir = openRegisterFolder(folder, false);
  // A missing register folder means no mark is left, so that counts as removed.
  if (dir < 0) return errno == ENOENT;
  // Gone already: another workstation's recount took it.
  const bool gone = ::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT;
  if (!gone)
    std::fprintf(stderr, "recount: the mark %s%s/%s could not be removed: %s\n", folder.c_str(), kRegisterFolder,
                 name.c_str(), std::strerror(errno));
  else
    (void)flushed(dir);  // a mark back after a power cut only counts once more
  ::close(dir);
  return gone;
}

}  // namespace qx::data
