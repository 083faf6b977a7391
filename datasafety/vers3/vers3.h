// Version-3 backups: weekday slots of plain copies and diskette volume
// sets, and the small routines of their restore.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "datasafety/core/backup.h"

namespace qx::datasafety {

// `GETPERCENT`: part * 100 / whole after both are shifted right by 3
// while part is above 10,000,000; 0 when whole is 0.
std::uint32_t GETPERCENT(std::uint32_t part, std::uint32_t whole);

// `GETTEMPPATH`: the system's temporary folder (ending with "/") when its
// length is between 1 and 259; otherwise false and `path` unchanged.
[[nodiscard]] bool GETTEMPPATH(std::string& path);

// `MAKETEMPFILE`: a name for a temporary file that no one else can take:
// a new private folder (mode 0700) in `folder` (the system's temporary
// folder when empty) and `prefix` + ".tmp" inside it, not yet created.
// REMOVETEMPFILE removes the file and that folder again.
[[nodiscard]] bool MAKETEMPFILE(std::string& name, const std::string& prefix, const std::string& folder);
void REMOVETEMPFILE(const std::string& name);

// The German weekday name of a date text "dd.mm.yyyy" ("" when it is no date).
std::string weekdayOfDate(const std::string& ddmmyyyy);

// A version-3 marker: date (10), time (8), drive letter (1); the first 20
// bytes are read into a buffer of blanks.
struct Marker {
  std::string date, time, drive;
};
std::optional<Marker> readMarker(const std::string& path);

// The registration of the last backup: [Sicherheitskopie] of an INI file
// as read (missing keys read " ").
struct Registration {
  std::string date, time, drive;
};
Registration readRegistration(const std::string& iniFile);

// The question of the slot restore, with "Dies ist die aktuelle
// Sicherheitskopie!" when date, time and drive all match.
std::string slotQuestion(const Marker& m, const Registration& r);
// The text of the volume-date box.
std::string volumeDateText(const std::string& date, const std::string& time, const Registration& r);

// The slot folder of a weekday below a drive root:
// root + "QX-Backups/QXProjekt/" + weekday + ".QXPR/" (found without regard to case).
std::string vers3SlotFolder(const std::string& driveRoot, const std::string& weekday);
// Its marker file "__Backup.qxpr" (found without regard to case), "" when missing.
std::string vers3MarkerFile(const std::string& slotFolder);

// The sum of the sizes of its plain files (win::plainFiles) in bytes.
std::uint64_t plainFilesBytes(const std::string& folder);

// A diskette volume set in a folder.
struct VolumeSet {
  std::uint64_t total = 0;  // from "Disk1_<n>_.001"
  std::string base;         // "QXP_yyyymmdd"
  std::string date;         // dd.mm.yyyy from the base
  bool hasMarker = false;   // "Disk1_*.001" present
  bool hasFirst = false;    // "QXP_*.001" present
};
VolumeSet findVolumeSet(const std::string& folder);
// The file of volume n ("QXP_yyyymmdd.00n", found without regard to case); "" when missing.
std::string volumeFile(const std::string& folder, const std::string& base, int n);
// The first volume file "QXP_????.*" of the folder (for the date box); "" when none.
std::string firstVolumeFile(const std::string& folder);

}  // namespace qx::datasafety
