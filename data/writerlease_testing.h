// Test-only setters of the writer lease.
#pragma once

#include <chrono>
#include <functional>

namespace qx::data {

// The time without a write after which a lease is given back (tests shorten it).
void setLeaseIdleTime(std::chrono::milliseconds idle);
// How long a taker waits for active entries to take note of the mark
// before it is refused (tests shorten it).
void setMarkWait(std::chrono::milliseconds wait);

// The clock the lease's deadline is counted on, in nanoseconds (the
// computer's CLOCK_BOOTTIME, which runs on while it sleeps; tests put
// their own in place to sleep it; null restores it).
void setBootClock(std::function<long long()> clock);

}  // namespace qx::data
