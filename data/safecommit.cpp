#include "data/safecommit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "data/userregister.h"
#include "data/writeprotect.h"
#include "data/writerlease.h"
#include "platform/win/cp1252.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "platform/win/text.h"
#include "platform/xbase/lock.h"
#include "platform/xbase/writegate.h"
#include "platform/zip/archive.h"

namespace qx::data {

namespace fs = std::filesystem;

namespace {

// Names compared without regard to case, by the case mapping of code page 1252.
std::string folded(std::string_view s) { return cp1252::lowerUtf8(s); }

// The program's own files keep their canonical spelling when new.
std::string canonicalName(const std::string& name) {
  static const char* const names[] = {"Schueler.dbf", "Schueler.cdx", "Projekte.dbf", "Projekte.fpt",
                                      "Projekte.cdx", "VOERROR.LOG",  "QXProjekt.ini"};
  for (const char* n : names)
    if (folded(name) == folded(n)) return n;
  return name;
}

// The name of the existing file in `folder` that `name` means (the one
// case rule of win::resolveCase), else "".
std::string existingNoCase(const std::string& folder, const std::string& name) {
  const std::string found = win::resolveIn(folder, name);
  if (!win::entryExists(found)) return std::string();
  return found.substr(found.rfind('/') + 1);
}

struct Move {
  std::string target;  // final path
  std::string staged;  // path in the staging
  std::string aside;   // where the old file goes; "" when there is none
  // From a journal: a new file is taken out again only when it is the very
  // file that was staged (its inode number; 0 = unknown, left in place).
  bool fromJournal = false;
  unsigned long long ino = 0;
};

unsigned long long inodeOf(const std::string& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<unsigned long long>(st.st_ino) : 0;
}

// Puts every move back, last first (also used by the recovery at start),
// while `right` (when given) holds; false when it lapsed on the way.
bool rollBack(const std::vector<Move>& moves, const xbase::WriteRight* right = nullptr) {
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    if (right && !right->holds()) return false;
    if (!it->aside.empty()) {
      if (win::entryExists(it->aside)) ::rename(it->aside.c_str(), it->target.c_str());
    } else if (!win::entryExists(it->staged) && win::entryExists(it->target) &&
               (!it->fromJournal || (it->ino != 0 && inodeOf(it->target) == it->ino))) {
      ::unlink(it->target.c_str());
    }
  }
  return true;
}

// New replace marks for the targets (platform/xbase/writegate.h): handles
// of the old files elsewhere stop writing into them.
bool changeMarks(const std::vector<Move>& moves) {
  bool ok = true;
  for (const Move& m : moves) ok = xbase::changeReplaceMark(m.target) && ok;
  return ok;
}

// A journal line names its files relative to the folders it belongs to:
// the target folder ("" = the work folder's parent, else the name of its
// report folder), the plain file name there, and the staged and aside
// files inside the work folder. Nothing else is ever carried out.
struct Entry {
  std::string folder;
  std::string name;
  std::string staged;  // relative to the work folder
  std::string aside;   // relative to the work folder; "" when there is none
  unsigned long long ino = 0;  // the staged file's inode number
};

constexpr std::string_view kJournalMagic = "QXCOMMIT 2";
constexpr std::string_view kReportFolder = "report";

bool plainName(const std::string& n) {
  if (n.empty() || n == "." || n == ".." || n.size() > 255) return false;
  for (unsigned char c : n)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  return true;
}

// "neu3/x/Name" or "alt0/Name": a work sub-folder of ours, then plain names.
bool workRelative(const std::string& rel, std::string_view prefix, bool nested) {
  std::vector<std::string> parts;
  for (std::size_t a = 0;;) {
    const std::size_t b = rel.find('/', a);
    parts.push_back(rel.substr(a, b == std::string::npos ? std::string::npos : b - a));
    if (b == std::string::npos) break;
    a = b + 1;
  }
  if (parts.size() < 2 || (!nested && parts.size() != 2)) return false;
  const std::string& top = parts.front();
  if (top.size() <= prefix.size() || top.compare(0, prefix.size(), prefix) != 0 ||
      top.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
    return false;
  return std::all_of(parts.begin() + 1, parts.end(), plainName);
}

std::string lastPart(const std::string& rel) { return rel.substr(rel.rfind('/') + 1); }

std::string journalText(const std::vector<Entry>& entries) {
  std::string s = std::string(kJournalMagic) + "\n";
  for (const Entry& e : entries)
    s += "M\t" + e.folder + "\t" + e.name + "\t" + e.staged + "\t" + e.aside + "\t" + std::to_string(e.ino) + "\n";
  return s;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> f;
  for (std::size_t start = 0;;) {
    std::size_t tab = line.find('\t', start);
    f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return f;
}

// The journal's lines; false, with the reason, when it cannot be read as
// one. The journals of the earlier form name absolute paths: each must lie
// in `parent` resp. `work`, else the line is refused.
bool parseJournal(const std::string& text, const std::string& parent, const std::string& work,
                  std::vector<Entry>* entries, std::string* why) {
  std::istringstream in(text);
  std::string line;
  if (text.empty() || text.back() != '\n' || !std::getline(in, line) ||
      (line != kJournalMagic && line != "QXCOMMIT 1")) {
    *why = "unbekannte oder unvollständige Form";
    return false;
  }
  const bool absolute = line == "QXCOMMIT 1";
  while (std::getline(in, line)) {
    std::vector<std::string> f = fields(line);
    if (f.size() != (absolute ? 4u : 6u) || f[0] != "M") {
      *why = "unlesbare Zeile \u201E" + line + "\u201C";
      return false;
    }
    Entry e;
    if (!absolute) {
      e = {f[1], f[2], f[3], f[4], 0};
      if (f[5].empty() || f[5].size() > 20 || f[5].find_first_not_of("0123456789") != std::string::npos) {
        *why = "unlesbare Zeile \u201E" + line + "\u201C";
        return false;
      }
      e.ino = std::stoull(f[5]);
    } else {
      auto inside = [&](const std::string& path, const std::string& base, std::string* rel) {
        if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0) return false;
        *rel = path.substr(base.size());
        return true;
      };
      std::string target;
      if (!inside(f[1], parent, &target) || !inside(f[2], work, &e.staged) ||
          (!f[3].empty() && !inside(f[3], work, &e.aside))) {
        *why = "Pfad au\u00DFerhalb des Datenordners in der Zeile \u201E" + line + "\u201C";
        return false;
      }
      const std::size_t slash = target.find('/');
      e.folder = slash == std::string::npos ? std::string() : target.substr(0, slash);
      e.name = slash == std::string::npos ? target : target.substr(slash + 1);
    }
    entries->push_back(std::move(e));
  }
  return true;
}

// A file that is there must be a plain file (never a link).
bool absentOrRegular(const std::string& p) {
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

// Checks one line against the folders it may touch and makes its moves;
// "" when it may be carried out, else the reason.
std::string checkEntry(const Entry& e, const std::string& parent, const std::string& work,
                       std::map<std::string, std::string>* asideFolders, Move* m) {
  const std::string quoted = "\u201E" + e.name + "\u201C";
  if (!plainName(e.name)) return "kein einfacher Dateiname: " + quoted;
  if (!e.folder.empty() && (!plainName(e.folder) || folded(e.folder) != kReportFolder))
    return "Datei " + quoted + " in einem fremden Ordner \u201E" + e.folder + "\u201C";
  const std::string folder = parent + (e.folder.empty() ? std::string() : e.folder + "/");
  if (!e.folder.empty() && !win::isRealFolder(parent + e.folder)) return "Ordner \u201E" + e.folder + "\u201C ist kein echter Ordner";
  if (!workRelative(e.staged, "neu", true) || folded(lastPart(e.staged)) != folded(e.name))
    return "vorbereitete Datei passt nicht zu " + quoted;
  if (!e.aside.empty()) {
    if (!workRelative(e.aside, "alt", false) || lastPart(e.aside) != e.name)
      return "beiseitegelegte Datei passt nicht zu " + quoted;
    const std::string asideFolder = e.aside.substr(0, e.aside.find('/'));
    auto [it, fresh] = asideFolders->emplace(asideFolder, e.folder);
    if (!fresh && it->second != e.folder) return "Datei " + quoted + " eines anderen Ordners";
    if (!win::isRealFolder(work + asideFolder)) return "Ordner \u201E" + asideFolder + "\u201C ist kein echter Ordner";
    if (!absentOrRegular(work + e.aside)) return "beiseitegelegte Datei " + quoted + " ist keine gew\u00F6hnliche Datei";
  }
  if (!absentOrRegular(folder + e.name)) return "Datei " + quoted + " ist keine gew\u00F6hnliche Datei";
  // A file moved aside is always either still in place or aside.
  if (!e.aside.empty() && !win::entryExists(folder + e.name) && !win::entryExists(work + e.aside))
    return "beiseitegelegte Datei " + quoted + " fehlt";
  *m = {folder + e.name, work + e.staged, e.aside.empty() ? std::string() : work + e.aside, true, e.ino};
  return {};
}

// Exclusive open locks on tables, released when the holder goes.
class TableLocks {
 public:
  ~TableLocks() {
    for (int fd : fds_) {
      if (fd < 0) continue;
      xbase::lockbytes::unlock(fd, xbase::lockbytes::kOpenByte);
      ::close(fd);
    }
  }
  // False when the table is open elsewhere or cannot be locked.
  bool lock(const std::string& path, std::string* detail) {
    if (!xbase::writeGateOpen(path)) {
      *detail = "the data folder is held by another workstation";
      return false;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      *detail = std::strerror(errno);
      return false;
    }
    if (!xbase::lockbytes::tryLock(fd, xbase::lockbytes::kOpenByte, xbase::lockbytes::Mode::Write)) {
      ::close(fd);
      *detail = "in use";
      return false;
    }
    fds_.push_back(fd);
    paths_.push_back(path);
    return true;
  }
  // Closes the hold on one table: a file that is open cannot be renamed on
  // a server share (SMB answers "busy"), so a table goes free just before it moves.
  void release(const std::string& path) {
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      if (paths_[i] != path || fds_[i] < 0) continue;
      xbase::lockbytes::unlock(fds_[i], xbase::lockbytes::kOpenByte);
      ::close(fds_[i]);
      fds_[i] = -1;
    }
  }

 private:
  std::vector<int> fds_;
  std::vector<std::string> paths_;
};

CommitResult failed(CommitCode code, std::string file = {}, std::string detail = {}, int error = 0) {
  return CommitResult{code, std::move(file), std::move(detail), error};
}

// Copies the files into a fresh "<safety>.neu/<label>/" and swaps it in.
bool writeSafetyCopy(const std::string& safety, const std::vector<std::pair<std::string, std::string>>& files,
                     std::string* detail) {
  std::string folder = safety;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  const std::string fresh = folder + ".neu/";
  win::removeTree(fresh);
  // Folders the other logins can replace as well where the settings folder is shared.
  if (!win::makeFolders(fresh)) {
    *detail = fresh + ": " + std::strerror(errno);
    return false;
  }
  for (const auto& [from, rel] : files) {
    std::string to = fresh + rel;
    if (!win::makeFolders(fs::path(to).parent_path().string()) || !win::copyFileSafely(from, to)) {
      *detail = from;
      win::removeTree(fresh);
      return false;
    }
  }
  const std::string old = folder + ".alt";
  win::removeTree(old);
  if (win::entryExists(folder) && ::rename(folder.c_str(), old.c_str()) != 0) {
    *detail = std::strerror(errno);
    win::removeTree(fresh);
    return false;
  }
  if (::rename(fresh.substr(0, fresh.size() - 1).c_str(), folder.c_str()) != 0) {
    *detail = std::strerror(errno);
    ::rename(old.c_str(), folder.c_str());
    win::removeTree(fresh);
    return false;
  }
  win::removeTree(old);
  return true;
}

}  // namespace

std::string CommitResult::message() const {
  const std::string nothing = "\r\nEs wurde nichts verändert.";
  switch (code) {
    case CommitCode::Ok:
      return "Die Daten wurden übernommen.";
    case CommitCode::NothingStaged:
      return "Es wurden keine Dateien zum Übernehmen gefunden." + nothing;
    case CommitCode::WindowsOpen:
      return "Die Datenfenster konnten nicht geschlossen werden." + nothing +
             "\r\nBitte schließen Sie alle Datenfenster und versuchen Sie es erneut.";
    case CommitCode::OthersActive:
    case CommitCode::ReadOnly:
      return detail;
    case CommitCode::InUse:
      return "Die Datei " + file + " wird gerade von einem anderen Programm oder Arbeitsplatz benutzt." + nothing +
             "\r\nBitte beenden Sie QX-Projekt an den anderen Arbeitsplätzen und versuchen Sie es erneut.";
    case CommitCode::StagingFailed:
      return "Die Dateien konnten nicht vorbereitet werden" + (file.empty() ? "" : " (" + file + ")") + "." +
             nothing + "\r\nBitte prüfen Sie den freien Speicherplatz im Datenverzeichnis.";
    case CommitCode::SafetyCopyFailed:
      return "Die Sicherung der bisherigen Daten konnte nicht angelegt werden." + nothing +
             "\r\nBitte prüfen Sie den freien Speicherplatz.";
    case CommitCode::Changed:
      return "Die Datei " + file + " wurde an einem anderen Arbeitsplatz geändert, während die Daten vorbereitet wurden." +
             nothing + "\r\nBitte versuchen Sie es erneut.";
    case CommitCode::Lapsed:
      return std::string("Das \u00DCbernehmen der Daten wurde nicht abgeschlossen: Dieser Arbeitsplatz war eine Weile "
                         "angehalten oder ohne Verbindung zum Datenverzeichnis (zum Beispiel im Ruhezustand); "
                         "inzwischen durfte ein anderer Arbeitsplatz die Daten \u00E4ndern.\r\nVon den neuen Daten "
                         "wurde darum nichts behalten; was schon ersetzt war, wird zur\u00FCckgenommen, bevor wieder "
                         "Daten ge\u00E4ndert werden. Die bisherigen Daten bleiben, wie sie sind.\r\nBitte versuchen "
                         "Sie es erneut, wenn an den anderen Arbeitspl\u00E4tzen niemand mehr mit QX-Projekt arbeitet.");
    case CommitCode::RenameFailed:
      return "Die Datei " + file + " konnte nicht ersetzt werden." + nothing +
             "\r\nDie bisherigen Daten sind unverändert erhalten." +
             (error == ENOSPC || error == EDQUOT
                  ? "\r\nDer Speicherplatz im Datenverzeichnis reicht nicht aus; bitte schaffen Sie Platz und "
                    "versuchen Sie es erneut."
                  : "");
  }
  return "Unbekannter Fehler." + nothing;
}

SafeCommit::SafeCommit(std::string workParent) : work_(win::withSlash(std::move(workParent)) + kCommitFolder + "/") {}

SafeCommit::~SafeCommit() {
  // A journal without its done mark means a rollback failed half way: leave
  // it for the recovery at the next start.
  const bool remove = !(win::entryExists(work_ + "journal") && !win::entryExists(work_ + "done")) && lockFd_ >= 0;
  // Closed first: an open file cannot be removed on a server share.
  if (lockFd_ >= 0) ::close(lockFd_);
  if (remove) win::removeTree(work_);
}

std::string SafeCommit::stagingFor(const std::string& targetFolder, const std::string& label) {
  if (parts_.empty()) {
    // A leftover of an earlier run is cleaned first (rolled back when needed).
    if (!recoverInterruptedCommit(work_.substr(0, work_.size() - std::string(kCommitFolder).size() - 1)))
      return {};
    const bool shared = win::isSharedFolder(work_.substr(0, work_.size() - std::string(kCommitFolder).size() - 1));
    folderMode_ = shared ? 0770 : 0700;
    fileMode_ = shared ? 0660 : 0600;
    if (!win::makeNewFolder(work_, folderMode_)) return {};
    // Held while the work folder is in use, so that another workstation's
    // start leaves it alone.
    lockFd_ = win::openShared(work_ + "sperre", O_RDWR | O_EXCL | O_CLOEXEC, fileMode_);
    if (lockFd_ < 0 ||
        !xbase::lockbytes::tryLock(lockFd_, xbase::lockbytes::kOpenByte, xbase::lockbytes::Mode::Write)) {
      if (lockFd_ >= 0) ::close(lockFd_);
      lockFd_ = -1;
      win::removeTree(work_);
      return {};
    }
  }
  std::string staging = work_ + "neu" + std::to_string(parts_.size()) + "/";
  if (!win::makeNewFolder(staging, folderMode_)) return {};
  parts_.push_back({win::withSlash(targetFolder), label, staging, staging, {}, false});
  return staging;
}

void SafeCommit::take(const std::string& targetFolder, const std::string& from, std::vector<std::string> names) {
  for (Part& p : parts_)
    if (p.target == win::withSlash(targetFolder)) {
      p.from = win::withSlash(from);
      p.names = std::move(names);
      p.taken = true;
    }
}

// A commit under way: what goes where, the journal's entries, the files of
// the safety copy and the tables held until they move.
struct SafeCommit::Work {
  std::string parent;  // the work folder's parent
  std::vector<Move> moves;
  std::vector<Entry> entries;
  std::vector<std::pair<std::string, std::string>> safety;  // existing file, path in the safety copy
  TableLocks locks;
  std::vector<Move> done;  // the moves made so far
  xbase::WriteRight right;  // to change the data folder's files, asked before every step
};

CommitResult SafeCommit::commit(const CommitOptions& options) {
  CommitResult r = commitWork(options);
  if (r.code == CommitCode::Lapsed && lockFd_ >= 0 && win::entryExists(work_ + "journal")) {
    // What moved already goes back at once where this workstation may
    // write again; otherwise the next holder of the lease does it.
    ::close(lockFd_);
    lockFd_ = -1;
    const CommitRecovery back = rollBackCutCommit(work_.substr(0, work_.size() - std::string(kCommitFolder).size() - 1));
    if (!back.clean) r.detail += "; " + back.detail;
  }
  return r;
}

CommitResult SafeCommit::commitWork(const CommitOptions& options) {
  committed_.clear();
  Work w;
  w.parent = work_.substr(0, work_.size() - std::string(kCommitFolder).size() - 1);
  // The plan: what goes where, matched without regard to case.
  for (std::size_t k = 0; k < parts_.size(); ++k)
    if (parts_[k].taken)
      if (CommitResult r = planPart(k, w); !r) return r;
  if (w.moves.empty()) return failed(CommitCode::NothingStaged);

  // 1. Our own windows close their tables.
  if (options.closeWindows && !options.closeWindows()) return failed(CommitCode::WindowsOpen);

  // 2. No other workstation may be at work, whatever its locks reach; no one else may have a table open.
  if (CommitResult r = refuseOthersActive(); !r) return r;
  if (CommitResult r = takeRight(w); !r) return r;
  if (CommitResult r = refuseWriteProtected(w); !r) return r;
  if (CommitResult r = lockTables(w); !r) return r;

  if (unchanged_) {
    std::string file;
    if (!unchanged_(&file)) return failed(CommitCode::Changed, file, "changed since staging");
  }

  // 3. The safety copy of everything that is replaced.
  if (!options.safetyFolder.empty() && !w.safety.empty()) {
    std::string detail;
    if (win::failAt(failpoint::kCommitSafety) || !writeSafetyCopy(options.safetyFolder, w.safety, &detail))
      return failed(CommitCode::SafetyCopyFailed, "", detail);
  }

  // 4. Each new file shared as the one it replaces (as new in its folder
  // where none was), so the other logins of the folder can still write it.
  if (CommitResult r = shareNewFiles(w); !r) return r;

  // 5. The journal, then the moves.
  if (CommitResult r = moveIntoPlace(w); !r) return r;
  return finish(w);
}

CommitResult SafeCommit::planPart(std::size_t k, Work& w) const {
  const Part& p = parts_[k];
  // The journal can name the work folder's parent and its report folder only.
  std::string folderRel;
  if (p.target != w.parent) {
    if (p.target.size() > w.parent.size() + 1 && p.target.compare(0, w.parent.size(), w.parent) == 0)
      folderRel = p.target.substr(w.parent.size(), p.target.size() - w.parent.size() - 1);
    if (folded(folderRel) != kReportFolder)
      return failed(CommitCode::StagingFailed, p.target, "target folder outside the work folder's parent");
  }
  std::vector<std::string> names = p.names.empty() ? win::plainFiles(p.from) : p.names;
  for (const std::string& n : names)
    if (CommitResult r = planFile(k, folderRel, n, w); !r) return r;
  return {};
}

CommitResult SafeCommit::planFile(std::size_t k, const std::string& folderRel, const std::string& n, Work& w) const {
  const Part& p = parts_[k];
  if (!win::childPath(p.from, n)) return failed(CommitCode::StagingFailed, n, "not a plain name");
  std::string staged = p.from + n;
  struct stat st{};
  if (::lstat(staged.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return failed(CommitCode::StagingFailed, n, "staged file missing");
  std::string existing = existingNoCase(p.target, n);
  std::string targetName = existing.empty() ? canonicalName(n) : existing;
  Move m{p.target + targetName, staged, {}, false, 0};
  Entry e{folderRel, targetName, staged.substr(0, std::min(staged.size(), work_.size())) == work_
                                     ? staged.substr(work_.size()) : std::string(), {},
          static_cast<unsigned long long>(st.st_ino)};
  if (!existing.empty()) {
    e.aside = "alt" + std::to_string(k) + "/" + targetName;
    m.aside = work_ + e.aside;
    w.safety.emplace_back(m.target, p.label + "/" + targetName);
  }
  if (!workRelative(e.staged, "neu", true))
    return failed(CommitCode::StagingFailed, n, "staged file outside the work folder");
  w.moves.push_back(std::move(m));
  w.entries.push_back(std::move(e));
  return {};
}

CommitResult SafeCommit::refuseOthersActive() const {
  for (const Part& p : parts_) {
    if (!p.taken) continue;
    if (std::string busy = data::othersActiveRefusal(p.target, "Das Übernehmen der Daten ist"); !busy.empty())
      return failed(CommitCode::OthersActive, "", busy);
  }
  return {};
}

CommitResult SafeCommit::takeRight(Work& w) const {
  if (const xbase::Status s = w.right.take(w.parent + kCommitFolder); !s) {
    if (s.code() == xbase::Code::Fenced) return failed(CommitCode::Lapsed, "", s.toString());
    const std::optional<std::string> refused = writeRefusalText(w.parent);
    return failed(CommitCode::OthersActive, "", refused ? *refused : heldElsewhereText(""));
  }
  return {};
}

// Ok while the right to write holds; else the commit ends where it stands.
CommitResult SafeCommit::stillRight(const Work& w) const {
  if (const xbase::Status s = w.right.holds(); !s) return failed(CommitCode::Lapsed, "", s.toString());
  return {};
}

CommitResult SafeCommit::refuseWriteProtected(const Work& w) const {
  // Write protection is judged by the rule of the start's check, not by what the renames would get through.
  for (const Part& p : parts_) {
    if (!p.taken) continue;
    std::vector<std::string> replaced;
    for (const Move& m : w.moves)
      if (!m.aside.empty() && win::folderOf(m.target) == p.target) replaced.push_back(m.target);
    if (const auto locked = data::writeProtectedOf(p.target, replaced); !locked.empty())
      return failed(CommitCode::ReadOnly, fs::path(locked.front()).filename().string(),
                    writeProtectedRefusal(locked, p.target, p.target == w.parent ? "Datenordner" : "Ordner"));
  }
  return {};
}

CommitResult SafeCommit::lockTables(Work& w) const {
  for (const Part& p : parts_) {
    if (!p.taken) continue;
    std::error_code ec;
    std::vector<std::string> tables;
    for (fs::directory_iterator it(p.target, ec), end; !ec && it != end; it.increment(ec)) {
      std::string n = it->path().filename().string();
      if (win::hasExtension(n, ".dbf") && it->is_regular_file()) tables.push_back(p.target + n);
    }
    std::sort(tables.begin(), tables.end());
    for (const std::string& t : tables) {
      std::string detail;
      if (win::failAt(failpoint::kCommitLock)) return failed(CommitCode::InUse, fs::path(t).filename().string(), "injected");
      if (!w.locks.lock(t, &detail)) return failed(CommitCode::InUse, fs::path(t).filename().string(), detail);
    }
  }
  return {};
}

CommitResult SafeCommit::shareNewFiles(const Work& w) const {
  for (const Move& m : w.moves)
    if (!win::shareFile(m.staged, win::folderNoSlash(m.target), win::sharingOf(m.target))) {
      const int err = errno;
      return failed(CommitCode::StagingFailed, fs::path(m.target).filename().string(),
                    std::string("share: ") + std::strerror(err), err);
    }
  return {};
}

CommitResult SafeCommit::moveIntoPlace(Work& w) {
  for (std::size_t k = 0; k < parts_.size(); ++k)
    (void)win::makeNewFolder(work_ + "alt" + std::to_string(k), folderMode_);  // missing, the first move aside fails
  if (CommitResult r = stillRight(w); !r) return r;
  if (win::failAt(failpoint::kCommitJournal) ||
      !win::writeFileAtomically(work_ + "journal", journalText(w.entries), fileMode_))
    return failed(CommitCode::StagingFailed, "journal", "journal not written");
  if (!changeMarks(w.moves)) {
    ::unlink((work_ + "journal").c_str());
    return failed(CommitCode::StagingFailed, "", "the replace marks could not be written");
  }

  // A failed move puts back what moved before it, while the right holds;
  // where it lapsed the journal stays for the next holder.
  std::vector<Move>& done = w.done;
  const auto undone = [&](const std::vector<Move>& moves, const Move& m, const std::string& detail, int err) {
    if (!rollBack(moves, &w.right)) return failed(CommitCode::Lapsed, "", detail);
    ::unlink((work_ + "journal").c_str());
    (void)changeMarks(w.moves);
    return failed(CommitCode::RenameFailed, fs::path(m.target).filename().string(), detail, err);
  };
  // Each rename asks the right last, just before it is made.
  for (const Move& m : w.moves) {
    w.locks.release(m.target);
    done.push_back(m);
    if (!m.aside.empty()) {
      const bool cut = win::failAt(failpoint::kCommitMoveOld);
      const int cutWith = errno;  // a hook may name the error
      if (CommitResult r = stillRight(w); !cut && !r) {
        done.pop_back();
        return r;
      }
      if (cut || ::rename(m.target.c_str(), m.aside.c_str()) != 0) {
        const int err = cut ? cutWith : errno;
        done.back().aside.clear();  // the old file is still in place
        done.back().staged = m.staged;
        return undone(std::vector<Move>(done.begin(), done.end() - 1), m, std::strerror(err), err);
      }
    }
    const bool cut = win::failAt(failpoint::kCommitMoveNew);
    const int cutWith = errno;
    if (CommitResult r = stillRight(w); !cut && !r) return r;
    if (cut || ::rename(m.staged.c_str(), m.target.c_str()) != 0) {
      const int err = cut ? cutWith : errno;
      return undone(done, m, std::strerror(err), err);
    }
  }
  return {};
}

CommitResult SafeCommit::finish(Work& w) {
  // The moves reach the disk before "done" says they are complete.
  bool flushed = true;
  for (const Part& p : parts_)
    if (p.taken && !win::syncFolder(p.target)) flushed = false;

  // Only while the right holds is the commit done; else it is rolled back by the next holder.
  const bool cut = win::failAt(failpoint::kCommitDone);
  const int cutWith = errno;
  if (CommitResult r = stillRight(w); !cut && !r) return r;
  if (cut || !flushed || !win::writeFileAtomically(work_ + "done", "done\n", fileMode_)) {
    // Everything is put back: the message names the first file that was to be replaced.
    const int err = cut ? cutWith : errno;
    if (!rollBack(w.done, &w.right)) return failed(CommitCode::Lapsed, "", work_ + "done: " + std::strerror(err));
    ::unlink((work_ + "journal").c_str());
    (void)changeMarks(w.moves);
    auto named = std::find_if(w.moves.begin(), w.moves.end(), [](const Move& m) { return !m.aside.empty(); });
    return failed(CommitCode::RenameFailed,
                  fs::path((named == w.moves.end() ? w.moves.front() : *named).target).filename().string(),
                  work_ + "done: " + std::strerror(err), err);
  }
  if (!changeMarks(w.moves)) std::fprintf(stderr, "safe commit: the replace marks could not be changed after it\n");
  for (const Move& m : w.moves) committed_.push_back(m.target);
  // Closed before the work folder goes: an open file cannot be removed on a server share.
  ::close(lockFd_);
  lockFd_ = -1;
  win::removeTree(work_);
  parts_.clear();
  return {};
}

namespace {

// `onlyCut`: a commit cut short is rolled back; anything else is left.
CommitRecovery recover(const std::string& workParent, bool onlyCut) {
  const std::string parent = win::withSlash(workParent);
  const std::string work = parent + kCommitFolder + "/";
  CommitRecovery r;
  struct stat st{};
  if (::lstat(work.c_str(), &st) != 0) return r;
  // Anything but a real folder (a link above all) is removed itself, never followed.
  if (!S_ISDIR(st.st_mode)) {
    if (onlyCut) return r;
    r.clean = ::unlink(work.substr(0, work.size() - 1).c_str()) == 0;
    return r;
  }
  // Another process is working there (a commit of another workstation).
  int fd = ::open((work + "sperre").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    bool busy = !xbase::lockbytes::tryLock(fd, xbase::lockbytes::kOpenByte, xbase::lockbytes::Mode::Write);
    ::close(fd);
    if (busy) return r;
  }
  const std::string journalPath = work + "journal";
  // Moving files back is a write in the data folder: only under its gate,
  // while the right holds (platform/xbase/writegate.h).
  xbase::WriteRight right;
  const bool cut = win::entryExists(journalPath) && !win::entryExists(work + "done");
  if (!cut && onlyCut) return r;
  if (const xbase::Status s = right.take(parent + kCommitFolder); !s) {
    r.clean = false;
    r.detail = work + ": left for the workstation that holds the data folder (" + s.toString() + ")";
    return r;
  }
  if (cut) {
    auto refuse = [&](const std::string& why) {
      r.clean = false;
      r.detail = journalPath + ": " + why;
      r.message = "Im Datenordner " + parent +
                  " liegt das Protokoll einer unterbrochenen Daten\u00FCbernahme, das nicht ausgef\u00FChrt werden darf (" +
                  why + ").\r\nEs wurde nichts ver\u00E4ndert; das Protokoll bleibt zur Pr\u00FCfung im Ordner " + work +
                  " erhalten.\r\nBitte lassen Sie diesen Ordner vom Betreuer des Netzwerks pr\u00FCfen.";
      return r;
    };
    if (!absentOrRegular(journalPath)) return refuse("das Protokoll ist keine gew\u00F6hnliche Datei");
    auto journal = win::readFile(journalPath, std::size_t{1} << 20);
    if (!journal) return refuse("das Protokoll ist nicht lesbar");
    std::vector<Entry> entries;
    std::string why;
    if (!parseJournal(*journal, parent, work, &entries, &why)) return refuse(why);
    std::vector<Move> moves;
    std::map<std::string, std::string> asideFolders;
    std::map<std::string, int> targets;
    for (const Entry& e : entries) {
      Move m;
      if (std::string bad = checkEntry(e, parent, work, &asideFolders, &m); !bad.empty()) return refuse(bad);
      if (++targets[folded(m.target)] > 1) return refuse("Datei \u201E" + e.name + "\u201C doppelt genannt");
      moves.push_back(std::move(m));
    }
    (void)changeMarks(moves);
    if (!rollBack(moves, &right)) {
      r.clean = false;
      r.detail = work + ": the right to write lapsed while it was rolled back; left for the next holder";
      return r;
    }
    (void)changeMarks(moves);
    for (const Move& m : moves)
      if (!m.aside.empty() && win::entryExists(m.aside)) {
        r.clean = false;
        r.detail = m.aside + ": " + std::strerror(errno);
        r.message = "Eine unterbrochene Daten\u00FCbernahme im Datenordner " + parent +
                    " konnte nicht vollst\u00E4ndig zur\u00FCckgenommen werden: die Datei " +
                    fs::path(m.target).filename().string() + " liegt noch im Ordner " + work +
                    ".\r\nBitte lassen Sie diesen Ordner vom Betreuer des Netzwerks pr\u00FCfen; er wird nicht gel\u00F6scht.";
        return r;
      }
  }
  if (!right.holds()) {
    r.clean = false;
    r.detail = work + ": the right to write lapsed; left for the next holder";
    return r;
  }
  win::removeTree(work);
  r.clean = !win::entryExists(work);
  return r;
}

}  // namespace

CommitRecovery recoverCommit(const std::string& workParent) { return recover(workParent, false); }

CommitRecovery rollBackCutCommit(const std::string& workParent) { return recover(workParent, true); }

bool recoverInterruptedCommit(const std::string& workParent) { return recoverCommit(workParent).clean; }

}  // namespace qx::data
