// Menu routines that work with any menu: an item's id by its command name,
// and enabling or disabling items chosen by name.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qx::gui {
class Menu;
}

namespace qx::projectdays {

// The command id of the item registered under `name`, or 0.
int MENUGETID(const gui::Menu& menu, const std::string& name);

// With `names`: enables (or, with `enable` false, disables) each named
// item; `except` is then not looked at. Without `names`: every item of the
// menu except those named in `except`. Unknown names are passed over.
void MENUENABLEALL(gui::Menu& menu, bool enable = true,
                   const std::optional<std::vector<std::string>>& names = std::nullopt,
                   const std::optional<std::vector<std::string>>& except = std::nullopt);

}  // namespace qx::projectdays
