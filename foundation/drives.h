// Drives and volumes over the drive table (platform/win/drivetable.h):
// letters stand for folders (C the home folder, D, E, ... removable media
// and network mounts, overrides in [Laufwerke] of the school's settings
// file). A drive text is a letter form ("C", "C:", "c:\Daten") or a Linux
// path; no routine shows anything or blocks on a missing medium.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/value.h"

namespace qx {

// The folder a drive text stands for (ends with "/"); nullopt when the
// text names no drive.
std::optional<std::string> DRIVEFOLDER(std::string_view drive);

// True when the drive's folder exists, can be entered and its file system
// answers.
bool ISDRIVEREADY(std::string_view drive);

// On success `label` receives the volume label ("" when there is none).
[[nodiscard]] bool GETVOLUMELABEL(std::string_view drive, std::string& label);

// On success `serial` receives the volume serial number; a failed query
// sets it to 0; an empty drive text leaves it unchanged.
[[nodiscard]] bool GETVOLUMESERIAL(std::string_view drive, std::uint32_t& serial);

// True when a file can be created in the drive's folder: a new file with a
// unique name ("Fab...") is created exclusively and erased again; an
// existing file is never opened. False for an empty text, a missing drive
// and read-only folders.
[[nodiscard]] bool ISDRIVEWRITABLE(std::string_view drive);

// Free bytes for this user on the drive; -1 when it cannot be measured.
double DRIVEFREESPACE(std::string_view drive);

// One element per drive of the drive table in letter order: {"C:\"} with
// `namesOnly`, else {"C:\", type} (Windows drive type numbers: 2
// removable, 3 fixed, 4 remote, 5 CD-ROM, 6 RAM disk).
Array GETDRIVELIST(bool namesOnly);

}  // namespace qx
