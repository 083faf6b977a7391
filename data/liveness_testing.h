// Test-only setters of liveness.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace qx::data {

// How this program judges a holder (register entry or lease) whose file
// `key` now reads `text`: changing while watched, unchanged for the stale
// age as watched here, or ended (its process gone, judged only inside the
// same host, boot and PID namespace).
enum class Liveness { Active, Stale, Ended };
Liveness judgeHolder(const std::string& key, const std::string& text);

// The time after which an entry whose content did not change while this
// program watched it is stale (tests shorten it).
void setStaleAge(std::chrono::seconds age);

// The monotonic clock liveness is measured on (tests put their own in
// place; null restores std::chrono::steady_clock).
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
void setMonotonicClock(MonotonicClock clock);

}  // namespace qx::data
