// The writer lease: one writing workstation at a time.
//
// Where workstations cannot lock each other out (a share without byte-range
// locks between them), only the holder of the data folder's writer lease
// writes there. Once any workstation finds the folder so, it leaves a
// lasting mark in the register folder, and from then on every workstation
// on the folder, on the server's own path too, writes only under the
// lease. A workstation with locks checks for the mark (one stat) at every
// write; one that sees it says so in its register entry, and no lease is
// taken while an active entry has not said so yet (its write may be under
// way). The lease is a file in the register folder, made with an exclusive
// create, naming its holder's host, boot, PID namespace, process, register
// entry and a nonce. It is taken at a write (or run or edit lock), checked
// to be still this program's own at every write, and given back when this
// program holds no lock for a write and has not written for the idle time.
// The holder fences itself: its lease is good until its last successful
// heartbeat plus less than the stale age, on a clock that runs on while the
// computer sleeps, and every write of the engine asks that first (and
// whether the heartbeat found the lease taken over). A holder paused past
// it writes nothing more under the holds it had; a write begun anew takes
// the lease up again, or anew, only once none of those holds stands.
// One whose holder is not active any more is taken over: only by the one
// taker that made the take-over claim for that very lease (an exclusive
// create named by the lease's nonce), so a lease made meanwhile is never
// moved. The lease is outside input: a link is never followed, and a lease
// that cannot be read is held by an unknown workstation until its bytes
// stayed the same for the stale age as watched here.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace qx::data {

// The lease's file in the register folder.
inline constexpr const char* kWriterLease = "writer.qxl";
// The mark: writes in this data folder need the lease.
inline constexpr const char* kLeaseMark = "nolocks.qxm";

// This workstation finds `dataFolder` (the folder it is entered in)
// without locks between workstations: it makes the mark, and from now on
// the table engine's write gate refuses its writes, as a lock held
// elsewhere, unless it holds the lease.
void requireWriterLease(const std::string& dataFolder);
// This workstation finds `dataFolder` with working locks: its writes need
// the lease only once the mark is there (checked at every write).
void watchWriterLease(const std::string& dataFolder);
// Whether the mark of `dataFolder` is there.
bool writerLeaseMarked(const std::string& dataFolder);
// Whether this process's lease is good now, from memory alone: taken, not
// found taken over by the heartbeat, and its deadline (the last successful
// heartbeat plus three quarters of the stale age, on CLOCK_BOOTTIME) not
// passed. What the engine's fence asks before every write where the lease
// is needed.
bool leaseGoodNow();
// Gives the lease back now unless this program holds a lock for a write
// there (the start's reorganisation when done). True when not held after.
[[nodiscard]] bool releaseWriterLease();
// One round of the watch the heartbeat thread keeps every few seconds:
// notices the mark, says so in the entry, checks the lease is still this
// program's own and gives it back when idle (tests call it themselves).
void leaseTick();
// The box of such a refusal: who works with the data, that nothing was
// saved, and to end the program there.
std::string heldElsewhereText(const std::string& host);
// The box text of this program's last refused write in `dataFolder`: held
// elsewhere (heldElsewhereText), a register folder that is not usable
// (registerFolderText), or the lease lapsed while this program was paused
// (kLeaseLapsedText). Nothing when the last write was not refused so.
std::optional<std::string> writeRefusalText(const std::string& dataFolder);

// What happened when this program's lease lapsed in the middle of a step
// (paused, asleep or cut off longer than the others wait), and that
// nothing of that step was saved.
inline constexpr const char* kLeaseLapsedText =
    "Dieser Arbeitsplatz war eine Weile angehalten oder ohne Verbindung zum Datenverzeichnis (zum Beispiel im "
    "Ruhezustand); inzwischen durfte ein anderer Arbeitsplatz die Daten \u00E4ndern.\r\nVon dem unterbrochenen "
    "Schritt wurde darum nichts gespeichert.\r\n\r\nBitte schlie\u00DFen Sie das Fenster, \u00F6ffnen Sie es "
    "wieder und wiederholen Sie den Schritt.";

// Fail points of the writer lease (see platform/win/failpoint.h).
namespace failpoint {
// Told (win::atStep) between moving a judged lease aside and looking at it.
inline constexpr char kTakeOverAside[] = "register.takeover.aside";
}  // namespace failpoint

// --- for the register ----------------------------------------------------------------

// Now on the clock the lease's deadline is counted on (ns).
long long leaseClockNow();
// A beat of this program's entry that began at `at` (leaseClockNow) was
// written: a fence that stood then moves on.
void noteBeat(long long at);
// A new entry: beats of the one before count for no lease of it.
void forgetBeats();
// Gives the lease back and takes the write gate away (leaving the register).
void dropWriterLease();

}  // namespace qx::data
