// The direct takeover of the pupils from the card-index program
// (`WINSHELL:EINLESEN_DIREKT`): its main table becomes the pupils table.
//
// Everything is built in a staging folder inside the data folder first:
// the card-index files are copied there, checked, filtered and converted
// to the pupils structure with its orders. Only a complete new table
// replaces the pupils table, after a safety copy of the old one, and only
// when nobody has it open; any failure leaves the pupils table as it was
// and says why. Then the structure check and the reorganisation run.
#pragma once

#include <functional>
#include <string>

namespace qx::gui {
class Window;
}

namespace qx::datasafety {

// The structure check and reorganisation that follow a takeover; tests may
// replace them (by default the program's, with its boxes).
struct AfterImport {
  std::function<void(gui::Window* owner)> fileCheck;
  std::function<void(gui::Window* owner)> reorganisation;
};
AfterImport& afterImport();

// The folder that keeps the copy of the pupils table made before a
// takeover replaces it: settings folder + "Sicherung_Schueler/".
std::string takeoverSafetyFolder();

void EINLESEN_DIREKT(gui::Window* owner);

}  // namespace qx::datasafety
