// Test knobs of platform/report/output.h.
#pragma once

#include "platform/report/output.h"

namespace qx::report {

// When set, preview and print hand the document to the hook instead of
// showing a window or printing; null restores them.
void setOutputHook(OutputHook hook);

}  // namespace qx::report
