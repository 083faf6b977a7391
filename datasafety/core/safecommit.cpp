/*
 * Replaces files in one or more target folders with staged files as a single all-or-nothing step.
 * A caller gets a staging folder per target from stagingFor, fills it, names the files to take
 * with take, then calls commit. commit plans the moves, matching existing names without regard to
 * case, and refuses while another workstation is active. It then locks every table, optionally
 * writes a safety copy and writes a journal. Only after that does it rename the old files aside
 * and the staged files in, rolling back on any failure. A "sperre" lock file marks the work folder
 * as in use, and a journal without a "done" mark is rolled back by recoverInterruptedCommit at the
 * next start.
 */
#include "datasafety/core/safecommit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "data/userregister.h"
#include "platform/win/files.h"
#include "platform/xbase/lock.h"
#include "platform/zip/archive.h"

namespace qx::datasafety {

namespace fs = std::filesystem;

namespace {

// One hook shared by every commit. failAt is true only when a hook is set and it answers true for
// the step name: "lock", "safety", "journal", "move.old", "move.new" or "done".
CommitFailPoint& failPoint() {
  static CommitFailPoint hook;
  return hook;
}

bool failAt(std::string_view step) { return failPoint() && failPoint()(step); }

std::string withSlash(std::string p) {
  if (!p.empty() && p.back() != '/') p += '/';
  return p;
}

// lstat does not follow links, so a dangling symlink still counts as existing.
bool exists(const std::string& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

// Only bytes below 0x80 are lowered, so UTF-8 letters such as "ü" and "Ü" never match each other,
// while "SCHUELER" and "schueler" do.
std::string lowerAscii(std::string s) {
  for (auto& c : s)
    if (static_cast<unsigned char>(c) < 0x80) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool endsWithNoCase(const std::string& s, std::string_view suffix) {
  // The suffix must be passed in lower case, because only the tail of s is lowered.
  return s.size() >= suffix.size() && lowerAscii(s.substr(s.size() - suffix.size())) == suffix;
}

// The program's own files keep their canonical spelling when new.
std::string canonicalName(const std::string& name) {
  // Used only when the target has no file of that name yet, so a staged "SCHUELER.DBF" going into
  // an empty folder arrives as "Schueler.dbf".
  static const char* const names[] = {"Schueler.dbf", "Schueler.cdx", "Projekte.dbf", "Projekte.fpt",
                                      "Projekte.cdx", "VOERROR.LOG",  "QXProjekt.ini"};
  for (const char* n : names)
    if (lowerAscii(name) == lowerAscii(n)) return n;
  return name;
}

// The existing file in `folder` whose name equals `name` without regard to
// case (the exact spelling first), else "".
std::string existingNoCase(const std::string& folder, const std::string& name) {
  // The exact spelling skips the scan. Several case variants are sorted so the pick is fixed: with
  // "a.DBF" and "A.dbf", byte order picks "A.dbf". A directory error ends the scan, which then
  // counts as no match.
  if (exists(folder + name)) return name;
  std::error_code ec;
  std::vector<std::string> hits;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    if (lowerAscii(n) == lowerAscii(name)) hits.push_back(n);
  }
  std::sort(hits.begin(), hits.end());
  return hits.empty() ? std::string() : hits.front();
}

void removeTree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

bool syncFolder(const std::string& folder) {
  // fsync on the directory makes the renames in it durable. Callers ignore the result.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

struct Move {
  std::string target;  // final path
  std::string staged;  // path in the staging
  std::string aside;   // where the old file goes; "" when there is none
};

// Puts every move back, last first (also used by the recovery at start).
void rollBack(const std::vector<Move>& moves) {
  // A move with an aside gets its old file renamed back over the new one. A move without an aside
  // gets its target deleted only when the staged file is gone, that is, when it was actually moved
  // in. If the staged file is still there, the move never happened and the target is left alone.
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    if (!it->aside.empty()) {
      if (exists(it->aside)) ::rename(it->aside.c_str(), it->target.c_str());
    } else if (!exists(it->staged) && exists(it->target)) {
      ::unlink(it->target.c_str());
    }
  }
}

std::string journalText(const std::vector<Move>& moves) {
  // The text is a header line, then one tab-separated line per move. An empty aside leaves a
  // trailing empty field.
  std::string s = "QXCOMMIT 1\n";
  for (const Move& m : moves) s += "M\t" + m.target + "\t" + m.staged + "\t" + m.aside + "\n";
  return s;
}

// Each line must split into exactly four fields, starting with "M" and with non-empty target and
// staged paths. Otherwise the whole journal is invalid. For example, "M\t/d/a\t/w/neu0/a\t" gives
// ["M", "/d/a", "/w/neu0/a", ""] and is accepted. Empty text fails at the header.
std::vector<Move> parseJournal(const std::string& text, bool* valid) {
  std::vector<Move> moves;
  std::istringstream in(text);
  std::string line;
  *valid = std::getline(in, line) && line == "QXCOMMIT 1";
  while (*valid && std::getline(in, line)) {
    std::vector<std::string> f;
    std::size_t start = 0;
    for (;;) {
      std::size_t tab = line.find('\t', start);
      f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (f.size() != 4 || f[0] != "M" || f[1].empty() || f[2].empty()) {
      *valid = false;
      break;
    }
    moves.push_back({f[1], f[2], f[3]});
  }
  return moves;
}

// Exclusive open locks on tables, released when the holder goes.
class TableLocks {
 public:
  // Released tables are marked -1 and skipped here. All others are unlocked and closed.
  ~TableLocks() {
    for (int fd : fds_) {
      if (fd < 0) continue;
      xbase::lockbytes::unlock(fd, xbase::lockbytes::kOpenByte);
      ::close(fd);
    }
  }
  // False when the table is open elsewhere or cannot be locked.
  bool lock(const std::string& path, std::string* detail) {
    // O_NOFOLLOW refuses a table reached through a symlink. A failed open reports the errno text.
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
    // fds_ and paths_ stay parallel by index.
    fds_.push_back(fd);
    paths_.push_back(path);
    return true;
  }
  // Closes the hold on one table: a file that is open cannot be renamed on
  // a server share (SMB answers "busy"), so a table goes free just before it moves.
  void release(const std::string& path) {
    // The entry is marked -1 rather than erased, so the two vectors stay aligned.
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

CommitResult failed(CommitCode code, std::string file = {}, std::string detail = {}) {
  return CommitResult{code, std::move(file), std::move(detail)};
}

// Copies the files into a fresh "<safety>.neu/<label>/" and swaps it in.
bool writeSafetyCopy(const std::string& safety, const std::vector<std::pair<std::string, std::string>>& files,
                     std::string* detail) {
  // Trailing slashes are dropped so that ".neu" and ".alt" become siblings: "/s/Sicherung/" gives
  // "/s/Sicherung.neu/" and "/s/Sicherung.alt".
  std::string folder = safety;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  const std::string fresh = folder + ".neu/";
  // A leftover of an earlier failed attempt goes first.
  removeTree(fresh);
  std::error_code ec;
  fs::create_directories(fresh, ec);
  if (ec) {
    *detail = ec.message();
    return false;
  }
  for (const auto& [from, rel] : files) {
    std::string to = fresh + rel;
    fs::create_directories(fs::path(to).parent_path(), ec);
    if (ec || !win::copyFileSafely(from, to)) {
      *detail = from;
      removeTree(fresh);
      return false;
    }
  }
  // The swap moves the current copy to ".alt", renames the fresh one into place and removes
  // ".alt". If the second rename fails, the old copy is renamed back, so only the latest safety
  // copy is kept.
  const std::string old = folder + ".alt";
  removeTree(old);
  if (exists(folder) && ::rename(folder.c_str(), old.c_str()) != 0) {
    *detail = std::strerror(errno);
    removeTree(fresh);
    return false;
  }
  // The rename uses fresh without its trailing slash.
  if (::rename(fresh.substr(0, fresh.size() - 1).c_str(), folder.c_str()) != 0) {
    *detail = std::strerror(errno);
    ::rename(old.c_str(), folder.c_str());
    removeTree(fresh);
    return false;
  }
  removeTree(old);
  return true;
}

}  // namespace

void setCommitFailPoint(CommitFailPoint hook) { failPoint() = std::move(hook); }

// Every refusal carries the note that nothing was changed. OthersActive shows the refusal text
// from detail as it is.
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
    case CommitCode::RenameFailed:
      return "Die Datei " + file + " konnte nicht ersetzt werden." + nothing +
             "\r\nDie bisherigen Daten sind unverändert erhalten.";
  }
  return "Unbekannter Fehler." + nothing;
}

SafeCommit::SafeCommit(std::string workParent) : work_(withSlash(std::move(workParent)) + kCommitFolder + "/") {}

// With lockFd_ below zero, this object never created the work folder or commit has already removed
// it, so it is not touched.
SafeCommit::~SafeCommit() {
  // A journal without its done mark means a rollback failed half way: leave
  // it for the recovery at the next start.
  const bool remove = !(exists(work_ + "journal") && !exists(work_ + "done")) && lockFd_ >= 0;
  // Closed first: an open file cannot be removed on a server share.
  if (lockFd_ >= 0) ::close(lockFd_);
  if (remove) removeTree(work_);
}

// The first call cleans any leftover, creates the work folder and its lock file, and holds the
// lock. Each call then makes "neu<n>" numbered by the part count, so the second call gives work_ +
// "neu1/". "" means failure. If another workstation holds the folder, recovery returns true but
// mkdir then fails, giving "".
std::string SafeCommit::stagingFor(const std::string& targetFolder, const std::string& label) {
  if (parts_.empty()) {
    // A leftover of an earlier run is cleaned first (rolled back when needed).
    if (!recoverInterruptedCommit(work_.substr(0, work_.size() - std::string(kCommitFolder).size() - 1)))
      return {};
    if (::mkdir(work_.c_str(), 0700) != 0) return {};
    // Held while the work folder is in use, so that another workstation's
    // start leaves it alone.
    lockFd_ = ::open((work_ + "sperre").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (lockFd_ < 0 ||
        !xbase::lockbytes::tryLock(lockFd_, xbase::lockbytes::kOpenByte, xbase::lockbytes::Mode::Write)) {
      if (lockFd_ >= 0) ::close(lockFd_);
      lockFd_ = -1;
      removeTree(work_);
      return {};
    }
  }
  std::string staging = work_ + "neu" + std::to_string(parts_.size()) + "/";
  if (::mkdir(staging.c_str(), 0700) != 0) return {};
  // A part counts in commit only after take marks it.
  parts_.push_back({withSlash(targetFolder), label, staging, staging, {}, false});
  return staging;
}

// Every part with that target is updated. An empty names list makes commit take every plain file
// of from.
void SafeCommit::take(const std::string& targetFolder, const std::string& from, std::vector<std::string> names) {
  for (Part& p : parts_)
    if (p.target == withSlash(targetFolder)) {
      p.from = withSlash(from);
      p.names = std::move(names);
      p.taken = true;
    }
}

CommitResult SafeCommit::commit(const CommitOptions& options) {
  // Cleared first, so a failed commit reports no committed files.
  committed_.clear();
  // The plan: what goes where, matched without regard to case.
  std::vector<Move> moves;
  std::vector<std::pair<std::string, std::string>> safety;  // existing file, path in the safety copy
  for (std::size_t k = 0; k < parts_.size(); ++k) {
    Part& p = parts_[k];
    if (!p.taken) continue;
    std::vector<std::string> names = p.names.empty() ? zip::plainFiles(p.from) : p.names;
    for (const std::string& n : names) {
      // Names that are not plain children of the source are refused before anything is touched.
      if (!win::childPath(p.from, n)) return failed(CommitCode::StagingFailed, n, "not a plain name");
      std::string staged = p.from + n;
      struct stat st{};
      // lstat plus S_ISREG refuses symlinks and folders among the staged files.
      if (::lstat(staged.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return failed(CommitCode::StagingFailed, n, "staged file missing");
      std::string existing = existingNoCase(p.target, n);
      // An existing spelling is kept. A staged "schueler.dbf" over an existing "SCHUELER.DBF"
      // replaces "SCHUELER.DBF".
      std::string targetName = existing.empty() ? canonicalName(n) : existing;
      Move m{p.target + targetName, staged, {}};
      if (!existing.empty()) {
        // The aside folder is numbered by part index, so the same name in two targets never
        // collides.
        m.aside = work_ + "alt" + std::to_string(k) + "/" + targetName;
        safety.emplace_back(m.target, p.label + "/" + targetName);
      }
      moves.push_back(std::move(m));
    }
  }
  // Up to here nothing on disk has changed.
  if (moves.empty()) return failed(CommitCode::NothingStaged);

  // 1. Our own windows close their tables.
  if (options.closeWindows && !options.closeWindows()) return failed(CommitCode::WindowsOpen);

  // 2. No other workstation may be at work, whatever its locks reach; no one else may have a table open.
  for (const Part& p : parts_) {
    if (!p.taken) continue;
    if (std::string busy = data::othersActiveRefusal(p.target, "Das Übernehmen der Daten ist"); !busy.empty())
      return failed(CommitCode::OthersActive, "", busy);
  }
  TableLocks locks;
  for (const Part& p : parts_) {
    if (!p.taken) continue;
    std::error_code ec;
    std::vector<std::string> tables;
    // Every .dbf regular file of each taken target is locked, in sorted order, and stays locked
    // until commit returns. A staged table that is new to the target has nothing to lock.
    for (fs::directory_iterator it(p.target, ec), end; !ec && it != end; it.increment(ec)) {
      std::string n = it->path().filename().string();
      if (endsWithNoCase(n, ".dbf") && it->is_regular_file()) tables.push_back(p.target + n);
    }
    std::sort(tables.begin(), tables.end());
    for (const std::string& t : tables) {
      std::string detail;
      if (failAt("lock")) return failed(CommitCode::InUse, fs::path(t).filename().string(), "injected");
      if (!locks.lock(t, &detail)) return failed(CommitCode::InUse, fs::path(t).filename().string(), detail);
    }
  }

  // Asked only after all locks are held, so no table can change between this check and the moves.
  if (unchanged_) {
    std::string file;
    if (!unchanged_(&file)) return failed(CommitCode::Changed, file, "changed since staging");
  }

  // 3. The safety copy of everything that is replaced.
  if (!options.safetyFolder.empty() && !safety.empty()) {
    std::string detail;
    if (failAt("safety") || !writeSafetyCopy(options.safetyFolder, safety, &detail))
      return failed(CommitCode::SafetyCopyFailed, "", detail);
  }

  // 4. The journal, then the moves.
  for (std::size_t k = 0; k < parts_.size(); ++k) ::mkdir((work_ + "alt" + std::to_string(k)).c_str(), 0700);
  // The journal is written before any move, so a crash in the middle leaves it for
  // recoverInterruptedCommit.
  if (failAt("journal") || !win::writeFileAtomically(work_ + "journal", journalText(moves), 0600))
    return failed(CommitCode::StagingFailed, "journal", "journal not written");
  syncFolder(work_);

  std::vector<Move> done;
  for (const Move& m : moves) {
    // Only the table about to move is freed; all others stay locked.
    locks.release(m.target);
    // Recorded before the renames so that rollBack covers a half-done move.
    done.push_back(m);
    // If the old file cannot go aside, this move is left out of the rollback, since nothing of it
    // happened; only the earlier moves are undone.
    if (!m.aside.empty() && (failAt("move.old") || ::rename(m.target.c_str(), m.aside.c_str()) != 0)) {
      std::string detail = std::strerror(errno);
      done.back().aside.clear();  // the old file is still in place
      done.back().staged = m.staged;
      rollBack(std::vector<Move>(done.begin(), done.end() - 1));
      ::unlink((work_ + "journal").c_str());
      return failed(CommitCode::RenameFailed, fs::path(m.target).filename().string(), detail);
    }
    if (failAt("move.new") || ::rename(m.staged.c_str(), m.target.c_str()) != 0) {
      std::string detail = std::strerror(errno);
      // Here the current move is included: its old file is already aside and goes back.
      rollBack(done);
      ::unlink((work_ + "journal").c_str());
      return failed(CommitCode::RenameFailed, fs::path(m.target).filename().string(), detail);
    }
  }
  for (const Part& p : parts_)
    if (p.taken) syncFolder(p.target);

  // The done mark is written after all moves and tells the destructor and the recovery that the
  // commit is complete. If it cannot be written, every move is undone.
  if (failAt("done") || !win::writeFileAtomically(work_ + "done", "done\n", 0600)) {
    rollBack(done);
    ::unlink((work_ + "journal").c_str());
    return failed(CommitCode::RenameFailed, "", "done mark not written");
  }
  for (const Move& m : moves) committed_.push_back(m.target);
  // Closed before the work folder goes: an open file cannot be removed on a server share.
  ::close(lockFd_);
  lockFd_ = -1;
  removeTree(work_);
  parts_.clear();
  return {};
}

// Returns true when nothing is left or another process holds the work folder. It returns false
// when something must stay for inspection. A missing or unopenable lock file counts as not busy.
bool recoverInterruptedCommit(const std::string& workParent) {
  const std::string work = withSlash(workParent) + kCommitFolder + "/";
  struct stat st{};
  if (::lstat(work.c_str(), &st) != 0) return true;
  // A non-folder entry of that name is simply removed.
  if (!S_ISDIR(st.st_mode)) return ::unlink(work.substr(0, work.size() - 1).c_str()) == 0;
  // Another process is working there (a commit of another workstation).
  int fd = ::open((work + "sperre").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    bool busy = !xbase::lockbytes::tryLock(fd, xbase::lockbytes::kOpenByte, xbase::lockbytes::Mode::Write);
    ::close(fd);
    if (busy) return true;
  }
  auto journal = win::readFile(work + "journal");
  // A journal with a done mark belongs to a finished commit, and no journal means only staging
  // remains; both cases are just removed.
  if (journal && !exists(work + "done")) {
    bool valid = false;
    std::vector<Move> moves = parseJournal(*journal, &valid);
    if (!valid) return false;  // left for inspection: never guess
    rollBack(moves);
    for (const Move& m : moves)
      if (!m.aside.empty() && exists(m.aside)) return false;  // could not be put back
  }
  removeTree(work);
  // removeTree ignores errors, so the result checks that the folder is really gone.
  return !exists(work);
}

}  // namespace qx::datasafety
