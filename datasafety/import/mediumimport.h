// Import of pupils from a medium (`WINSHELL:EINLESENABFRAGE`,
// `WINSHELL:EINLESEN_DISK`): the card-index program's export package is
// unpacked into a fresh folder below the settings folder's "Import", its
// six files are checked before any is copied, and the pupils of its
// transfer table are appended to the pupils table under the file lock.
#pragma once

#include <functional>
#include <string>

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

void EINLESENABFRAGE(gui::Window* owner);
void EINLESEN_DISK(gui::Window* owner);

}  // namespace qx::datasafety
