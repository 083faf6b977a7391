/*
 * Builds the context menu of the projects grid. It has one popup, "Einstieg", whose six items
 * carry fixed ids and the projects window's button command names. The menu is tied to `target`.
 */
#include "projectdays/projects/menprojbrowser.h"
#include "foundation/trace.h"

#include <utility>
#include <vector>

namespace qx::projectdays {

std::unique_ptr<gui::Menu> MENPROJBROWSER(gui::Window* target) {
  QX_TRACE("MENPROJBROWSER");
  using gui::MenuEntry;
  MenuEntry popup = MenuEntry::popup("Einstieg", {MenuEntry::item(23222, "&Bearbeiten", "PSHEDIT"),
                                                  MenuEntry::item(23223, "&Neu", "PSHNEU"),
                                                  MenuEntry::item(23224, "&Drucken", "PSHDRUCKEN"),
                                                  MenuEntry::item(23225, "&Löschen", "PSHKILL"),
                                                  MenuEntry::item(23226, "&Zurücksetzen", "PSHBACK"),
                                                  MenuEntry::item(23227, "&Analyse", "PSHANALYSE")});
  // The popup's id is set after it is built, one below its first item's id.
  popup.id = 23221;
  // This menu has only the one popup, with no toolbar or key list.
  return std::make_unique<gui::Menu>(target, std::vector<MenuEntry>{std::move(popup)});
}

}  // namespace qx::projectdays
