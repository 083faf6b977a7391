// Test-only setters of liveness.
#pragma once

#include <chrono>
#include <functional>

namespace qx::data {

// The time after which an entry whose content did not change while this
// program watched it is stale (tests shorten it).
void setStaleAge(std::chrono::seconds age);

// The monotonic clock liveness is measured on (tests put their own in
// place; null restores std::chrono::steady_clock).
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
void setMonotonicClock(MonotonicClock clock);

}  // namespace qx::data
