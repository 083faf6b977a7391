// Drive letters mapped to folders: the one place where a letter becomes a
// folder and back.
//
//   C        the user's home folder (fixed drive)
//   D, E...  removable media mounted under /media or /run/media (sorted by
//            mount path), then network mounts (cifs, nfs, ...), letters
//            given in that order, skipping letters taken by overrides;
//            A and B are never given automatically
//   overrides  lines "E=/pfad" (optionally "E=/pfad,2" with a drive type)
//            in the section [Laufwerke] of the settings file set with
//            setDriveSettingsFile(); an empty value removes the letter
//
// A drive's root text is the letter followed by ":\" ("E:\"), as stored
// in settings and markers; its folder ends with "/".
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct statvfs;

namespace qx::win {

struct Drive {
  char letter = 0;     // upper case
  std::string folder;  // ends with "/"
  int type = 0;        // Windows drive type (2 removable, 3 fixed, 4 remote, ...)
  std::string rootText() const { return std::string(1, letter) + ":\\"; }
};

using DriveOverrides = std::vector<std::pair<char, std::string>>;

// The table from a mount table's text (/proc/self/mountinfo format), the
// home folder and overrides; pure, for tests and for driveTable().
std::vector<Drive> buildDriveTable(std::string_view mountinfo, const std::string& home,
                                   const DriveOverrides& overrides);

// The overrides of [Laufwerke] in a settings file (letters upper case).
DriveOverrides readDriveOverrides(const std::string& settingsFile);

// The settings file whose [Laufwerke] section holds overrides ("" = none).
void setDriveSettingsFile(std::string file);

// The live table: this process's mount table, $HOME, the overrides.
std::vector<Drive> driveTable();

// The drive of a letter (either case); nullopt when the table has none.
std::optional<Drive> driveByLetter(char letter);

// The letter of a drive text: "E", "e:", "E:\Daten" give 'E'; 0 otherwise.
char driveLetterOf(std::string_view driveText);

// The folder a drive text stands for: a letter through the table, an
// absolute path as it is (with "/" appended); nullopt otherwise.
std::optional<std::string> driveFolderOf(std::string_view driveText);

// The folder answers: an existing, searchable folder whose file system
// answers statvfs.
bool folderReady(const std::string& folder);

// A file can be created in the folder: a new file with a unique name is
// created exclusively (never an existing one, never through a link),
// closed and erased again.
bool folderWritable(const std::string& folder);

// Free bytes for this user on the file system holding the path; nullopt
// when the path does not answer statvfs. A file system that reports no
// size at all (0 blocks in total, as FUSE SMB clients do) has an unknown
// free space, not none: kUnknownFree then, which every check of room lets
// pass, so that the write's own errors speak.
inline constexpr std::uint64_t kUnknownFree = std::numeric_limits<std::uint64_t>::max();
std::optional<std::uint64_t> freeBytes(const std::string& path);

}  // namespace qx::win
