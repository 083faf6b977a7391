/*
 * Finds menu items by command name and enables or disables either a named list or the whole menu
 * less some exceptions. Both paths turn a name into an id and back into a command before enabling,
 * so names without an item are passed over.
 */
#include "projectdays/projects/menuroutines.h"

#include <algorithm>

#include "platform/gui/command.h"
#include "platform/gui/menu.h"
#include "foundation/trace.h"

namespace qx::projectdays {

int MENUGETID(const gui::Menu& menu, const std::string& name) { QX_TRACE("MENUGETID"); return menu.itemId(name); }

namespace {

// An id of 0 is MENUGETID's answer for an unknown name, so it is skipped. An id that maps to no
// command is skipped too.
void setById(gui::Menu& menu, int id, bool enable) {
  if (id == 0) return;
  const std::string command = menu.command(id);
  if (!command.empty()) menu.enableItem(command, enable);
}

}  // namespace

void MENUENABLEALL(gui::Menu& menu, bool enable, const std::optional<std::vector<std::string>>& names,
                   const std::optional<std::vector<std::string>>& except) {
  QX_TRACE("MENUENABLEALL");
  if (names) {
    QX_LINE();
    // With `names` given, `except` is never consulted and the function returns here.
    for (const std::string& name : *names) setById(menu, MENUGETID(menu, name), enable);
    return;
  }
  for (const std::string& command : menu.commands()) {
    // Both the exception and the command pass through gui::upperName before they are compared.
    if (except && std::any_of(except->begin(), except->end(), [&](const std::string& e) {
          return gui::upperName(e) == gui::upperName(command);
        }))
      continue;
    // Going through itemId and setById means a command with no item id (0) is passed over.
    setById(menu, menu.itemId(command), enable);
  }
}

}  // namespace qx::projectdays
