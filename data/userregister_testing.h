// Test-only setters of the register.
#pragma once

#include <functional>

namespace qx::data {

// The clock the lease's deadline is counted on, in nanoseconds (the
// computer's CLOCK_BOOTTIME, which runs on while it sleeps; tests put
// their own in place to sleep it; null restores it).
void setBootClock(std::function<long long()> clock);

}  // namespace qx::data
