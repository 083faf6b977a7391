// The menu of the data windows (pupils and projects): record movement with
// F5 to F8, movement by class, help, about, support contact and the end of
// the program. Each data window makes its own.
#pragma once

#include <memory>
#include <vector>

#include "platform/gui/menutable.h"

namespace qx::data {

// The menu tree "menData_vo" in resource order.
const std::vector<gui::MenuRow>& MENDATA_VO();
// The key table "menData_vo".
const std::vector<gui::KeyRow>& MENDATA_VO_ACCELERATOR();
// The toolbar buttons in order (image 0: a separator; images are the
// standard toolbar picture numbers).
const std::vector<gui::ToolRow>& MENDATA_TOOLBAR();

// A new data-window menu whose commands start at the data window `target`.
std::unique_ptr<gui::Menu> MENDATA(gui::Window* target);

}  // namespace qx::data
