// The one way files of the data or report folder are replaced by files
// from elsewhere (restore, import): all of them or none.
//
//   SafeCommit c(dataFolder);
//   std::string s = c.stagingFor(dataFolder, "Daten");   // fill s ...
//   c.take(dataFolder, s);                               // its plain files
//   CommitResult r = c.commit({closeWindows, safetyFolder});
//
// The work folder "<dataFolder>/.qxcommit/" lies on the target's file
// system, so every move is a rename. commit():
//   1. asks the caller to close its data windows (false: refused);
//   2. refuses while the register of a target folder names another
//      workstation, refuses when a target folder or a file to be
//      replaced is write-protected (data/writeprotect.h), then takes the
//      exclusive open lock of every table
//      (.dbf) in each target folder and of each table to be replaced; one
//      in use by anyone else refuses the commit and names the table; then
//      asks the caller whether what the staging was built from is unchanged;
//   3. matches each staged name to an existing file without regard to
//      case (no "SCHUELER.DBF" beside "Schueler.dbf"); new files of the
//      program's own tables get the canonical spelling;
//   4. copies the files to be replaced into the safety folder (one
//      generation, replaced as a whole only when the new copy is complete);
//   5. gives each new file the permission bits and group of the file it
//      replaces (win::share), so every login of a shared folder can still
//      write it;
//   6. writes a journal, moves each old file aside and the new one into
//      place, checking every rename; any failure moves everything back, so
//      the folders are byte-identical to before;
//   7. marks the journal done and removes the work folder.
// Where the data folder needs the writer lease, the commit takes the right
// to write there once (platform/xbase/writegate.h) and asks it before the
// journal, before every rename and before it marks the journal done; once
// it lapsed (this workstation paused or cut off past its lease) nothing
// more is moved, not even back: the journal stays, the next workstation
// that holds the lease rolls it back before its first write
// (rollBackCutCommit), and the result says so (CommitCode::Lapsed). The
// files' replace marks change before the first move and after the last.
// A commit cut short by a crash is rolled back (or, when it was marked
// done, cleaned up) by recoverInterruptedCommit() at the next start; a
// work folder another process still holds (its lock file "sperre") is
// left alone.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::data {

enum class CommitCode {
  Ok,
  NothingStaged,     // no file to commit
  WindowsOpen,       // the data windows were not closed
  InUse,             // a table is open elsewhere (file names it)
  ReadOnly,          // a target folder or a file to be replaced is write-protected (detail: the box text)
  OthersActive,      // another workstation runs on a target folder (detail: the box text)
  StagingFailed,     // the work folder could not be made or a staged file is missing
  SafetyCopyFailed,  // the safety copy could not be written
  RenameFailed,      // a move failed; everything was put back
  Changed,           // a file the staging was built from changed meanwhile (file names it)
  Lapsed,            // this workstation's right to write lapsed on the way (paused, cut off): stopped where
                     // it stood, its journal left for the next holder of the data folder to roll back
};

struct CommitResult {
  CommitCode code = CommitCode::Ok;
  std::string file;    // the file concerned
  std::string detail;  // technical detail for the log
  int error = 0;       // the system's error number, when one is known
  bool ok() const { return code == CommitCode::Ok; }
  explicit operator bool() const { return ok(); }
  // Plain German: what happened, that nothing was changed, what to do.
  std::string message() const;
};

struct CommitOptions {
  std::function<bool()> closeWindows;  // closes this program's data windows; false refuses
  std::string safetyFolder;            // copy of the replaced files; "" = none
};

class SafeCommit {
 public:
  // `workParent` holds the work folder (normally the data folder).
  explicit SafeCommit(std::string workParent);
  ~SafeCommit();  // removes the work folder unless a commit is in progress
  SafeCommit(const SafeCommit&) = delete;
  SafeCommit& operator=(const SafeCommit&) = delete;

  // A fresh, empty staging folder for files that are to go into
  // `targetFolder` (label names its part of the safety copy, e.g. "Daten");
  // "" when it cannot be made.
  std::string stagingFor(const std::string& targetFolder, const std::string& label);

  // The files to commit into `targetFolder`: the plain top-level files of
  // `from` (a folder inside its staging), or only `names` when given.
  void take(const std::string& targetFolder, const std::string& from, std::vector<std::string> names = {});

  // Asked by commit() once the tables are locked: false (naming the file)
  // when a file the staged ones were built from is no longer as it was;
  // nothing moves then.
  void checkUnchanged(std::function<bool(std::string* file)> check) { unchanged_ = std::move(check); }

  CommitResult commit(const CommitOptions& options);

  // The target paths written by the last successful commit.
  const std::vector<std::string>& committed() const { return committed_; }

 private:
  struct Part {
    std::string target;
    std::string label;
    std::string staging;
    std::string from;
    std::vector<std::string> names;
    bool taken = false;
  };
  // The steps of commit() (safecommit.cpp); each gives the failure that
  // ends the commit.
  struct Work;
  CommitResult planPart(std::size_t k, Work& w) const;
  CommitResult planFile(std::size_t k, const std::string& folderRel, const std::string& name, Work& w) const;
  CommitResult commitWork(const CommitOptions& options);
  CommitResult refuseOthersActive() const;
  CommitResult takeRight(Work& w) const;
  CommitResult stillRight(const Work& w) const;
  CommitResult refuseWriteProtected(const Work& w) const;
  CommitResult lockTables(Work& w) const;
  CommitResult shareNewFiles(const Work& w) const;
  CommitResult moveIntoPlace(Work& w);
  CommitResult finish(Work& w);

  std::string work_;
  std::vector<Part> parts_;
  std::vector<std::string> committed_;
  std::function<bool(std::string* file)> unchanged_;
  int lockFd_ = -1;
  // The work folder's entries: the committing login's alone, or, in a
  // data folder several logins share, its group's too, so that another
  // login's start can roll back what a crash left.
  unsigned folderMode_ = 0700;
  unsigned fileMode_ = 0600;
};

// At start: rolls back a commit that a crash interrupted (or finishes the
// clean-up of one that was complete) and removes leftover staging in the
// work folder of `workParent`.
// The journal is outside input: it may name only plain file names in
// `workParent` and its report folder, and staged and aside files of the
// work folder that match them; no link is followed. A journal that names
// anything else is refused as a whole: nothing is touched, the work folder
// is kept for inspection, and the message says so.
struct CommitRecovery {
  bool clean = true;    // nothing was left, or all is clean now
  std::string message;  // plain German, when something was left as it is
  std::string detail;   // technical detail for the log
};
CommitRecovery recoverCommit(const std::string& workParent);
// The same for a commit cut short only (a journal without its done mark):
// what the holder of the data folder's lease does when it takes the lease
// anew, before its first write. A work folder without such a journal (a
// commit still preparing its files) is left alone.
CommitRecovery rollBackCutCommit(const std::string& workParent);
// recoverCommit(...).clean
bool recoverInterruptedCommit(const std::string& workParent);

// The name of the work folder inside its parent.
inline constexpr const char* kCommitFolder = ".qxcommit";

// Fail points of a commit (see platform/win/failpoint.h).
namespace failpoint {
inline constexpr char kCommitLock[] = "commit.lock";          // locking a target table (asked per table)
inline constexpr char kCommitSafety[] = "commit.safety";      // writing the safety copy
inline constexpr char kCommitJournal[] = "commit.journal";    // writing the journal
inline constexpr char kCommitMoveOld[] = "commit.move.old";   // moving a replaced file aside (per file)
inline constexpr char kCommitMoveNew[] = "commit.move.new";   // moving a new file in (per file)
inline constexpr char kCommitDone[] = "commit.done";          // marking the commit done
}  // namespace failpoint

}  // namespace qx::data
