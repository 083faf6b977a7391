#pragma once
// Base of every window of the layer: a command target with an owner window.
#include "platform/gui/command.h"

class QWidget;

namespace qx::gui {

class Window : public CommandTarget {
public:
    virtual QWidget* widget() = 0;
    // The owner as a window (null for the application object or no owner).
    Window* ownerWindow() const { return dynamic_cast<Window*>(owner()); }
    // The window's read-only state (offered to data windows that delegate to it).
    virtual bool readOnly() const { return readOnly_; }
    virtual void setReadOnly(bool value) { readOnly_ = value; }
    // F1: shows the window's help as its help button or menu item does;
    // false when it has none of its own (its shell's help is shown then).
    virtual bool showHelp() { return false; }

private:
    bool readOnly_ = false;
};

}  // namespace qx::gui
