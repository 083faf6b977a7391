/*
 * Checks, measures and fills a folder below "QX-Export" on a drive. The constructor keeps only the
 * drive letter and tests once whether the drive is writable. VORHANDEN, PLATZ and SPEICHERN each
 * set one flag and return *this, so a call can be followed at once by its flag, as in
 * VORHANDEN(files).DATEIENDA(). File and folder names are joined through win::childPath, and a
 * name it refuses makes the step fail or count as missing.
 */
#include "datasafety/import/diskusb.h"

#include <sys/stat.h>


#include "foundation/drives.h"
#include "foundation/globals.h"
#include "foundation/paths.h"
#include "foundation/trace.h"
#include "platform/gui/messagebox.h"
#include "platform/win/files.h"

namespace qx::datasafety {


DISKUSB::DISKUSB(std::string_view mode, std::string_view drive, std::string_view folder)
    : mode_(mode), drive_(drive.substr(0, drive.empty() ? 0 : 1)), folder_(folder) {
  QX_TRACE("DISKUSB:INIT");
  disketteOk_ = ISDRIVEWRITABLE(drive_);
}

std::string DISKUSB::exportFolder() const {
  const auto root = DRIVEFOLDER(drive_);
  if (drive_.empty() || !root || folder_.empty() || !win::childPath(*root, folder_)) return {};
  // Each level is matched on its own, so a folder already present in another case is found.
  return win::resolveCase(win::resolveCase(*root + "QX-Export") + "/" + folder_) + "/";
}

DISKUSB& DISKUSB::VORHANDEN(const std::vector<std::string>& files) {
  QX_TRACE("DISKUSB:VORHANDEN");
  // Reset first, so a true from an earlier call does not survive an early return.
  dateienDa_ = false;
  const std::string folder = exportFolder();
  if (folder.empty()) return *this;
  for (const std::string& f : files) {
    const auto path = win::childPath(folder, f);
    if (!path || !win::isRegularFileNoCase(*path)) return *this;
  }
  dateienDa_ = true;
  return *this;
}

DISKUSB& DISKUSB::PLATZ(const std::vector<std::string>& files) {
  QX_TRACE("DISKUSB:PLATZ");
  const std::string data = CHECKPATH(globalDataFolder());
  double need = 0;
  for (const std::string& f : files) {
    const auto path = win::childPath(data, f);
    // A file missing from the data folder adds 0 bytes to the need.
    if (path) need += static_cast<double>(win::fileSize(win::resolveCase(*path)).value_or(0));
  }
  const double free = DRIVEFREESPACE(drive_);
  // A negative free-space value is taken as unknown and counts as no room.
  platzOk_ = free >= 0 && free >= need;
  return *this;
}

DISKUSB& DISKUSB::SPEICHERN(const std::vector<std::string>& files, gui::Window* owner) {
  QX_TRACE("DISKUSB:SPEICHERN");
  erfolg_ = false;
  const auto root = DRIVEFOLDER(drive_);
  if (drive_.empty() || !root || !win::childPath(*root, folder_)) return *this;
  // The folders, outermost first; an existing one is used as it is (a link is not followed).
  std::string folder = *root;
  for (const std::string& part : {std::string("QX-Export"), folder_}) {
    const std::string path = win::resolveCase(folder + part);
    if (!win::entryExists(path)) {
      gui::INFOBOX(owner, "Info", "Es wird ein Unterverzeichnis " + path + "\r\n" + "zum Abspeichern der Daten angelegt!");
      // If a folder cannot be created, the result stays false and no file is copied.
      if (::mkdir(path.c_str(), 0777) != 0) return *this;
    } else if (!win::isRealFolder(path)) {
      return *this;
    }
    folder = path + "/";
  }
  const std::string data = CHECKPATH(globalDataFolder());
  bool replaceAll = false;
  bool all = true;
  for (const std::string& f : files) {
    const auto from = win::childPath(data, f);
    const auto to = win::childPath(folder, f);
    if (!from || !to) {
      all = false;
      continue;
    }
    const std::string target = win::resolveCase(*to);
    if (!replaceAll && win::entryExists(target)) {
      const int answer = gui::TEXTBOX(owner, "Warnung",
                                      "Die Datei " + f + " ist" + "\r\n" + "bereits auf dem Speichermedium " + drive_ +
                                          ":" + " vorhanden!" + "\r\n" + "Soll sie (und die folgenden) überschrieben werden ?",
                                      gui::MB_YESNO | gui::MB_ICONSTOP);
      // No stops the copying, so this file and all the following ones stay unwritten.
      if (answer != gui::IDYES) {
        all = false;
        break;
      }
      replaceAll = true;
    }
    QX_LINE();
    if (!win::copyFileSafely(win::resolveCase(*from), target)) all = false;
  }
  // An empty list never counts as success.
  erfolg_ = all && !files.empty();
  return *this;
}

}  // namespace qx::datasafety
