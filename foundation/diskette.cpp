/*
 * Maps drive texts to folders. A and B stand for the folder set through setDisketteFolder, a
 * leading '/' names that path itself, and any other letter maps to nothing. DRIVE_OK, DRIVEWRITE,
 * ALLDRIVES and the DISKETTE checks all go through driveFolder. DISK_OK repeats the checks with
 * prompt boxes from boxes.h. DISKETTE runs DISK_OK when built. PLATZ and VORHANDEN set flags and
 * return *this, so calls chain.
 */
#include "foundation/diskette.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "foundation/boxes.h"
#include "foundation/general.h"
#include "foundation/globals.h"
#include "foundation/strings.h"
#include "platform/win/cp1252.h"
#include "platform/win/drivetable.h"
#include "foundation/trace.h"
#include "platform/win/files.h"

namespace qx {


namespace {

std::string& chosenFolder() {
  static std::string f;
  return f;
}

// The letter shown in the prompts: the first character, or the whole path.
std::string driveLabel(std::string_view drive) {
  // Example: " /media/x " gives "/media/x" and "A:" gives "A"; an empty text gives "".
  std::string t = ALLTRIM(drive);
  if (!t.empty() && t[0] == '/') return t;
  return t.substr(0, 1);
}

bool tryUntil(bool (*test)(std::string_view), std::string_view drive, const std::string& retryText,
              const std::string& failText) {
  // Three tests at most. A failed first or second test shows retryText, and the third shows
  // failText; no test follows the last box.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (test(drive)) return true;
    showTextBox("Diskettenprüfung", attempt < 3 ? retryText : failText);
  }
  return false;
}

}  // namespace

// Stored with a trailing slash, so folder + file name joins directly.
void setDisketteFolder(std::string folder) { chosenFolder() = win::withSlash(std::move(folder)); }
std::string disketteFolder() { return chosenFolder(); }

std::string driveFolder(std::string_view drive) {
  std::string t = ALLTRIM(drive);
  if (t.empty()) return {};
  if (t[0] == '/') return win::withSlash(t);
  // Only the first character counts, upper-cased, so "a:" works like "A:". With no folder chosen,
  // chosenFolder is "" and the drive counts as absent.
  char letter = static_cast<char>(cp1252::upper(static_cast<unsigned char>(t[0])));
  if (letter == 'A' || letter == 'B') return chosenFolder();
  return {};
}

bool DRIVE_OK(std::string_view drive) {
  QX_TRACE("DRIVE_OK");
  std::string folder = driveFolder(drive);
  if (folder.empty()) return false;
  DIR* d = ::opendir(folder.c_str());
  // "Readable" means opendir succeeds; the handle is closed at once.
  if (!d) return false;
  ::closedir(d);
  return true;
}

std::string ALLDRIVES() {
  QX_TRACE("ALLDRIVES");
  std::string letters;
  for (char c = 'A'; c <= 'Z'; ++c) {
    const auto d = win::driveByLetter(c);
    QX_LINE();
    // A letter counts when the drive table has a ready folder for it; A and B also count through
    // the chosen folder.
    if ((d && win::folderReady(d->folder)) || ((c == 'A' || c == 'B') && DRIVE_OK(std::string(1, c))))
      letters += c;
  }
  return letters;
}

bool DRIVEWRITE(std::string_view drive) {
  QX_TRACE("DRIVEWRITE");
  // The box appears before any check, even when the drive has no folder.
  showInfoBox("Disk bereit?");
  std::string folder = driveFolder(drive);
  if (folder.empty()) return false;
  if (!win::isFolder(folder) || win::isReadOnly(folder)) return false;
  std::string tmpl = folder + "FabXXXXXX";
  // mkstemp creates a file with a unique name, which is closed and removed at once; only its
  // creation is tested.
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(tmpl.c_str());
  return true;
}

bool DISK_OK(std::string_view drive, std::string_view mode) {
  QX_TRACE("DISK_OK");
  const std::string label = driveLabel(drive);
  if (!tryUntil(DRIVE_OK, drive, "Bitte Diskette in Laufwerk " + label + " einlegen",
                "Zugriff auf Diskette NICHT möglich !"))
    return false;
  // The write test runs only for mode "write" (trimmed, any case); other modes stop after
  // DRIVE_OK.
  if (cp1252::equalNoCase(ALLTRIM(mode), "write") &&
      !tryUntil(DRIVEWRITE, drive, "Bitte Schreibschutz entfernen",
                "Schreiben auf Diskette NICHT möglich !"))
    return false;
  return true;
}

DISKETTE::DISKETTE(std::string_view mode) { QX_TRACE("DISKETTE:INIT"); disketteOk_ = DISK_OK(drive_, mode); }

DISKETTE& DISKETTE::PLATZ(const std::vector<std::string>& files) {
  QX_TRACE("DISKETTE:PLATZ");
  platzOk_ = false;
  std::string folder = driveFolder(drive_);
  auto bytes = folder.empty() ? std::nullopt : win::freeBytes(folder);
  // Without a folder, or with unknown free space, PLATZ_OK stays false.
  if (!bytes) return *this;
  unsigned long long free = *bytes;
  std::string data = win::withSlash(globalDataFolder());
  unsigned long long need = 0;
  for (const std::string& f : files) {
    // resolveCase matches the name in any case; a missing file counts 0 bytes through value_or.
    need += win::fileSize(win::resolveCase(data + f)).value_or(0);
  }
  platzOk_ = free >= need;
  return *this;
}

DISKETTE& DISKETTE::VORHANDEN(const std::vector<std::string>& files) {
  QX_TRACE("DISKETTE:VORHANDEN");
  dateienDa_ = false;
  std::string folder = driveFolder(drive_);
  if (folder.empty()) return *this;
  for (const std::string& f : files) {
    // A name containing '/' fails, so only plain names in the drive's own folder count. An empty
    // list sets DATEIENDA to true.
    if (f.empty() || f.find('/') != std::string::npos || !win::existsNoCase(folder + f))
      return *this;
  }
  dateienDa_ = true;
  return *this;
}

DISKETTE& DISKETTE::SPEICHERN() {
  QX_TRACE("DISKETTE:SPEICHERN");
  showInfoBox("Speichern");
  return *this;
}

}  // namespace qx
