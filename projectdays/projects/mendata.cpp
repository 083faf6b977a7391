/*
 * Builds the data windows' menu in one call. It has three popups of items, each with a numeric id,
 * a caption that shows its key after a tab, and a command name. It also has a toolbar whose
 * buttons name some of the same commands, and a list of key bindings to commands. All three lists
 * go to one gui::Menu tied to `target`, which the caller owns through the returned pointer.
 */
#include "projectdays/projects/mendata.h"

#include <utility>
#include <vector>

namespace qx::projectdays {

std::unique_ptr<gui::Menu> MENDATA(gui::Window* target) {
  using gui::MenuEntry;
  // Ids 1 to 10 run in menu order. The text after "\t" only displays a key; the keys list below
  // binds F5 to F8 and Alt+F4 to the same command names.
  std::vector<MenuEntry> entries = {
      MenuEntry::popup("&Daten", {MenuEntry::item(1, "&Programm beenden\tALT+F4", "ENDE")}),
      MenuEntry::popup("&Bearbeiten", {MenuEntry::item(2, "Zum &Anfang\tF5", "GOTOP"),
                                       MenuEntry::item(3, "&Vorheriger Datensatz\tF6", "SKIPPREVIOUS"),
                                       MenuEntry::item(4, "&Nächster Datensatz\tF7", "SKIPNEXT"),
                                       MenuEntry::item(5, "Zum &Ende\tF8", "GOBOTTOM"),
                                       MenuEntry::item(6, "&Vorherige Klasse", "PREVIOUSKLASSE"),
                                       MenuEntry::item(7, "Nächste &Klasse", "NEXTKLASSE")}),
      MenuEntry::popup("&Hilfe", {MenuEntry::item(8, "&Inhalt", "HELPINDEX"),
                                  MenuEntry::item(9, "&Über", "HELPABOUTDIALOG"),
                                  MenuEntry::item(10, "&Hotline", "HOTLINE")}),
  };
  // Each button reuses a command name of a "&Bearbeiten" item, so the button and the item run the
  // same command. The empty braces leave the second field at its default.
  std::vector<gui::ToolbarButton> toolbar = {{"GOTOP", {}, "Zum Anfang"},
                                             {"SKIPPREVIOUS", {}, "Vorheriger Datensatz"},
                                             {"SKIPNEXT", {}, "Nächster Datensatz"},
                                             {"GOBOTTOM", {}, "Zum Ende"},
                                             {"PREVIOUSKLASSE", {}, "Zur vorherigen Klasse"},
                                             {"NEXTKLASSE", {}, "Zur nächsten Klasse"}};
  // Only ENDE and the four record moves get keys. The two Klasse items and the Hilfe items are
  // reachable by menu, and the Klasse items by toolbar.
  std::vector<gui::Accelerator> keys = {{"F5", "GOTOP"}, {"F6", "SKIPPREVIOUS"}, {"F7", "SKIPNEXT"},
                                        {"F8", "GOBOTTOM"}, {"Alt+F4", "ENDE"}};
  return std::make_unique<gui::Menu>(target, std::move(entries), std::move(toolbar), std::move(keys));
}

}  // namespace qx::projectdays
