// Joining a diskette volume set into one archive file (the copying phase
// of the diskette restore window), with the window's prompts behind
// callbacks so that it runs without a window too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qx::datasafety {

// Results of the diskette restore (`RESTOREWND:SHOW`).
enum RestoreResult : int {
  kRestoreOk = 1,
  kRestoreCancelled = 0,
  kRestoreNoSpace = -1,
  kRestoreOpenFailed = -2,
  kRestoreReadFailed = -3,
  kRestoreWriteFailed = -4,
  kRestoreUnpackFailed = -5,
  kRestoreNoTempName = -6,
  kRestoreNotPlaced = -7,  // the unpacked files could not replace the data (told before)
};
// The text of the box for a result.
std::string restoreResultText(int result);

struct JoinPrompts {
  // The drive's folder, "" while it is not ready.
  std::function<std::string()> driveRoot;
  // The drive is not ready: "insert diskette n"; false = Cancel.
  std::function<bool(int volume)> insertDisk;
  // "Falsche Diskette!..." / "Ungültige Backup-Diskette..."; false = Cancel.
  std::function<bool(const std::string& text)> wrongDisk;
  // "Diese Sicherheitskopie vom ... einlesen?"; false = No.
  std::function<bool(const std::string& question)> confirm;
  // The window's own error box (caption "Fehler").
  std::function<void(const std::string& text, bool stopIcon)> errorBox;
  // Between volumes: "Diskette #n in Laufwerk ... einlegen."
  std::function<void(int volume)> nextDisk;
  // After each block: the bar's percentage; true when the user cancelled.
  std::function<bool(std::uint32_t percent)> progress;
  // Free bytes where the temporary file goes.
  std::function<std::uint64_t()> tempFree;
};

struct JoinOutcome {
  int result = 0;          // 0 or a negative result
  bool cancelled = false;
  std::uint64_t total = 0;
  std::string date;        // dd.mm.yyyy of the set
};

inline constexpr std::size_t kJoinBlock = 32000;

// The volumes follow each other; at most `total` bytes are taken, and the
// joined file must be exactly `total` bytes long: a volume with more
// bytes, or a further volume after the last, is a read error.
JoinOutcome joinVolumes(const std::string& tempFile, JoinPrompts& prompts);

}  // namespace qx::datasafety
