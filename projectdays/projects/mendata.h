// The menu of the data windows, with its toolbar and accelerators; each
// data window makes its own instance.
#pragma once

#include <memory>

#include "platform/gui/menu.h"

namespace qx::projectdays {

// Items: "&Daten" > ENDE; "&Bearbeiten" > GOTOP, SKIPPREVIOUS, SKIPNEXT,
// GOBOTTOM (F5 to F8), PREVIOUSKLASSE, NEXTKLASSE; "&Hilfe" > HELPINDEX,
// HELPABOUTDIALOG, HOTLINE.
std::unique_ptr<gui::Menu> MENDATA(gui::Window* target);

}  // namespace qx::projectdays
