// The register of workstations running the program on one data folder
// (`GETBENUTZERZAHL`).
//
// Every running program keeps one small file in the folder "QXUser" of the
// data folder, made with an exclusive create (no link followed) and written
// again at every heartbeat. An entry counts as active while its heartbeat
// is younger than the stale age; on this computer also only while its
// process lives. The register works where byte-range locks do not reach
// from one workstation to another (shares mounted through FUSE, CIFS
// without locks): work that replaces table files asks it first.
//
// Entries are outside input: a file larger than the limit, a link or a
// text that is not an entry is never followed or trusted; it counts as
// active only while the file itself is fresh.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qx::data {

// The folder below the data folder that holds the entries.
inline constexpr const char* kRegisterFolder = "QXUser";

// One entry as read from its file.
struct WorkstationEntry {
  std::string file;      // the entry's file name
  std::string host;      // empty when the entry could not be read
  long pid = 0;
  bool active = false;
};

// Enters this program in the register of `dataFolder` (ends with '/'),
// leaving an earlier entry first. With a heartbeat above zero a thread
// writes the entry again at that interval until `leaveRegister`. False
// when no entry could be made (the program then counts only others).
bool enterRegister(const std::string& dataFolder, std::chrono::seconds heartbeat = std::chrono::seconds(60));
// Removes this program's entry (the clean end).
void leaveRegister();
// The data folder this program is entered in; empty when none.
std::string registeredFolder();

// Every entry of the register in `dataFolder` but this program's own.
// Entries of ended programs of this computer, and entries stale for long,
// are removed on the way.
std::vector<WorkstationEntry> otherWorkstations(const std::string& dataFolder);

// Active workstations on `dataFolder`, this program included (at least 1).
int userCount(const std::string& dataFolder);
// `GETBENUTZERZAHL`: the same for the data folder `CDATPFAD`.
int GETBENUTZERZAHL();

// Called after each heartbeat (tests); null removes it.
void setBeatHook(std::function<void()> hook);

// The age after which an entry without a heartbeat is stale (tests shorten it).
std::chrono::seconds staleAge();
void setStaleAge(std::chrono::seconds age);

// The box of a refusal: "Es sind noch andere Anwender aktiv.", then
// `what` + " im Moment nicht möglich!", what was left as it was, and which
// workstations to end first.
inline constexpr const char* kOthersActive = "Es sind noch andere Anwender aktiv.";
std::string othersActiveText(const std::string& what, const std::vector<WorkstationEntry>& others);
// The same for the active others of `dataFolder`; empty when there are none.
std::string othersActiveRefusal(const std::string& dataFolder, const std::string& what);

}  // namespace qx::data
