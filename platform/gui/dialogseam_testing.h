// Test knobs of platform/gui/dialogseam.h.
#pragma once

#include "platform/gui/dialogseam.h"

namespace qx::gui {

// The answerer of every dialog; null: dialogs wait for the user.
void setDialogAnswerer(DialogAnswerer answerer);

}  // namespace qx::gui
