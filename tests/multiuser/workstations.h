// Several workstations on one data folder: three processes of the
// program's own code for a fixed number of rounds, then the checks.
//
// Two writers enter wishes and manual assignments (through the edit lock,
// as the pupils grid does) and surnames (plain field writes, as the free
// data window does), delete some of their own pupils and recount
// as "Beenden" does; one runner does the automatic assignment, the
// recount and the reorganisation. Every process writes a log of what it
// was told: each write that was reported done, with the time it happened
// under the lock, and each refusal with what the user was shown.
//
// Each process steps into the data folder as the start does (enterDataFolder):
// where that folder has no locks between workstations (two mounts of a
// share through FUSE), one workstation at a time writes. Then the second
// writer and the runner start once the first writer has written, are
// refused (told who holds the data folder), and wait for their turn as a
// user would: the second writer until the first has ended, the runner
// until both have.
#pragma once

#include <string>
#include <vector>

namespace qx::multiuser {

struct RunOptions {
  std::string logFolder;  // ends with '/'; the logs and the protocols go here
  int rounds = 10;
  int editsPerRound = 12;
  int pupils = 120;
  int projects = 6;
  int lockWaitMs = 150;  // wait of the run and edit locks in the children
  // The data folder as each process (writer 0, writer 1, runner) sees it,
  // e.g. through another mount of the same share; empty or "": the folder.
  std::vector<std::string> roleFolders;
  int heartbeatSeconds = 0;  // of the register entries; 0: none
};

// Builds the school in `folder` (ends with '/') with consistent counters.
void makeSchool(const std::string& folder, const RunOptions& options);

// Each process stands in the data folder's register of workstations while
// it runs; once both writers have ended, the runner reorganises once more.
// Runs the three processes to their end (logs in options.logFolder); one line per failed child
// (empty when all three ended normally).
std::vector<std::string> runWorkstations(const std::string& folder, const RunOptions& options);

// Two workstations (roleFolders[0] and [1]) that take turns, o.rounds
// each: one writes a batch (wishes, surnames, a new pupil, the recount)
// with its pupils window open; half-way it lets the other one begin,
// which is refused; then it goes idle, the window still open, and gives
// the data folder back after the idle time, so the other one writes.
// Each finds the new pupil the other entered. Where the workstations have
// locks between them, both write side by side and the run is no test.
std::vector<std::string> runAlternating(const std::string& folder, const RunOptions& o);

// What the logs and the tables say afterwards.
struct Verdict {
  std::vector<std::string> faults;  // empty: everything agrees
  int writesDone = 0;               // writes reported done
  int nameEdits = 0;                // of them surnames (outside the edit lock)
  int newPupils = 0;                // of them new pupils
  int refusals = 0;                 // refusals reported to the "user"
  int runs = 0;                     // assignment runs done
  int reorganisations = 0;          // reorganisations done
  // The processes found the folder without locks between workstations:
  // one wrote at a time (checked: the writes of any two never interleave).
  bool oneAtATime = false;
  // Where one wrote at a time: how often the writing process changed.
  int handovers = 0;
};
Verdict verify(const std::string& folder, const RunOptions& options);

}  // namespace qx::multiuser
