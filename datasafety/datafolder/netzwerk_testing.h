// Test knobs of datasafety/datafolder/netzwerk.h.
#pragma once

#include <functional>
#include <string>

#include "datasafety/datafolder/netzwerk.h"

namespace qx::datasafety {

// An answer of byteRangeLocks of one's own; an empty function restores the
// real one.
void setLockSupportProbe(std::function<LockSupport(const std::string& folder)> probe);

}  // namespace qx::datasafety
