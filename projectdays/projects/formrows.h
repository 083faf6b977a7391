// One control row of a form table, with the parts a row may leave out.
#pragma once

#include <string>

#include "platform/gui/dialog.h"

namespace qx::projectdays {

inline gui::ControlTemplate formRow(int id, gui::ControlKind kind, std::string name, std::string text, int x, int y,
                                    int w, int h, std::string toolTip = {}) {
  gui::ControlTemplate c;
  c.id = id;
  c.kind = kind;
  c.name = std::move(name);
  c.text = std::move(text);
  c.x = x;
  c.y = y;
  c.w = w;
  c.h = h;
  c.toolTip = std::move(toolTip);
  return c;
}

}  // namespace qx::projectdays
