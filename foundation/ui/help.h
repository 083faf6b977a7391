// Help files and the manual, opened through the desktop.
//
// Files are taken from the program folder (`CPRGPFAD`) and handed to the
// desktop's program for them (xdg-open through Qt, one argument, no
// shell). When none of the files asked for is there, a box says that the
// help is not installed, so no help button ever does nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qx::ui {

// Opens a document with the desktop's program for it. Tests replace it.
// When the desktop has no program for it (no xdg-open), a box says so.
using DesktopOpener = std::function<void(const std::string& path)>;
DesktopOpener& desktopOpener();

// The text of that box for a file or folder, and for a web address.
std::string nothingOpenedText(const std::string& path);
std::string noBrowserText(const std::string& address);

// True when the file exists (found without regard to case) and was handed
// to the opener; nothing happens otherwise.
bool openDocument(const std::string& path);

// The help files of the program, in the order they are tried.
inline constexpr const char* kHelpFile = "qxprojekt.chm";
inline constexpr const char* kManualFile = "qxprojekt.pdf";

// Opens the first of `files` (names in the program folder) that exists,
// then the program's help file, then the manual. True when one was opened;
// otherwise the box "not installed" was shown.
bool SHOWHELP(const std::vector<std::string>& files = {});

// The text of that box for the program folder `folder`.
std::string helpMissingText(const std::string& folder);

}  // namespace qx::ui
