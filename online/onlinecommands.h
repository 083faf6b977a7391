// The help-menu commands of the online services, added to the main window
// under their command names, and the older update plug-in's command, which
// no menu item sends.
#pragma once

namespace qx::gui {
class Window;
}

namespace qx::online {

void addOnlineCommands(gui::Window& shell);

}  // namespace qx::online
