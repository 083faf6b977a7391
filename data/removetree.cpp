/*
 * Removes a path and, for a real folder, everything below it depth-first, working only through
 * folder descriptors with no-follow flags, so a link is removed and never entered. removeTree
 * splits the path into parent and name, and removeAt recurses up to 32 levels.
 */
#include "data/removetree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace qx::data {

namespace {

// Deeper trees are not ours: left as they are.
constexpr int kMaxDepth = 32;

bool removeAt(int parentFd, const std::string& name, int depth) {
  struct stat st{};
  if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT;
  if (depth >= kMaxDepth) return false;
  const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  // All names are collected first, so the removals do not disturb the running readdir.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  bool ok = true;
  // The call comes before `ok`, so one failure does not stop the remaining entries from being
  // removed.
  for (const std::string& n : names) ok = removeAt(::dirfd(dir), n, depth + 1) && ok;
  ::closedir(dir);
  return (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) && ok;
}

}  // namespace

bool removeTree(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty() || p == "/") return false;
  const std::size_t slash = p.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (name == "." || name == "..") return false;
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A missing parent means nothing is left under that name.
  if (fd < 0) return errno == ENOENT;
  const bool ok = removeAt(fd, name, 0);
  ::close(fd);
  return ok;
}

}  // namespace qx::data
