// Cursor, desktop and quick-information routines.
#pragma once

#include "foundation/value.h"

namespace qx::gui {
class Window;
}

namespace qx::ui {

// Centres the window on the desktop, keeping its size; null is left alone.
// (Plain Qt widgets: gui::centerOnDesktop.)
void CENTERONDESKTOP(gui::Window* window);

// 0: the wait cursor; any other mode: the arrow cursor. Set at once.
void SANDUHR(int mode);
// True while SANDUHR(0) has the wait cursor up.
bool sanduhrActive();

// The wait cursor for the life of the guard; the arrow comes back however
// the scope is left (an abort to a recover point, an early return).
class WaitCursor {
public:
    WaitCursor() { SANDUHR(0); }
    ~WaitCursor() { SANDUHR(1); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Width of the primary screen in pixels.
int GETSCREENX();

// Shows the value as text in the information box, without owner and
// without a caption of its own; returns the box's result.
int __INFO(const Value& value);

}  // namespace qx::ui
