// The hand-over to a downloaded update at the start: before anything else
// runs, a staged update that is newer than this program and signed by the
// maker is handed to a private copy of its updater, and the program ends.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace qx::online {

// The record of the last hand-over in the user's own folder: the version
// handed over, how often, the private copy and its process. A start that
// finds this version still newer than the running one knows the updater did
// not complete.
inline constexpr const char* kHandOverFile = "QXUpdate.ini";

// The decided text for an update that fails its checks.
inline constexpr const char* kUntrustedUpdate =
    "Das Update ist nicht vertrauenswürdig und wird nicht installiert.";

// `CHECKEXE`: the updater is in the update folder (the named value
// CUPDATEPFAD).
bool CHECKEXE();

struct HandOverUi {
  std::function<void(const std::string& caption, const std::string& text)> alert;
  std::function<void(const std::string& caption, const std::string& text)> info;
  // A question with Yes (the default) and No; true on Yes.
  std::function<bool(const std::string& caption, const std::string& text)> yesNo;
  // The same with No as the default.
  std::function<bool(const std::string& caption, const std::string& text)> noYes;
};

struct HandOverFacts {
  std::string userFolder;     // holds the record of the last hand-over
  std::string programFolder;  // its QXStart.ini names the maker's key
  // Starts the updater copy without a shell; its process id or -1. Empty:
  // update::startWithoutShell.
  std::function<pid_t(const std::string&)> startProgram;
};

// Reads the named values CUPDATEPFAD, QXVERSION and QXPRGNAME. True when
// the program is to end for the updater; updaterPid is then its process
// (or -1 when it could not be started).
//
// One hand-over at a time per user folder: a lock there is held from
// reading the record until the updater is released, so a start at the same
// moment waits and then finds this hand-over in the record.
[[nodiscard]] bool handOverUpdate(const HandOverFacts& facts, const HandOverUi& ui, pid_t& updaterPid);

namespace failpoint {
inline constexpr char kHandOverCopy[] = "handover.copy";  // making the private copy of the updater
inline constexpr char kHandOverRecord[] = "handover.record";  // writing the record of the hand-over (as on a full disk)
}  // namespace failpoint

}  // namespace qx::online
