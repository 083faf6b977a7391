// The main window's menu with its toolbar, menu images and key.
#pragma once

#include <QImage>
#include <memory>
#include <vector>

#include "platform/gui/menutable.h"

namespace qx::app {

// The menu tree "menShell_vo" in resource order.
const std::vector<gui::MenuRow>& MENSHELL_VO();
// The key table "menShell_vo_Accelerator".
const std::vector<gui::KeyRow>& MENSHELL_VO_ACCELERATOR();
// The toolbar buttons in order (image 0: a separator).
const std::vector<gui::ToolRow>& MENSHELL_TOOLBAR();

// The image strip "myRibbon": 608 x 16 pixels, 38 cells of 16 x 16.
QImage MYRIBBON();
// One cell of the strip, counted from 1 at the left.
QIcon ribbonIcon(int cell);

// A new main menu for the main window `target`: the items, the toolbar and
// the key; each toolbar button's picture also stands beside its menu item.
std::unique_ptr<gui::Menu> MENSHELL(gui::Window* target);

}  // namespace qx::app
