// What the start sequence leaves to the program: the hand-over to a
// downloaded update (online/core/handover.h) and the single-instance rule
// (instance.h).
#pragma once

#include "app/core/startsequence.h"

namespace qx::app {

// Fills in options.handOverUpdate and options.holdInstance.
void addStartHooks(StartOptions& options);

}  // namespace qx::app
