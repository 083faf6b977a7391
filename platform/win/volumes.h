// Drives as mount points.
//
// A "drive" is a mounted file system. A drive text is either a Linux path
// (the file system that holds it) or the Windows form kept in old settings:
// a letter, optionally followed by ":" and more ("C", "C:", "c:\Daten").
// Letters are mapped to folders by the drive table (drivetable.h); a
// letter the table does not hold reads as a drive without medium.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::win {

// Windows drive types.
enum DriveType : int {
  DRIVE_UNKNOWN = 0,
  DRIVE_NO_ROOT_DIR = 1,
  DRIVE_REMOVABLE = 2,
  DRIVE_FIXED = 3,
  DRIVE_REMOTE = 4,
  DRIVE_CDROM = 5,
  DRIVE_RAMDISK = 6,
};

struct Volume {
  std::string root;    // mount point, ending with "/"
  std::string device;  // mount source, e.g. /dev/sdb1
  std::string fsType;
  int type = DRIVE_UNKNOWN;
  bool readOnly = false;
  std::string options;  // mount and file-system options, comma-separated
};

// One line of a mount table (/proc/self/mountinfo format), with the
// kernel's escapes ("\040" for a blank) undone.
struct MountEntry {
  std::string mountPoint;    // as the table gives it, no "/" appended
  std::string mountOptions;  // the mount's own options
  std::string fsType;
  std::string source;        // "" when the line has none
  std::string superOptions;  // the file system's options; "" when none
};
// Every well-formed line, in order: a line needs the mount point and the
// file-system type behind the "-" separator; others are skipped.
std::vector<MountEntry> parseMountTable(std::string_view mountinfo);
// "\ooo" (three octal digits) becomes that byte; anything else stays as it is.
std::string unescapeMountField(std::string_view field);

// Mounted file systems that hold user data and are not mounted read-only:
// removable media first, then the others in mount order. Kernel and
// memory file systems are left out.
std::vector<Volume> mountedVolumes();

// The mount that holds an existing path, whatever its kind (memory and
// kernel file systems too); nullopt when the path does not exist.
std::optional<Volume> mountHolding(const std::string& path);

// The mounted file system a drive text names; nullopt for an empty text,
// an unmapped letter, a path that does not exist, or anything else.
std::optional<Volume> volumeFor(std::string_view driveText);

struct VolumeInfo {
  std::string label;       // "" when the file system has none
  std::uint32_t serial = 0;
};

// Label and serial number of the drive's file system. The serial is the
// file system's own (the FAT and NTFS serial Windows shows, the first 32 bits
// of other UUIDs), else 32 bits of its file-system id.
std::optional<VolumeInfo> queryVolume(std::string_view driveText);

// The folder a writability test of the drive uses: the path itself when
// it is an existing folder, a letter's folder, else the mount point.
std::optional<std::string> writeTestFolder(std::string_view driveText);

}  // namespace qx::win
