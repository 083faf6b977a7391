// Test-only setters of the register.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>

namespace qx::data {

// The time after which an entry whose content did not change while this
// program watched it is stale (tests shorten it).
void setStaleAge(std::chrono::seconds age);

// The monotonic clock liveness is measured on (tests put their own in
// place; null restores std::chrono::steady_clock).
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
void setMonotonicClock(MonotonicClock clock);
// The wall clock whose time this program writes into its entries, for
// people reading them (tests set it ahead or behind; null restores it).
using WallClock = std::function<std::time_t()>;
void setWallClock(WallClock clock);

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
