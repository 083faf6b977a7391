// Test knobs of datasafety/core/backup.h.
#pragma once

#include <ctime>
#include <functional>

namespace qx::datasafety {

// The clock of the backup's date and time; null restores the system's.
void setBackupClock(std::function<std::time_t()> clock);

}  // namespace qx::datasafety
