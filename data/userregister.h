// The register of workstations running the program on one data folder
// (`GETBENUTZERZAHL`).
//
// Every running program keeps one small file in the folder "QXUser" of the
// data folder, made with an exclusive create (no link followed) and written
// again at every heartbeat with a new beat number. The register works
// where byte-range locks do not reach from one workstation to another
// (shares mounted through FUSE, CIFS without locks): work that replaces
// table files asks it first.
//
// Whether an entry is active is judged on this program's own clock
// (data/liveness.h). The times written in entries are for people, never
// evidence of life or death.
//
// Entries are outside input: a file larger than the limit, a link or a
// text that is not an entry is never followed or trusted; it counts as
// active only while its bytes change as watched.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

struct stat;

namespace qx::data {

// The folder below the data folder that holds the entries.
inline constexpr const char* kRegisterFolder = "QXUser";

// One entry as read from its file.
struct WorkstationEntry {
  std::string file;      // the entry's file name
  std::string host;      // empty when the entry could not be read
  long pid = 0;
  bool active = false;
  bool acknowledged = false;  // knows that writes here need the writer lease
};

// Enters this program in the register of `dataFolder` (ends with '/'),
// leaving an earlier entry first. With a heartbeat above zero a thread
// writes the entry again at that interval until `leaveRegister`. False
// when no entry could be made (the program then counts only others).
[[nodiscard]] bool enterRegister(const std::string& dataFolder,
                                 std::chrono::seconds heartbeat = std::chrono::seconds(60));
// Removes this program's entry and gives back its writer lease (the clean end).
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

// The box of a refusal: "Es sind noch andere Anwender aktiv.", then
// `what` + " im Moment nicht möglich!", what was left as it was, and which
// workstations to end first.
inline constexpr const char* kOthersActive = "Es sind noch andere Anwender aktiv.";
std::string othersActiveText(const std::string& what, const std::vector<WorkstationEntry>& others);
// The same for the active others of `dataFolder`; empty when there are none.
std::string othersActiveRefusal(const std::string& dataFolder, const std::string& what);

// Fail points of the register (see platform/win/failpoint.h).
namespace failpoint {
inline constexpr char kRegisterOpen[] = "register.open";  // opening a workstation's entry to judge it (EIO)
// Told (win::atStep) on the heartbeat thread after each heartbeat.
inline constexpr char kBeat[] = "register.beat";
// Told (win::atStep) when a beat of this program's entry has begun and is
// about to be written (one beat at a time: others wait meanwhile).
inline constexpr char kEntryWrite[] = "register.entry.write";
}  // namespace failpoint

// What is wrong with the register folder of `dataFolder`: empty when it
// is a folder this program can make its entry in (or there is none yet).
std::string registerFolderProblem(const std::string& dataFolder);
// The box for that: the folder's name, that it is not a usable folder,
// what the administrator should do, and that nothing was changed.
// `writesRefused`: this workstation may not write in the data folder meanwhile.
std::string registerFolderText(const std::string& dataFolder, const std::string& problem, bool writesRefused);

// --- for the writer lease and liveness ---------------------------------------------

// The largest entry (or lease) read.
inline constexpr std::size_t kMaxEntryBytes = 512;

// The fields of an entry, or of a lease (written the same way), as read.
struct EntryFields {
  bool valid = false;
  std::string host, boot, ns;
  std::string entry;  // a lease: the register entry of its holder
  std::string nonce;  // a lease: drawn when it was made
  long pid = 0;
  long long beat = 0;
  bool ack = false;
};
EntryFields parseEntry(const std::string& text);
// The text of the open entry file `fd` (`st` its status), read up to the
// limit; one that parses as no entry when the file is larger.
std::string entryTextOf(int fd, const struct stat& st);

// An entry of this program: who, which beat, the time for people, and
// whether it knows of the mark.
std::string entryText(long long beat, bool ack);
// The time written in entries, for people.
std::string entryTime();

// The register folder of a data folder, as a descriptor; never through a link.
int openRegisterFolder(const std::string& dataFolder, bool create);
// The names in the register folder open as `dir`, its listing read afresh.
std::vector<std::string> registerFolderNames(int dir);
// Writes `text` over the file `fd` from its start, cutting what is longer.
[[nodiscard]] bool writeEntryFile(int fd, const std::string& text);

// One entry of the register folder `dir` (of `folder`) as read and judged now.
struct JudgedEntry {
  bool found = false;      // there (a regular file, or not to be read just now)
  bool missing = false;    // the file does not exist
  bool gone = false;       // its program ended without leaving
  bool forgotten = false;  // stale for long: to be removed
  WorkstationEntry entry;
};
JudgedEntry judgeEntry(const std::string& folder, int dir, const std::string& name);

// Writes this program's entry with the next beat; makes it anew
// (exclusively) when it is gone and `create`.
bool writeEntry(bool create);
// The entry says from now on that this program knows of the mark.
void acknowledge();
bool acknowledged();
// This program's entry in `folder` (its file name); empty when it has none there.
std::string ownEntryIn(const std::string& folder);

}  // namespace qx::data
