/*
 * Turns flat menu rows, toolbar rows and key rows into what gui::Menu takes; build walks the rows
 * with one shared index, recursing one level deeper at each popup so the nested call consumes that
 * popup's children.
 */
#include "platform/gui/menutable.h"

#include <cstddef>

namespace qx::gui {
namespace {

// Builds the entries of one level from rows[i] on; stops at a row above it.
std::vector<gui::MenuEntry> build(const std::vector<MenuRow>& rows, std::size_t& i, int level) {
  std::vector<gui::MenuEntry> out;
  // Example: levels 0 popup, 1 item, 1 separator, 0 item give a popup with two children, then a
  // bar item; a level 2 row right after a level 0 item is skipped.
  while (i < rows.size() && rows[i].level >= level) {
    const MenuRow& r = rows[i];
    if (r.level > level) {  // a row too deep without its popup: take it in here
      ++i;
      continue;
    }
    ++i;
    if (r.popup) {
      std::vector<gui::MenuEntry> children = build(rows, i, level + 1);
      out.push_back(gui::MenuEntry::popup(r.caption, std::move(children), r.statusText));
    } else if (r.id == 0) {
      out.push_back(gui::MenuEntry::separator());
    } else {
      out.push_back(gui::MenuEntry::item(r.id, r.caption, r.command, r.statusText));
    }
  }
  return out;
}

}  // namespace

std::vector<gui::MenuEntry> menuEntries(const std::vector<MenuRow>& rows) {
  std::size_t i = 0;
  return build(rows, i, 0);
}

std::vector<gui::Accelerator> menuAccelerators(const std::vector<KeyRow>& keys) {
  std::vector<gui::Accelerator> out;
  for (const auto& k : keys) out.push_back({k.keys, k.command});
  return out;
}

std::unique_ptr<gui::Menu> tableMenu(gui::Window* target, const std::vector<MenuRow>& rows,
                                     const std::vector<ToolRow>& buttons, const std::vector<KeyRow>& keys,
                                     const std::function<QIcon(int image)>& picture) {
  std::vector<gui::ToolbarButton> toolbar;
  // picture is called for every row, separators included; the row's id is not carried over.
  for (const auto& b : buttons) toolbar.push_back({b.command, picture(b.image), b.toolTip});
  return std::make_unique<gui::Menu>(target, menuEntries(rows), std::move(toolbar), menuAccelerators(keys));
}

}  // namespace qx::gui
