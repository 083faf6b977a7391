// The context menu of the projects grid: "Einstieg" with the projects
// window's edit, new, print, delete, reset and analysis commands. Nothing
// in the program shows it.
#pragma once

#include <memory>

#include "platform/gui/menu.h"

namespace qx::projectdays {

// Items 23222 to 23227 under the popup 23221, each routed by command name
// from `target` (the projects window).
std::unique_ptr<gui::Menu> MENPROJBROWSER(gui::Window* target);

}  // namespace qx::projectdays
