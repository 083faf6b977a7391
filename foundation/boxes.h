// Message boxes of the headless foundation routines.
//
// The foundation has no windows of its own: routines that show a box
// (diskette prompts, date check) call these, and the GUI plugs in its
// message boxes. Without a GUI the box text goes to stderr and the box is
// answered with OK at once.
#pragma once

#include <functional>
#include <string>

namespace qx {

enum class BoxKind {
  Text,  // the GUI library's text box with the given type (0 = OK only)
  Info,  // the Fab kit's information box
};

// Shows a box; returns the button pressed in the system's numbering (1 = OK).
using BoxHandler =
    std::function<int(BoxKind kind, const std::string& caption, const std::string& text, unsigned type)>;

// Returns the previous handler; an empty one restores the headless default.
BoxHandler setBoxHandler(BoxHandler h);

int showTextBox(const std::string& caption, const std::string& text, unsigned type = 0);
// The Fab kit's information box with its default caption.
void showInfoBox(const std::string& text);

}  // namespace qx
