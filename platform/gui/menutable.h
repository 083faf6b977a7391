// Menus declared as flat tables: one row per item, popup or separator, with
// its depth; the toolbar and the keys in tables of their own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QIcon>

#include "platform/gui/menu.h"

namespace qx::gui {

struct MenuRow {
  int level = 0;  // 0: on the bar, 1: in a popup of the bar, 2: one deeper
  int id = 0;     // 0 for a separator
  std::string caption;
  std::string command;  // item: the command; popup: its label name
  std::string statusText;
  bool popup = false;
};

struct ToolRow {
  int image = 0;  // cell of the image strip; 0 for a separator
  int id = 0;
  std::string command;
  std::string toolTip;
};

struct KeyRow {
  std::string keys;  // "Alt+F4", "F5"
  int id = 0;
  std::string command;
};

// The entries of a gui::Menu made from the rows (rows in menu order).
std::vector<gui::MenuEntry> menuEntries(const std::vector<MenuRow>& rows);

std::vector<gui::Accelerator> menuAccelerators(const std::vector<KeyRow>& keys);

// The menu of `target` made from its three tables; `picture` gives a
// toolbar button's icon from its row's image number.
std::unique_ptr<gui::Menu> tableMenu(gui::Window* target, const std::vector<MenuRow>& rows,
                                     const std::vector<ToolRow>& buttons, const std::vector<KeyRow>& keys,
                                     const std::function<QIcon(int image)>& picture);

}  // namespace qx::gui
