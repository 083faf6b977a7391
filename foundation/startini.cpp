/*
 * Reads program-level settings from QXStart.ini in the program folder. startIniPath locates the
 * file, startIniValue reads one [Setup] entry through the profile functions, and each named getter
 * supplies its own key and default.
 */
#include "foundation/startini.h"

#include "foundation/folderroutines.h"
#include "foundation/strings.h"
#include "foundation/text.h"
#include "platform/win/files.h"
#include "platform/win/profile.h"

// The publisher's public update key (base64), when the build provides one.
#ifndef QX_UPDATE_PUBLIC_KEY
#define QX_UPDATE_PUBLIC_KEY ""
#endif

namespace qx {

// Only a regular file counts, so a folder with that name, or no file at all, gives an empty path.
std::string startIniPath(const std::string& programFolder) {
  if (programFolder.empty()) return {};
  std::string p = win::resolveCase(win::withSlash(programFolder) + kStartIniName);
  return win::isRegularFile(p) ? p : std::string();
}

// The file is located and read again on every call. A value that trims to nothing counts as
// missing.
std::string startIniValue(const std::string& programFolder, const char* key, const std::string& def) {
  std::string ini = startIniPath(programFolder);
  if (ini.empty()) return def;
  auto v = win::profileString(ini, "Setup", key);
  if (!v || ALLTRIM(*v).empty()) return def;
  return ALLTRIM(*v);
}

// The build can define QX_UPDATE_PUBLIC_KEY to supply this default.
std::string updatePublicKey(const std::string& programFolder) {
  return startIniValue(programFolder, "UpdateSchluessel", QX_UPDATE_PUBLIC_KEY);
}

std::string rssAddress(const std::string& programFolder) {
  return startIniValue(programFolder, "RSSAdresse", "https://www.wox-soft.invalid/RSS/QX_RSS.xml");
}

std::string updateAddress(const std::string& programFolder) {
  return startIniValue(programFolder, "UpdateAdresse", "https://www.wox-soft.invalid/updates/qxproj/");
}

}  // namespace qx
