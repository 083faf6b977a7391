// Spreading an archive over diskette volumes (the copying phase of the
// diskette backup window), with the window's prompts behind callbacks so
// that it runs without a window too.
//
// A medium takes as many bytes as it has room for: the first one also the
// empty marker "Disk1_<total>_.001", each one its volume "<base>.<nnn>".
// Before a volume is written, only this program's own files are erased
// from the medium (earlier volume files and markers); nothing else on it is
// touched, and no medium is ever formatted. A medium without room asks for
// an empty one. A medium that took a volume is not taken for the next one.
// What a cancelled or failed run wrote on the current medium is removed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qx::datasafety {

// Results of the diskette backup (`BACKUPWND:SHOW`).
enum BackupResult : int {
  kBackupOk = 1,
  kBackupCancelled = 0,
  kBackupNoTempName = -1,
  kBackupOpenFailed = -2,
  kBackupZipFailed = -3,
  kBackupReadFailed = -4,
  kBackupOldTempStays = -5,
  kBackupTempStays = -7,
  kBackupNoTempRoom = -8,  // too little room for the temporary archive
};
// The text of the box for a result (the success text of the older backup).
std::string backupResultText(int result);

// A file name this program writes on a diskette: a volume "QXP_yyyymmdd.nnn"
// or a first-diskette marker "Disk1_<n>_.001" (without regard to case).
bool isOwnDisketteFile(const std::string& name);

struct SplitPrompts {
  // The medium's folder, "" while the drive is not ready.
  std::function<std::string()> driveRoot;
  // The medium's serial number; nullopt when it cannot be read.
  std::function<std::optional<std::uint32_t>(const std::string& folder)> serial;
  // A file can be created on the medium.
  std::function<bool(const std::string& folder)> writable;
  // Free bytes on the medium.
  std::function<std::uint64_t(const std::string& folder)> freeSpace;
  // The drive is not ready: "insert diskette n"; false = Cancel.
  std::function<bool(int volume)> insertDisk;
  // A medium is refused ("Bitte Diskette wechseln." ...); false = Cancel.
  std::function<bool(const std::string& text)> refuse;
  // A warning without a choice (the archive cannot be read).
  std::function<void(const std::string& text)> alert;
  // After a full medium: "Diskette #n in Laufwerk ... einlegen."
  std::function<void(int volume)> nextDisk;
  // The bar's percentage; lets the display work; true when the user cancelled.
  std::function<bool(std::uint32_t percent)> progress;
};

struct SplitOutcome {
  int result = 0;  // 0 or a negative result
  bool cancelled = false;
  int volumes = 0;  // volumes completed
  std::uint64_t total = 0;
};

inline constexpr std::size_t kSplitBlock = 32000;

SplitOutcome splitVolumes(const std::string& archive, const std::string& base, SplitPrompts& prompts);

}  // namespace qx::datasafety
