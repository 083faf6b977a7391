#include "platform/xbase/files.h"

#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/win/cp1252.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "platform/win/text.h"
#include "platform/xbase/fileio.h"
#include "platform/xbase/heldfiles.h"
#include "platform/xbase/lock.h"
#include "platform/xbase/table.h"
#include "platform/xbase/writegate.h"

namespace qx::xbase {

namespace {

std::string_view fileNameOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool journalHeldFor(const std::string& dbf, const std::string& except);

// The exclusive open lock on a table's .dbf: proof that no one has it open,
// and that no replace of it is under way (which holds its journal instead).
// Released before any file of the table is renamed or removed (a server
// share refuses to rename an open file).
class ExclusiveProbe {
 public:
  ~ExclusiveProbe() { release(); }
  // Ok when the file does not exist (nothing to protect) or the lock is ours.
  // `ownJournal`: the journal the caller holds itself (a settle). The lock
  // stands for the right to replace the table: the folder's gate and fence
  // are asked first (SharingViolation, Fenced).
  Status take(const std::string& dbf, const std::string& ownJournal = {}) {
    if (!writeGateOpen(dbf)) return Status(Code::SharingViolation, dbf, "the data folder is held by another workstation");
    if (!writeFenceHolds(dbf)) return Status(Code::Fenced, dbf, kFencedText);
    Status opened;
    fd_ = openRegular(dbf, O_RDWR, 0, &opened);
    if (fd_ < 0) return opened.code() == Code::FileNotFound ? Status() : opened;
    if (!lockbytes::tryLock(fd_, lockbytes::kOpenByte, lockbytes::Mode::Write) ||
        journalHeldFor(dbf, ownJournal)) {
      release();
      return Status(Code::SharingViolation, dbf, "in use");
    }
    return Status();
  }
  void release() {
    closeHeld(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A rename of a replace: its fail point, then the right asked last, just
// before the rename itself.
Status renameStep(const std::string& from, const std::string& to, std::string_view step, const WriteRight& right) {
  if (win::failAt(step)) return Status(Code::Io, from, std::string(step));
  if (Status s = right.holds(); !s) return s;
  return renameFile(from, to);
}

// Gives every file of `paths` a new replace mark (writegate.h).
Status changeMarks(const std::vector<const std::string*>& paths) {
  for (const std::string* p : paths)
    if (!p->empty() && !changeReplaceMark(*p))
      return Status(Code::Io, *p, "the replace mark could not be written; nothing replaced");
  return Status();
}

// Whether `path` still names the file open as `fd`.
bool namesFile(const std::string& path, int fd) {
  struct stat a, b;
  return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A journal held open with a write lock by the replace that writes it: while
// the lock is held the replace is under way and nobody else settles it.
class JournalHold {
 public:
  ~JournalHold() { release(); }
  JournalHold() = default;
  JournalHold(const JournalHold&) = delete;
  JournalHold& operator=(const JournalHold&) = delete;
  // False when another replace holds it, or the name no longer names the file.
  // Where the journal cannot be written (a read-only folder) a read lock
  // still tells whether a replace holds it.
  bool take(const std::string& path, int flags) {
    release();
    held_ = false;
    Status opened;
    fd_ = openRegular(path, flags | O_NOFOLLOW, 0, &opened);
    if (fd_ < 0 && (flags & O_ACCMODE) != O_RDONLY && opened.osCode() == 5)
      fd_ = openRegular(path, O_RDONLY | O_NOFOLLOW, 0, nullptr);
    if (fd_ < 0) return false;
    const bool writable = (::fcntl(fd_, F_GETFL) & O_ACCMODE) != O_RDONLY;
    if (!lockbytes::tryLock(fd_, lockbytes::kOpenByte, writable ? lockbytes::Mode::Write : lockbytes::Mode::Read)) {
      held_ = true;
      release();
      return false;
    }
    if (!namesFile(path, fd_)) {
      release();
      return false;
    }
    return true;
  }
  int fd() const { return fd_; }
  // After a failed take(): whether the lock was refused (a replace holds it).
  bool heldElsewhere() const { return held_; }
  void release() {
    closeHeld(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool held_ = false;
};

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

struct Move {
  std::string from;
  std::string to;
};

// Takes the moves back while the right to do so holds.
void undo(std::vector<Move>& done, const WriteRight& right) {
  for (auto it = done.rbegin(); it != done.rend() && right.holds(); ++it) (void)renameFile(it->to, it->from);
  done.clear();
}

std::string extOf(std::string_view path) {
  const std::string_view name = fileNameOf(path);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

}  // namespace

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
  const std::string p = win::resolveCase(withExtension(tablePath, ext));
  return win::entryExists(p) ? p : std::string();
}

Status makeTempFile(const std::string& folder, std::string_view ext, std::string* path) {
  const std::optional<std::string> made = win::makeUniqueFile(folder.empty() ? "." : folder, "~qx", ext, 0644);
  if (!made) return Status::fromErrno(errno, Code::Io, folder, "create temporary file").setGenCode(gen::kCreate);
  *path = *made;
  return Status();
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
  bool aside = false;   // without a link: the old file was renamed to backup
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

// Puts every old file back while the right to do so holds; where it lapsed
// the journal is left for the next holder to settle.
void rollBack(std::vector<Slot>& slots, const WriteRight& right) {
  for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
    if (!right.holds()) return;
    Slot& s = *it;
    if (s.placed) {
      if (!s.backup.empty()) {
        (void)::link(s.target.c_str(), s.newFile.c_str());  // the caller keeps its new file
        (void)renameFile(s.backup, s.target);
      } else {
        (void)renameFile(s.target, s.newFile);
      }
    } else if (!s.backup.empty()) {
      if (s.aside) (void)renameFile(s.backup, s.oldFile);
      else (void)removeFile(s.backup);  // a link, or a name reserved but not used
    }
  }
}

}  // namespace

namespace {

// The journal of a replace: one line per file, "commit" once every new file
// is in place. Written and synced before the first rename.
constexpr std::string_view kJournalMagic = "QXREPLACE 1";

Status writeJournal(const std::string& folder, const std::vector<Slot>& slots, std::string* path, JournalHold* hold) {
  std::string text = std::string(kJournalMagic) + "\n";
  for (const Slot& s : slots) {
    for (const std::string* p : {&s.target, &s.backup, &s.newFile})
      if (p->find_first_of("\t\n") != std::string::npos) return Status(Code::Argument, *p, "file name");
    text += s.target + "\t" + s.backup + "\t" + s.newFile + "\t" + (s.linked ? "1" : "0") + "\n";
  }
  text += "end\n";
  if (Status st = makeTempFile(folder, ".jnl", path); !st) return st;
  // Held from before its first byte until the replace has ended.
  errno = 0;
  const bool ok = hold->take(*path, O_WRONLY | O_TRUNC) && !win::failAt(failpoint::kReplaceJournal) &&
                  win::writeAll(hold->fd(), text) && ::fsync(hold->fd()) == 0;
  const int err = errno;
  if (!ok) {
    hold->release();
    ::unlink(path->c_str());
    return Status::fromErrno(err ? err : EIO, Code::Io, *path, "journal");
  }
  // The journal's name must be on disk before the first rename it covers.
  if (!win::syncFolder(folder)) {
    const int syncErr = errno;
    hold->release();
    ::unlink(path->c_str());
    return Status::fromErrno(syncErr ? syncErr : EIO, Code::Io, folder, "sync folder");
  }
  return Status();
}

bool commitJournal(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && writeAll(fd, "commit\n", 7, st.st_size) && ::fsync(fd) == 0;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// `held`: the caller's exclusive open of the old table (closed before the
// first rename); without it the exclusive lock is taken here.
Status replaceFiles(const std::string& oldDbf, const std::string& newDbf, unsigned which, Table* held) {
  if (!win::entryExists(newDbf)) return Status(Code::FileNotFound, newDbf, "replacement missing");
  if (win::failAt(failpoint::kReplaceLock)) return Status(Code::Io, oldDbf, failpoint::kReplaceLock);
  // Taken once through the folder's gate, asked before every step: a step
  // it refuses ends the replace where it stands.
  WriteRight right;
  if (Status s = right.take(oldDbf); !s) return s.code() == Code::LockRefused ? Status(Code::SharingViolation, oldDbf, s.description()) : s;
  ExclusiveProbe oldLock;
  if (!held) {
    if (Status s = oldLock.take(oldDbf); !s) return s;
  }
  // Nobody may open the new table before its companions are in place.
  ExclusiveProbe newLock;
  if (Status s = newLock.take(newDbf); !s) return s;

  const std::string folder = win::folderNoSlash(oldDbf);
  struct Kind {
    const char* ext;
    unsigned flag;
    const char* backupStep;
    const char* moveStep;
  };
  // The .dbf comes last, so a reader never finds the new table before its companions.
  const Kind kinds[] = {{".fpt", kFpt, failpoint::kReplaceBackupFpt, failpoint::kReplaceFpt},
                        {".cdx", kCdx, failpoint::kReplaceBackupCdx, failpoint::kReplaceCdx},
                        {".dbf", kDbf, failpoint::kReplaceBackupDbf, failpoint::kReplaceDbf}};
  std::vector<Slot> slots;
  for (const Kind& k : kinds) {
    if (!(which & k.flag)) continue;
    Slot s;
    s.oldFile = k.flag == kDbf ? (win::entryExists(oldDbf) ? oldDbf : std::string()) : findCompanion(oldDbf, k.ext);
    s.newFile = k.flag == kDbf ? newDbf : findCompanion(newDbf, k.ext);
    if (s.oldFile.empty() && s.newFile.empty()) continue;
    // A new table gets the name asked for; a new companion the table's base name.
    s.target = !s.oldFile.empty() ? s.oldFile : k.flag == kDbf ? oldDbf : withExtension(oldDbf, extOf(s.newFile));
    // A FIFO, folder, device or dead link under a table's name is never replaced.
    for (const std::string* f : {&s.oldFile, &s.newFile})
      if (const FileKind kind = f->empty() ? FileKind::Missing : fileKind(*f); isSpecial(kind))
        return Status(Code::NotAFile, *f, fileKindName(kind));
    s.backupStep = k.backupStep;
    s.moveStep = k.moveStep;
    slots.push_back(std::move(s));
  }
  // Each new file is shared as the one it replaces (or, new, as its table),
  // so every login of the folder's group can still write it.
  const std::optional<win::Sharing> table = win::sharingOf(oldDbf);
  for (const Slot& s : slots) {
    if (s.newFile.empty()) continue;
    const std::optional<win::Sharing> replaced = s.oldFile.empty() ? std::nullopt : win::sharingOf(s.oldFile);
    if (!win::shareFile(s.newFile, folder, replaced, table))
      return Status::fromErrno(errno ? errno : EIO, Code::Io, s.newFile, "share");
  }
  // Keep every old file under a second name. A hard link leaves the old name in
  // place, so even a crash never leaves the folder without the table; file
  // systems without links get a reserved name and a rename after the journal.
  auto dropBackups = [&] {
    for (Slot& s : slots)
      if (!s.backup.empty()) (void)::unlink(s.backup.c_str());
  };
  for (Slot& s : slots) {
    if (s.oldFile.empty()) continue;
    if (win::failAt(s.backupStep)) {
      dropBackups();
      return Status(Code::Io, s.oldFile, s.backupStep);
    }
    if (Status st = right.holds(); !st) {
      dropBackups();
      return st;
    }
    if (linkBackup(s.oldFile, folder, &s.backup)) {
      s.linked = true;
      continue;
    }
    if (Status st = makeTempFile(folder, ".bak", &s.backup); !st) {
      s.backup.clear();
      dropBackups();
      return st;
    }
  }
  JournalHold hold;
  std::string journal;
  Status st = right.holds();
  if (st) st = writeJournal(folder, slots, &journal, &hold);
  if (!st) {
    dropBackups();
    return st;
  }
  std::vector<const std::string*> targets;
  for (const Slot& s : slots) targets.push_back(&s.target);
  // From here the held journal keeps others out (Table::open refuses while
  // it is held, nobody settles it); the files themselves are closed, as a
  // server share wants them for a rename.
  newLock.release();
  oldLock.release();
  if (held) (void)held->close();  // its files are replaced: what it held back goes with them
  // Where the right lapsed on the way, nothing more is moved, not even
  // back: the journal stays for the next holder of the folder to settle.
  auto fail = [&](Status st) {
    const bool lapsed = !right.holds();
    rollBack(slots, right);
    hold.release();
    if (!lapsed && right.holds()) {
      ::unlink(journal.c_str());
      (void)win::syncFolder(folder);  // best effort: the old files are back either way
      (void)changeMarks(targets);
    }
    return st;
  };
  // Handles of the old files elsewhere see the marks change, before the first rename and after the last.
  if (Status st = changeMarks(targets); !st) return fail(st);
  for (Slot& s : slots) {
    if (s.oldFile.empty() || s.linked) continue;
    if (Status st = right.holds(); !st) return fail(st);
    if (Status st = renameFile(s.oldFile, s.backup); !st) return fail(st);
    s.aside = true;
  }
  for (Slot& s : slots) {
    if (s.newFile.empty()) continue;
    if (Status st = renameStep(s.newFile, s.target, s.moveStep, right); !st) return fail(st);
    s.placed = true;
  }
  // The renames reach the disk before the journal says "commit".
  if (!win::syncFolder(folder)) return fail(Status::fromErrno(errno ? errno : EIO, Code::Io, folder, "sync folder"));
  if (Status st = right.holds(); !st) return fail(st);
  if (win::failAt(failpoint::kReplaceCommit) || !commitJournal(hold.fd()))
    return fail(Status::fromErrno(errno ? errno : EIO, Code::Io, journal, "commit"));
  if (Status st = changeMarks(targets); !st)
    std::fprintf(stderr, "replace: %s\n", st.toString().c_str());  // replaced all the same; the marks changed before
  // Committed: the clean-up is left to the next settle where the right lapsed.
  const bool clean = right.holds().ok();
  for (Slot& s : slots) {
    if (!clean || win::failAt(failpoint::kReplaceCleanup)) break;
    if (s.newFile.empty() && s.linked) (void)removeFile(s.oldFile);  // no replacement: the old file goes
    if (!s.backup.empty()) (void)removeFile(s.backup);
  }
  hold.release();
  if (clean) (void)removeFile(journal);
  // Only the backups and the journal went since the last flush; should that
  // be lost, the committed journal brings the folder to the same files.
  (void)win::syncFolder(folder);
  return Status();
}

}  // namespace

Status replaceTableFiles(const std::string& tablePath, const std::string& newTablePath, unsigned which) {
  return replaceFiles(win::resolveCase(withDefaultExtension(tablePath, ".dbf")),
                      win::resolveCase(withDefaultExtension(newTablePath, ".dbf")), which, nullptr);
}

Status replaceTableFiles(Table& table, const std::string& newTablePath, unsigned which) {
  if (!table.isOpen()) return Status(Code::NotOpen);
  if (!table.exclusive()) return Status(Code::ExclusiveRequired, table.path());
  const std::string path = table.path();
  return replaceFiles(path, win::resolveCase(withDefaultExtension(newTablePath, ".dbf")), which, &table);
}

namespace {

std::vector<std::string> journalsIn(const std::string& folder) {
  std::vector<std::string> journals;
  const std::string dirPath = win::withSlash(folder);
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 7 && name.compare(0, 3, "~qx") == 0 && name.compare(name.size() - 4, 4, ".jnl") == 0)
        journals.push_back(dirPath + name);
    }
    ::closedir(d);
  }
  return journals;
}

struct Journal {
  std::vector<Slot> slots;
  bool complete = false;   // every slot written: files may have moved
  bool committed = false;  // every new file is in place
  std::string dbf;         // the table it replaces
};

bool readJournal(int fd, Journal* j) {
  std::string text;
  char buf[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  std::size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) break;
    const std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (first) {
      if (line != kJournalMagic) break;
      first = false;
    } else if (line == "end") {
      j->complete = true;
    } else if (line == "commit") {
      j->committed = j->complete;
    } else if (!j->complete) {
      std::vector<std::string> parts;
      for (std::size_t a = 0;;) {
        const std::size_t t = line.find('\t', a);
        parts.push_back(line.substr(a, t == std::string::npos ? std::string::npos : t - a));
        if (t == std::string::npos) break;
        a = t + 1;
      }
      if (parts.size() != 4) break;
      Slot s;
      s.target = parts[0];
      s.backup = parts[1];
      s.newFile = parts[2];
      s.linked = parts[3] == "1";
      if (win::hasExtension(s.target, ".dbf")) j->dbf = s.target;
      j->slots.push_back(std::move(s));
    }
  }
  return true;
}

// Held: the folder's gate or fence refused (another workstation holds the
// folder, or this one's right lapsed on the way): left for its holder.
enum class Settled { Done, UnderWay, TableInUse, Unreadable, Refused, Held };

// A journal in a shared folder is outside input: every file it names must be
// a plain name in the journal's own folder, as the replace writes them.
bool confinedTo(const Journal& j, const std::string& journalPath) {
  namespace fs = std::filesystem;
  const fs::path own = fs::path(win::folderNoSlash(journalPath)).lexically_normal();
  for (const Slot& s : j.slots) {
    if (s.target.empty()) return false;
    for (const std::string* p : {&s.target, &s.backup, &s.newFile}) {
      if (p->empty()) continue;
      const std::string_view name = fileNameOf(*p);
      if (name.empty() || name == "." || name == "..") return false;
      if (fs::path(win::folderNoSlash(*p)).lexically_normal() != own) return false;
    }
  }
  return true;
}

// Completes or rolls back one journal; not while the replace that writes it
// holds it, nor while someone has its table open.
Settled settleJournal(const std::string& path, const std::string& folder, const std::string_view onlyTable = {}) {
  JournalHold hold;
  if (!hold.take(path, O_RDWR)) return hold.heldElsewhere() ? Settled::UnderWay : Settled::Unreadable;
  Journal j;
  if (!readJournal(hold.fd(), &j)) return Settled::Done;
  // A journal naming files elsewhere was not written by a replace: it is kept
  // for inspection and nothing it names is touched.
  if (!confinedTo(j, path)) return Settled::Refused;
  if (!onlyTable.empty() && !cp1252::equalNoCase(fileNameOf(j.dbf), onlyTable)) return Settled::Done;
  // Settling renames and removes files of the folder: a write there.
  WriteRight right;
  if (!right.take(path)) return Settled::Held;
  {
    ExclusiveProbe lock;
    if (!j.dbf.empty())
      if (Status s = lock.take(j.dbf, path); !s) return s.code() == Code::Fenced ? Settled::Held : Settled::TableInUse;
  }
  std::vector<const std::string*> targets;
  for (const Slot& s : j.slots) targets.push_back(&s.target);
  if (!changeMarks(targets)) return Settled::Unreadable;
  if (j.complete && j.committed) {
    for (const Slot& s : j.slots) {
      if (!right.holds()) return Settled::Held;
      if (s.newFile.empty() && s.linked && !s.backup.empty() && win::entryExists(s.backup)) (void)::unlink(s.target.c_str());
      if (!s.backup.empty()) (void)::unlink(s.backup.c_str());
    }
  } else if (j.complete) {
    for (auto it = j.slots.rbegin(); it != j.slots.rend(); ++it) {
      if (!right.holds()) return Settled::Held;
      const Slot& s = *it;
      if (!s.backup.empty() && win::entryExists(s.backup)) {
        const bool newStillAside = s.newFile.empty() || win::entryExists(s.newFile);
        if (sameFile(s.backup, s.target) || (!s.linked && win::entryExists(s.target) && newStillAside)) {
          (void)::unlink(s.backup.c_str());  // the old file never left its name
        } else {
          // Hand a placed new file back under its temporary name, then put the old one back.
          if (!s.newFile.empty() && win::entryExists(s.target) && !win::entryExists(s.newFile)) (void)::link(s.target.c_str(), s.newFile.c_str());
          // A rename between two names of one file does nothing (sshfs numbers
          // its files by name, so sameFile cannot tell): the second name goes.
          if (renameFile(s.backup, s.target) && win::entryExists(s.backup)) (void)::unlink(s.backup.c_str());
        }
      } else if (s.backup.empty() && !s.newFile.empty() && win::entryExists(s.target) && !win::entryExists(s.newFile)) {
        (void)renameFile(s.target, s.newFile);  // a companion that did not exist before
      }
    }
  }
  // A journal cut short was written before any file moved: nothing to undo.
  if (!right.holds()) return Settled::Held;
  if (!changeMarks(targets)) std::fprintf(stderr, "replace: the marks of %s could not be changed after its settle\n", path.c_str());
  hold.release();
  (void)removeFile(path);
  // A journal left after a lost flush is settled again, to the same files.
  (void)win::syncFolder(folder);
  return Settled::Done;
}

}  // namespace

int finishInterruptedReplaces(const std::string& folderIn) {
  const std::string folder = folderIn.empty() ? std::string(".") : folderIn;
  int handled = 0;
  for (const std::string& path : journalsIn(folder)) handled += settleJournal(path, folder) == Settled::Done ? 1 : 0;
  return handled;
}

namespace {

// Whether the journal at `path`, held by a replace under way, is that of table `name`.
bool journalOf(const std::string& path, std::string_view name) {
  const int fd = openRegular(path, O_RDONLY | O_NOFOLLOW, 0, nullptr);
  Journal j;
  const bool of = fd >= 0 && readJournal(fd, &j) && cp1252::equalNoCase(fileNameOf(j.dbf), name);
  closeHeld(fd);
  return of;
}

bool journalHeldFor(const std::string& dbf, const std::string& except) {
  for (const std::string& path : journalsIn(win::folderNoSlash(dbf))) {
    if (!except.empty() && sameFile(path, except)) continue;
    JournalHold hold;
    if (!hold.take(path, O_RDONLY) && hold.heldElsewhere() && journalOf(path, fileNameOf(dbf))) return true;
  }
  return false;
}

}  // namespace

bool settleReplacesOf(const std::string& dbfPath) {
  const std::string folder = win::folderNoSlash(dbfPath);
  const std::string_view name = fileNameOf(dbfPath);
  bool underWay = false;
  // A replace under way, or one that may not be settled now (the folder held
  // by another workstation, which settles it): the table is not opened.
  for (const std::string& path : journalsIn(folder))
    if (const Settled s = settleJournal(path, folder, name);
        (s == Settled::UnderWay || s == Settled::Held) && journalOf(path, name))
      underWay = true;
  return underWay;
}

bool replaceUnderWay(const std::string& folder) {
  for (const std::string& path : journalsIn(folder.empty() ? std::string(".") : folder)) {
    JournalHold hold;
    if (!hold.take(path, O_RDONLY) && hold.heldElsewhere()) return true;
  }
  return false;
}

namespace {

// Removes the chosen files (a flag of 0 leaves one), each asked of the
// right first; their marks change before and after.
Status removeFiles(const WriteRight& right, std::initializer_list<std::pair<unsigned, const std::string*>> files) {
  std::vector<const std::string*> gone;
  for (auto [flag, f] : files) {
    if (!flag || f->empty() || !win::entryExists(*f)) continue;
    if (const FileKind kind = fileKind(*f); isSpecial(kind)) return Status(Code::NotAFile, *f, fileKindName(kind));
    gone.push_back(f);
  }
  if (Status s = changeMarks(gone); !s) return s;
  for (const std::string* f : gone) {
    if (Status s = right.holds(); !s) return s;
    if (Status s = removeFile(*f); !s && s.code() != Code::FileNotFound) return s;
  }
  if (Status s = changeMarks(gone); !s) std::fprintf(stderr, "erase: %s\n", s.toString().c_str());
  return Status();
}

}  // namespace

Status eraseTableFiles(const std::string& tablePath, unsigned which) {
  const std::string dbf = win::resolveCase(withDefaultExtension(tablePath, ".dbf"));
  WriteRight right;
  if (Status s = right.take(dbf); !s) return s;
  ExclusiveProbe lock;
  if (Status s = lock.take(dbf); !s) return s;
  const std::string fpt = findCompanion(dbf, ".fpt");
  const std::string cdx = findCompanion(dbf, ".cdx");
  lock.release();  // a share refuses to remove an open file
  return removeFiles(right, {{which & kCdx, &cdx}, {which & kFpt, &fpt}, {which & kDbf, &dbf}});
}

Status renameTable(const std::string& from, const std::string& to) {
  const std::string src = win::resolveCase(withDefaultExtension(from, ".dbf"));
  const std::string dst = withDefaultExtension(to, ".dbf");
  if (!win::entryExists(src)) return Status(Code::FileNotFound, src, "rename");
  if (win::entryExists(win::resolveCase(dst))) return Status(Code::Io, dst, "target exists").setOsCode(80);
  WriteRight right;
  if (Status s = right.take(src); !s) return s;
  ExclusiveProbe lock;
  if (Status s = lock.take(src); !s) return s;
  lock.release();  // a share refuses to rename an open file
  std::vector<Move> moves;
  for (const char* ext : {".fpt", ".cdx"})
    if (const std::string comp = findCompanion(src, ext); !comp.empty())
      moves.push_back({comp, withExtension(dst, extOf(comp))});
  moves.push_back({src, dst});
  std::vector<const std::string*> names;
  for (const Move& m : moves) names.insert(names.end(), {&m.from, &m.to});
  if (Status s = changeMarks(names); !s) return s;
  std::vector<Move> done;
  for (const Move& m : moves) {
    if (Status s = renameStep(m.from, m.to, &m == &moves.back() ? failpoint::kRenameDbf : failpoint::kRenameCompanion, right);
        !s) {
      undo(done, right);
      return s;
    }
    done.push_back(m);
  }
  if (Status s = changeMarks(names); !s) std::fprintf(stderr, "rename: %s\n", s.toString().c_str());
  return Status();
}

Status eraseCompanionFiles(Table& table, unsigned which) {
  if (!table.isOpen()) return Status(Code::NotOpen);
  if (!table.exclusive()) return Status(Code::ExclusiveRequired, table.path());
  if (which & kDbf) return Status(Code::Argument, table.path(), "the table itself stays");
  WriteRight right;
  if (Status s = right.take(table.path()); !s) return s;
  const std::string fpt = findCompanion(table.path(), ".fpt"), cdx = findCompanion(table.path(), ".cdx");
  return removeFiles(right, {{which & kFpt, &fpt}, {which & kCdx, &cdx}});
}

}  // namespace qx::xbase
