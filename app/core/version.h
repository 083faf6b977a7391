// Version comparison of the update hand-over.
#pragma once

#include <string_view>

namespace qx::app {

// True when the first version is newer than the second. Both split at "."
// into parts compared as numbers; only the first three parts count; a
// missing or non-numeric part counts as 0.
bool CHECKVERSION(std::string_view newVersion, std::string_view currentVersion);

}  // namespace qx::app
