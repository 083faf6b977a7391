// The data folder of this workstation on a shared folder: the logic of the
// dialog "Netzfunktionen einrichten" without its window.
//
// Two ways, one per page of the dialog: "Peer-to-Peer" points this
// workstation at a data folder that exists (it must hold "Projekte.dbf",
// found without regard to case); "Server" creates a new folder, copies the
// data files, "UPDATE/" and "Report/" into it and checks every copy. Both
// inputs are checked before anything is written; a branch that fails
// leaves the settings file and the named values as they were. A share
// must be mounted: network addresses ("smb://", "\\server\share",
// "//server/share") are refused with a hint, and a file system that gives
// no byte-range locks between workstations is named in a warning.
//
// On success the setting [Setup] "Datenverzeichnis" of "QXProjekt.ini" in
// the settings folder is written and CDATPFAD and CREPPFAD are switched
// (the error log follows CDATPFAD); CUPDATEPFAD keeps its start value.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace qx::datasafety {

// `CHECKQXPFAD`: can the program create files in the folder? Creates a new
// file of a unique name beginning with "1112" (never an existing file),
// closes and erases it. False for a folder text that is not absolute.
[[nodiscard]] bool CHECKQXPFAD(const std::string& path);

// Forms of a folder text the user types.
enum class PathForm { Absolute, Url, Unc, Other };
PathForm pathForm(const std::string& text);
// The box text for a network address that must be mounted first.
std::string mountHint(const std::string& text);

// What a mount's type and options say about byte-range locks between
// workstations: FUSE file systems (sshfs, smbnetfs, desktop share paths)
// keep locks in the local kernel only, CIFS with "nobrl" and NFS with
// "nolock" or local locks never send them to the server: Without. Every
// other type is probed.
enum class LockDecision { Without, Probe };
LockDecision lockDecision(const std::string& fsType, const std::string& options);

// Whether workstations can lock byte ranges of files in `folder` against
// each other: the decision above, then a probe file locked through one
// open that must be refused through a second.
struct LockSupport {
  bool ok = true;
  std::string fsType;  // as the mount table names it
};
LockSupport byteRangeLocks(const std::string& folder);

// This workstation steps into a data folder (the start, a switch to
// another folder): it enters the folder's register of workstations, and
// on a folder without locks between workstations (byteRangeLocks) its
// writes there need the writer lease from now on, so that one workstation
// at a time writes (data/writerlease.h).
// On a folder with working locks the gate waits for the mark another
// workstation leaves when it finds the folder without them.
struct EnteredFolder {
  bool registered = false;  // an entry in the register was made
  LockSupport locks;
  std::string registerProblem;  // the box when no entry could be made (registerFolderText)
};
EnteredFolder enterDataFolder(const std::string& folder, std::chrono::seconds heartbeat = std::chrono::seconds(60));

// The plain words for a data folder without locks between workstations:
// what it means (one workstation at a time) and what to do.
std::string noLocksText(const std::string& folder, const std::string& fsType);

// The dialog's access test of a typed folder: a network address, a folder
// the program cannot write, and one without locks between workstations
// are warned of; otherwise "Datenpfad ist in Ordnung!".
struct AccessVerdict {
  bool ok = false;  // the information box; otherwise the warning box
  std::string text;
  std::string caption;
};
AccessVerdict accessTest(const std::string& typed);

// What the dialog shows; the window supplies the boxes, tests record them.
class NetzUi {
 public:
  virtual ~NetzUi() = default;
  // The run time's information box (caption given).
  virtual void info(const std::string& text, const std::string& caption) = 0;
  // A warning box (exclamation icon).
  virtual void warning(const std::string& text, const std::string& caption) = 0;
  // The "ACHTUNG" box (exclamation icon, OK).
  virtual void exclamation(const std::string& text, const std::string& caption) = 0;
  // Yes/No with No preselected; true on Yes.
  virtual bool question(const std::string& text, const std::string& caption) = 0;
};

// What the main window provides: its own data windows on the tables.
struct NetzHost {
  std::function<bool()> hasDataWindows;
  std::function<void()> closeDataWindows;
};

struct NetzResult {
  bool closeDialog = false;
  bool switched = false;   // the running program now uses `folder`
  std::string folder;      // the new data folder, ending with "/"
};

// `NETZ:PSHOK` with page 1's text `p` and page 2's text `v`.
NetzResult netzOk(const std::string& p, const std::string& v, NetzUi& ui, const NetzHost& host);

// The texts of the boxes.
extern const char* const kAccessFailedHead;  // "QX-Projekt kann auf den gewünschten Datenpfad..."
std::string accessWarning(const std::string& lead, const std::string& path);

}  // namespace qx::datasafety
