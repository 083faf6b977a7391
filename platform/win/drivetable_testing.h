// Test knobs of platform/win/drivetable.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct statvfs;

namespace qx::win {

// The mount table text driveTable() reads instead of "/proc/self/mountinfo"
// (so the machine's own network mounts stay out); an empty function
// restores the real one.
void setMountTableSource(std::function<std::string()> source);
// The settings file set by setDriveSettingsFile ("" = none).
std::string driveSettingsFile();
// Free bytes reported for every path (nullopt switches it off).
void setFreeBytesOverride(std::optional<std::uint64_t> bytes);
// What statvfs answers for a path (0 and the filled result, or -1); an
// empty function restores the real one.
void setStatvfsSource(std::function<int(const std::string& path, struct statvfs* out)> source);

}  // namespace qx::win
