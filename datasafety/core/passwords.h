// The two archive passwords: settings "BackupPasswort" and
// "ExportPasswort" of [Zip] in "QXZip.ini" (owner-only) in the settings
// folder, with defaults supplied by the build. Never logged or shown.
#pragma once

#include <string>

namespace qx::datasafety {

inline constexpr const char* kZipSettingsFile = "QXZip.ini";

// The password of the backup archives.
std::string backupPassword();

// The password of the card-index program's export packages (the named
// value ZIPPWEXPORT, which the start-up reads from the same file).
std::string exportPassword();

}  // namespace qx::datasafety
