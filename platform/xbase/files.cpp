#include "platform/xbase/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <vector>

#include "platform/win/cp1252.h"
#include "platform/xbase/lock.h"
#include "platform/xbase/table.h"

namespace qx::xbase {

namespace {

std::atomic<FailPoint> gFailPoint{nullptr};

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

std::string folderOf(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string_view fileNameOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Holds the exclusive open lock on a table's .dbf while files are moved.
class ExclusiveProbe {
 public:
  ~ExclusiveProbe() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Ok when the file does not exist (nothing to protect) or the lock is ours.
  Status take(const std::string& dbf) {
    fd_ = ::open(dbf.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
      if (errno == ENOENT) return Status();
      return Status::fromErrno(errno, Code::Io, dbf, "open");
    }
    if (!lockbytes::tryLock(fd_, lockbytes::kOpenByte, lockbytes::Mode::Write)) {
      ::close(fd_);
      fd_ = -1;
      return Status(Code::SharingViolation, dbf, "in use");
    }
    return Status();
  }

 private:
  int fd_ = -1;
};

Status renameFile(const std::string& from, const std::string& to, std::string_view step) {
  if (failAt(step)) return Status(Code::Io, from, std::string(step));
  if (::rename(from.c_str(), to.c_str()) != 0) return Status::fromErrno(errno, Code::Io, from, "rename");
  return Status();
}

std::string randomName(std::string_view ext) {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const unsigned v = rd() ^ (counter.fetch_add(1) * 2654435761u) ^ static_cast<unsigned>(::getpid());
  static const char hex[] = "0123456789abcdef";
  std::string name = "~qx";
  for (int i = 0; i < 8; ++i) name += hex[(v >> (i * 4)) & 15];
  name += ext;
  return name;
}

void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
}

struct Move {
  std::string from;
  std::string to;
};

void undo(std::vector<Move>& done) {
  for (auto it = done.rbegin(); it != done.rend(); ++it) (void)::rename(it->to.c_str(), it->from.c_str());
  done.clear();
}

std::string extOf(std::string_view path) {
  const std::string_view name = fileNameOf(path);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

}  // namespace

FailPoint setFailPoint(FailPoint hook) { return gFailPoint.exchange(hook); }

bool failAt(std::string_view step) {
  const FailPoint hook = gFailPoint.load();
  return hook != nullptr && hook(step);
}

std::string resolvePath(std::string_view path) {
  const std::string original(path);
  if (path.empty() || exists(original)) return original;
  std::string built = path.front() == '/' ? "/" : "";
  std::size_t pos = path.front() == '/' ? 1 : 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    const std::string part(path.substr(pos, next - pos));
    if (!part.empty()) {
      std::string candidate = built + part;
      if (!exists(candidate)) {
        const std::string dir = built.empty() ? "." : built;
        DIR* d = ::opendir(dir.c_str());
        if (d == nullptr) return original;
        bool found = false;
        while (dirent* e = ::readdir(d)) {
          if (cp1252::equalNoCase(e->d_name, part)) {
            candidate = built + e->d_name;
            found = true;
            break;
          }
        }
        ::closedir(d);
        if (!found) return original;
      }
      built = candidate;
      if (next < path.size()) built += '/';
    }
    pos = next + 1;
  }
  return built;
}

std::string withDefaultExtension(std::string_view path, std::string_view ext) {
  const std::string_view name = fileNameOf(path);
  if (name.find('.') != std::string_view::npos && name.back() != '.') return std::string(path);
  std::string p(path);
  if (!p.empty() && p.back() == '.') p.pop_back();
  return p + std::string(ext);
}

std::string withExtension(std::string_view path, std::string_view ext) {
  const std::string_view name = fileNameOf(path);
  const auto dot = name.rfind('.');
  std::string base(path.substr(0, path.size() - (dot == std::string_view::npos ? 0 : name.size() - dot)));
  return base + std::string(ext);
}

std::string findCompanion(std::string_view tablePath, std::string_view ext) {
  const std::string p = resolvePath(withExtension(tablePath, ext));
  return exists(p) ? p : std::string();
}

Status makeTempFile(const std::string& folder, std::string_view ext, std::string* path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = (folder.empty() ? std::string(".") : folder);
    if (candidate.back() != '/') candidate += '/';
    candidate += randomName(ext);
    const int fd = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      *path = candidate;
      return Status();
    }
    if (errno != EEXIST) return Status::fromErrno(errno, Code::Io, candidate, "create temporary file").setGenCode(gen::kCreate);
  }
  return Status(Code::Io, folder, "no temporary name").setGenCode(gen::kCreate);
}

namespace {

// One file of a table during a replace.
struct Slot {
  std::string oldFile;  // the file now under the table's name, if any
  std::string newFile;  // its replacement, if any
  std::string target;   // the name the replacement gets
  std::string backup;   // second name of the old file while replacing
  bool linked = false;  // backup is a hard link: the old name stays until the rename replaces it
  bool placed = false;  // the replacement is under the target name
  const char* backupStep = "";
  const char* moveStep = "";
};

// Gives `from` a second, unique name in `folder`; false when the file system has no hard links.
bool linkBackup(const std::string& from, const std::string& folder, std::string* backup) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = folder + "/" + randomName(".bak");
    if (::link(from.c_str(), candidate.c_str()) == 0) {
      *backup = candidate;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void rollBack(std::vector<Slot>& slots) {
  for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
    Slot& s = *it;
    if (s.placed) {
      if (!s.backup.empty()) {
        (void)::link(s.target.c_str(), s.newFile.c_str());  // the caller keeps its new file
        (void)::rename(s.backup.c_str(), s.target.c_str());
      } else {
        (void)::rename(s.target.c_str(), s.newFile.c_str());
      }
    } else if (!s.backup.empty()) {
      if (s.linked) (void)::unlink(s.backup.c_str());
      else (void)::rename(s.backup.c_str(), s.oldFile.c_str());
    }
  }
}

}  // namespace

Status replaceTableFiles(const std::string& tablePath, const std::string& newTablePath, unsigned which) {
  const std::string oldDbf = resolvePath(withDefaultExtension(tablePath, ".dbf"));
  const std::string newDbf = resolvePath(withDefaultExtension(newTablePath, ".dbf"));
  if (!exists(newDbf)) return Status(Code::FileNotFound, newDbf, "replacement missing");
  if (failAt("replace.lock")) return Status(Code::Io, oldDbf, "replace.lock");
  ExclusiveProbe oldLock;
  if (Status s = oldLock.take(oldDbf); !s) return s;
  // Nobody may open the new table before its companions are in place.
  ExclusiveProbe newLock;
  if (Status s = newLock.take(newDbf); !s) return s;

  const std::string folder = folderOf(oldDbf);
  struct Kind {
    const char* ext;
    unsigned flag;
    const char* backupStep;
    const char* moveStep;
  };
  // The .dbf comes last, so a reader never finds the new table before its companions.
  const Kind kinds[] = {{".fpt", kFpt, "replace.backup.fpt", "replace.fpt"},
                        {".cdx", kCdx, "replace.backup.cdx", "replace.cdx"},
                        {".dbf", kDbf, "replace.backup.dbf", "replace.dbf"}};
  std::vector<Slot> slots;
  for (const Kind& k : kinds) {
    if (!(which & k.flag)) continue;
    Slot s;
    s.oldFile = k.flag == kDbf ? (exists(oldDbf) ? oldDbf : std::string()) : findCompanion(oldDbf, k.ext);
    s.newFile = k.flag == kDbf ? newDbf : findCompanion(newDbf, k.ext);
    if (s.oldFile.empty() && s.newFile.empty()) continue;
    s.target = !s.oldFile.empty() ? s.oldFile : withExtension(oldDbf, extOf(s.newFile));
    s.backupStep = k.backupStep;
    s.moveStep = k.moveStep;
    slots.push_back(std::move(s));
  }
  // Keep every old file under a second name. A hard link leaves the old name in
  // place, so even a crash never leaves the folder without the table; file
  // systems without links get a rename instead.
  for (Slot& s : slots) {
    if (s.oldFile.empty()) continue;
    if (failAt(s.backupStep)) {
      rollBack(slots);
      return Status(Code::Io, s.oldFile, s.backupStep);
    }
    if (linkBackup(s.oldFile, folder, &s.backup)) {
      s.linked = true;
      continue;
    }
    std::string bak;
    if (Status st = makeTempFile(folder, ".bak", &bak); !st) {
      rollBack(slots);
      return st;
    }
    if (::rename(s.oldFile.c_str(), bak.c_str()) != 0) {
      const int err = errno;
      ::unlink(bak.c_str());
      rollBack(slots);
      return Status::fromErrno(err, Code::Io, s.oldFile, "rename");
    }
    s.backup = bak;
  }
  for (Slot& s : slots) {
    if (s.newFile.empty()) continue;
    if (Status st = renameFile(s.newFile, s.target, s.moveStep); !st) {
      rollBack(slots);
      return st;
    }
    s.placed = true;
  }
  for (Slot& s : slots) {
    if (s.newFile.empty() && s.linked) (void)::unlink(s.oldFile.c_str());  // no replacement: the old file goes
    if (!s.backup.empty()) (void)::unlink(s.backup.c_str());
  }
  syncFolder(folder);
  return Status();
}

Status eraseTableFiles(const std::string& tablePath, unsigned which) {
  const std::string dbf = resolvePath(withDefaultExtension(tablePath, ".dbf"));
  ExclusiveProbe lock;
  if (Status s = lock.take(dbf); !s) return s;
  const std::string fpt = findCompanion(dbf, ".fpt");
  const std::string cdx = findCompanion(dbf, ".cdx");
  if ((which & kCdx) && !cdx.empty() && ::unlink(cdx.c_str()) != 0 && errno != ENOENT)
    return Status::fromErrno(errno, Code::Io, cdx, "erase");
  if ((which & kFpt) && !fpt.empty() && ::unlink(fpt.c_str()) != 0 && errno != ENOENT)
    return Status::fromErrno(errno, Code::Io, fpt, "erase");
  if ((which & kDbf) && exists(dbf) && ::unlink(dbf.c_str()) != 0 && errno != ENOENT)
    return Status::fromErrno(errno, Code::Io, dbf, "erase");
  return Status();
}

Status renameTable(const std::string& from, const std::string& to) {
  const std::string src = resolvePath(withDefaultExtension(from, ".dbf"));
  const std::string dst = withDefaultExtension(to, ".dbf");
  if (!exists(src)) return Status(Code::FileNotFound, src, "rename");
  if (exists(resolvePath(dst))) return Status(Code::Io, dst, "target exists").setOsCode(80);
  ExclusiveProbe lock;
  if (Status s = lock.take(src); !s) return s;
  std::vector<Move> done;
  for (const char* ext : {".fpt", ".cdx"}) {
    const std::string comp = findCompanion(src, ext);
    if (comp.empty()) continue;
    const std::string target = withExtension(dst, extOf(comp));
    if (Status s = renameFile(comp, target, "rename.companion"); !s) {
      undo(done);
      return s;
    }
    done.push_back({comp, target});
  }
  if (Status s = renameFile(src, dst, "rename.dbf"); !s) {
    undo(done);
    return s;
  }
  return Status();
}

Status eraseCompanionFiles(Table& table, unsigned which) {
  if (!table.isOpen()) return Status(Code::NotOpen);
  if (!table.exclusive()) return Status(Code::ExclusiveRequired, table.path());
  if (which & kDbf) return Status(Code::Argument, table.path(), "the table itself stays");
  for (auto [flag, ext] : {std::pair<unsigned, const char*>{kFpt, ".fpt"}, {kCdx, ".cdx"}}) {
    if (!(which & flag)) continue;
    const std::string f = findCompanion(table.path(), ext);
    if (!f.empty() && ::unlink(f.c_str()) != 0 && errno != ENOENT) return Status::fromErrno(errno, Code::Io, f, "erase");
  }
  return Status();
}

}  // namespace qx::xbase
