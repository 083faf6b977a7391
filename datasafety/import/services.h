// What the import and the version-3 restore take from the rest of the
// program: the drive table, the zip layer, the safe commit and the main
// window's data windows.
#pragma once

#include <string>

#include "data/safecommit.h"

namespace qx::gui {
class Window;
}

namespace qx::datasafety {

// The folder of a drive letter when the drive is ready, else "".
std::string readyDriveFolder(const std::string& letter);

// Closes the data windows of the main window `owner` (when it is one); true
// when none is left open.
[[nodiscard]] bool closeDataWindows(gui::Window* owner);

// Commits what `commit` has taken, closing the data windows first and
// keeping a copy of the replaced files in `safetyFolder`; on failure shows
// the commit's message (caption `caption`) and returns false.
[[nodiscard]] bool commitWithBox(data::SafeCommit& commit, gui::Window* owner, const std::string& safetyFolder,
                                 const std::string& caption);

}  // namespace qx::datasafety
