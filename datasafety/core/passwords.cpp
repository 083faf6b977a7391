/*
 * Finds the backup password in the [Zip] section of the zip settings file in the global settings
 * folder, using the build's default when there is no folder or the entry is missing or empty; the
 * export password is the global text ZIPPWEXPORT.
 */
#include "datasafety/core/passwords.h"

#include "foundation/globals.h"
#include "platform/win/files.h"
#include "platform/win/profile.h"

#ifndef QX_BACKUP_PASSWORD
#define QX_BACKUP_PASSWORD ""
#endif

namespace qx::datasafety {

std::string backupPassword() {
  std::string folder = globalSettingsFolder();
  if (!folder.empty()) {
    std::string file = win::resolveCase(folder + kZipSettingsFile);
    auto pw = win::profileString(file, "Zip", "BackupPasswort");
    if (pw && !pw->empty()) return *pw;
  }
  return QX_BACKUP_PASSWORD;
}

std::string exportPassword() { return globalText("ZIPPWEXPORT"); }

}  // namespace qx::datasafety
