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
#include <optional>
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

// --- One writing workstation at a time -------------------------------------
// Where workstations cannot lock each other out (a share without byte-range
// locks between them), only the holder of the data folder's writer lease
// writes there. The lease is a file in the register folder, made with an
// exclusive create and naming its holder's host, process and register
// entry. It is taken at this program's first write (or run or edit lock)
// and kept until leaveRegister. One whose holder is not active any more
// (see otherWorkstations) is taken over: moved aside first, so only one
// taker gets it, and removed only when it is still what was judged. The
// lease is outside input: a link is never followed, and a lease that
// cannot be read counts as held by an unknown workstation while it is
// younger than the stale age.
inline constexpr const char* kWriterLease = "writer.qxl";

// From now on, writes in `dataFolder` (the folder this program is entered
// in) need the lease: the table engine's write gate refuses them, as a
// lock held elsewhere, while another active workstation holds it.
void requireWriterLease(const std::string& dataFolder);
// Whether this program holds the lease of its data folder now.
bool holdsWriterLease();
// When this program's last attempt to write in `dataFolder` was refused
// because another workstation holds its lease: that workstation's host
// ("" when unknown). Nothing otherwise.
std::optional<std::string> writerLeaseRefusal(const std::string& dataFolder);
// The box of such a refusal: who works with the data, that nothing was
// saved, and to end the program there.
std::string heldElsewhereText(const std::string& host);

}  // namespace qx::data
