// Test-only setters of the register.
#pragma once

#include <ctime>
#include <functional>

namespace qx::data {

// The wall clock whose time this program writes into its entries, for
// people reading them (tests set it ahead or behind; null restores it).
using WallClock = std::function<std::time_t()>;
void setWallClock(WallClock clock);

}  // namespace qx::data
