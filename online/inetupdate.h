// The update commands of the main window: the check from the menu and at
// start, and the download with its backup question, wizard and clean-up.
#pragma once

#include <string>

namespace qx::gui {
class Window;
}

namespace qx::online {

// "Auf Update prüfen": asks on a newer version, otherwise says so.
void WINSHELL_CHECKUPDATE(gui::Window* shell);
// The same check at start: silent unless a newer version is found.
void WINSHELL_CHECKUPDATESTART(gui::Window* shell);
// "Updates über Internet": backup question, update folder, wizard; a
// wizard that did not finish leaves no information files behind.
void WINSHELL_INETUPDATE(gui::Window* shell);
// The older plug-in variant: makes sure the update folder exists; a
// plug-in "InetUpdate.dll" in the program folder is never loaded (nothing
// unsigned is run), a box points to "Updates über Internet" instead.
void WINSHELL_INETUPDATE_ALT(gui::Window* shell);

// The check itself; silent = the start's variant.
void checkUpdate(gui::Window* shell, bool silent);

// Makes the class SETUP known to the menus.
void registerOnlineClasses();

}  // namespace qx::online
