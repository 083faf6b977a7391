// Test knobs of platform/win/process.h.
#pragma once

#include <optional>
#include <string>

namespace qx::win {

// The host name the system is taken to give; nothing gives the system's own back.
void setHostName(std::optional<std::string> name);

}  // namespace qx::win
