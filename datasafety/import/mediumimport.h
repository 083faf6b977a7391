// Import of pupils from a medium (`WINSHELL:EINLESENABFRAGE`,
// `WINSHELL:EINLESEN_DISK`): the card-index program's export package is
// unpacked into a fresh folder below the settings folder's "Import", its
// six files are checked before any is taken, and the pupils of its
// transfer table are added to the pupils table all or none: the pupils
// table is copied under its file lock into the safe commit's staging, the
// pupils are appended to the copy, the copy and its orders are checked,
// and the safe commit puts it (with the package's files) in place, only
// while nobody has a table open and the pupils table is still as it was
// copied. Any failure, or a crash at any point, leaves the pupils table as
// it was (the start rolls back a commit cut short).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/safecommit.h"
#include "datasafety/import/mydbserver.h"
#include "platform/xbase/server.h"

namespace qx::gui {
class Window;
}

namespace qx::datasafety {

// The files of the export package, in the order they are checked and copied.
inline constexpr const char* kPackageFiles[] = {"QXTRANS.dbf", "QXTRANS.cdx", "Klassen.dbf",
                                                "Klassen.cdx", "Lehrer.dbf",  "Lehrer.cdx"};

// The services the import takes from the backup part of the program.
struct MediumServices {
  // `GETKOPIERZIEL`: a drive letter, "" when none was chosen.
  std::function<std::string(gui::Window* owner)> pickDrive;
  // The folder a drive letter stands for ("" when none).
  std::function<std::string(const std::string& letter)> driveRoot;
  // `UNZIPPENEXPORT`: unpacks the package with the export password into an
  // empty folder; false (after its own box) when that failed.
  std::function<bool(const std::string& archive, const std::string& folder)> unzipExport;
};
MediumServices& mediumServices();

// The class list of a transfer table: the first record's class, then each
// class that differs from the one of the record before (trimmed, ", " between).
std::string classList(xbase::DBSERVER& transfer);

// What adding the pupils of a transfer table did.
struct PupilImport {
  enum Kind {
    Ok,
    OthersActive,     // another workstation stands in the data folder's register (text says so)
    Busy,             // another workstation assigns, recounts or deletes
    Refused,          // the pupils table is locked elsewhere
    ReadOnly,         // the data folder or a pupils file is write-protected (text says so)
    UnknownCodePage,  // the transfer table's code-page mark is not known
    WriteFailed,      // the new pupils table could not be built or checked
    ReadFailed,       // a pupil of the transfer table could not be read
    CommitFailed,     // the safe commit refused or failed (see commit)
  };
  Kind kind = Ok;
  std::uint32_t added = 0, zeroed = 0, replaced = 0;
  std::uint8_t mark = 0;
  data::CommitResult commit;
  std::string text;    // the refusal shown for OthersActive and ReadOnly
  std::string detail;  // for the log
};

// Appends the records of `transfer` to `pupils` (the staged copy).
using PupilAppender = std::function<AppendResult(xbase::DBSERVER& transfer, MYDBSERVER& pupils)>;

// Adds the pupils of `transfer` to the pupils table of the data folder
// (CDATPFAD), all or none, as described above; `packageFiles` (full paths)
// go into the data folder in the same commit.
PupilImport appendPupils(gui::Window* owner, xbase::DBSERVER& transfer, const std::vector<std::string>& packageFiles,
                         const PupilAppender& append);

// The boxes for `r`; after a success the pupils table's structure check.
void showPupilImport(gui::Window* owner, const PupilImport& r);

// Steps of the import told to the fail-point hook (win::atStep) as the
// import reaches them; the commit's own steps are its fail points.
namespace failpoint {
inline constexpr char kImportCopied[] = "import.copied";      // the tables copied into the staging folder
inline constexpr char kImportPackage[] = "import.package";    // the package read
inline constexpr char kImportAppended[] = "import.appended";  // the pupils appended in the staging folder
inline constexpr char kImportChecked[] = "import.checked";    // the staged tables checked, before the commit
}  // namespace failpoint

void EINLESENABFRAGE(gui::Window* owner);
void EINLESEN_DISK(gui::Window* owner);

// The question "direct from the card-index program or from a medium?":
// Yes the direct takeover, No the import from a medium, Cancel nothing.
void EINLESEN(gui::Window* owner);

// The earlier import from a medium without the zip package: the transfer
// and class tables straight in the root of drive A or in
// "QX-Export/QXProjekt/" of another drive. They are copied into a fresh
// folder of this run and read there; the pupils are added through
// appendPupils (no package files are taken into the data folder).
void EINLESEN_DISKQX8(gui::Window* owner);

}  // namespace qx::datasafety
