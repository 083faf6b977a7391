// Test-only setters of the writer lease.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace qx::data {

// The time without a write after which a lease is given back (tests shorten it).
void setLeaseIdleTime(std::chrono::milliseconds idle);
std::chrono::milliseconds leaseIdleTime();

// Whether this program holds the lease of its data folder now.
bool holdsWriterLease();

// When this program's last attempt to write in `dataFolder` was refused
// because another workstation holds its lease: that workstation's host
// ("" when unknown). Nothing otherwise.
std::optional<std::string> writerLeaseRefusal(const std::string& dataFolder);
// How long a taker waits for active entries to take note of the mark
// before it is refused (tests shorten it).
void setMarkWait(std::chrono::milliseconds wait);

// The clock the lease's deadline is counted on, in nanoseconds (the
// computer's CLOCK_BOOTTIME, which runs on while it sleeps; tests put
// their own in place to sleep it; null restores it).
void setBootClock(std::function<long long()> clock);

}  // namespace qx::data
