// Drives and volumes over mount points (platform/win/volumes.h).
//
// A drive text is a Linux path or an old Windows drive text ("C", "C:",
// "c:\Daten"); no routine shows anything or blocks on a missing medium.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/value.h"

namespace qx {

// True when the drive answers a volume query.
bool ISDRIVEREADY(std::string_view drive);

// On success `label` receives the volume label ("" when there is none).
bool GETVOLUMELABEL(std::string_view drive, std::string& label);

// On success `serial` receives the volume serial number; a failed query
// sets it to 0; an empty drive text leaves it unchanged.
bool GETVOLUMESERIAL(std::string_view drive, std::uint32_t& serial);

// True when a file can be created in the drive (the folder itself when the
// text names an existing folder, else the drive's mount point); the test
// file is erased again. False for an empty text and for read-only folders.
bool ISDRIVEWRITABLE(std::string_view drive);

// One element per mounted, writable file system, removable media first.
// Each element is an array: {root} with `namesOnly`, else {root, type}
// (Windows drive type numbers: 2 removable, 3 fixed, 4 remote, 5 CD-ROM,
// 6 RAM disk). Roots end with "/" and keep their case.
Array GETDRIVELIST(bool namesOnly);

}  // namespace qx
