// Test knobs of platform/win/failpoint.h.
#pragma once

#include "platform/win/failpoint.h"

namespace qx::win {

// Arms `hook` (empty disarms) and returns the hook it replaces.
FailPoint setFailPoint(FailPoint hook);

}  // namespace qx::win
